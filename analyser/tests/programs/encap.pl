% A module with an exported meta-predicate: a goal from outside names only
% what a caller outside can name, so the private accumulator keeps its
% call pattern.
:- module(encap, [sum/2, apply_to/2]).
:- meta_predicate apply_to(1, ?).
sum(L, S) :- sum(L, 0, S).
sum([], S, S).
sum([X|Xs], S0, S) :- S1 is S0 + X, sum(Xs, S1, S).
apply_to(G, X) :- call(G, X).
