% The clauses of a dynamic predicate when the condition runs are not only
% those the file shows (a directive may assert more): not run.
:- module(cond_dynamic, [a/1]).
:- dynamic setting/1.
setting(fast).
:- if(setting(fast)).
a(1).
:- endif.
