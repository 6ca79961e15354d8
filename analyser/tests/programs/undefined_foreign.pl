% Modules whose predicates a foreign library may define: calls of names
% defined nowhere else raise no existence error (undefined.expect: none).
:- module(undefined_foreign, [a/1, b/1]).
:- use_foreign_library(foreign(no_such_library)).

a(X) :- defined_by_the_library(X).

b(X) :- undefined_foreign_loader:also_foreign(X).
