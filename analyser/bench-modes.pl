/*  Figures of a robdd-ground --json run with entries, for
    BENCHMARKS-analyser.md: predicates reached, argument positions of
    reached predicates ground at every call, and the warnings of
    --check-modes by kind (documented ++, documented typed +, or the
    builtin).

    Usage: swipl analyser/bench-modes.pl -- RUN.json...
*/
:- use_module(library(http/json)).
:- use_module(library(pairs)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Files),
    forall(member(F, Files), figures(F)).

figures(F) :-
    setup_call_cleanup(open(F, read, In), json_read_dict(In, D), close(In)),
    get_dict(predicates, D, Ps),
    include(reached, Ps, Rs),
    length(Ps, NP), length(Rs, NR),
    foldl(add_positions, Rs, 0-0, Pos-Gr),
    Pct is 100 * Gr / max(Pos, 1),
    format("~w: ~d predicates, ~d reached, ~d of their ~d positions ground at every call (~1f %)~n",
           [F, NP, NR, Gr, Pos, Pct]),
    (   get_dict(warnings, D, Ws)
    ->  length(Ws, NW),
        format("  ~d warnings~n", [NW]),
        maplist(kind, Ws, Ks),
        msort(Ks, Sorted),
        clumped(Sorted, Counts),
        transpose_pairs(Counts, ByCount0),
        sort(1, @>=, ByCount0, ByCount),
        forall(member(N-K, ByCount), format("  ~t~d~8| ~w~n", [N, K]))
    ;   true
    ).

reached(P) :- get_dict(reached, P, true).

add_positions(P, Pos0-G0, Pos-G) :-
    get_dict(arity, P, A), get_dict(call_ground, P, CG),
    length(CG, K),
    Pos is Pos0 + A, G is G0 + K.

kind(W, K) :-
    (   sub_string(W.message, _, _, _, "(documented ++")
    ->  K = 'documented ++'
    ;   sub_string(W.message, _, _, _, "a type of ground terms)")
    ->  K = 'documented typed +'
    ;   atom_string(K0, W.callee), atomic_list_concat([builtin, K0], ' ', K)
    ).
