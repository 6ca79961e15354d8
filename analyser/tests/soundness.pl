/*  Dynamic soundness check of the analyser's summaries.

    Usage: swipl soundness.pl -- SUMMARIES.json MAXARITY FILE...

    Loads the FILEs, then runs every predicate of the JSON output whose
    arity is at most MAXARITY on every tuple of a pool of argument
    patterns (with a depth limit, a time limit and at most 3 answers).
    For every success the groundness of the arguments must be a model of
    the summary, and stay one when the variables of any one argument are
    bound afterwards (summaries must hold for every later instance).
    Prints the counts; exits 1 on a violation.
*/
:- use_module(library(http/json)).
:- use_module(library(time)).
:- use_module(library(lists)).
:- use_module(library(apply)).

:- initialization(main, main).

:- dynamic count/2.

pool([_, a, [], [a], [_], [a,b], [_,b], [a|_], 1, 3, f(_)]).

main :-
    current_prolog_flag(argv, [Json, MaxA0 | Files]),
    atom_number(MaxA0, MaxA),
    style_check(-singleton),
    forall(member(F, Files), load_files(F, [silent(true), if(true)])),
    setup_call_cleanup(open(Json, read, In), json_read_dict(In, D), close(In)),
    retractall(count(_, _)),
    forall(( member(P, D.predicates), P.arity =< MaxA, get_dict(models, P, _) ),
           check(P)),
    report.

bump(K) :- ( retract(count(K, N)) -> N1 is N+1 ; N1 = 1 ), assertz(count(K, N1)).
total(K, N) :- ( count(K, N) -> true ; N = 0 ).

check(P) :-
    atom_string(M, P.module), atom_string(N, P.name), A = P.arity,
    functor(H, N, A),
    (   catch(predicate_property(M:H, defined), _, fail), \+ predicate_property(M:H, dynamic)
    ->  bump(predicates),
        models(P, Models),
        pool(Pool),
        forall(tuple(A, Pool, Args),
               run(M, N, Args, Models, P))
    ;   true
    ).

models(P, Models) :-
    findall(S, ( member(L, P.models), sort(L, S) ), Models).

tuple(0, _, []) :- !.
tuple(A, Pool, [X|Xs]) :-
    A1 is A-1,
    member(X0, Pool), copy_term(X0, X),
    tuple(A1, Pool, Xs).

run(M, N, Args, Models, P) :-
    G =.. [N|Args],
    bump(calls),
    catch(call_with_time_limit(0.2,
              findnsols(3, Args, limited(M:G), Sols)), _, Sols = []),
    forall(member(Args1, Sols), verify(Args1, Models, P)).

limited(G) :-
    call_with_depth_limit(G, 200, R),
    R \== depth_limit_exceeded.

verify(Args, Models, P) :-
    bump(successes),
    vector(Args, V),
    (   memberchk(V, Models) -> true ; violation(P, Args, V, success) ),
    forall(( nth1(I, Args, X), \+ ground(X) ),
           (   copy_term(Args, Args2),
               nth1(I, Args2, X2),
               term_variables(X2, Vs),
               maplist(=(z), Vs),
               vector(Args2, V2),
               bump(instances),
               ( memberchk(V2, Models) -> true ; violation(P, Args2, V2, instance) )
           )).

vector(Args, V) :-
    findall(I, ( nth1(I, Args, X), ground(X) ), V).

violation(P, Args, V, Kind) :-
    bump(violations),
    format("VIOLATION (~w): ~w:~w/~w ~q ground ~w, summary ~w~n",
           [Kind, P.module, P.name, P.arity, Args, V, P.formula]).

report :-
    total(predicates, NP), total(calls, NC), total(successes, NS),
    total(instances, NI), total(violations, NV),
    format("~d predicates, ~d calls, ~d successes, ~d later instances, ~d violations~n",
           [NP, NC, NS, NI, NV]),
    ( NV =:= 0, NS > 0 -> halt(0) ; halt(1) ).
