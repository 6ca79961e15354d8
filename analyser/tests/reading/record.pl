% library(record) expands :- record into access predicates.
:- use_module(library(record)).

:- record point(x:integer=0, y).

origin_x(X) :- default_point(P), point_x(P, X).
