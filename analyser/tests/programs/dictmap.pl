% A clause with functional notation on dicts is expanded before it is
% read; the closure p(D) given to maplist/2 must survive that expansion as
% a closure (goal expansions of libraries the reader has loaded, such as
% apply_macros, would turn the call into an auxiliary predicate), so that
% p/2 counts as a possible target of maplist's meta-call. The condition
% below makes the reader load library(sandbox), and with it apply_macros.
:- module(dictmap, [r/2]).

:- if(current_prolog_flag(bounded, false)).
s(1).
:- endif.

r(D, L) :- maplist(p(D), L), X = D.k, q(X).
p(_, _).
q(_).
