#!/usr/bin/env bash
# Times both backends of robdd-ground on wide predicates: the generated
# families wfact (facts of constants, a call with fresh variables, a table
# of two rows), wunify (rules made of chains of unifications) and wcall
# (calls that pass the head arguments on, in order and reversed) of
# analyser/tests/gen_shapes, at arity 100 to 100,000.
# Usage: analyser/bench-wide.sh ANALYSER [RUNS] [TIMEOUT] [ARITY...]
# Prints a Markdown table: per family, arity and backend, the best of RUNS
# for the whole run (wall clock, reading included) and for the fixpoint,
# the peak RSS of that run (the largest single process, driver or
# reader), and the nodes the library made (BuDDy: its live nodes at the
# end). A run stopped after TIMEOUT seconds (default 120) shows as
# "> TIMEOUT s" and is not repeated. Then, per family and backend, how
# the whole run grows from arity 10,000 to 100,000.
set -euo pipefail
analyser=$1 runs=${2:-3} limit=${3:-120}
shift $(( $# < 3 ? $# : 3 ))
arities=("$@")
[ ${#arities[@]} -gt 0 ] || arities=(100 1000 10000 100000)
gen="$(cd "$(dirname "$0")" && pwd)/tests/gen_shapes"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
best() { awk -v a="$1" -v b="$2" 'BEGIN{print (a<b)?a:b}'; }
field() { grep -oE "$1 [0-9.]+" <<<"$2" | head -1 | awk '{print $NF}'; }
declare -A whole
echo "| family | arity | backend | whole run (best of $runs) | fixpoint | peak RSS | nodes |"
echo "|---|---:|---|---:|---:|---:|---:|"
for family in wfact wunify wcall; do
  for n in "${arities[@]}"; do
    perl "$gen" "$family" "$n" > "$tmp/p.pl"
    for b in robdd buddy; do
      bw=999999 bf=999999 rss= nodes= out=ok
      for i in $(seq "$runs"); do
        t0=$EPOCHREALTIME
        if ! timeout "$limit" /usr/bin/time -o "$tmp/rss" -f '%M' "$analyser" --backend "$b" --stats "$tmp/p.pl" \
             > /dev/null 2> "$tmp/err"; then
          out="> $limit s"
          break
        fi
        w=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f", b-a}')
        s=$(cat "$tmp/err")
        if awk -v a="$w" -v b="$bw" 'BEGIN{exit !(a<b)}'; then
          bw=$w rss=$(tail -1 "$tmp/rss")
          nodes=$(grep -oE 'nodes (made|live) [0-9]+' <<<"$s" | awk '{print $NF}')
        fi
        bf=$(best "$(field fixpoint "$s")" "$bf")
      done
      if [ "$out" = ok ]; then
        whole[$family,$n,$b]=$bw
        echo "| $family | $n | $b | $bw s | $bf s | $((rss / 1024)) MB | $nodes |"
      else
        echo "| $family | $n | $b | $out | | | |"
      fi
    done
  done
done
echo
echo "| family | backend | whole run at 10,000 | at 100,000 | growth |"
echo "|---|---|---:|---:|---:|"
for family in wfact wunify wcall; do
  for b in robdd buddy; do
    a=${whole[$family,10000,$b]:-} z=${whole[$family,100000,$b]:-}
    [ -n "$a" ] && [ -n "$z" ] || continue
    echo "| $family | $b | $a s | $z s | $(awk -v a="$a" -v z="$z" 'BEGIN{printf "%.1fx", z/a}') |"
  done
done
