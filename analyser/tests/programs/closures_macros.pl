% The closures of closures.pl in a file that loads library(apply_macros)
% and library(yall): maplist/N and lambdas are then compiled into
% auxiliary predicates when the file is loaded, and a lambda's variables
% that are not free are fresh at each call instead of copied. The reader
% reads the calls as written; both ways must satisfy the same claims.
:- use_module(library(apply_macros)).
:- use_module(library(yall)).

mconv(S, A) :- atom_string(A, S).
msc(L, R) :- maplist(mconv, L, R).
mfold(L, S) :- foldl([X, A0, A]>>(A is A0 + X), L, 0, S).
% Compiled, P is not the lambda's: X is left alone; copied, X is P's copy.
mglob(P, L) :- maplist([X]>>(X = P), L).
mfree(P, L) :- maplist({P}/[X]>>(X = P), L).
mcall(A, B) :- call([X, Y]>>atom_length(X, Y), A, B).
mlocal(L) :- P = a, maplist([X]>>(X = P), L).
mslash(P, L, R) :- maplist({P}/atom_concat(P), L, R).
