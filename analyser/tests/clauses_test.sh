#!/usr/bin/env bash
# Tests of the reader's clause normaliser in C++ (normalise_clauses.so)
# against the Prolog one in normalise.pl, run by CTest.
# Usage: clauses_test.sh MODE ANALYSER TESTS_DIR
#   same    normalise.pl writes byte-identical records with and without the
#           library: on the fixtures, the test programs, every generated
#           shape, SWI-Prolog's own library (and with --fd-ops)
#   marks   source terms that look like the Prolog normaliser's variable
#           marks ('$gv'(N)) are data, not variables
set -uo pipefail
mode=$1 analyser=$2 dir=$3
bin=$(dirname "$analyser")
script=$bin/normalise.pl lib=$bin/normalise_clauses.so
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
  ROBDD_GROUND_PROLOG_CLAUSES=1 swipl --no-packs "$script" -- "$@" > "$out.pl" 2> /dev/null
  [ -s "$out.pl" ] || fail "no records for $*"
  cmp -s "$out.c" "$out.pl" || { diff "$out.pl" "$out.c" | cut -c1-160 | head -20; fail "records differ for $*"; }
}

case $mode in
same)
  records "$tmp/fixtures" -- "$dir"/clauses/edge.pl "$dir"/clauses/errors.pl "$dir"/programs/*.pl \
    "$dir"/reading/*.pl "$dir"/../programs/*.pl
  records "$tmp/fd" --fd-ops -- "$dir"/clauses/edge.pl "$dir"/programs/*.pl
  for shape in body:3000 chain:500 gchain:300 pairs:30 ite:300 wide:500 facts:3000 mutual:300 deep:3000 \
               wfact:2000 wunify:2000 wcall:2000; do
    perl "$dir"/gen_shapes "${shape%%:*}" "${shape##*:}" > "$tmp/${shape%%:*}.pl" || fail "gen_shapes $shape"
  done
  records "$tmp/shapes" -- "$tmp"/{body,chain,gchain,pairs,ite,wide,facts,mutual,deep,wfact,wunify,wcall}.pl
  # Clauses nested too deeply for the C stack of a plain swipl (8 MB): the
  # Prolog normaliser takes them over, and the calls and data names they
  # meet count for the clauses after them.
  perl -e 'my $n = 10000;
    print "p(X) :- ", "(a(X) -> " x $n, "b", ")" x $n, ".\n";
    print "q(X) :- ", "f(" x $n, "X", ")" x $n, " = ", "f(" x $n, "k", ")" x $n, ".\n";
    print "r(X) :- a(X), b, k(1).\n"' > "$tmp/nested.pl"
  records "$tmp/nested-records" -- "$tmp/nested.pl"
  home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
  records "$tmp/swi" -- "$home"/library/*.pl "$home"/boot/*.pl
  n=$(grep -c '^C ' "$tmp/swi.c")
  [ "$n" -gt 10000 ] || fail "only $n clauses from SWI-Prolog's library"
  echo "same records: $n clauses of SWI-Prolog's library and every fixture"
  ;;
marks)
  # p(X, Y) :- X = '$gv'(1). grounds X and says nothing of Y; read as a
  # variable, the mark would tie the two.
  out=$("$analyser" "$dir"/clauses/marks.pl) || fail "exit status $?"
  grep -qx 'user:p/2: A1  ground: \[1\]' <<< "$out" || fail "p/2: $out"
  grep -qx 'user:q/2: A1 ∧ A2  ground: \[1,2\]' <<< "$out" || fail "q/2: $out"
  echo "marks are data"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
