#!/usr/bin/env bash
# The precision benchmarks (bench-projects.sh, bench-peer.sh) on the test
# programs: their tables against counts made here, independently, from the
# analyser's text output and --stats lines; bench-peer.sh against a peer
# that gives our own call patterns (no difference may show) and one that
# claims every position ground (every difference is the peer's); bad
# command lines and inputs give one line and exit status 2.
# Usage: bench_scripts_test.sh ANALYSER ANALYSER_SOURCE_DIR
set -uo pipefail
analyser=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
progs=$src/tests/programs
tmp=$(mktemp -d)
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export BENCH_JOBS=2

# Counts of one text run: "shown reached true ground positions forced".
# A line is NAME/ARITY: SUCCESS  ground: [..]  call: CALL  called ground: [..];
# forced predicates have a "called with anything:" line on stderr.
text_counts() {
  "$analyser" --stats "$@" > "$tmp/text.out" 2> "$tmp/text.err"
  local forced
  forced=$(grep -c '^called with anything: ' "$tmp/text.err")
  awk -v forced="$forced" '
    index($0, "  called ground: ") {
      shown++
      head = $0; sub(/: .*/, "", head); n = head; sub(/.*\//, "", n)
      call = $0; sub(/.*  call: /, "", call); sub(/  called ground: .*/, "", call)
      if (call != "false") {
        reached++; positions += n
        g = $0; sub(/.*called ground: \[/, "", g); sub(/\].*/, "", g)
        if (g != "") ground += split(g, parts, ",")
        if (call == "true") called_true++
      }
    }
    END { printf "%d %d %d %d %d %d\n", shown, reached, called_true, ground, positions, forced }
  ' "$tmp/text.out"
}

# ---------------------------------------------------------- bench-projects
projects=(lostm="$progs/lostm.pl" modm="$progs/modm.pl" modes="$progs/modes.pl"
          typed="$progs/typed.pl" encap="$progs/encap.pl" classic="$progs/classic.pl")
bash "$src/bench-projects.sh" "$analyser" "${projects[@]}" > "$tmp/projects.md" 2> "$tmp/projects.err" ||
  { cat "$tmp/projects.err"; fail "bench-projects.sh exit status $?"; }
# The row of a project in the exports table, its numbers without commas.
row_numbers() {
  awk -F'|' -v p=" $1 " '$2 == p { print; exit }' "$tmp/projects.md" |
    sed 's/,//g' | grep -oE '[0-9]+(\.[0-9]+)?' | tr '\n' ' '
}
total_shown=0 total_ground=0 total_forced=0
for proj in "${projects[@]}"; do
  name=${proj%%=*} file=${proj#*=}
  if [ "$name" = classic ]; then
    grep -qE '^\| classic \| --entry-exports: the given files export no predicate' "$tmp/projects.md" ||
      fail "classic.pl (no export): no row saying so"
    continue
  fi
  read -r shown reached called_true ground positions forced <<< "$(text_counts --entry-exports "$file")"
  # files given, files read, shown, reached, true, forced, share, ground, positions, percent, ...
  read -r -a got <<< "$(row_numbers "$name")"
  [ "${#got[@]}" -ge 10 ] || fail "$name: no row in the exports table"
  want="$shown $reached $called_true $forced $ground $positions"
  have="${got[2]} ${got[3]} ${got[4]} ${got[5]} ${got[7]} ${got[8]}"
  [ "$want" = "$have" ] || fail "$name: table says $have (shown reached true forced ground positions), the text output $want"
  total_shown=$((total_shown + shown)) total_ground=$((total_ground + ground)) total_forced=$((total_forced + forced))
done
read -r -a tot <<< "$(row_numbers '**total**')"
[ "${tot[2]} ${tot[5]} ${tot[7]}" = "$total_shown $total_forced $total_ground" ] ||
  fail "total row ${tot[2]} ${tot[5]} ${tot[7]}, the sum of the projects $total_shown $total_forced $total_ground"
[ "$total_forced" -gt 0 ] || fail "the fixture forces no predicate: the causes are not exercised"
# Every forced predicate of a project counts once among its grouped causes.
for proj in lostm modm; do
  col=$(awk -F'|' -v p=" $proj " 'NR > 1 && /^\| cause \|/ { for (i = 2; i <= NF; i++) if ($i == p) c = i }
        c && /^\| [a-z]/ && !/^\| cause/ { s += $c } END { print s + 0 }' "$tmp/projects.md")
  want=$(text_counts --entry-exports "$progs/$proj.pl" | cut -d' ' -f6)
  [ "$col" = "$want" ] || fail "$proj: the grouped causes count $col predicates, --stats forces $want"
done
# The documented modes: the projects with mode lines, their warnings.
for name in modes typed; do
  "$analyser" --entry-modes --check-modes "$progs/$name.pl" > /dev/null 2> "$tmp/w.err"
  want=$(grep -c ': warning: ' "$tmp/w.err")
  have=$(awk -F'|' -v p=" $name " '/^### With the documented modes/ { m = 1 } m && $2 == p { gsub(/[ ,]/, "", $7); print $7; exit }' "$tmp/projects.md")
  [ "$have" = "$want" ] || fail "$name: the modes table gives $have warnings, --check-modes $want"
done
# A directory is every .pl file under it.
mkdir -p "$tmp/dir/prolog"
cp "$progs/lostm.pl" "$progs/encap.pl" "$tmp/dir/prolog/"
bash "$src/bench-projects.sh" "$analyser" "$tmp/dir/prolog" > "$tmp/dir.md" 2>&1 || fail "a directory project failed"
grep -qE '^\| dir \| 2 \(' "$tmp/dir.md" || fail "a pack's prolog/ directory: not named after the pack, or not 2 files given"

# -------------------------------------------------------------- bench-peer
# A tree laid out as the peer's: programs with a %query: line.
peer=$tmp/peer
mkdir -p "$peer/Filex" "$peer/FilexTC" "$tmp/same" "$tmp/all"
{ echo "%query: nrev(i,o)."; cat "$progs/classic.pl"; } > "$peer/Filex/classic.pl"
{ echo "%query: top(i,o)."; cat "$progs/calls.pl"; } > "$peer/FilexTC/calls.pl"
{ echo "% no query here"; cat "$progs/control.pl"; } > "$peer/Filex/control.pl"
# The peer's answers made from our own call patterns (i where ours proves
# ground) and from a peer that claims every position of every predicate
# ours reaches.
make_results() {  # PROGRAM ENTRY NAME
  (cd "$peer" && "$analyser" --entry "$2" "$1") > "$tmp/ours.txt" 2> /dev/null
  awk -v same="$tmp/same/$3.txt" -v all="$tmp/all/$3.txt" '
    index($0, "  called ground: ") {
      call = $0; sub(/.*  call: /, "", call); sub(/  called ground: .*/, "", call)
      if (call == "false") next
      head = $0; sub(/: .*/, "", head); sub(/^[^:]*:/, "", head)
      name = head; sub(/\/[0-9]+$/, "", name); n = head; sub(/.*\//, "", n)
      g = $0; sub(/.*called ground: \[/, "", g); sub(/\].*/, "", g)
      delete isg; k = split(g, parts, ","); for (i = 1; i <= k; i++) isg[parts[i]] = 1
      m = name; a = name
      if (n > 0) {
        m = m "("; a = a "("
        for (i = 1; i <= n; i++) { m = m (i in isg ? "i" : "o") (i < n ? "," : ")"); a = a "i" (i < n ? "," : ")") }
      }
      ms = ms (ms == "" ? "" : ",") m; as = as (as == "" ? "" : ",") a
    }
    END { print "modes : [" ms "]" > same; print "modes : [" as "]" > all }
  ' "$tmp/ours.txt"
}
make_results Filex/classic.pl 'nrev(g,_)' Filex_classic.pl
make_results FilexTC/calls.pl 'top(g,_)' FilexTC_calls.pl
# Ours against itself: no position is one side's alone.
bash "$src/bench-peer.sh" "$analyser" "$peer" "$tmp/same" > "$tmp/same.md" 2> "$tmp/peer.err" ||
  { cat "$tmp/peer.err"; fail "bench-peer.sh exit status $?"; }
total=$(grep -E '^\| \*\*total\*\* \(2 programs\)' "$tmp/same.md" | sed 's/,//g' | grep -oE '\| [0-9]+' | tr -d '| ' | tr '\n' ' ')
read -r -a t <<< "$total"
[ "${#t[@]}" -ge 8 ] || fail "bench-peer.sh: no total row for 2 programs (control.pl has no query)"
[ "${t[3]} ${t[4]} ${t[6]} ${t[7]}" = "0 0 0 0" ] ||
  fail "ours against itself: peer alone ${t[3]}, ours alone ${t[4]}, reached by one side ${t[6]} ${t[7]}"
want_ground=0 want_positions=0
for p in "Filex/classic.pl nrev(g,_)" "FilexTC/calls.pl top(g,_)"; do
  read -r prog entry <<< "$p"
  read -r _ _ _ g pos _ <<< "$(cd "$peer" && text_counts --entry "$entry" "$prog")"
  want_ground=$((want_ground + g)) want_positions=$((want_positions + pos))
done
[ "${t[2]}" = "$want_ground" ] || fail "ours against itself: both prove ${t[2]} positions, ours proves $want_ground"
[ "$((t[2] + t[5]))" = "$want_positions" ] || fail "ours against itself: both and neither ${t[2]}+${t[5]}, positions $want_positions"
# A peer that claims every position: all ours does not prove is the peer's alone.
bash "$src/bench-peer.sh" "$analyser" "$peer" "$tmp/all" > "$tmp/all.md" 2> "$tmp/peer.err" || fail "bench-peer.sh (all ground) failed"
read -r -a a <<< "$(grep -E '^\| \*\*total\*\*' "$tmp/all.md" | sed 's/,//g' | grep -oE '\| [0-9]+' | tr -d '| ' | tr '\n' ' ')"
[ "${a[2]} ${a[3]} ${a[4]} ${a[5]}" = "$want_ground $((want_positions - want_ground)) 0 0" ] ||
  fail "a peer claiming every position: both ${a[2]}, peer alone ${a[3]}, ours alone ${a[4]}, neither ${a[5]}"
listed=$(sed -n '/^### Positions of predicates both reach that the peer proves/,/^###/p' "$tmp/all.md" | grep -c '^- ')
[ "$listed" = "${a[3]}" ] || fail "$listed positions listed as the peer's alone, ${a[3]} counted"
# A program without the peer's answer is shown as such.
rm "$tmp/same/FilexTC_calls.pl.txt"
bash "$src/bench-peer.sh" "$analyser" "$peer" "$tmp/same" > "$tmp/missing.md" 2> /dev/null || fail "bench-peer.sh with a missing answer failed"
grep -qE '^\| FilexTC/calls.pl \| `top\(g,_\)` \| the peer gave no modes' "$tmp/missing.md" || fail "a missing answer of the peer is not shown"

# -------------------------------------------------- bad command lines, inputs
expect_bad() {  # DESCRIPTION COMMAND...
  local d=$1
  shift
  "$@" > "$tmp/bad.out" 2> "$tmp/bad.err"
  local rc=$?
  [ "$rc" -eq 2 ] || fail "$d: exit status $rc, expected 2"
  [ "$(wc -l < "$tmp/bad.err")" -eq 1 ] || { cat "$tmp/bad.err"; fail "$d: not one line on stderr"; }
  [ ! -s "$tmp/bad.out" ] || fail "$d: output on stdout"
}
expect_bad "projects: no project" bash "$src/bench-projects.sh" "$analyser"
expect_bad "projects: missing project" bash "$src/bench-projects.sh" "$analyser" "$tmp/nosuch"
expect_bad "projects: analyser not executable" bash "$src/bench-projects.sh" "$progs/classic.pl" "$progs/classic.pl"
expect_bad "projects: bad BENCH_JOBS" env BENCH_JOBS=x bash "$src/bench-projects.sh" "$analyser" "$progs/classic.pl"
expect_bad "peer: no peer tree" bash "$src/bench-peer.sh" "$analyser" "$tmp/nosuch"
expect_bad "peer: no Filex" bash "$src/bench-peer.sh" "$analyser" "$progs"
expect_bad "peer: no mode_analysis.pl" bash "$src/bench-peer.sh" "$analyser" "$peer"
expect_bad "peer: missing results" bash "$src/bench-peer.sh" "$analyser" "$peer" "$tmp/nosuch"
echo "bench scripts: ok"
