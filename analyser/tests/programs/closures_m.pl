% A module whose closures are private: maplist/3 calls them in this module
% (the meta argument is qualified with it), and a caller in another module
% reaches them qualified.
:- module(closures_m, [run/2, loose/2]).

run(L, R) :- maplist(twice, L, R).
twice(X, Y) :- Y is 2 * X.

% A closure passed to a predicate that is not a meta-predicate runs where
% call/N runs: here, in this module.
loose(L, R) :- pass(twice, L, R).
pass(G, L, R) :- maplist(G, L, R).
