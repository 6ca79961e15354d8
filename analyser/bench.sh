#!/usr/bin/env bash
# Times both backends of robdd-ground on SWI-Prolog's own library.
# Usage: analyser/bench.sh ANALYSER [RUNS] [top|tree|shapes [TIMEOUT]]
#   top:  library/*.pl and boot/*.pl (220 files, default)
#   tree: the whole library/ and boot/ trees
#   shapes: the generated programs of analyser/tests/gen_shapes, each
#         family at growing sizes; each run is stopped after TIMEOUT
#         seconds (4th argument, default 60)
# Prints a Markdown table: best of RUNS for the fixpoint (reading
# excluded) and for the whole run (reading included).
set -euo pipefail
analyser=$1 runs=${2:-5} corpus=${3:-top}
if [ "$corpus" = shapes ]; then
  exec bash "$(dirname "$0")/bench-shapes.sh" "$analyser" "$runs" "${4:-60}"
fi
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
if [ "$corpus" = tree ]; then files=("$home/library" "$home/boot"); else files=("$home"/library/*.pl "$home"/boot/*.pl); fi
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
