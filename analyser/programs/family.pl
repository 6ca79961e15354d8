% A small program to try the analyser on: list utilities, arithmetic,
% a DCG and an accumulator.
:- module(family, [nrev/2, sum_list/2, count/3, words//1, zip/3]).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), append(RT, [H], R).

sum_list(Xs, S) :- sum_list(Xs, 0, S).
sum_list([], S, S).
sum_list([X|Xs], S0, S) :- S1 is S0 + X, sum_list(Xs, S1, S).

count(_, [], 0).
count(X, [Y|Ys], N) :-
    count(X, Ys, N0),
    ( X == Y -> N is N0 + 1 ; N = N0 ).

zip([], [], []).
zip([X|Xs], [Y|Ys], [X-Y|Zs]) :- zip(Xs, Ys, Zs).

words([W|Ws]) --> word(W), ( " " -> words(Ws) ; { Ws = [] } ).
word([C|Cs]) --> [C], { code_type(C, alpha) }, ( word(Cs) -> [] ; { Cs = [] } ).
