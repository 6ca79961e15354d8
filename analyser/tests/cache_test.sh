#!/usr/bin/env bash
# Tests of robdd-ground's cache of read files, run by CTest. Each case has
# a cache of its own under a scratch directory (XDG_CACHE_HOME).
# Usage: cache_test.sh MODE ANALYSER PROGRAMS_DIR
#   same       a run that takes every file from the cache prints what the
#              run that read them printed (text, JSON without stats,
#              stderr, status; with and without the mode options; -j 1 and
#              -j 8), on the test programs, the reading fixtures and SWI's
#              library files that load libraries in a child
#   changes    what a file's records depend on changes, and the file is read
#              again: its own text, a file it includes, the module header of
#              a file it imports, a file that appears where an import looked,
#              the options; a file it does not depend on changes nothing
#   damage     an entry cut short, changed, or not the program's own is
#              ignored and written again; --no-cache neither reads nor
#              writes the cache; $HOME/.cache is the default
#   concurrent runs at the same time share one cache
set -uo pipefail
mode=$1 analyser=$2 dir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export XDG_CACHE_HOME=$tmp/cache
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
json_no_stats() { sed -e 's/"stats": {.*$/"stats": {}}/' "$1"; }
# run NAME ARGS...: output, stderr and status of one run into $tmp/NAME.*
run() {
  local name=$1
  shift
  "$analyser" "$@" > "$tmp/$name.out" 2> "$tmp/$name.err"
  echo $? > "$tmp/$name.rc"
  json_no_stats "$tmp/$name.out" > "$tmp/$name.cmp"
}
# cached NAME: how many files the --stats run NAME took from the cache
cached() { grep -oE '^files [0-9]+ \([0-9]+ given, [0-9]+ from the cache' "$tmp/$1.err" | grep -oE '[0-9]+ from' | cut -d' ' -f1; }
entries() { find "$XDG_CACHE_HOME/robdd-ground" -name '*.rec' 2> /dev/null | wc -l; }

case $mode in
same)
  cd "$dir" || fail "no $dir"
  files=(*.pl ../reading/*.pl "$home"/library/doc_http.pl "$home"/library/persistency.pl
         "$home"/library/settings.pl)
  for run in "8|" "1|--json --entry-exports --entry-modes --check-modes --modes" \
             "8|--json --entry-exports --entry-modes --check-modes --modes" "8|--json --fd-ops"; do
    j=${run%%|*} opts=${run#*|}
    rm -rf "$XDG_CACHE_HOME"
    # shellcheck disable=SC2086
    run cold -j $j $opts "${files[@]}"
    [ "$(entries)" -gt 10 ] || fail "'$opts' -j $j: only $(entries) entries written"
    # shellcheck disable=SC2086
    run warm -j $j $opts "${files[@]}"
    for f in cmp err rc; do
      cmp -s "$tmp/cold.$f" "$tmp/warm.$f" ||
        { diff "$tmp/cold.$f" "$tmp/warm.$f" | head; fail "'$opts' -j $j: cold and warm differ ($f)"; }
    done
  done
  # How many came from the cache: files whose records depend on what the
  # cache cannot check (a condition that looks at files, an import not
  # found) are read again.
  run warmstats --stats -j 8 --json --fd-ops "${files[@]}"
  n=$(grep -oE '^files [0-9]+' "$tmp/warmstats.err" | cut -d' ' -f2)
  c=$(cached warmstats)
  [ -n "$c" ] && [ "$c" -gt $((n * 3 / 4)) ] || { cat "$tmp/warmstats.err"; fail "$c of $n files from the cache"; }
  echo "cold and warm runs print the same; $c of $n files from the cache"
  ;;
changes)
  mkdir -p "$tmp/p/sub"
  cd "$tmp/p" || fail "no scratch directory"
  printf ':- module(lib1, [f/1, op(700, xfx, ===>)]).\nf(a).\n' > lib1.pl
  printf 'inc(X) :- X = b.\n' > part.pl
  printf ':- use_module(lib1).\n:- use_module(sub/later).\n:- include(part).\ng(X) :- f(X).\nh(X) :- X ===> _.\n' > main.pl
  printf 'other(c).\n' > other.pl
  run first --stats main.pl other.pl
  grep -q 'cannot find the imported file sub/later' "$tmp/first.err" || { cat "$tmp/first.err"; fail "no missing import"; }
  run again --stats main.pl other.pl
  cmp -s "$tmp/first.out" "$tmp/again.out" || fail "the second run differs"
  # step DESCRIPTION, CHANGE, then what must hold of the next run
  printf 'inc(X) :- X = d(_).\n' > part.pl
  run inc --stats main.pl other.pl
  grep -q '^user:inc/1: true ' "$tmp/inc.out" || { cat "$tmp/inc.out"; fail "the included file's change was not read"; }
  grep -q '^user:other/1: A1 ' "$tmp/inc.out" || fail "other.pl lost"
  [ "$(cached inc)" -ge 1 ] || { cat "$tmp/inc.err"; fail "other.pl, which changed nothing, was read again"; }
  # The imported module exports its operator no longer: h/1 is lost.
  printf ':- module(lib1, [f/1]).\nf(a).\n' > lib1.pl
  run header main.pl other.pl
  grep -q 'main.pl:5: syntax error' "$tmp/header.err" || { cat "$tmp/header.err"; fail "the imported header's change was not read"; }
  # The import that was not found is there now.
  printf ':- module(later, []).\n' > sub/later.pl
  run appeared main.pl other.pl
  grep -q 'sub/later' "$tmp/appeared.err" && { cat "$tmp/appeared.err"; fail "the file that appeared was not found"; }
  # The file's own text.
  printf 'other(_).\n' > other.pl
  run own main.pl other.pl
  grep -q '^user:other/1: true ' "$tmp/own.out" || { cat "$tmp/own.out"; fail "the changed file was not read"; }
  # The options that change reading: --modes reads mode lines.
  printf '%%! m(++A) is det.\nm(_).\n' > modes.pl
  run plain modes.pl
  run modes --check-modes --modes modes.pl
  grep -q '^%! m(' "$tmp/modes.out" || { cat "$tmp/modes.out"; fail "--modes read the records without mode lines"; }
  echo "included, imported, appeared, own and option changes are read again"
  ;;
damage)
  cd "$dir" || fail "no $dir"
  run cold classic.pl control.pl
  [ "$(entries)" -eq 2 ] || fail "$(entries) entries for two files"
  list=$(find "$XDG_CACHE_HOME/robdd-ground" -name '*.rec' | sort)
  first=$(head -1 <<< "$list") second=$(tail -1 <<< "$list")
  # cut short; one byte of the records changed; another program's file
  head -c 100 "$first" > "$tmp/cut" && cp "$tmp/cut" "$first"
  sed -i 's/^C user /C uXer /' "$second"
  for how in cut-and-changed foreign; do
    if [ $how = foreign ]; then
      for e in $list; do printf 'something else entirely\n' > "$e"; done
    fi
    run "$how" --stats classic.pl control.pl
    for f in cmp rc; do cmp -s "$tmp/cold.$f" "$tmp/$how.$f" || fail "$how: output differs ($f)"; done
    [ "$(cached "$how")" -eq 0 ] || { cat "$tmp/$how.err"; fail "$how: a damaged entry was used"; }
    run "$how-again" --stats classic.pl control.pl
    [ "$(cached "$how-again")" -eq 2 ] || { cat "$tmp/$how-again.err"; fail "$how: the entries were not written again"; }
  done
  # --no-cache neither reads nor writes.
  rm -rf "$XDG_CACHE_HOME"
  run nocache --no-cache --stats classic.pl
  [ "$(entries)" -eq 0 ] || fail "--no-cache wrote the cache"
  run fill classic.pl
  run nocache2 --no-cache --stats classic.pl
  [ "$(cached nocache2)" -eq 0 ] || fail "--no-cache read the cache"
  # Without XDG_CACHE_HOME: $HOME/.cache.
  (unset XDG_CACHE_HOME; HOME=$tmp/home "$analyser" classic.pl > /dev/null) || fail "run with HOME"
  [ -n "$(find "$tmp/home/.cache/robdd-ground" -name '*.rec' 2> /dev/null)" ] || fail "nothing in \$HOME/.cache"
  echo "damaged and foreign entries ignored and written again; --no-cache; \$HOME/.cache"
  ;;
concurrent)
  cd "$dir" || fail "no $dir"
  files=(*.pl "$home"/library/[a-d]*.pl)
  "$analyser" --no-cache --json "${files[@]}" > "$tmp/ref.json" 2> "$tmp/ref.err"
  json_no_stats "$tmp/ref.json" > "$tmp/ref.cmp"
  pids=()
  for i in 1 2 3 4; do
    "$analyser" --json -j 3 "${files[@]}" > "$tmp/c$i.json" 2> "$tmp/c$i.err" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  for i in 1 2 3 4; do
    json_no_stats "$tmp/c$i.json" | cmp -s - "$tmp/ref.cmp" || fail "run $i differs"
    cmp -s "$tmp/c$i.err" "$tmp/ref.err" || fail "run $i: stderr differs"
  done
  [ -z "$(find "$XDG_CACHE_HOME" -name '*.tmp.*')" ] || fail "temporary files left"
  run after --stats --json "${files[@]}"
  cmp -s "$tmp/after.cmp" "$tmp/ref.cmp" || fail "the run after them differs"
  n=$(grep -oE '^files [0-9]+' "$tmp/after.err" | cut -d' ' -f2)
  [ "$(cached after)" -gt $((n / 2)) ] || { cat "$tmp/after.err"; fail "few entries usable after concurrent runs"; }
  echo "4 concurrent runs, the same output; $(cached after) of $n files from the cache after them"
  ;;
*) fail "unknown mode $mode" ;;
esac
