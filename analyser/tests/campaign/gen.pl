/*  Seeded generator of small random Prolog programs for the soundness
    campaign (campaign.pl runs them).

    gen_program(+Seed, +Id, +Weights, +World, -Program) makes one program
    from Seed alone: Program = program(Modules, Entries, Globals) with

      Modules  [module(Name, File, Clauses)]  one or two module files (File
               is Name.pl, so that no two programs share a file name); the
               first imports the second.  Clauses are terms with real
               variables, directives as (:- D), DCG rules as (H --> B).
      Entries  [entry(Module, Name, Pattern, Tuples)]  Pattern a list of g,
               _ (written as the atom '_') and f, Tuples the argument lists
               each run copies afresh; a g position holds a ground term, an
               f position an unbound variable that no other argument has.
      Globals  [global(Key, Value)]  global variables and the value each
               run starts from.

    Every module and global name starts with Id, so that many programs load
    into one process.  Weights is a list Feature-Weight over features/1: a
    goal's construct is drawn by weight, and the constructs that shape a
    predicate (tabling, DCG rules, goal arguments, dynamic predicates) are
    present in proportion to theirs.  Weight 0 keeps a construct out.
    World is encapsulated (the goals that entries are given name only the
    exports of a module, as a caller outside can) or open (they name any
    predicate, the private ones too).
*/
:- module(campaign_gen, [gen_program/5, features/1, default_weights/1]).
:- use_module(library(random)).
:- use_module(library(lists)).
:- use_module(library(apply)).

features([unify, arith, typetest, call, ite, disj, neg, cut, catch, findall,
          lists, setarg, global, assert, univ, closure, hoarg, qualified, dcg,
          table, lattice, freeze, copy, text]).

default_weights(Ws) :-
    features(Fs),
    findall(F-W, ( member(F, Fs), dw(F, W) ), Ws).

dw(unify, 6).   dw(arith, 3).   dw(typetest, 2). dw(call, 8).
dw(ite, 3).     dw(disj, 2).    dw(neg, 2).      dw(cut, 1).
dw(catch, 2).   dw(findall, 3). dw(lists, 4).    dw(setarg, 3).
dw(global, 2).  dw(assert, 3).  dw(univ, 4).     dw(closure, 4).
dw(hoarg, 4).   dw(qualified, 2). dw(dcg, 2).    dw(table, 2).
dw(lattice, 2). dw(freeze, 1).  dw(copy, 2).     dw(text, 2).

weight(Ws, F, W) :- ( memberchk(F-W0, Ws) -> W = W0 ; W = 0 ).

%   A construct is present with probability W/(W+K).
present(Ws, F, K) :-
    weight(Ws, F, W), W > 0,
    random(R), R < W / (W + K).

% ---------------------------------------------------------------------
% The program

gen_program(Seed, Id, Ws0, World, program(Mods, Entries, Globals)) :-
    set_random(seed(Seed)),
    nb_setval(gen_world, World),
    ( random(RR), RR < 0.5 -> nb_setval(gen_rules, true) ; nb_setval(gen_rules, false) ),
    program_weights(Ws0, Ws),
    atom_concat(Id, '_a', MA),
    atom_concat(Id, '_b', MB),
    ( random(R), R < 0.4 -> Two = true ; Two = false ),
    globals(Id, Ws, Globals),
    signatures(Ws, MA, a, SigA),
    (   Two == true
    ->  signatures(Ws, MB, b, SigB0),
        % the second module exports some of its predicates
        maplist(export_some, SigB0, SigB)
    ;   SigB = []
    ),
    append(SigB, SigA, Sigs),        % callees come before callers
    Ctx = ctx(Ws, Sigs, MA, MB, Two, Globals),
    module_clauses(Ctx, MA, Cs0A),
    (   Two == true
    ->  module_clauses(Ctx, MB, CsB0),
        exports(SigB, MB, ExB),
        file_name_extension(MA, pl, FA), file_name_extension(MB, pl, FB),
        Mods = [module(MA, FA, [(:- module(MA, [])), (:- use_module(MB)) | CsA]),
                module(MB, FB, [(:- module(MB, ExB)) | CsB0])]
    ;   file_name_extension(MA, pl, FA),
        Mods = [module(MA, FA, [(:- module(MA, [])) | CsA])]
    ),
    global_inits(Globals, Inits),
    append(Inits, Cs0A, CsA),
    entries(Ctx, Entries0),
    free_entries(Seed, Entries0, Entries).

%   About half the entries with a '_' position pass, at about half of
%   those, an unbound variable that shares with no other argument (pattern
%   f), which the analysis's definite freeness takes as such. Drawn from a
%   seed of their own once the rest is made, so that the program and the
%   rest of its entries are the same as without them.
free_entries(Seed, Es0, Es) :-
    FSeed is Seed * 7 + 3,
    set_random(seed(FSeed)),
    maplist(free_entry, Es0, Es).

free_entry(entry(M, N, P0, Ts0), entry(M, N, P, Ts)) :-
    (   memberchk('_', P0), random(R), R < 0.5
    ->  maplist(free_position, P0, P),
        maplist(free_tuple(P), Ts0, Ts)
    ;   P = P0, Ts = Ts0
    ).

free_position(Q0, Q) :-
    ( Q0 == '_', random(R), R < 0.5 -> Q = f ; Q = Q0 ).

free_tuple(P, T0, T) :- maplist(free_arg, P, T0, T).

free_arg(f, _, _) :- !.
free_arg(_, X, X).

export_some(S0, S) :-
    S0 = sig(M, N, A, K, _),
    % handler names occur in both modules: kept local
    ( K \== handler, random(R), R < 0.7 -> E = exported ; E = local ),
    S = sig(M, N, A, K, E).

exports(Sigs, M, Ex) :-
    findall(PI, ( member(sig(M, N, A, K, exported), Sigs),
                  pi(K, N, A, PI) ), Ex).

pi(dcg, N, A, N//A) :- !.
pi(_, N, A, N/A).

globals(Id, Ws, Gs) :-
    (   weight(Ws, global, W), W > 0
    ->  random_between(1, 2, K),
        findall(global(Key, V), ( between(1, K, I),
                                  format(atom(Key), '~w_k~w', [Id, I]),
                                  data_term(2, V) ), Gs)
    ;   Gs = []
    ).

global_inits([], []).
global_inits([global(K, V)|Gs], [(:- nb_setval(K, V))|Is]) :- global_inits(Gs, Is).

% A predicate's signature: sig(Module, Name, Arity, Kind, Visibility).
% Kind: plain, dyn (dynamic), tab (tabled), lat(Join) (answer
% subsumption), dcg (a nonterminal, Arity without the two list arguments),
% goal(Positions) (those arguments are goals or closures it calls),
% handler (h_NAME/1, a target of names built at run time).
signatures(Ws, M, Tag, Sigs) :-
    random_between(2, 6, NP),
    numlist(1, NP, Is),
    foldl(plain_sig(Ws, M, Tag), Is, [], Plain0),
    reverse(Plain0, Plain),
    extra_sigs(Ws, M, Tag, Extra),
    append(Extra, Plain, Sigs).

plain_sig(Ws, M, Tag, I, Acc, [S|Acc]) :-
    format(atom(N), '~w~w', [Tag, I]),
    random_member(A, [0,1,1,2,2,2,3,3]),
    (   A >= 1, present(Ws, hoarg, 12)
    ->  random_between(1, A, P), K = goal([P])
    ;   A >= 1, present(Ws, table, 25)
    ->  K = tab
    ;   K = plain
    ),
    S = sig(M, N, A, K, local).

extra_sigs(Ws, M, Tag, Extra) :-
    findall(S, extra_sig(Ws, M, Tag, S), Extra0),
    flatten(Extra0, Extra).

extra_sig(Ws, M, Tag, [sig(M, D, 1, dyn, local)]) :-
    present(Ws, assert, 4), format(atom(D), 'd~w', [Tag]).
extra_sig(Ws, M, Tag, [sig(M, R, 1, dyn, local)]) :-
    present(Ws, assert, 8), format(atom(R), 'r~w', [Tag]).
extra_sig(Ws, M, _, Hs) :-
    present(Ws, univ, 4),
    findall(sig(M, H, 1, handler, local), member(H, [h_x, h_y]), Hs).
extra_sig(Ws, M, Tag, [sig(M, J, 3, join, local), sig(M, L, 2, lat(J), local)]) :-
    present(Ws, lattice, 6),
    format(atom(J), 'join~w', [Tag]), format(atom(L), 'lat~w', [Tag]).
extra_sig(Ws, M, Tag, [sig(M, N0, 0, dcg, local), sig(M, N1, 1, dcg, local)]) :-
    present(Ws, dcg, 6),
    format(atom(N0), 'nt~w', [Tag]), format(atom(N1), 'ntx~w', [Tag]).

% ---------------------------------------------------------------------
% Clauses of one module

module_clauses(Ctx, M, Cs) :-
    Ctx = ctx(_, Sigs, _, _, _, _),
    findall(C, ( nth1(I, Sigs, S), S = sig(M, _, _, _, _),
                 pred_clauses(Ctx, I, S, C0), member(C, C0) ), Cs).

pred_clauses(Ctx, I, S, Cs) :-
    S = sig(_, N, A, K, _),
    decl(K, N, A, Ds),
    clauses(K, Ctx, I, S, Bs),
    append(Ds, Bs, Cs).

decl(dyn, N, A, [(:- dynamic(N/A))]) :- !.
decl(tab, N, A, [(:- table(N/A))]) :- !.
decl(lat(J), N, _, [(:- table(H))]) :- !,
    H =.. [N, _, lattice(J/3)].
decl(goal(Ps), N, A, Ds) :- !,
    (   random(R), R < 0.5
    ->  findall(X, ( between(1, A, P), ( memberchk(P, Ps) -> X = 0 ; X = ? ) ), Ms),
        H =.. [N|Ms],
        Ds = [(:- meta_predicate(H))]
    ;   Ds = []
    ).
decl(_, _, _, []).

clauses(dyn, Ctx, _, sig(_, N, 1, _, _), Cs) :- !,
    random_between(0, 2, K),
    findall(C, ( between(1, K, _), data_term(2, T), C =.. [N, T] ), Cs0),
    (   sub_atom(N, 0, _, _, r), callables(Ctx, 1000, Cl), Cl \== [],
        random(R), R < 0.6
    ->  % a rule among the facts: a dynamic predicate that calls others
        random_member(sig(CM, CN, CA, CK, _), Cl),
        length(As, CA), X = As,
        call_goal(CM, CN, CA, CK, As, G0),
        C1 = (H1 :- G0), H1 =.. [N, X],
        append(Cs0, [C1], Cs)
    ;   Cs = Cs0
    ).
clauses(handler, Ctx, I, S, Cs) :- !,
    random_between(1, 2, K),
    findall(C, ( between(1, K, _), clause_or_fact(Ctx, I, S, C) ), Cs).
clauses(join, _, _, sig(_, N, 3, _, _), [Cl]) :- !,
    random_member(C0, [ (j(A, B, C) :- C = f(A, B)),
                        (j(A, _, C) :- C = A),
                        (j(_, _, _) :- true),
                        (j(_, B, C) :- C = g(B, _)),
                        (j(A, B, C) :- ( A @> B -> C = A ; C = B )) ]),
    C0 = (H0 :- Body), H0 =.. [j|As], H =.. [N|As], Cl = (H :- Body).
clauses(lat(_), Ctx, I, S, Cs) :- !,
    random_between(1, 3, K),
    findall(C, ( between(1, K, _), clause_or_fact(Ctx, I, S, C) ), Cs).
clauses(dcg, Ctx, I, S, Cs) :- !,
    random_between(1, 3, K),
    findall(C, ( between(1, K, _), dcg_rule(Ctx, I, S, C) ), Cs).
clauses(_, Ctx, I, S, Cs) :-
    random_between(1, 4, K),
    findall(C, ( between(1, K, _), clause_or_fact(Ctx, I, S, C) ), Cs).

%   The predicates a clause of the I-th predicate may call: those before it
%   (no recursion but structural recursion on a list, below), visible from
%   its module without qualification or called qualified.
callables(ctx(_, Sigs, _, _, _, _), I, Cs) :-
    findall(S, ( nth1(J, Sigs, S), J < I, S = sig(_, _, _, K, _),
                 K \== join ), Cs).

clause(Ctx, I, S, C) :-
    S = sig(_, N, A, K, _),
    vars(Vs),
    length(Hs, A),
    head_args(K, Hs, Vs),
    H =.. [N|Hs],
    random_between(0, 4, NG),
    body_goals(NG, Ctx, I, S, Vs, 2, Gs00),
    grounding(Hs, Gs00, Gs0),
    goal_arg_use(K, Hs, Vs, Gs0, Gs1),
    self_call(Ctx, S, Hs, Vs, Gs1, Gs),
    conj(Gs, B),
    ( B == true -> C = H ; C = (H :- B) ).

vars([_, _, _, _, _, _]).

head_args(goal(Ps), Hs, Vs) :- !,
    foldl(head_arg(Ps, Vs), Hs, 1, _).
head_args(_, Hs, Vs) :-
    foldl(head_arg([], Vs), Hs, 1, _).

head_arg(Ps, Vs, X, P, P1) :-
    P1 is P+1,
    (   memberchk(P, Ps) -> nth1(1, Vs, X0), X = X0   % the goal is the first variable
    ;   random(R), R < 0.6 -> random_member(X, Vs)
    ;   term(Vs, 2, X)
    ).

%   A goal argument is used: called, called with extra arguments, mapped.
goal_arg_use(goal(_), _, [G|Vs], Gs0, Gs) :- !,
    random_member(U, [call, call, calln, calln, maplist, foldl, once, ignore, findall,
                      forall, neg, catch, twice]),
    use_goal(U, G, Vs, Use),
    random_between(0, 1, Before),
    ( Before =:= 1 -> Gs = [Use|Gs0] ; append(Gs0, [Use], Gs) ).
goal_arg_use(_, _, _, Gs, Gs).

use_goal(call, G, _, call(G)).
use_goal(calln, G, [X|_], call(G, X)).
use_goal(maplist, G, [X|_], maplist(G, X)).
use_goal(foldl, G, [X, Y, Z|_], foldl(G, X, Y, Z)).
use_goal(once, G, _, once(G)).
use_goal(ignore, G, _, ignore(G)).
use_goal(findall, G, [X|_], findall(G, G, X)).
use_goal(forall, G, _, forall(G, true)).
use_goal(neg, G, _, \+ G).
use_goal(catch, G, [X|_], catch(G, X, true)).
use_goal(twice, G, [X|_], (call(G), call(G, X))).

%   Structural recursion: a clause whose first argument is [_|T] may call
%   its own predicate on T.
self_call(_, sig(_, N, A, K, _), Hs, Vs, Gs0, Gs) :-
    A >= 1, K \== handler, K \= lat(_),
    random(R), R < 0.2,
    Hs = [[_|T]|Rest], !,
    length(Rest, A1),
    length(Rest1, A1),
    maplist(random_member_of(Vs), Rest1),
    G =.. [N, T|Rest1],
    append(Gs0, [G], Gs).
self_call(_, _, _, _, Gs, Gs).

random_member_of(Vs, X) :- random_member(X, Vs).

conj([], true).
conj([G], G) :- !.
conj([G|Gs], (G, B)) :- conj(Gs, B).

body_goals(0, _, _, _, _, _, []) :- !.
body_goals(K, Ctx, I, S, Vs, D, [G|Gs]) :-
    goal(Ctx, I, S, Vs, D, G),
    K1 is K-1,
    body_goals(K1, Ctx, I, S, Vs, D, Gs).

goal(Ctx, I, S, Vs, D, G) :-
    Ctx = ctx(Ws, _, _, _, _, _),
    findall(F-W, ( member(F-W, Ws), W > 0, goal_feature(F) ), FWs),
    (   FWs == []
    ->  G = true
    ;   pick_weighted(FWs, F),
        (   catch(feature_goal(F, Ctx, I, S, Vs, D, G0), _, fail)
        ->  G = G0
        ;   simple_goal(Vs, G)
        )
    ).

goal_feature(F) :- \+ memberchk(F, [hoarg, dcg, table, lattice]).

pick_weighted(FWs, F) :-
    foldl([_-W, S0, S1]>>(S1 is S0+W), FWs, 0, Total),
    random(R), X is R*Total,
    pick(FWs, X, F).

pick([F-_], _, F) :- !.
pick([F-W|FWs], X, G) :- ( X < W -> G = F ; X1 is X-W, pick(FWs, X1, G) ).

simple_goal(Vs, X = T) :- random_member(X, Vs), term(Vs, 1, T).

sub_goal(Ctx, I, S, Vs, D, G) :-
    D1 is D-1,
    (   D1 =< 0
    ->  simple_goal_or_call(Ctx, I, Vs, G)
    ;   random_between(1, 2, K),
        body_goals(K, Ctx, I, S, Vs, D1, Gs),
        conj(Gs, G)
    ).

simple_goal_or_call(Ctx, I, Vs, G) :-
    (   random(R), R < 0.5, callables(Ctx, I, Cs), Cs \== []
    ->  random_member(sig(M, N, A, K, _), Cs),
        length(As, A), maplist(arg_term(Vs), As),
        call_goal(M, N, A, K, As, G)
    ;   simple_goal(Vs, G)
    ).

arg_term(Vs, X) :- ( random(R), R < 0.7 -> random_member(X, Vs) ; term(Vs, 1, X) ).

%   The goal that calls a predicate of the program with arguments As.
call_goal(_, N, _, dcg, As, phrase(G, L)) :- !,
    G =.. [N|As], L = [a, b].
call_goal(_, N, _, _, As, G) :- G =.. [N|As].

vis(Ctx, I, M, sig(CM, _, _, _, E), G0, G) :-
    Ctx = ctx(_, Sigs, MA, _, _, _),
    nth1(I, Sigs, sig(M, _, _, _, _)),
    (   CM == M -> G = G0
    ;   M == MA, E == exported -> G = G0
    ;   G = CM:G0
    ).

% ---------------------------------------------------------------------
% Goals of each construct

feature_goal(unify, _, _, _, Vs, _, G) :-
    random_member(X, Vs), term(Vs, 2, T),
    random_member(G, [X = T, X = T, X \= T, X == T, T = X]).
feature_goal(arith, _, _, _, Vs, _, G) :-
    random_member(X, Vs), random_member(Y, Vs), random_between(0, 3, N),
    random_member(G, [( number(Y) -> X is Y + N ; X = N ), X is N * 2, ( integer(X) -> X > N ; true ),
                      X =:= Y, succ(X, Y), plus(X, N, Y), between(0, 2, X), X is max(Y, N),
                      ( integer(Y) -> succ(Y, X) ; true )]).

feature_goal(typetest, _, _, _, Vs, _, G) :-
    random_member(X, Vs),
    random_member(T, [var, nonvar, atom, number, integer, ground, is_list,
                      compound, atomic, callable]),
    G =.. [T, X].
feature_goal(call, Ctx, I, S, Vs, _, G) :-
    callables(Ctx, I, Cs), Cs \== [],
    random_member(C, Cs),
    C = sig(_, N, A, K, _),
    length(As, A), maplist(arg_term(Vs), As),
    call_goal(_, N, A, K, As, G0),
    S = sig(M, _, _, _, _),
    vis(Ctx, I, M, C, G0, G).
feature_goal(ite, Ctx, I, S, Vs, D, G) :-
    sub_goal(Ctx, I, S, Vs, D, C), sub_goal(Ctx, I, S, Vs, D, T),
    sub_goal(Ctx, I, S, Vs, D, E),
    random_member(G, [(C -> T ; E), (C -> T ; E), (C *-> T ; E), (C -> T)]).
feature_goal(disj, Ctx, I, S, Vs, D, (A ; B)) :-
    sub_goal(Ctx, I, S, Vs, D, A), sub_goal(Ctx, I, S, Vs, D, B).
feature_goal(neg, Ctx, I, S, Vs, D, \+ A) :-
    sub_goal(Ctx, I, S, Vs, D, A).
feature_goal(cut, _, _, _, _, _, !).
feature_goal(catch, Ctx, I, S, Vs, D, G) :-
    sub_goal(Ctx, I, S, Vs, D, A),
    random_member(X, Vs), random_member(E, Vs), term(Vs, 1, T),
    (   thrown_goal(Ctx, I, Vs, CG)   % a goal of the program, thrown and called
    ->  Called = [catch(throw(CG), E, call(E)), catch((A, throw(CG)), E, catch(E, _, true))]
    ;   Called = []
    ),
    append([catch(A, _, true), catch(A, E, X = E), catch(A, E, fail),
            catch(throw(T), E, true), catch((A, throw(T)), X, true)], Called, Gs),
    random_member(G, Gs).

feature_goal(findall, Ctx, I, S, Vs, D, G) :-
    sub_goal(Ctx, I, S, Vs, D, A), sub_goal(Ctx, I, S, Vs, D, B),
    random_member(X, Vs), random_member(Y, Vs), random_member(L, Vs),
    term(Vs, 1, T),
    random_member(G, [findall(T, A, L), findall(X, A, L), forall(A, B),
                      bagof(X, A, L), setof(X, Y^A, L), aggregate_all(count, A, L),
                      aggregate_all(bag(T), A, L), findall(X, A, L, Y),
                      aggregate_all(max(X), A, L), aggregate_all(r(count, min(X, Y)), A, L),
                      call_cleanup(A, B), setup_call_cleanup(true, A, B),
                      call_with_depth_limit(A, 50, L)]).
feature_goal(lists, _, _, _, Vs, _, G) :-
    random_member(X, Vs), random_member(Y, Vs), random_member(Z, Vs),
    term(Vs, 2, T),
    random_between(0, 3, N),
    random_member(G, [append(X, Y, Z), append(X, T, Z), append(T, Y, Z), member(X, T),
                      length(X, N), ( var(Y) -> length(X, N) ; length(X, Y) ), nth0(0, X, Y),
                      ( length(X, N), member(a, X) ), ( length(X, N), append(X, _, Y) ),
                      member(X, Y), memberchk(X, T), length(X, Y), length(T, X),
                      nth0(X, T, Y), nth1(1, Y, X), msort(X, Y), sort(X, Y),
                      sort(0, @>=, X, Y), reverse(X, Y), last(X, Y), sum_list(X, Y),
                      max_list(X, Y), select(X, T, Y), list_to_set(X, Y),
                      numlist(0, 2, X), delete(X, T, Y), subtract(X, Y, Z),
                      exclude(==(a), X, Y), append(X, Y), flatten(X, Y),
                      pairs_keys_values(X, Y, Z), sumlist(X, Y), nextto(X, Y, T),
                      permutation([a, X], Y), last([X|T], Y), keysort(X, Y)]).
feature_goal(setarg, Ctx, I, S, Vs, D, G) :-
    random_member(X, Vs), random_member(Y, Vs), random_member(Z, Vs),
    term(Vs, 1, T), data_ground(A),
    sub_goal(Ctx, I, S, Vs, D, Sub),
    random_member(G, [setarg(1, X, Y), nb_setarg(1, X, Y), setarg(1, X, _),
                      (X = f(A), setarg(1, X, _)), (X = f(T, A), nb_setarg(2, X, Y)),
                      (X = f(A), setarg(1, X, _)), (X = g(A, A), nb_setarg(2, X, _)),
                      ( compound(X) -> setarg(1, X, _) ; true ), (X = f(A), setarg(1, X, Y)),
                      (Z = state(A), ( Sub, nb_setarg(1, Z, X), fail ; arg(1, Z, Y) )),
                      (Z = state(A), ( Sub, nb_setarg(1, Z, X), fail ; arg(1, Z, Y) )),
                      (Z = s(A), ( Sub, setarg(1, Z, X) ; arg(1, Z, Y) )),
                      nb_linkarg(1, X, Y), (X = g(A, A), setarg(2, X, T))]).
feature_goal(global, ctx(_, _, _, _, _, Gs), _, _, Vs, _, G) :-
    Gs \== [],
    random_member(global(K, _), Gs),
    random_member(X, Vs), term(Vs, 1, T),
    random_member(G, [nb_setval(K, X), b_setval(K, X), nb_getval(K, X), b_getval(K, X),
                      nb_setval(K, T), (nb_getval(K, X), X = T), b_setval(K, T)]).
feature_goal(assert, Ctx, I, _, Vs, _, G) :-
    Ctx = ctx(_, Sigs, _, _, _, _),
    nth1(I, Sigs, sig(M, _, _, _, _)),
    findall(N, member(sig(M, N, 1, dyn, _), Sigs), Ds), Ds \== [],
    random_member(D, Ds),
    random_member(X, Vs), term(Vs, 1, T),
    H1 =.. [D, X], H2 =.. [D, T], H3 =.. [D, _],
    (   callables(Ctx, I, Cs), Cs \== []
    ->  random_member(sig(CM, CN, CA, CK, _), Cs),
        length(As, CA), maplist(arg_term([X|Vs]), As),
        call_goal(CM, CN, CA, CK, As, CG0),
        ( CM == M -> CG = CG0 ; CG = CM:CG0 ),
        Rule = assertz((H1 :- CG))
    ;   Rule = assertz(H1)
    ),
    data_ground(GT), H4 =.. [D, GT],
    % Facts of ground terms, asserted as such or bound first, give the
    % dynamic predicate a pattern to check; in half the programs no rule is
    % asserted, so that the facts alone make it.
    (   nb_getval(gen_rules, true)
    ->  random_member(G, [assertz(H1), asserta(H2), retract(H1), retractall(H3), H1, H2,
                          Rule, Rule, (H1, retract(H1)), clause(H1, true), assertz(H4),
                          (X = GT, assertz(H1))])
    ;   random_member(G, [assertz(H1), asserta(H2), retract(H1), retractall(H3), H1, H2,
                          assertz(H4), asserta(H4), (X = GT, assertz(H1)), (H1, retract(H1)),
                          clause(H1, true), (retract(H1), assertz(H4))])
    ).
feature_goal(univ, Ctx, _, _, Vs, _, G) :-
    Ctx = ctx(_, Sigs, _, _, _, _),
    random_member(X, Vs), random_member(Y, Vs), random_member(Z, Vs),
    findall(N/A, ( member(sig(_, N, A, K, _), Sigs), K \== dcg, K \== join ), NAs),
    random_member(N/A, NAs),
    length(Args, A), maplist(arg_term(Vs), Args),
    data_suffix(Suf),
    G0 =.. [N|Args], copy_term(G0, G1), numbervars(G1, 0, _),
    format(atom(Text), '~W', [G1, [quoted(true), numbervars(true)]]),
    random_member(G, [( atom_concat(h_, X, Y), Z =.. [Y, X], call(Z) ),
                      ( atom_concat(h_, Suf, Y), call(Y, X) ),
                      ( Z =.. [N|Args], call(Z) ),
                      ( Y = N, Z =.. [Y|Args], call(Z) ),
                      ( functor(Z, N, A), call(Z) ),
                      ( functor(Z, N, A), arg(1, Z, X), call(Z) ),
                      ( term_to_atom(Z, Text), call(Z) ),
                      ( atom_to_term(Text, Z, _), call(Z) ),
                      ( X =.. [N|Args], Y = X, call(Y) ),
                      ( compound_name_arguments(Z, N, Args), call(Z) ),
                      ( atom_concat(h_, X, Y), current_predicate(Y/1), call(Y, Z) )]).
feature_goal(closure, Ctx, I, S, Vs, _, G) :-
    callables(Ctx, I, Cs0),
    include([sig(_, _, A, K, _)]>>(A >= 1, K \== dcg, K \== join), Cs0, Cs), Cs \== [],
    random_member(C, Cs), C = sig(_, N, A, _, _),
    random_member(X, Vs), random_member(Y, Vs), random_member(Z, Vs),
    random_between(1, A, Extra), Fixed is A - Extra,
    length(Fs, Fixed), maplist(arg_term(Vs), Fs),
    Cl0 =.. [N|Fs],
    S = sig(M, _, _, _, _),
    vis(Ctx, I, M, C, Cl0, Cl),
    (   Extra =:= 1
    ->  random_member(G, [call(Cl, X), maplist(Cl, X), include(Cl, X, Y),
                          maplist([E]>>call(Cl, E), X), exclude(Cl, X, Y),
                          ( Z = Cl, call(Z, X) ), forall(member(E1, X), call(Cl, E1)),
                          maplist({Y}/[E2]>>(call(Cl, E2), E2 = Y), X), maplist({Y}/Cl, X)])
    ;   Extra =:= 2
    ->  random_member(G, [call(Cl, X, Y), maplist(Cl, X, Y), ( Z = Cl, maplist(Z, X, Y) ),
                          call({Z}/[E3, E4]>>call(Cl, E3, E4), X, Y)])
    ;   random_member(G, [call(Cl, X, Y, Z), foldl(Cl, X, Y, Z)])
    ).
feature_goal(qualified, Ctx, I, _, Vs, _, G) :-
    callables(Ctx, I, Cs), Cs \== [],
    random_member(sig(CM, N, A, K, _), Cs), K \== dcg,
    length(As, A), maplist(arg_term(Vs), As),
    G0 =.. [N|As],
    random_member(X, Vs), random_member(Y, Vs), random_member(Z, Vs),
    random_member(G, [CM:G0, call(CM:G0), ( X = CM, X:G0 ), lists:append(X, Y, Z),
                      apply:maplist(==(a), X), ( X = G0, call(CM:X) )]).
feature_goal(freeze, Ctx, I, S, Vs, D, G) :-
    sub_goal(Ctx, I, S, Vs, D, A),
    random_member(X, Vs), random_member(Y, Vs),
    random_member(G, [freeze(X, A), when(ground(X), A), dif(X, Y), when(nonvar(X), A)]).
feature_goal(copy, _, _, _, Vs, _, G) :-
    random_member(X, Vs), random_member(Y, Vs), term(Vs, 2, T),
    random_member(G, [copy_term(X, Y), copy_term(T, Y), duplicate_term(X, Y),
                      term_variables(X, Y), numbervars(X, 0, _), arg(1, X, Y),
                      functor(X, Y, 1), X =.. Y, copy_term(X, Y, _), setof(X, member(X, T), Y),
                      term_to_atom(X, Y)]).
feature_goal(text, Ctx, I, _, Vs, _, G) :-
    random_member(X, Vs),
    (   written_name(Ctx, I, N, A)   % the name of a predicate, written, then called
    ->  Written = [( with_output_to(atom(X), write(N)), length(L, A), W =.. [X|L],
                     catch(W, _, true) )]
    ;   Written = []
    ),
    random_member(G, Written),
    !.
feature_goal(text, Ctx, I, _, Vs, _, G) :-   % a goal that format/2,3 runs for ~@
    random(R), R < 0.3,
    thrown_goal(Ctx, I, Vs, CG),
    random_member(X, Vs),
    random_member(G, [format(atom(X), '~@', [CG]), with_output_to(string(X), format('~@', [CG])),
                      ( Y = CG, format(atom(X), 'x~@', [Y]) ), format(atom(X), '~@', CG)]),
    !.
feature_goal(text, _, _, _, Vs, _, G) :-
    random_member(X, Vs), random_member(Y, Vs),
    random_member(G, [atom_codes(X, Y), atom_length(X, Y), atom_chars(X, Y),
                      number_codes(X, Y), atom_string(X, Y), format(atom(X), '~w', [Y]),
                      term_to_atom(X, 'f(_, a)'), term_to_atom(X, Y), sub_atom(X, 0, 1, _, Y),
                      upcase_atom(X, Y), atom_number(X, Y), read_term_from_atom('g(A, A)', X, []),
                      with_output_to(string(X), write(Y)), string_concat(X, "s", Y),
                      split_string(X, ",", "", Y), term_string(X, "h(_)")]).

% ---------------------------------------------------------------------
% DCG rules

dcg_rule(Ctx, I, S, Rule) :-
    S = sig(_, N, A, _, _),
    vars(Vs),
    length(Hs, A), maplist(random_member_of(Vs), Hs),
    H =.. [N|Hs],
    random_between(1, 3, K),
    length(Bs, K),
    maplist(dcg_body(Ctx, I, Vs), Bs),
    conj(Bs, B),
    Rule = (H --> B).

dcg_body(Ctx, I, Vs, B) :-
    random_member(X, Vs),
    findall(C, ( callables(Ctx, I, Cs), member(C, Cs), C = sig(_, _, _, dcg, _) ), NTs),
    random_member(Kind, [term, term, term, empty, nt, nt, brace, call, disj, cut, pb]),
    dcg_body(Kind, NTs, Ctx, I, Vs, X, B).

dcg_body(term, _, _, _, _, X, [X]).
dcg_body(term, _, _, _, _, _, [a]).
dcg_body(empty, _, _, _, _, _, []).
dcg_body(nt, NTs, _, _, Vs, _, B) :-
    NTs \== [], !,
    random_member(sig(_, N, A, _, _), NTs),
    length(As, A), maplist(random_member_of(Vs), As),
    B =.. [N|As].
dcg_body(nt, _, _, _, _, X, [X]).
dcg_body(brace, _, Ctx, I, Vs, _, {G}) :-
    simple_goal_or_call(Ctx, I, Vs, G).
dcg_body(call, _, _, _, Vs, X, call(G, X)) :-
    random_member(G, Vs).
dcg_body(disj, _, _, _, _, X, ([X] ; [])).
dcg_body(cut, _, _, _, _, _, !).
dcg_body(pb, _, _, _, _, X, \+ [X]).

% ---------------------------------------------------------------------
% Terms

term(Vs, D, T) :-
    (   D =< 0
    ->  random_member(K, [var, var, atom, int])
    ;   random_member(K, [var, var, atom, int, f1, f2, list, cons, nil, str])
    ),
    D1 is D-1,
    term_kind(K, Vs, D1, T).

term_kind(var, Vs, _, X) :- random_member(X, Vs).
term_kind(atom, _, _, A) :- random_member(A, [a, b, h_x, '[]']).
term_kind(int, _, _, N) :- random_between(0, 3, N).
term_kind(f1, Vs, D, f(X)) :- term(Vs, D, X).
term_kind(f2, Vs, D, g(X, Y)) :- term(Vs, D, X), term(Vs, D, Y).
term_kind(list, Vs, D, [X, Y]) :- term(Vs, D, X), term(Vs, D, Y).
term_kind(cons, Vs, D, [X|Y]) :- term(Vs, D, X), random_member(Y, Vs).
term_kind(nil, _, _, []).
term_kind(str, _, _, "s").

%   Data for entries and globals, with or without variables.
data_term(D, T) :-
    random_member(T0, [a, b, 0, 1, 3, [], [a], [a, b], [1, 2], f(a), g(a, b), "s",
                       _, [_], [a|_], f(_), g(_, a), [_, _], [f(_)], x]),
    (   D > 1, random(R), R < 0.2
    ->  data_term(1, T1), T = f(T0, T1)
    ;   T = T0
    ).

data_suffix(S) :- random_member(S, [x, y, z]).

% ---------------------------------------------------------------------
% Entries and their argument pools

entries(Ctx, Entries) :-
    Ctx = ctx(_, Sigs, MA, _, _, _),
    findall(S, ( member(S, Sigs), S = sig(_, _, _, K, _), K \== join ), Cands0),
    % mostly predicates of the first module, the callers
    findall(S, ( member(S, Cands0), S = sig(MA, _, _, _, _) ), CandsA),
    random_between(1, 3, NE),
    length(Entries, NE),
    maplist(entry(Ctx, CandsA, Cands0), Entries).

entry(Ctx, CandsA, Cands, entry(M, N, Pattern, Tuples)) :-
    include([sig(_, _, _, goal(_), _)]>>true, Cands, GoalCands),
    (   random(R0), R0 < 0.4, GoalCands \== [] -> random_member(S, GoalCands)
    ;   random(R), R < 0.8, CandsA \== [] -> random_member(S, CandsA)
    ;   random_member(S, Cands)
    ),
    S = sig(M, N0, A0, K, _),
    ( K == dcg -> A is A0 + 2 ; A = A0 ),
    N = N0,
    length(Pattern, A),
    maplist([P]>>( random(R1), ( R1 < 0.4 -> P = g ; P = '_' ) ), Pattern),
    random_between(3, 10, NT),
    findall(T, ( between(1, NT, _), tuple(Ctx, K, Pattern, T) ), Tuples).

tuple(Ctx, K, Pattern, T) :-
    foldl(tuple_arg(Ctx, K), Pattern, T, 1, _),
    % sometimes two arguments share a variable
    (   random(R), R < 0.15, term_variables(T, [V1, V2|_]) -> V1 = V2 ; true ).

tuple_arg(Ctx, K, P, X, I, I1) :-
    I1 is I+1,
    (   K = goal(Ps), memberchk(I, Ps) -> GoalShare = 0.85 ; GoalShare = 0.25 ),
    repeat,
    (   random(R), R < GoalShare
    ->  pool_goal(Ctx, X0)
    ;   data_term(2, X0)
    ),
    ( P == g -> ground(X0) ; true ),
    !,
    X = X0.

%   A goal or closure naming a predicate of the program: ground or not,
%   qualified or not, with all its arguments or some of them. A caller
%   outside names only what it can name without breaking a module's
%   encapsulation (the exports; a module that exports nothing is reached
%   through its entries only); in the open world (--open) it names any
%   predicate, the private ones too.
pool_goal(ctx(_, Sigs, _, _, _, _), G) :-
    nb_getval(gen_world, World),
    random(R),
    (   R < 0.1
    ->  (   World == open
        ->  random_member(G, [true, fail, _ = a, member(_, [a, _]), h_x, h_y, x, atom])
        ;   random_member(G, [true, fail, _ = a, member(_, [a, _]), x, atom])
        )
    ;   findall(S, ( member(S, Sigs), S = sig(_, _, _, K, E), K \== join,
                     ( World == open -> true ; E == exported ) ), Ss),
        Ss \== []
    ->  
        random_member(sig(M, N, A0, K, _), Ss),
        ( K == dcg -> A is A0 + 2 ; A = A0 ),
        random_between(0, A, Drop), Given is A - Drop,
        length(As, Given),
        random(RG),
        (   RG < 0.4 -> maplist([X]>>data_ground(X), As)
        ;   maplist([X]>>data_term(1, X), As)
        ),
        G0 =.. [N|As],
        random(RQ),
        ( RQ < 0.3 -> G = M:G0 ; G = G0 )
    ;   random_member(G, [true, fail, _ = a, member(_, [a, _]), x, atom])
    ).

data_ground(X) :- repeat, data_term(1, X), ground(X), !.

%   The constructs of one program: the basic ones (unifications, calls,
%   goal arguments,
%   arithmetic, type tests) and one to three others drawn by weight, or
%   (one program in eight) all of them.  A program that uses every
%   construct at once gets claims of "true" everywhere from a sound
%   analyser and so tests little; one that uses a few gets precise claims.
basic(unify). basic(call). basic(arith). basic(typetest). basic(hoarg).

program_weights(Ws0, Ws) :-
    (   random(R), R < 0.125
    ->  Ws = Ws0
    ;   findall(F-W, ( member(F-W, Ws0), W > 0, \+ basic(F) ), Others),
        random_between(1, 3, K),
        draw(K, Others, Chosen),
        findall(F-W, ( member(F-W0, Ws0),
                       ( ( basic(F) ; memberchk(F-_, Chosen) ) -> W = W0 ; W = 0 ) ), Ws)
    ).

draw(0, _, []) :- !.
draw(_, [], []) :- !.
draw(K, FWs, [F-W|Fs]) :-
    pick_weighted(FWs, F), memberchk(F-W, FWs),
    selectchk(F-W, FWs, Rest),
    K1 is K-1,
    draw(K1, Rest, Fs).

clause_or_fact(Ctx, I, S, C) :-
    (   clause(Ctx, I, S, C0) -> C = C0
    ;   S = sig(_, N, A, _, _), functor(C, N, A)
    ).

%   Most clauses make their outputs ground, at the start or at the end of
%   the body, so that success patterns are precise enough for a wrong claim
%   to show (a setarg/3 after the grounding, say).
grounding(Hs, Gs0, Gs) :-
    (   random(R), R < 0.6
    ->  term_variables(Hs, HVs),
        findall(V = T, ( member(V, HVs), random(R1), R1 < 0.7, data_ground(T) ), Us0),
        Us = Us0,
        ( random(R2), R2 < 0.5 -> append(Us, Gs0, Gs) ; append(Gs0, Us, Gs) )
    ;   Gs = Gs0
    ).

% ---------------------------------------------------------------------
% Goals of the program as data

%   The name and arity of an earlier predicate of this module.
written_name(Ctx, I, N, A) :-
    callables(Ctx, I, Cs),
    Ctx = ctx(_, Sigs, _, _, _, _),
    nth1(I, Sigs, sig(M, _, _, _, _)),
    findall(N0-A0, ( member(sig(M, N0, A0, K, _), Cs), K \== dcg ), NAs),
    NAs \== [],
    random(R), R < 0.3,
    random_member(N-A, NAs).

%   A call of an earlier predicate of the program, as a term.
thrown_goal(Ctx, I, Vs, CG) :-
    callables(Ctx, I, Cs), Cs \== [],
    random_member(sig(CM, CN, CA, CK, _), Cs),
    CK \== dcg,
    length(As, CA), maplist(arg_term(Vs), As),
    call_goal(CM, CN, CA, CK, As, CG0),
    Ctx = ctx(_, Sigs, _, _, _, _),
    nth1(I, Sigs, sig(M, _, _, _, _)),
    ( CM == M -> CG = CG0 ; CG = CM:CG0 ).
