#!/usr/bin/env bash
# Tests of the reader's clause normaliser in C++ (normalise_clauses.so)
# against the Prolog one in normalise.pl, run by CTest.
# Usage: clauses_test.sh MODE ANALYSER TESTS_DIR
#   same    normalise.pl writes byte-identical records with the C++ and the
#           Prolog normaliser: on the fixtures, the test programs, every
#           generated shape, SWI-Prolog's own library (and with --fd-ops,
#           and with --modes, the source lines of clauses and calls)
#   marks   source terms that look like the reader's marks of variables
#           ('$gv'(N)) are data, not variables, and [] :- Body defines
#           []/0, with either normaliser
set -uo pipefail
mode=$1 analyser=$2 dir=$3
bin=$(dirname "$analyser")
script=$bin/reader/normalise.pl lib=$bin/reader/normalise_clauses.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -r "$lib" ] || fail "no $lib"
# The library loads into SWI-Prolog (else the reader would quietly use the
# Prolog normaliser and the comparison would prove nothing).
swipl --no-packs -g "load_foreign_library('$lib', install_normalise_clauses), gn_new_file" -t halt \
  || fail "the library does not load"

records() {  # records OUT [normaliser options] -- FILES: with the library, then without
  local out=$1
  shift
  swipl --no-packs "$script" -- --clauses-lib "$lib" "$@" > "$out.c" 2> /dev/null
  ROBDD_GROUND_PROLOG_CLAUSES=1 swipl --no-packs "$script" -- --clauses-lib "$lib" "$@" > "$out.pl" 2> /dev/null
  [ -s "$out.pl" ] || fail "no records for $*"
  cmp -s "$out.c" "$out.pl" || { diff "$out.pl" "$out.c" | cut -c1-160 | head -20; fail "records differ for $*"; }
}

case $mode in
same)
  records "$tmp/fixtures" -- "$dir"/clauses/*.pl "$dir"/programs/*.pl \
    "$dir"/reading/*.pl "$dir"/../programs/*.pl
  records "$tmp/fd" --fd-ops -- "$dir"/clauses/edge.pl "$dir"/programs/*.pl
  records "$tmp/modes" --modes -- "$dir"/clauses/*.pl "$dir"/programs/*.pl "$dir"/reading/*.pl
  for shape in body:3000 chain:500 gchain:300 pairs:30 ite:300 wide:500 facts:3000 mutual:300 deep:3000 \
               wfact:2000 wunify:2000 wcall:2000; do
    perl "$dir"/gen_shapes "${shape%%:*}" "${shape##*:}" > "$tmp/${shape%%:*}.pl" || fail "gen_shapes $shape"
  done
  records "$tmp/shapes" -- "$tmp"/{body,chain,gchain,pairs,ite,wide,facts,mutual,deep,wfact,wunify,wcall}.pl
  records "$tmp/wide-modes" --modes -- "$tmp"/{wide,wfact,wunify,wcall}.pl
  # Clauses nested too deeply for the C stack of a plain swipl (8 MB): with
  # the deep stack the driver gives its readers, both normalisers take
  # them; with 8 MB the C++ one gives them up (a line for each, and its
  # predicate claims nothing), and the calls and data names they meet
  # count for the clauses after them.
  perl -e 'my $n = 10000;
    print "p(X) :- ", "(a(X) -> " x $n, "b", ")" x $n, ".\n";
    print "q(X) :- ", "f(" x $n, "X", ")" x $n, " = ", "f(" x $n, "k", ")" x $n, ".\n";
    print "r(X) :- a(X), b, k(1).\n"' > "$tmp/nested.pl"
  ( ulimit -Ss 262144 2> /dev/null || ulimit -Ss hard; records "$tmp/nested-records" -- "$tmp/nested.pl" ) || exit 1
  ( ulimit -Ss 8192; swipl --no-packs "$script" -- --clauses-lib "$lib" "$tmp/nested.pl" ) > "$tmp/nested-8m" 2> /dev/null
  for p in p q; do
    grep -q "^E .* [12] a%20clause%20of%20$p%2F1%20is%20nested%20too%20deeply" "$tmp/nested-8m" &&
      grep -q "^I user $p 1$" "$tmp/nested-8m" || { cat "$tmp/nested-8m"; fail "$p/1 not given up with an 8 MB stack"; }
  done
  grep -q '^C user r 1 ' "$tmp/nested-8m" || fail "r/1 lost after the deep clauses"
  # Terms that a walk of every subterm from the top (sub_term/2) takes in
  # time quadratic in their depth: a left-nested sum, a list nested
  # 100,000 deep; and an atom of 16 MB.
  perl -e 'print "p(X) :- X is 1", "+1" x 100000, ".\n";
    print "q(X) :- X = ", "[" x 100000, "a", "]" x 100000, ".\n";
    print "r(X) :- X = \x27", "a" x 16000000, "\x27.\ns(b).\n"' > "$tmp/big.pl"
  # (SWI-Prolog reads the nested list with a deep C stack, as the driver
  # gives its readers.)
  ( ulimit -Ss 262144 2> /dev/null || ulimit -Ss hard; records "$tmp/big-records" -- "$tmp/big.pl" ) || exit 1
  [ "$(grep -c '^C ' "$tmp/big-records.c")" -eq 4 ] || fail "not every clause of the big terms read"
  home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
  records "$tmp/swi" -- "$home"/library/*.pl "$home"/boot/*.pl
  n=$(grep -c '^C ' "$tmp/swi.c")
  [ "$n" -gt 10000 ] || fail "only $n clauses from SWI-Prolog's library"
  records "$tmp/swi-modes" --modes -- "$home"/library/*.pl "$home"/boot/*.pl
  l=$(grep -c '^L ' "$tmp/swi-modes.c")
  [ "$l" -gt 10000 ] || fail "only $l source lines from SWI-Prolog's library"
  echo "same records: $n clauses ($l with their lines) of SWI-Prolog's library and every fixture"
  ;;
marks)
  # p(X, Y) :- X = '$gv'(1). grounds X and says nothing of Y; read as a
  # variable, the mark would tie the two. c(X) leaves X unbound.
  for normaliser in c prolog; do
    for opts in "" "--entry c(_) --modes"; do
      if [ $normaliser = c ]; then
        out=$("$analyser" $opts "$dir"/clauses/marks.pl) || fail "$opts: exit status $?"
      else
        out=$(ROBDD_GROUND_PROLOG_CLAUSES=1 "$analyser" $opts "$dir"/clauses/marks.pl) || fail "$opts: exit status $?"
      fi
      grep -q '^user:p/2: A1  ground: \[1\]' <<< "$out" || fail "$normaliser $opts p/2: $out"
      grep -q '^user:q/2: A1 ∧ A2  ground: \[1,2\]' <<< "$out" || fail "$normaliser $opts q/2: $out"
      grep -q '^user:c/1: true  ground: \[\]' <<< "$out" || fail "$normaliser $opts c/1: $out"
      grep -q '^user:\[\]/0: true  ground: \[\]' <<< "$out" || fail "$normaliser $opts []/0: $out"
    done
  done
  echo "marks are data, [] is a head"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
