/*  The audit of the success table: the system predicates that the clauses
    of some files call, each with its number of calls and its row of the
    success table (builtins.h, as tests/builtin_rows prints it), most
    called first, and the totals.

    Usage: swipl analyser/normalise.pl -- FILE... > RECORDS
           build/analyser/tests/ground_builtin_rows > ROWS
           swipl analyser/bench-builtins.pl -- RECORDS ROWS

    A call is a (call M Name K ...) goal of a C record; it counts when
    Name/K is defined in module system (a builtin, foreign or written in
    the system's boot files), which a local definition cannot override.
*/
:- use_module(library(readutil)).
:- use_module(library(pairs)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Records, RowsFile]),
    read_file_to_terms(RowsFile, Rows, []),
    read_file_to_string(Records, S, []),
    split_string(S, "\n", "", Lines),
    findall(N/K, ( member(L, Lines), sub_string(L, 0, 2, _, "C "), call_in(L, N, K) ), Calls),
    msort(Calls, Sorted),
    clumped(Sorted, Counts0),
    include(system_pred, Counts0, Counts),
    transpose_pairs(Counts, ByCount0),
    sort(1, @>=, ByCount0, ByCount),
    forall(member(C-(N/K), ByCount),
           (   memberchk(success(N, K, F), Rows)
           ->  format("~t~d~6| ~q: ~q~n", [C, N/K, F])
           ;   memberchk(copy_rule(N, K), Rows)
           ->  format("~t~d~6| ~q: copy rule~n", [C, N/K])
           ;   format("~t~d~6| ~q: no row~n", [C, N/K])
           )),
    length(ByCount, NP),
    include([_-(N/K)]>>( memberchk(success(N, K, _), Rows) ; memberchk(copy_rule(N, K), Rows) ),
            ByCount, With),
    length(With, NW),
    foldl([C-_, A0, A]>>(A is A0 + C), ByCount, 0, NC),
    foldl([C-_, A0, A]>>(A is A0 + C), With, 0, NCW),
    format("~d system predicates called, ~d with a row; ~d calls, ~d of them of a predicate with a row~n",
           [NP, NW, NC, NCW]).

system_pred(N/K-_) :-
    functor(H, N, K),
    predicate_property(system:H, defined),
    \+ predicate_property(system:H, imported_from(_)).

%   The name and arity of every (call ...) goal of a record's body.
call_in(L, N, K) :-
    sub_string(L, B, _, _, "(call "),
    sub_string(L, B, _, 0, Rest),
    split_string(Rest, " )", "", [_, _, N0, K0|_]),
    decode(N0, N),
    number_string(K, K0).

decode("''", '') :- !.
decode(S, A) :-
    string_codes(S, Cs),
    phrase(decoded(Ds), Cs),
    atom_codes(A, Ds).

decoded([C|Cs]) --> "%", [H1, H2], !,
    { code_type(H1, xdigit(W1)), code_type(H2, xdigit(W2)), C is W1*16 + W2 },
    decoded(Cs).
decoded([C|Cs]) --> [C], !, decoded(Cs).
decoded([]) --> [].
