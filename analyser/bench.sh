#!/usr/bin/env bash
# Times both backends of robdd-ground on SWI-Prolog's own library.
# Usage: analyser/bench.sh ANALYSER [RUNS] [top|tree|facts] [calls|modes]
#        analyser/bench.sh ANALYSER [RUNS] shapes [TIMEOUT]
#        analyser/bench.sh ANALYSER [RUNS] profile [top|tree|facts]
#   top:  library/*.pl and boot/*.pl (220 files, default)
#   tree: the whole library/ and boot/ trees
#   facts: one file of 100,000 facts f(I, aI, g(I)), written to a
#         temporary directory
#   profile: where one reader's CPU time goes, by phase, on that corpus
#         (bench-profile.pl, the normaliser next to ANALYSER)
#   shapes: the generated programs of analyser/tests/gen_shapes, each
#         family at growing sizes; each run is stopped after TIMEOUT
#         seconds (4th argument, default 60): see bench-shapes.sh
# Prints Markdown tables: best of RUNS for the fixpoint (reading excluded)
# and for the whole run (reading included); then the whole run with one
# reader process and with one per core against the bare read of the files,
# with the cache of read files empty (cold), filled (warm), and filled but
# for one changed file. Every run uses a cache of its own in a temporary
# directory (XDG_CACHE_HOME), never the user's.
# With calls: every export is an entry (--entry-exports), and the table
# gives the success fixpoint beside the call-pattern phase (best of RUNS).
# With modes: the documented modes as entries (--entry-modes), and
# checked at every call (--entry-modes --check-modes: its time against the
# run without the check), against the exports as entries: the
# counts of --stats, the whole run (best of RUNS), and the figures of
# bench-modes.pl (positions ground at every call, warnings by kind).
set -euo pipefail
analyser=$1 runs=${2:-5} corpus=${3:-top} what=${4:-}
if [ "$corpus" = shapes ]; then
  exec bash "$(dirname "$0")/bench-shapes.sh" "$analyser" "$runs" "${4:-60}"
fi
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
here=$(cd "$(dirname "$0")" && pwd)
facts_dir=$(mktemp -d)
# The cache of read files: a scratch one (a fresh one for each run below
# that says so), never the user's.
XDG_CACHE_HOME=$facts_dir/cache
export XDG_CACHE_HOME
trap 'rm -rf "$facts_dir"' EXIT
corpus_files() {  # corpus_files NAME: sets files
  case $1 in
  tree) files=("$home/library" "$home/boot") ;;
  facts)
    perl -e 'print "f($_, a$_, g($_)).\n" for 1..100000' > "$facts_dir/facts.pl"
    files=("$facts_dir/facts.pl") ;;
  *) files=("$home"/library/*.pl "$home"/boot/*.pl) ;;
  esac
}
if [ "$corpus" = profile ]; then
  corpus_files "${4:-top}"
  exec swipl --no-packs "$here/bench-profile.pl" -- "$(dirname "$analyser")/reader/normalise.pl" "${files[@]}" 2>&1 > /dev/null
fi
corpus_files "$corpus"
best() { awk -v a="$1" -v b="$2" 'BEGIN{print (a<b)?a:b}'; }
if [ "$what" = modes ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp" "$facts_dir"' EXIT
  for run in "exports --entry-exports" "entrymodes --entry-modes" "modes --entry-modes --check-modes" \
             "both --entry-exports --entry-modes --check-modes"; do
    name=${run%% *} opts=${run#* }
    best_wall=999
    for i in $(seq "$runs"); do
      t0=$(date +%s.%N)
      "$analyser" --json --stats $opts "${files[@]}" > "$tmp/$name.json" 2> "$tmp/$name.err" || true
      t1=$(date +%s.%N)
      best_wall=$(best "$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')" "$best_wall")
    done
    echo "$name ($opts): whole run $best_wall s (best of $runs)"
    eval "wall_$name=$best_wall"
    grep -E '^(time|call patterns|modes):' "$tmp/$name.err" | sed 's/^/  /'
  done
  echo "--check-modes: $(awk -v a="$wall_modes" -v b="$wall_entrymodes" 'BEGIN{printf "%.2f", a/b}') x the same run without it"
  swipl "$(dirname "$0")/bench-modes.pl" -- "$tmp/exports.json" "$tmp/modes.json" "$tmp/both.json"
  exit 0
fi
if [ "$what" = calls ]; then
  echo "| backend | success fixpoint (best of $runs) | call patterns (best of $runs) | ratio | predicates reached | forced true |"
  echo "|---|---|---|---|---|---|"
  for b in robdd buddy; do
    best_fix=999 best_cp=999 line=
    for i in $(seq "$runs"); do
      s=$("$analyser" --backend "$b" --no-follow --stats --entry-exports "${files[@]}" 2>&1 >/dev/null || true)
      best_fix=$(best "$(grep -oE 'fixpoint [0-9.]+' <<<"$s" | cut -d' ' -f2)" "$best_fix")
      best_cp=$(best "$(grep -E '^call patterns' <<<"$s" | grep -oE '[0-9.]+ s$' | cut -d' ' -f1)" "$best_cp")
      line=$s
    done
    reached=$(grep -oE '[0-9]+ of [0-9]+ predicates reached' <<<"$line" | cut -d' ' -f1,2,3)
    forced=$(grep -oE '[0-9]+ forced true' <<<"$line" | cut -d' ' -f1)
    ratio=$(awk -v a="$best_cp" -v b="$best_fix" 'BEGIN{printf "%.2f", a/b}')
    echo "| $b | $best_fix s | $best_cp s | $ratio | $reached | $forced |"
  done
  exit 0
fi
echo "| backend | fixpoint (best of $runs) | prepare | whole run incl. reading (best of $runs) | SCCs | iterations | widenings |"
echo "|---|---|---|---|---|---|---|"
for b in robdd buddy; do
  best_fix=999 best_all=999 line=
  for i in $(seq "$runs"); do
    s=$("$analyser" --backend "$b" --no-follow --no-cache --stats "${files[@]}" 2>&1 >/dev/null || true)
    fix=$(grep -oE 'fixpoint [0-9.]+' <<<"$s" | cut -d' ' -f2)
    all=$(grep -oE 'total [0-9.]+' <<<"$s" | cut -d' ' -f2)
    prep=$(grep -oE 'prepare [0-9.]+' <<<"$s" | cut -d' ' -f2)
    best_fix=$(awk -v a="$fix" -v b="$best_fix" 'BEGIN{print (a<b)?a:b}')
    best_all=$(awk -v a="$all" -v b="$best_all" 'BEGIN{print (a<b)?a:b}')
    line=$s
  done
  sccs=$(grep -oE 'SCCs [0-9]+' <<<"$line" | cut -d' ' -f2)
  it=$(grep -oE 'iterations [0-9]+' <<<"$line" | cut -d' ' -f2)
  wd=$(grep -oE 'widenings [0-9]+' <<<"$line" | cut -d' ' -f2)
  echo "| $b | $best_fix s | $prep s | $best_all s | $sccs | $it | $wd |"
done
grep -E '^files' <<<"$line" >&2

# End to end, against the floor: the bare read_term of every term of the
# same files in one SWI-Prolog process (bench-read-baseline.pl), with one
# reader process and with one per core. Wall time is the best of RUNS; the
# phases and the peak RSS (the largest single process, driver or reader)
# come from that run.
cores=$(nproc)
wall_of() {  # wall_of CMD...: sets wall (s) and rss (KB) of one run, its stderr in $tmp_err
  local t0=$EPOCHREALTIME
  /usr/bin/time -o "$tmp_rss" -f '%M' "$@" > /dev/null 2> "$tmp_err" || true
  wall=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f", b-a}')
  rss=$(tail -1 "$tmp_rss")
}
tmp_err=$(mktemp) tmp_rss=$(mktemp)
trap 'rm -f "$tmp_err" "$tmp_rss"; rm -rf "$facts_dir"' EXIT
best_base=999 base_rss=
for i in $(seq "$runs"); do
  wall_of swipl --no-packs "$here/bench-read-baseline.pl" -- "${files[@]}"
  if awk -v a="$wall" -v b="$best_base" 'BEGIN{exit !(a<b)}'; then best_base=$wall base_rss=$rss; fi
done
echo
echo "bare read_term of every term, one process: $best_base s wall, $((base_rss / 1024)) MB"
echo
# Cold: an empty cache of read files for each run; warm: the cache that
# the run before filled, nothing changed; one changed: warm, and one file
# of the corpus (a copy of library(lists) given beside it) changed before
# each run. The flow analysis of goal terms ("goal terms" in --stats) is
# counted in the wall time, not in read, prepare or fixpoint.
cache_root=$(mktemp -d)
trap 'rm -f "$tmp_err" "$tmp_rss"; rm -rf "$facts_dir" "$cache_root"' EXIT
cp "$home/library/lists.pl" "$cache_root/changed.pl"
echo "| backend | readers | cache | wall (best of $runs) | x bare read | read | records parsed | readers' CPU | prepare | fixpoint | goal terms | files from the cache | peak RSS |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for b in robdd buddy; do
  for j in 1 "$cores"; do
    for c in cold warm changed; do
      best=999 s=
      extra=()
      [ "$c" = changed ] && extra=("$cache_root/changed.pl")
      export XDG_CACHE_HOME=$cache_root/$b-$j-$c
      rm -rf "$XDG_CACHE_HOME"
      [ "$c" = cold ] || "$analyser" --backend "$b" --no-follow -j "$j" "${files[@]}" "${extra[@]}" > /dev/null 2>&1 || true
      for i in $(seq "$runs"); do
        [ "$c" = cold ] && rm -rf "$XDG_CACHE_HOME"
        [ "$c" = changed ] && printf 'changed_%d_%d.\n' "$i" "$RANDOM" >> "$cache_root/changed.pl"
        wall_of "$analyser" --backend "$b" --no-follow --stats -j "$j" "${files[@]}" "${extra[@]}"
        if awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$wall s=$(cat "$tmp_err") best_rss=$rss; fi
      done
      ph() { grep -oE "$1 [0-9.]+" <<<"$s" | head -1 | cut -d' ' -f2; }
      x=$(awk -v a="$best" -v b="$best_base" 'BEGIN{printf "%.1f", a/b}')
      parsed=$(grep -oE 'records parsed [0-9.]+' <<<"$s" | cut -d' ' -f3)
      cpu=$(grep -oE 'normaliser CPU [0-9.]+' <<<"$s" | cut -d' ' -f3)
      flow=$(grep -oE '^goal terms: .* [0-9.]+ s$' <<<"$s" | grep -oE '[0-9.]+ s$')
      fromc=$(grep -oE '[0-9]+ from the cache' <<<"$s" | cut -d' ' -f1)
      nf=$(grep -oE '^files [0-9]+' <<<"$s" | cut -d' ' -f2)
      echo "| $b | $j | $c | $best s | $x | $(ph read) s | $parsed s | $cpu s | $(ph prepare) s | $(ph fixpoint) s | $flow | $fromc of $nf | $((best_rss / 1024)) MB |"
    done
  done
done
