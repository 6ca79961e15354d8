#!/usr/bin/env bash
# robdd-ground against the published peer mode analyser
# (FredMesnard/Prolog-mode-analysis) on the peer's own programs: every
# Filex/*.pl and FilexTC/*.pl of its tree with a "%query:" line, the query
# taken as --entry (i ground, o anything). The peer gives the call modes
# reachable from the query; a position is ground at every call for it when
# every mode of the predicate has i there.
# Usage: analyser/bench-peer.sh ANALYSER PEERDIR [RESULTS]
#   PEERDIR  a checkout of the peer's tree (mode_analysis.pl, Filex/,
#            FilexTC/); the peer runs there in SWI-Prolog
#   RESULTS  instead of running the peer, a directory of its outputs, one
#            file a program named after its path with / as _ and .txt added
#            (Filex_apprev.pl.txt), each with the peer's line
#            "modes : [rev(i,o),app(i,i,o)]"
# Environment: BENCH_JOBS programs at once (default 6), BENCH_PEER_TIMEOUT
#   seconds for the peer on one program (default 600), BENCH_KEEP a
#   directory that keeps the outputs (default: a temporary one, removed).
# Prints Markdown (bench-peer.pl compare): per program and in total the
# positions ground at every call proved by both, by the peer alone and by
# ours alone, then every position proved by one side only, the predicates
# one side reaches and the other not, and the peer's modes for predicates
# the program does not define.
set -uo pipefail
die() { echo "bench-peer.sh: $*" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || die "usage: bench-peer.sh ANALYSER PEERDIR [RESULTS]"
analyser=$1 peer=$2 results=${3:-}
[ -x "$analyser" ] && [ -f "$analyser" ] || die "not an executable: $analyser"
[ -d "$peer/Filex" ] || [ -d "$peer/FilexTC" ] || die "no Filex/ or FilexTC/ in $peer"
if [ -n "$results" ]; then
  [ -d "$results" ] || die "no such directory: $results"
  results=$(cd "$results" && pwd)
else
  [ -f "$peer/mode_analysis.pl" ] || die "no mode_analysis.pl in $peer (or give RESULTS)"
fi
analyser=$(cd "$(dirname "$analyser")" && pwd)/$(basename "$analyser")
peer=$(cd "$peer" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${BENCH_JOBS:-6} limit=${BENCH_PEER_TIMEOUT:-600}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "BENCH_JOBS is not a positive number: $jobs"
[[ $limit =~ ^[1-9][0-9]*$ ]] || die "BENCH_PEER_TIMEOUT is not a positive number: $limit"
if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP" || die "cannot make $BENCH_KEEP"
  work=$(cd "$BENCH_KEEP" && pwd)
else
  work=$(mktemp -d) || die "cannot make a temporary directory"
  trap 'rm -rf "$work"' EXIT
fi
# The programs with a query, as paths in the peer's tree.
progs=()
for f in "$peer"/Filex/*.pl "$peer"/FilexTC/*.pl; do
  [ -f "$f" ] || continue
  rel=${f#"$peer"/}
  q=$(swipl "$here/bench-peer.pl" -- query "$f") || die "cannot read the query of $rel"
  [ -n "$q" ] || continue
  d=$work/${rel//\//_}
  mkdir -p "$d"
  printf '%s\n' "$rel" > "$d/name"
  printf '%s\n' "$q" > "$d/query"
  progs+=("$rel")
done
[ ${#progs[@]} -gt 0 ] || die "no program with a %query: line in $peer"
# One program: the peer (or its stored output) and ours.
one() {
  local rel=$1 d=$work/${1//\//_} t0
  t0=$EPOCHREALTIME
  if [ -n "$results" ]; then
    cp "$results/${rel//\//_}.txt" "$d/peer.txt" 2> /dev/null || : > "$d/peer.txt"
    echo 0 > "$d/peer.s"
  else
    (cd "$peer" && MA_FILE=$rel timeout "$limit" swipl -q -g "getenv('MA_FILE', F),
       use_module(mode_analysis),
       (   catch(mode_analysis(F, C), E, (print_message(error, E), fail))
       ->  format('modes : ~q~n', [C])
       ;   format('no modes~n')
       )" -t halt) > "$d/peer.txt" 2>&1
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f\n", b-a}' > "$d/peer.s"
  fi
  t0=$EPOCHREALTIME
  (cd "$peer" && "$analyser" --json -j 1 --entry "$(cat "$d/query")" "$rel") > "$d/ours.json" 2> "$d/ours.err"
  echo $? > "$d/ours.rc"
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f\n", b-a}' > "$d/ours.s"
}
export -f one
export work peer results limit analyser
printf '%s\n' "${progs[@]}" | xargs -d '\n' -P "$jobs" -I{} bash -c 'one "$1"' _ {}
dirs=()
for rel in "${progs[@]}"; do dirs+=("$work/${rel//\//_}"); done
swipl "$here/bench-peer.pl" -- compare "${dirs[@]}"
