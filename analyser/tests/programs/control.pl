% Recursion through several predicates, cuts, if-then-else, negation,
% findall, setof, arithmetic and DCGs.
ev(0).
ev(N) :- N > 0, M is N-1, od(M).
od(N) :- N > 0, M is N-1, ev(M).

mx(X, Y, X) :- X >= Y, !.
mx(_, Y, Y).

sgn(X, S) :- ( X > 0 -> S = 1 ; X < 0 -> S = -1 ; S = 0 ).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

notmem(X, L) :- \+ mem(X, L).
first(X, L) :- once(mem(X, L)).
maybe(X) :- ignore(X = a).

squares(L) :- findall(S, (between(1, 5, X), S is X*X), L).
keys(Ps, Ks) :- setof(K, V^mem(K-V, Ps), Ks).

sum([], 0).
sum([X|Xs], S) :- sum(Xs, S0), S is S0 + X.

digits([D|T]) --> digit(D), digits(T).
digits([D]) --> digit(D).
digit(D) --> [D], { code_type(D, digit) }.

% Both findall and copy_term give no claim that later bindings could break.
fa(L) :- findall(Y, (X = [Z], Y = Z), L), X = [a].
ct(Y) :- copy_term(X, Y), X = a.

% The rational tree X = f(X) is ground.
cyc(X) :- X = f(X).
