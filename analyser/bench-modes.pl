/*  Figures of a robdd-ground --json run with entries, for
    BENCHMARKS-analyser.md: predicates reached, argument positions of
    reached predicates ground at every call, the reached predicates called
    with anything and those forced so with the ten most frequent causes
    (JSON call_cause), and the warnings of --check-modes by kind
    (documented ++, documented typed +, or the builtin).

    Usage: swipl analyser/bench-modes.pl -- RUN.json...
    The stderr of a run with --stats, in RUN.err beside RUN.json, adds the
    count of forced predicates over every predicate read (the imported
    library's too).
*/
:- use_module(bench_figures).
:- use_module(library(readutil)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Files),
    forall(member(F, Files), figures(F)).

figures(F) :-
    file_name_extension(Base, _, F),
    file_name_extension(Base, err, Err),
    (   exists_file(Err) -> read_file_to_string(Err, Stats, []) ; Stats = "" ),
    run_figures(F, Stats, X),
    percent(X.ground, X.positions, Pct),
    format("~w: ~d predicates, ~d reached, ~d of their ~d positions ground at every call (~1f %)~n",
           [F, X.shown, X.reached, X.ground, X.positions, Pct]),
    percent(X.forced, X.shown, FPct),
    format("  ~d called with anything, ~d of them forced with a cause given (~1f % of the predicates)",
           [X.call_true, X.forced, FPct]),
    (   X.all_forced >= 0
    ->  format("; ~d forced of the ~d predicates read~n", [X.all_forced, X.all_predicates])
    ;   nl
    ),
    maplist(cause_group, X.causes, Groups),
    counted(Groups, ByGroup),
    forall(member(N-G, ByGroup), format("  ~t~d~8| ~s~n", [N, G])),
    counted(X.causes, ByCause),
    (   ByCause == [] -> true ; format("  the ten most frequent causes:~n") ),
    forall(limit(10, member(N-C, ByCause)), format("  ~t~d~8| ~s~n", [N, C])),
    (   X.warnings >= 0
    ->  format("  ~d warnings~n", [X.warnings]),
        counted(X.warning_kinds, Kinds),
        forall(member(N-K, Kinds), format("  ~t~d~8| ~w~n", [N, K]))
    ;   true
    ).
