#!/usr/bin/env bash
# Times both backends of robdd-ground on SWI-Prolog's own library.
# Usage: analyser/bench.sh ANALYSER [RUNS] [top|tree] [calls]
#   top:  library/*.pl and boot/*.pl (220 files, default)
#   tree: the whole library/ and boot/ trees
# Prints a Markdown table: best of RUNS for the fixpoint (reading
# excluded) and for the whole run (reading included). With calls: every
# export is an entry (--entry-exports), and the table gives the success
# fixpoint beside the call-pattern phase (best of RUNS each).
set -euo pipefail
analyser=$1 runs=${2:-5} corpus=${3:-top} what=${4:-}
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
if [ "$corpus" = tree ]; then files=("$home/library" "$home/boot"); else files=("$home"/library/*.pl "$home"/boot/*.pl); fi
best() { awk -v a="$1" -v b="$2" 'BEGIN{print (a<b)?a:b}'; }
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
    s=$("$analyser" --backend "$b" --no-follow --stats "${files[@]}" 2>&1 >/dev/null || true)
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
