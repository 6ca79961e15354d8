% A module with an exported meta-predicate: a goal from outside names only
% what a caller outside can name, so the private accumulator keeps its
% call pattern. The codes of an atom name nothing: pushed back by a
% nonterminal, they are no goal of any name.
:- module(encap, [sum/2, apply_to/2, pushed/2]).
:- meta_predicate apply_to(1, ?).
sum(L, S) :- sum(L, 0, S).
sum([], S, S).
sum([X|Xs], S0, S) :- S1 is S0 + X, sum(Xs, S1, S).
apply_to(G, X) :- call(G, X).
pushed(A, L) :- atom_codes(A, Cs), phrase(push(Cs), [0'a], R), length(R, L).
push(New), New --> [].
