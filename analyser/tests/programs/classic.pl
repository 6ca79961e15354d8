% Classic groundness examples.
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

len([], 0).
len([_|T], N) :- len(T, N0), N is N0+1.

alen(L, N) :- alen(L, 0, N).
alen([], N, N).
alen([_|T], N0, N) :- N1 is N0+1, alen(T, N1, N).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

b1(X, Y, Z) :- ( X = f(Y) -> true ; Z = a ).
b2(X, L) :- findall(Y, mem(Y, X), L).
b3(T, N, A) :- functor(T, N, A).
b4(X, Y) :- copy_term(X, Y).
b5(X) :- \+ X = a.
b6(X) :- throw(X).
b7(X, Y) :- catch(X = 1, _, Y = 2).
