% A module whose own term_expansion rewrites its later clauses: they are
% lost to the reader, and may call what this module can name, not the
% private predicates of other modules.
:- module(lostm, [b/1]).
term_expansion(gen(X), (b(X) :- helper(X))).
gen(1).
helper(_).
