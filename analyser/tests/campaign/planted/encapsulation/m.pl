% An exported predicate that a goal from outside names: an analyser that
% took it for a private one would claim it never called.
:- module(m, [run/1, q/1]).
:- meta_predicate run(0).
run(G) :- call(G).
q(X) :- atom(X).
h(X) :- atom(X).
