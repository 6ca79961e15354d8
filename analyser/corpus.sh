#!/usr/bin/env bash
# Reads the Prolog that Debian installs with SWI-Prolog and GNU Prolog and
# counts the read errors by kind: how near the reader comes to SWI-Prolog.
# Usage: analyser/corpus.sh ANALYSER [JOBS]
# Corpora (each skipped when its package is not installed):
#   lib220   SWI-Prolog's library/*.pl and boot/*.pl
#   libtree  the whole library/ and boot/ trees
#   tests    SWI-Prolog's test files (swi-prolog-test)
#   docex    the packages' doc examples (swi-prolog-doc; .gz unpacked first)
#   xpce     XPCE's library (swi-prolog-x)
#   gpfd     GNU Prolog's ExamplesFD, with --fd-ops (gprolog-doc)
#   gppl     GNU Prolog's ExamplesPl and ExamplesC (gprolog-doc)
# For each: the files given and read (with the libraries followed), the
# predicates shown, the errors and the files they are in, then the errors by
# kind (numbers and variable names folded).
set -uo pipefail
analyser=$1 jobs=${2:-8}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home=$(swipl -g "current_prolog_flag(home,H),write(H),halt")
pkgdir() { dpkg -L "$1" 2> /dev/null | grep -E "$2" | head -1; }
docex=$(pkgdir swi-prolog-doc '/doc/packages/examples$')
gp=$(pkgdir gprolog-doc '/examples$')
if [ -n "$docex" ]; then
  cp -r "$docex" "$tmp/docex" && find "$tmp/docex" -name '*.gz' -exec gunzip -f {} +
fi
cat > "$tmp/summary.pl" <<'PL'
:- use_module(library(http/json)).
:- initialization(main, main).
main :-
    current_prolog_flag(argv, [Name, File]),
    setup_call_cleanup(open(File, read, S), json_read_dict(S, D), close(S)),
    get_dict(predicates, D, Ps), get_dict(errors, D, Es), get_dict(stats, D, St),
    ( get_dict(run_errors, D, Rs) -> true ; Rs = [] ),
    get_dict(files, St, NF), length(Ps, NP), length(Es, NE), length(Rs, NR),
    findall(F, ( member(E, Es), get_dict(file, E, F) ), Fs0), sort(Fs0, Fs), length(Fs, NEF),
    format("~w: ~w files read, ~w predicates shown, ~w errors in ~w files, ~w run-wide~n",
           [Name, NF, NP, NE, NEF, NR]),
    findall(K, ( member(E, Es), get_dict(message, E, M), kind(M, K) ), Ks),
    msort(Ks, Sorted), clumped(Sorted, Counts),
    forall(member(K-C, Counts), format("  ~t~d~6| ~s~n", [C, K])),
    forall(( member(R, Rs), get_dict(message, R, RM), get_dict(files, R, RF) ),
           format("  run-wide: ~s (~d files)~n", [RM, RF])).
%   The message up to its first parenthesis, digits folded.
kind(M, K) :-
    split_string(M, "(", "", [K0|_]),
    string_codes(K0, Cs0),
    phrase(fold(Cs), Cs0),
    string_codes(K, Cs).
fold([0'N|T]) --> digit, !, digits, fold(T).
fold([C|T]) --> [C], !, fold(T).
fold([]) --> [].
digit --> [C], { code_type(C, digit) }.
digits --> digit, !, digits.
digits --> [].
PL
summary() { swipl "$tmp/summary.pl" "$1" "$2"; }
run() {  # NAME ARGS...
  local name=$1
  shift
  "$analyser" --json -j "$jobs" "$@" > "$tmp/$name.json" 2> /dev/null
  summary "$name" "$tmp/$name.json"
}
run lib220 "$home"/library/*.pl "$home"/boot/*.pl
run libtree "$home/library" "$home/boot"
[ -d "$home/test" ] && run tests "$home/test"
[ -d "$tmp/docex" ] && run docex "$tmp/docex"
[ -d "$home/xpce/prolog" ] && run xpce "$home/xpce/prolog"
if [ -n "$gp" ]; then
  run gpfd --fd-ops "$gp/ExamplesFD"
  run gppl "$gp/ExamplesPl" "$gp/ExamplesC"
fi
