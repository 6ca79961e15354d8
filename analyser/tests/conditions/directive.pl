% A directive that runs the file's own code, or asserts clauses the text
% does not show, when the file is loaded may have changed what a
% condition's predicates do (dynamic ones, which it may not declare
% first): a later condition that calls them is not run.
:- module(cond_directive, [a/1]).
speed(fast).
setup :- G = speed(slow), catch(assertz(G), _, true).
:- setup.
:- if(speed(fast)).
a(1).
:- endif.
