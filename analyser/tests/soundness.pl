/*  Dynamic soundness check of the analyser's summaries.

    Usage: swipl soundness.pl -- SUMMARIES.json MAXARITY FILE...

    Loads the FILEs, then runs every predicate of the JSON output whose
    arity is at most MAXARITY on every tuple of a pool of argument
    patterns (with a depth limit, a time limit and at most 3 answers).
    For every success the groundness of the arguments must be a model of
    the summary, and stay one when the variables of any one argument are
    bound afterwards (summaries must hold for every later instance).
    Prints the counts; exits 1 on a violation.

    Usage: swipl soundness.pl -- --calls PATTERNS.json MAXARITY ENTRY... -- FILE...

    The call-pattern check (PATTERNS.json from robdd-ground --json --entry
    ...): wraps every predicate of the output that has call models so that
    each call made while an entry runs checks that the groundness of its
    arguments at that moment is a model of the predicate's call pattern.
    Each ENTRY ([M:]name(g,_,...), [M:]name/arity, or exports(M) for every
    export of module M, all _) of arity at most MAXARITY is run on every
    tuple of the pool that fits it: ground members where it says g, every
    member where it says _. When the output has inferred modes (--modes),
    every call also checks that the arguments inferred ++ are ground, and
    every exit of such a call that those inferred - are. Prints the
    counts; exits 1 on a violation.
*/
:- use_module(library(http/json)).
:- use_module(library(time)).
:- use_module(library(lists)).
:- use_module(library(apply)).

:- initialization(main, main).

:- dynamic count/2.

pool([_, a, [], [a], [_], [a,b], [_,b], [a|_], 1, 3, f(_)]).

main :-
    current_prolog_flag(argv, ['--calls' | Args]),
    !,
    calls_main(Args).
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

% ---------------------------------------------------------------------
% Call patterns

:- dynamic cp_models/2, cp_modes/2.

calls_main([Json, MaxA0 | Rest]) :-
    atom_number(MaxA0, MaxA),
    append(Entries, ['--' | Files], Rest),
    style_check(-singleton),
    forall(member(F, Files), load_files(F, [silent(true), if(true)])),
    setup_call_cleanup(open(Json, read, In), json_read_dict(In, D), close(In)),
    retractall(count(_, _)),
    nb_setval(cp_active, false),
    forall(( member(P, D.predicates), get_dict(call_models, P, _) ), wrap_calls(P)),
    forall(member(E0, Entries), run_entry_pattern(E0, MaxA)),
    calls_report.

%   Every call of the predicate checks its pattern, but only while an
%   entry runs (the harness's own calls of library predicates do not count).
wrap_calls(P) :-
    atom_string(M, P.module), atom_string(N, P.name), A = P.arity,
    functor(H, N, A),
    (   catch(predicate_property(M:H, defined), _, fail),
        \+ predicate_property(M:H, foreign)
    ->  findall(S, ( member(L, P.call_models), sort(L, S) ), Models),
        assertz(cp_models(M:H, Models)),
        (   get_dict(modes, P, Ms), is_list(Ms)
        ->  assertz(cp_modes(M:H, Ms)),
            Body = ( user:seen_call(M:H, P), W, user:seen_exit(M:H, P) )
        ;   Body = ( user:seen_call(M:H, P), W )
        ),
        catch(wrap_predicate(M:H, call_pattern, W, Body), _, true),
        bump(wrapped)
    ;   true
    ).

seen_call(MH, P) :-
    nb_getval(cp_active, true), !,
    nb_setval(cp_active, false),
    MH = _:H,
    H =.. [_|Args],
    vector(Args, V),
    bump(recorded),
    (   cp_models(MH, Models), memberchk(V, Models) -> true
    ;   bump(violations),
        format("VIOLATION (call): ~w:~w/~w ~q ground ~w, call pattern ~w~n",
               [P.module, P.name, P.arity, Args, V, P.call])
    ),
    (   cp_modes(MH, Ms)
    ->  bump(mode_calls),
        mode_check(Ms, Args, ["++"], P, call)
    ;   true
    ),
    nb_setval(cp_active, true).
seen_call(_, _).

%   At the exit of a call made while an entry runs: the arguments inferred
%   - must be ground (++ is a claim about the call only: setarg/3 may undo
%   the groundness of an argument before the exit).
seen_exit(MH, P) :-
    nb_getval(cp_active, true), !,
    nb_setval(cp_active, false),
    MH = _:H,
    H =.. [_|Args],
    cp_modes(MH, Ms),
    bump(mode_exits),
    mode_check(Ms, Args, ["-"], P, exit),
    nb_setval(cp_active, true).
seen_exit(_, _).

mode_check(Ms, Args, Claims, P, When) :-
    forall(( nth1(I, Ms, M), memberchk(M, Claims), nth1(I, Args, X), \+ ground(X) ),
           (   bump(violations),
               format("VIOLATION (mode ~w): ~w:~w/~w ~q argument ~d not ground, inferred ~q~n",
                      [When, P.module, P.name, P.arity, Args, I, Ms])
           )).

run_entry_pattern(Pattern0, MaxA) :-
    term_to_atom(Pattern, Pattern0),
    (   Pattern = exports(M)
    ->  module_property(M, exports(PIs)),
        forall(member(N/A, PIs), run_entry(M, N, A, [], MaxA))
    ;   entry_parts(Pattern, M, N, A, Gs),
        run_entry(M, N, A, Gs, MaxA)
    ).

entry_parts(M:S, M, N, A, Gs) :- !, entry_parts(S, _, N, A, Gs).
entry_parts(N/A, user, N, A, []) :- !.
entry_parts(S, user, N, A, Gs) :-
    compound_name_arguments(S, N, Ps), length(Ps, A),
    findall(I, ( nth1(I, Ps, P), P == g ), Gs).

run_entry(M, N, A, Gs, MaxA) :-
    A =< MaxA, !,
    bump(entries),
    pool(Pool),
    include(ground, Pool, GPool),
    forall(entry_tuple(1, A, Gs, Pool, GPool, Args),
           run_call(M, N, Args)).
run_entry(_, _, _, _, _).

entry_tuple(I, A, _, _, _, []) :- I > A, !.
entry_tuple(I, A, Gs, Pool, GPool, [X|Xs]) :-
    ( memberchk(I, Gs) -> P = GPool ; P = Pool ),
    member(X0, P), copy_term(X0, X),
    I1 is I+1,
    entry_tuple(I1, A, Gs, Pool, GPool, Xs).

run_call(M, N, Args) :-
    G =.. [N|Args],
    bump(runs),
    nb_setval(cp_active, true),
    catch(call_with_time_limit(0.2, findnsols(3, x, inference_limited(M:G), _)), _, true),
    nb_setval(cp_active, false).

%   A depth limit would make the check's own calls fail deep in a
%   recursion; an inference limit stops the whole run instead.
inference_limited(G) :-
    call_with_inference_limit(G, 200000, R),
    R \== inference_limit_exceeded.

calls_report :-
    total(wrapped, NW), total(entries, NE), total(runs, NR),
    total(recorded, NC), total(violations, NV),
    total(mode_calls, MC), total(mode_exits, MX),
    format("~d predicates wrapped, ~d entries, ~d runs, ~d calls recorded (~d checked against \c
            inferred modes, ~d exits), ~d violations~n",
           [NW, NE, NR, NC, MC, MX, NV]),
    ( NV =:= 0, NC > 0 -> halt(0) ; halt(1) ).
