#!/usr/bin/env bash
# Times both backends of robdd-ground on the generated shapes of
# analyser/tests/gen_shapes, each family at growing sizes.
# Usage: analyser/bench-shapes.sh ANALYSER [RUNS] [TIMEOUT]
# Prints a Markdown table: per family and size and backend, the best of
# RUNS for the fixpoint and for the whole run (reading included), and the
# widenings (of them, to keep a call within --budget). A run stopped after
# TIMEOUT seconds shows as "> TIMEOUT s" and is not repeated.
set -euo pipefail
analyser=$1 runs=${2:-3} limit=${3:-60}
gen="$(cd "$(dirname "$0")" && pwd)/tests/gen_shapes"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# family: sizes (the largest are ten times the sizes that hung before)
sizes=(
  "body 1000 10000 100000"
  "chain 100 1000 10000"
  "gchain 100 1000 10000"
  "pairs 10 22 60 220"
  "ite 10 100 1000"
  "wide 100 1000 10000"
  "facts 1000 10000 100000"
  "mutual 10 100 1000"
  "deep 100 1000 10000"
)
best() { awk -v a="$1" -v b="$2" 'BEGIN{print (a<b)?a:b}'; }
field() { grep -oE "$1 [0-9.]+" <<<"$2" | head -1 | cut -d' ' -f2; }
echo "| family | size | backend | fixpoint (best of $runs) | whole run (best of $runs) | widenings (budget) |"
echo "|---|---|---|---|---|---|"
for row in "${sizes[@]}"; do
  read -r family list <<<"$row"
  for n in $list; do
    perl "$gen" "$family" "$n" > "$tmp/p.pl"
    for b in robdd buddy; do
      bf=999999 ba=999999 s= out=ok
      for i in $(seq "$runs"); do
        if ! s=$(timeout "$limit" "$analyser" --backend "$b" --stats "$tmp/p.pl" 2>&1 >/dev/null); then
          out="> $limit s"
          break
        fi
        bf=$(best "$(field fixpoint "$s")" "$bf")
        ba=$(best "$(field total "$s")" "$ba")
      done
      if [ "$out" = ok ]; then
        w=$(grep -oE 'widenings [0-9]+( \(budget [0-9]+\))?' <<<"$s" | sed 's/widenings //')
        echo "| $family | $n | $b | $bf s | $ba s | $w |"
      else
        echo "| $family | $n | $b | $out | $out | |"
      fi
    done
  done
done
