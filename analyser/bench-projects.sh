#!/usr/bin/env bash
# Precision of robdd-ground on whole projects: for each project, a run with
# every export as an entry (--json --stats --entry-exports) and, where the
# project has PlDoc mode lines, one with the documented modes as entries
# and checked at every call (--entry-modes --check-modes).
# Usage: analyser/bench-projects.sh ANALYSER [NAME=]PROJECT...
#   PROJECT  a directory of SWI-Prolog source (every .pl file under it) or
#            a load file; NAME labels it (default: the directory's name,
#            its parent's for a pack's prolog/ directory)
# Environment: BENCH_JOBS reader processes (default 6), BENCH_TOP causes
#   listed (default 10), BENCH_KEEP a directory that keeps the runs' JSON
#   and stderr (default: a temporary one, removed at the end).
# Prints Markdown tables (bench-projects.pl): per project and in total, the
# predicates shown, reached, called with anything and forced so (the JSON
# field call_cause), the argument positions ground at every call, the
# warnings of --check-modes and the wall time (of a run that reads every
# file: --no-cache); then the causes of forcing
# grouped and the most frequent ones.
set -uo pipefail
die() { echo "bench-projects.sh: $*" >&2; exit 2; }
[ $# -ge 2 ] || die "usage: bench-projects.sh ANALYSER [NAME=]PROJECT..."
analyser=$1
shift
[ -x "$analyser" ] && [ -f "$analyser" ] || die "not an executable: $analyser"
here=$(cd "$(dirname "$0")" && pwd)
jobs=${BENCH_JOBS:-6} top=${BENCH_TOP:-10}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "BENCH_JOBS is not a positive number: $jobs"
[[ $top =~ ^[1-9][0-9]*$ ]] || die "BENCH_TOP is not a positive number: $top"
if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP" || die "cannot make $BENCH_KEEP"
  work=$BENCH_KEEP
else
  work=$(mktemp -d) || die "cannot make a temporary directory"
  trap 'rm -rf "$work"' EXIT
fi
# One run: R OPTIONS... into $dir/R.{json,err,rc,s}.
run() {
  local r=$1
  shift
  local t0=$EPOCHREALTIME
  "$analyser" --json --stats --no-cache -j "$jobs" "$@" "$path" > "$dir/$r.json" 2> "$dir/$r.err"
  echo $? > "$dir/$r.rc"
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f\n", b-a}' > "$dir/$r.s"
}
# Whether the project has PlDoc mode lines (%! or %% before a head, or a
# /** comment).
has_modes() {
  local line='^[[:space:]]*(%[!%][[:space:]]+[a-z]|/\*\*)'
  if [ -d "$path" ]; then
    grep -rqE --include='*.pl' "$line" "$path" 2> /dev/null
  else
    grep -qE "$line" "$path" 2> /dev/null
  fi
}
dirs=()
i=0
for arg in "$@"; do
  if [[ $arg == *=* ]]; then name=${arg%%=*} path=${arg#*=}; else name= path=$arg; fi
  [ -e "$path" ] || die "no such project: $path"
  if [ -z "$name" ]; then
    name=$(basename "$(cd "$(dirname "$path")" && pwd)/$(basename "$path")")
    [ "$name" = prolog ] && name=$(basename "$(cd "$path/.." && pwd)")
    name=${name%.pl}
  fi
  i=$((i + 1))
  dir=$work/$i
  rm -rf "$dir" && mkdir -p "$dir" || die "cannot make $dir"
  printf '%s\n' "$name" > "$dir/name"
  run exports --entry-exports
  if has_modes; then run modes --entry-modes --check-modes; fi
  dirs+=("$dir")
done
swipl "$here/bench-projects.pl" -- --top "$top" "${dirs[@]}"
