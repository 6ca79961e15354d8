:- module(reader_clauses, [
    clause_source/3,
    format_directives/2,
    isvar/1,
    norm_clause/5,
    source_clause_start/0,
    text_sink/2
]).

/** <module> The Prolog clause normaliser: the reference of normalise_clauses.cpp

A clause into the body of its C record (PROTOCOL.md), and with --modes
the L and A records of its source lines. The reader runs it only with
ROBDD_GROUND_PROLOG_CLAUSES set (or without the C++ library); the tests
compare the two normalisers' records (tests/clauses_test.sh).
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(data).
:- use_module(options).
:- use_module(resolution).

%   A clause variable, once numbered N, carries the attribute N of module
%   gn_var (no term of the text can look like one, and no unification of
%   the normaliser can bind it: the hook fails).

gn_var:attr_unify_hook(_, _) :- fail.

%!  norm_clause(+Module, +Head, +Body, -NVars, -Goal) is semidet.
%
%   The clause Head :- Body of Module normalised: its variables numbered
%   (the head arguments first), Goal its body in the form of the C records
%   (PROTOCOL.md), NVars the number of its variables. Fails where the C++
%   normaliser gives up on the clause.
norm_clause(M, H, B, NV, Body) :-
    (   compound(H) -> compound_name_arguments(H, _, Args) ; Args = [] ),
    length(Args, A),
    head_args(Args, 0, Pending),
    term_variables(Pending-B, Vs0),
    exclude(isvar, Vs0, Vs),
    number_vars(Vs, A, N),
    nb_setval(gn_next, N),
    foldl(pending_goal, Pending, Gs, []),
    body(B, M, BG),
    append(Gs, [BG], All),
    simplify(and(All), Body),
    nb_getval(gn_next, NV).

head_args([], _, []).
head_args([T|Ts], I, P) :-
    (   var(T), \+ isvar(T)
    ->  put_attr(T, gn_var, I), P = P1
    ;   P = [I-T|P1]
    ),
    I1 is I+1,
    head_args(Ts, I1, P1).

pending_goal(I-T, [G|Gs], Gs) :- unify_var(I, T, G).

number_vars([], N, N).
number_vars([V|Vs], N0, N) :-
    put_attr(V, gn_var, N0),
    N1 is N0+1,
    number_vars(Vs, N1, N).

fresh(V) :-
    nb_getval(gn_next, V),
    V1 is V+1,
    nb_setval(gn_next, V1).

%!  isvar(@Term) is semidet.
%
%   Term is a numbered variable; isvar(+Term, -N): its number.
isvar(T) :- attvar(T), get_attr(T, gn_var, _).
isvar(T, N) :- attvar(T), get_attr(T, gn_var, N).

%   eq_goal(+X, +Y, +Module, -Goal): X = Y written in a body: unify/3, where
%   a term bound to a variable may be a closure (closure_bind/4).
eq_goal(X, Y, M, G) :- isvar(X, I), \+ isvar(Y), !, closure_bind(I, Y, M, G).
eq_goal(X, Y, M, G) :- isvar(Y, J), \+ isvar(X), !, closure_bind(J, X, M, G).
eq_goal(X, Y, _, G) :- unify(X, Y, G).

unify(X, Y, G) :- isvar(X, I), !, unify_var(I, Y, G).
unify(X, Y, G) :- isvar(Y, J), !, bind(J, X, G).
unify(X, Y, G) :- atomic(X), atomic(Y), !, ( X == Y -> G = true ; G = fail ).
unify(X, Y, G) :-
    compound(X), compound(Y),
    compound_name_arity(X, N, A), compound_name_arity(Y, N, A), !,
    X =.. [_|XA], Y =.. [_|YA],
    maplist(unify, XA, YA, Gs),
    G = and(Gs).
unify(_, _, fail).

unify_var(I, Y, G) :- ( isvar(Y, J) -> G = eq(I, J) ; bind(I, Y, G) ).

bind(I, T, G) :-
    term_names(T, Ns),
    forall(member(N, Ns), note_data_name(N)),
    gvars(T, Vs0),
    sort(Vs0, Vs),
    (   Vs == []
    ->  G = gnd(I, Ns)
    ;   compound_name_arity(T, N, K),
        G = tm(I, N, K, Vs, Ns)
    ).

%   gvars(+Term, -Vars): the numbers of the variables of Term, walked as
%   names_walk/3 walks it.
gvars(T, Vs) :- gvars_walk([T], Vs, []).

gvars_walk([], Vs, Vs).
gvars_walk([T|Ts], Vs0, Vs) :-
    (   isvar(T, N)
    ->  Vs0 = [N|Vs1],
        gvars_walk(Ts, Vs1, Vs)
    ;   compound(T)
    ->  compound_name_arguments(T, _, As),
        append(As, Ts, Ts1),
        gvars_walk(Ts1, Vs0, Vs)
    ;   gvars_walk(Ts, Vs0, Vs)
    ).

%   arg_var(+Term, -Var, -Goal): Var stands for Term; Goal binds it.
arg_var(T, V, true) :- isvar(T, V), !.
arg_var(T, V, G) :- fresh(V), bind(V, T, G).

%   call_args(+Args, +Module, -Vars, -Goals, ?Tail): the variables standing
%   for the arguments of a call in Module, and the goals that bind those
%   that are no variable.
call_args([], _, [], Gs, Gs).
call_args([T|Ts], M, [V|Vs], Gs0, Gs) :-
    (   isvar(T, V0)
    ->  V = V0, Gs0 = Gs1
    ;   fresh(V), closure_bind(V, T, M, G), Gs0 = [G|Gs1]
    ),
    call_args(Ts, M, Vs, Gs1, Gs).

%   closure_bind(+Var, +Term, +Module, -Goal): as bind/3, where Term may
%   be a closure (a call's argument, or a term unified with a variable by
%   =/2 in Module): an atom or a compound other than a list cell, maybe
%   qualified by atoms (Mod:Term), is written with its shape,
%   cl(Var, Mod or -, Name, Shapes, Names), each argument a variable or the
%   list of its variables; a yall lambda (Params>>Body, Free/Params>>Body,
%   Params a proper list and Free {...}) also gets yall/6 after it: its
%   free variables, the variables standing for its parameters, the goals
%   that bind them and its body, normalised in the module the lambda runs
%   in (its own qualification, else Module); a lambda Free/Closure, whose
%   closure is called with the extra arguments, has - for parameters, true
%   for their goals, and for its body the closure_bind/4 of a fresh
%   variable to Closure.
closure_bind(I, T, M, G) :-
    closure_term(T, -, Q, C),
    !,
    term_names(T, Ns),
    forall(member(N, Ns), note_data_name(N)),
    (   atom(C)
    ->  N = C, Shapes = []
    ;   compound_name_arguments(C, N, As),
        maplist(arg_shape, As, Shapes)
    ),
    G0 = cl(I, Q, N, Shapes, Ns),
    (   lambda_parts(C, Free, Ps, B)
    ->  ( Q == (-) -> LM = M ; LM = Q ),
        gvars(Free, FVs0),
        sort(FVs0, FVs),
        args_vars(Ps, PVs, PGs),
        body(B, LM, BG),
        G = and([G0, yall(I, LM, FVs, PVs, and(PGs), BG)])
    ;   slash_parts(C, Free, B)
    ->  ( Q == (-) -> LM = M ; LM = Q ),
        gvars(Free, FVs0),
        sort(FVs0, FVs),
        fresh(W),
        closure_bind(W, B, LM, BG),
        G = and([G0, yall(I, LM, FVs, -, true, BG)])
    ;   G = G0
    ).
closure_bind(I, T, _, G) :- bind(I, T, G).

closure_term(T, Q0, Q, C) :-
    \+ isvar(T),
    (   compound(T), T = M:T1, atom(M)
    ->  closure_term(T1, M, Q, C)
    ;   ( atom(T) ; compound(T), \+ compound_name_arity(T, '[|]', 2) ),
        Q = Q0,
        C = T
    ).

arg_shape(A, V) :- isvar(A, V), !.
arg_shape(A, s(F, K, Vs)) :- compound(A), !, compound_name_arity(A, F, K), gvars(A, Vs0), sort(Vs0, Vs).
arg_shape(_, atomic).

%   lambda_parts(+Term, -Free, -Params, -Body): Term is a lambda that
%   library(yall) calls: its parameters a proper list, its free-variable
%   term (Free/Params) {} or {...}, its body a goal.
lambda_parts(C, Free, Ps, B) :-
    compound(C),
    compound_name_arguments(C, >>, [Ps0, B]),
    \+ isvar(Ps0),
    (   compound(Ps0), compound_name_arguments(Ps0, /, [Free, Ps1])
    ->  \+ isvar(Free),
        ( Free == {} -> true ; compound(Free), compound_name_arity(Free, {}, 1) ),
        Ps = Ps1
    ;   Free = {},
        Ps = Ps0
    ),
    is_list(Ps),
    ( isvar(B) -> true ; callable(B) ).

%   slash_parts(+Term, -Free, -Closure): Term is Free/Closure, a lambda of
%   library(yall) whose closure is no lambda itself.
slash_parts(C, Free, B) :-
    compound(C),
    compound_name_arguments(C, /, [Free, B]),
    \+ isvar(Free),
    ( Free == {} -> true ; compound(Free), compound_name_arity(Free, {}, 1) ),
    closure_term(B, -, _, B1),
    \+ lambda_parts(B1, _, _, _),
    \+ slash_parts(B1, _, _).

args_vars([], [], []).
args_vars([T|Ts], [V|Vs], [G|Gs]) :- arg_var(T, V, G), args_vars(Ts, Vs, Gs).

%   With --modes, every goal met notes its source line first (see
%   source_goal/1), then the clauses below translate it.
body(G, _, _) :- opt(modes), source_goal(G), fail.
body(G, M, calln(M, V, [])) :- isvar(G, V), !.
body(M2:G, M, Out) :- !,
    (   atom(M2) -> body(G, M2, Out)
    ;   isvar(M2) -> qualified_goal(M2:G, [], M, Out)
    ;   Out = true
    ).
body((A, B), M, and(Gs)) :- !, conj((A, B), M, Gs, []).
body((C -> T ; E), M, ite(GC, GT, GE)) :- !, body(C, M, GC), body(T, M, GT), body(E, M, GE).
body((C *-> T ; E), M, ite(GC, GT, GE)) :- !, body(C, M, GC), body(T, M, GT), body(E, M, GE).
body((A ; B), M, or([GA, GB])) :- !, body(A, M, GA), body(B, M, GB).
body((A | B), M, or([GA, GB])) :- !, body(A, M, GA), body(B, M, GB).
body((C -> T), M, ite(GC, GT, fail)) :- !, body(C, M, GC), body(T, M, GT).
body((C *-> T), M, ite(GC, GT, fail)) :- !, body(C, M, GC), body(T, M, GT).
body(\+ G, M, not(OG)) :- !, body(G, M, OG).
body(not(G), M, not(OG)) :- !, body(G, M, OG).
body(forall(C, A), M, not(and([OC, not(OA)]))) :- !, body(C, M, OC), body(A, M, OA).
body(true, _, true) :- !.
body(otherwise, _, true) :- !.
body(!, _, true) :- !.
body(fail, _, fail) :- !.
body(false, _, fail) :- !.
body(X = Y, M, G) :- !, eq_goal(X, Y, M, G).
body(call(G), M, Out) :- !, body(G, M, Out).
body(G, M, Out) :-
    compound(G), compound_name_arity(G, call, _), !,
    compound_name_arguments(G, call, [C|Extra]),
    call_extra(C, Extra, M, Out).
body(phrase(G, L), M, Out) :- !, call_extra(G, [L, []], M, Out).
body(phrase(G, L, R), M, Out) :- !, call_extra(G, [L, R], M, Out).
body(once(G), M, Out) :- !, body(G, M, Out).
body(ignore(G), M, or([Out, true])) :- !, body(G, M, Out).
body(time(G), M, Out) :- !, body(G, M, Out).
%   The cleanup runs on an instance of the state before G (or on that state
%   itself once G's bindings are undone).
body(call_cleanup(G, C), M, and([not(OC), OG])) :- !, body(C, M, OC), body(G, M, OG).
body(setup_call_cleanup(S, G, C), M, and([OS, not(OC), OG])) :- !,
    body(S, M, OS), body(C, M, OC), body(G, M, OG).
%   The sink of with_output_to/2 and the catcher of catch/3 receive terms
%   made outside the program's data (text, the system's exceptions): out/1.
body(with_output_to(S, G), M, and([OG, GS, out(SV)|Sink])) :- !,
    body(G, M, OG), arg_var(S, SV, GS), sink_goals(S, SV, Sink).
body(catch(G, C, R), M, or([OG, and([GC, out(CV), OR])])) :- !,
    body(G, M, OG), arg_var(C, CV, GC), body(R, M, OR).
body(catch_with_backtrace(G, C, R), M, or([OG, and([GC, out(CV), OR])])) :- !,
    body(G, M, OG), arg_var(C, CV, GC), body(R, M, OR).
%   The outputs of call_with_depth_limit/3, findall/4 and aggregate_all/3
%   (but for count, sum, bag and set) are bound by the call: the goals
%   after it say so, and nothing more (a disjunction with true adds no
%   groundness).
body(call_with_depth_limit(G, _, R), M, and([OG, GR, gnd(RV, [])])) :- !,
    body(G, M, OG), arg_var(R, RV, GR).
body(call_with_time_limit(_, G), M, Out) :- !, body(G, M, Out).
body(findall(T, G, L), M, Out) :- !, collect(findall, T, G, L, M, Out).
body(bagof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(setof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(aggregate_all(S, G, R), M, Out) :- !, aggregate(S, G, R, M, Out).
body(findall(_, G, L, T), M, and([not(OG), GL, GT, or([GC, true])])) :- !,
    body(G, M, OG), arg_var(L, LV, GL), arg_var(T, TV, GT),
    fresh(XV), put_attr(X, gn_var, XV), put_attr(Tail, gn_var, TV),
    bind(LV, [X|Tail], GC).
%   Loading a library file while the program runs loads the system's own
%   code, which calls none of the program's predicates but its hooks.
body(G, _, true) :- library_load(G), !.
body(G, M, Out) :-
    callable(G), !,
    assert_target(G, M),
    (   compound(G) -> compound_name_arguments(G, N, Args) ; N = G, Args = [] ),
    length(Args, K),
    Call = call(M, N, K, Vs),
    source_here(At),            % the call is where the goal is, whatever
    call_args(Args, M, Vs, All, [Call|After]),
    source_back(At),            % the lambdas among its arguments meet
    (   N == format, Args = [S, F, FA], Vs = [SV|_]
    ->  format_goals(F, FA, After, Sink),
        sink_goals(S, SV, Sink)
    ;   N == format, Args = [F, FA]
    ->  format_goals(F, FA, After, [])
    ;   text_sink(N, K), Args = [S|_], Vs = [SV|_]
    ->  sink_goals(S, SV, After)
    ;   After = []
    ),
    source_call(Call),
    note_called(N, K),
    note_call(M, N, K),
    Out = and(All).
body(_, _, true).

%   format_goals(+Format, +Args, -Goals, ?Tail): the arguments of
%   format/2,3 that are ground once the call succeeds: with a format text
%   written in the clause (an atom, a string, a list of codes) and a
%   proper list of arguments whose length is the number of arguments the
%   text takes, the variables of those that ~a ~c ~d ~D ~e ~f ~g ~I ~r ~R
%   ~s print (SWI-Prolog raises an error unless they are atomic, numbers,
%   evaluable or text) and of the numeric arguments given as *; none
%   otherwise.
format_goals(F, As, Gs, Tail) :-
    (   format_text(F, Cs),
        is_list(As),
        catch(phrase(format_kinds(Ks), Cs), _, fail),
        same_length(Ks, As)
    ->  foldl(format_goal, Ks, As, Gs, Tail)
    ;   Gs = Tail
    ).

format_text(F, Cs) :-
    (   F == [] -> Cs = []
    ;   atom(F) -> atom_codes(F, Cs)
    ;   string(F) -> string_codes(F, Cs)
    ;   is_list(F), maplist(text_code, F) -> Cs = F
    ).

text_code(C) :- integer(C), between(0, 0x10FFFF, C).

format_goal(K, A, Gs0, Gs) :-
    (   K == g
    ->  gvars(A, Vs0),
        sort(Vs0, Vs),
        ground_goals(Vs, Gs0, Gs)
    ;   Gs0 = Gs
    ).

ground_goals([], Gs, Gs).
ground_goals([V|Vs], [gnd(V, [])|Gs0], Gs) :- ground_goals(Vs, Gs0, Gs).

%   The arguments a format text takes, in order: g for those above, _ for
%   the others (~i ~k ~p ~q ~w ~@, both of ~W); fails on a directive that
%   is not listed.
format_kinds(Ks) --> [0'~], !, format_numeric(K0), ( ":" -> [] ; [] ), [D],
    { format_directive(D, K1) }, format_kinds(Ks1),
    { append([K0, K1, Ks1], Ks) }.
format_kinds(Ks) --> [_], !, format_kinds(Ks).
format_kinds([]) --> [].

format_numeric([g]) --> "*", !.
format_numeric([]) --> "`", [_], !.
format_numeric([]) --> format_digits.

format_digits --> [C], { between(0'0, 0'9, C) }, !, format_digits.
format_digits --> [].

format_directive(C, Ks) :-
    format_directives(Kind, Cs),
    memberchk(C, Cs),
    !,
    kind_args(Kind, Ks).

kind_args(ground, [g]).
kind_args(open, ['_']).
kind_args(two, ['_', '_']).
kind_args(none, []).

%!  format_directives(?Kind, ?Codes) is nondet.
%
%   The directives of format/2,3 by what they do with the arguments they
%   take (the one table, also handed to the C++ normaliser): ground (one
%   argument, which SWI-Prolog prints only when it is atomic, a number,
%   evaluable or text), open (one argument of any kind), two (two of any
%   kind: ~W) and none.
format_directives(ground, `acdDefgIrRs`).
format_directives(open, `ikpqw@`).
format_directives(two, `W`).
format_directives(none, `nNt|+~`).

%!  text_sink(?Name, ?Arity) is nondet.
%
%   The predicates whose first argument is a text sink (atom(A), codes(Cs),
%   ...): format/3 and those that write to one as it does (the one list,
%   also handed to the C++ normaliser; with_output_to/2 is a control
%   construct of body/3).
text_sink(format, 3).
text_sink(format_time, 3).
text_sink(format_time, 4).
text_sink(normalize_space, 2).

%   sink_goals(+Sink, +SV, -Goals): what holds once the text sink of
%   format/3, with_output_to/2 or text_sink/2 that SV stands for has
%   received the output: atom(A), string(S), codes(Cs) and chars(Cs) are
%   ground; in codes(Cs, T) and chars(Cs, T), Cs is the text followed by T,
%   ground exactly when T is (written as Cs = T, which has the same
%   groundness).
sink_goals(S, SV, Gs) :-
    (   compound(S), \+ isvar(S), compound_name_arguments(S, F, As)
    ->  (   As = [_], memberchk(F, [atom, string, codes, chars])
        ->  Gs = [gnd(SV, [])]
        ;   As = [C, T], memberchk(F, [codes, chars])
        ->  arg_var(C, CV, GC), arg_var(T, TV, GT), Gs = [GC, GT, eq(CV, TV)]
        ;   Gs = []
        )
    ;   Gs = []
    ).

library_load(G) :-
    compound(G),
    compound_name_arguments(G, F, [S|_]),
    memberchk(F, [use_module, ensure_loaded, autoload, load_files, reexport]),
    library_specs(S).

library_specs([]) :- !.
library_specs([S|Ss]) :- !, library_specs(S), library_specs(Ss).
library_specs(library(_)).

%   conj(+Goal, +Module, -Goals, ?Tail): the goals of a conjunction, however
%   it nests, as one list, so that a body of n goals takes time linear in n.
conj(G, M, Gs0, Gs) :-
    compound(G), G = (A, B), !,
    conj(A, M, Gs0, Gs1),
    conj(B, M, Gs1, Gs).
conj(G, M, [O|Gs], Gs) :- body(G, M, O).

strip_carets(G, G) :- \+ compound(G), !.
strip_carets(_^G0, G) :- !, strip_carets(G0, G).
strip_carets(G, G).

collect(Kind, T, G, L, M, and([GT, GL, C])) :-
    arg_var(T, TV, GT),
    arg_var(L, LV, GL),
    body(G, M, GG),
    C =.. [Kind, TV, GG, LV].

aggregate(S, G, R, M, and([GR, not(OG), gnd(RV, [])])) :-
    nonvar(S), \+ isvar(S), ( S == count ; S = count(_) ; S = sum(_) ), !,
    arg_var(R, RV, GR),
    body(G, M, OG).
aggregate(S, G, R, M, Out) :-
    nonvar(S), \+ isvar(S), ( S = bag(T) ; S = set(T) ), !,
    collect(findall, T, G, R, M, Out).
aggregate(S, G, R, M, and([not(OG), GS, GR, or([eq(RV, SV), true])])) :-
    body(G, M, OG), arg_var(S, SV, GS), arg_var(R, RV, GR).

call_extra(C, Extra, M, Out) :-
    isvar(C, V), !,
    args_vars(Extra, Vs, Gs),
    append(Gs, [calln(M, V, Vs)], All),
    Out = and(All).
call_extra(M2:C, Extra, M, Out) :- !,
    (   atom(M2) -> call_extra(C, Extra, M2, Out)
    ;   isvar(M2) -> qualified_goal(M2:C, Extra, M, Out)
    ;   Out = true
    ).
%   A lambda called with extra arguments is called as the term it is.
call_extra(C, Extra, M, and(All)) :-
    Extra \== [],
    ( lambda_parts(C, _, _, _) ; slash_parts(C, _, _) ), !,
    fresh(V),
    closure_bind(V, C, M, G0),
    args_vars(Extra, Vs, Gs),
    append([G0|Gs], [calln(M, V, Vs)], All).
call_extra(C, Extra, M, Out) :-
    callable(C), !,
    (   Extra == []
    ->  G = C
    ;   ( opt(modes) -> ignore(source_goal(C)) ; true ),   % the goal built is made where C is written
        ( compound(C) -> compound_name_arguments(C, N, As) ; N = C, As = [] ),
        append(As, Extra, As1),
        compound_name_arguments(G, N, As1)
    ),
    body(G, M, Out).
%   Any other term (a string as a grammar body, a number): what the extra
%   arguments are bound to is not known, but they may be bound.
call_extra(_, Extra, _, and(Gs)) :-
    maplist(maybe_bound, Extra, Gs).

maybe_bound(T, and([G, or([gnd(V, []), true])])) :- arg_var(T, V, G).

%   qualified_goal(+Goal, +Extra, +Module, -Out): Mod:G with Mod unknown when
%   reading, called with the Extra arguments: the whole term is the goal.
qualified_goal(T, Extra, M, and(All)) :-
    fresh(V),
    bind(V, T, G0),
    args_vars(Extra, Vs, Gs),
    append([G0|Gs], [calln(M, V, Vs)], All).

assert_target(G, M) :-
    compound(G), compound_name_arity(G, A, K), K > 0,
    database_builtin(A), !,
    arg(1, G, C),
    dynamic_target(M, C).
assert_target(_, _).

simplify(and(L0), G) :- !,
    maplist(simplify, L0, L1),
    flatten_and(L1, L2),
    (   memberchk(fail, L2) -> prefix_to_fail(L2, L3), G0 = and(L3) ; G0 = and(L2) ),
    (   G0 = and([]) -> G = true ; G0 = and([X]) -> G = X ; G = G0 ).
simplify(or(L0), G) :- !,
    maplist(simplify, L0, L1),
    flatten_or(L1, L2),
    exclude(==(fail), L2, L3),
    (   L3 == [] -> G = fail ; L3 = [X] -> G = X ; G = or(L3) ).
simplify(ite(C0, T0, E0), G) :- !,
    simplify(C0, C), simplify(T0, T), simplify(E0, E),
    %   The condition may stand for a goal that can fail (\+ G becomes
    %   true), so the else branch stays even when the condition is true.
    (   C == fail -> G = E ; G = ite(C, T, E) ).
simplify(findall(T, G0, L), findall(T, G, L)) :- !, simplify(G0, G).
%   A negated goal adds no bindings: it stays only for the calls it makes.
simplify(not(G0), G) :- !,
    simplify(G0, G1),
    (   has_call(G1) -> G = not(G1) ; G = true ).
simplify(bagof(T, G0, L), bagof(T, G, L)) :- !, simplify(G0, G).
simplify(yall(I, M, F, P, PB0, B0), yall(I, M, F, P, PB, B)) :- !, simplify(PB0, PB), simplify(B0, B).
simplify(G, G).

has_call(call(_, _, _, _)) :- !.
has_call(calln(_, _, _)) :- !.
has_call(and(Gs)) :- !, member(G, Gs), has_call(G), !.
has_call(or(Gs)) :- !, member(G, Gs), has_call(G), !.
has_call(ite(C, T, E)) :- !, ( has_call(C) -> true ; has_call(T) -> true ; has_call(E) ).
has_call(not(G)) :- !, has_call(G).
has_call(findall(_, G, _)) :- !, has_call(G).
has_call(bagof(_, G, _)) :- !, has_call(G).
has_call(yall(_, _, _, _, PB, B)) :- ( has_call(PB) -> true ; has_call(B) ).

%   Both are last calls throughout: a body of any length takes a shallow
%   stack.
flatten_and([], []).
flatten_and([and(L)|T], R) :- !, append(L, R1, R), flatten_and(T, R1).
flatten_and([true|T], R) :- !, flatten_and(T, R).
flatten_and([G|T], [G|R]) :- flatten_and(T, R).

flatten_or([], []).
flatten_or([or(L)|T], R) :- !, append(L, R1, R), flatten_or(T, R1).
flatten_or([G|T], [G|R]) :- flatten_or(T, R).

%   Goals after a failure are dropped; the calls before it stay (they may
%   throw or loop, which does not matter, but keep the text faithful).
prefix_to_fail([fail|_], [fail]) :- !.
prefix_to_fail([G|T], [G|R]) :- prefix_to_fail(T, R).

%   source_goal(+Goal): Goal is a goal of the table (looked up from the
%   entry after the last one found, then from the start); its line and
%   column become those of the calls made from it, until the next goal
%   found. A goal
%   built while reading (call/N with extra arguments, phrase/2,3) is in no
%   table, and its calls keep the line of the goal that built it.
source_goal(G) :-
    nb_current(gn_goals, Tab),
    functor(Tab, _, N),
    nb_getval(gn_goal_ptr, I0),
    (   goal_at(I0, N, Tab, G, I)
    ->  true
    ;   E is min(I0 - 1, N),
        goal_at(1, E, Tab, G, I)
    ),
    !,
    arg(I, Tab, e(_, Line, Col)),
    nb_setval(gn_goal_line, at(Line, Col)),
    I1 is I+1,
    nb_setval(gn_goal_ptr, I1).

goal_at(I, N, Tab, G, J) :-
    I =< N,
    arg(I, Tab, e(S, _, _)),
    (   same_term(S, G)
    ->  J = I
    ;   I1 is I+1,
        goal_at(I1, N, Tab, G, J)
    ).

%!  source_clause_start is det.
%
%   A clause starts: its calls are at the term's start until a goal of the
%   text is met.
source_clause_start :-
    (   opt(modes)
    ->  b_setval(gn_calls, []),
        ignore(catch(( b_getval(gn_src, src(_, _, _, _, At)), nb_setval(gn_goal_line, At) ), _, true))
    ;   true
    ).

source_here(At) :-
    (   opt(modes), nb_current(gn_goal_line, At0) -> At = At0 ; At = none ).

source_back(At) :-
    (   At == none -> true ; nb_setval(gn_goal_line, At) ).

%   source_call(+Call): the call goal Call (of the normalised body) is
%   made at the current goal's line and column.
source_call(C) :-
    (   opt(modes)
    ->  ignore(catch(( nb_getval(gn_goal_line, L),
                       b_getval(gn_calls, Cs),
                       b_setval(gn_calls, [C-L|Cs]) ), _, true))
    ;   true
    ).

%!  clause_source(+Arity, +Body, -Records) is det.
%
%   The L and A records of the
%   clause, while its variables are numbered.
clause_source(A, Body, Records) :-
    (   opt(modes),
        \+ nb_current(gn_file_kind, lib),
        catch(source_records(A, Body, Records0), _, fail)
    ->  Records = Records0
    ;   Records = []
    ).

source_records(A, Body, [['L', Line, Col, K|Lines]|Named]) :-
    b_getval(gn_calls, Cs0),
    reverse(Cs0, Cs),
    phrase(body_calls(Body), Calls),
    b_getval(gn_src, src(_, _, VN, _, At)),
    At = at(Line, Col),
    call_lines(Calls, Cs, Cs, At, Ats),
    foldl(at_items, Ats, Lines, []),
    ( b_getval(gn_grammar, true) -> K = g ; K = c ),
    head_names(0, A, VN, Names),
    ( maplist(==(''), Names) -> Named = [] ; Named = [['A'|Names]] ).

%   The calls of a body in the order goal_parts//1 writes them.
body_calls(and(L)) --> !, body_calls_list(L).
body_calls(or(L)) --> !, body_calls_list(L).
body_calls(ite(C, T, E)) --> !, body_calls(C), body_calls(T), body_calls(E).
body_calls(findall(_, G, _)) --> !, body_calls(G).
body_calls(bagof(_, G, _)) --> !, body_calls(G).
body_calls(not(G)) --> !, body_calls(G).
body_calls(yall(_, _, _, _, PB, B)) --> !, body_calls(PB), body_calls(B).
body_calls(G) --> { G = call(_, _, _, _) }, !, [G].
body_calls(_) --> [].

body_calls_list([]) --> [].
body_calls_list([G|Gs]) --> body_calls(G), body_calls_list(Gs).

at_items(at(L, C), [L, C|T], T).

%   call_lines(+Calls, +Made, +AllMade, +ClauseAt, -Ats): the line and
%   column (at(Line, Col)) of each call, found among the calls made in the
%   order they were made (simplification only drops calls), else among
%   all of them.
call_lines([], _, _, _, []).
call_lines([C|Cs], Made0, All, L0, [L|Ls]) :-
    (   made_at(Made0, C, L1, Made)
    ->  L = L1
    ;   made_at(All, C, L1, _)
    ->  L = L1, Made = Made0
    ;   L = L0, Made = Made0
    ),
    call_lines(Cs, Made, All, L0, Ls).

made_at([C0-L0|T], C, L, Rest) :-
    (   same_term(C0, C)
    ->  L = L0, Rest = T
    ;   made_at(T, C, L, Rest)
    ).

%   The name of each head argument that is a variable of the clause's
%   text (numbered I by norm_clause/5), '' for the others.
head_names(I, A, _, []) :- I >= A, !.
head_names(I, A, VN, [N|Ns]) :-
    (   member(N0=V, VN), isvar(V, J), J == I -> N = N0 ; N = '' ),
    I1 is I+1,
    head_names(I1, A, VN, Ns).
