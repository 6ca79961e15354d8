% A directive that runs a goal when the file is loaded may change what the
% file's predicates do: a later condition that calls them is not run.
:- module(cond_directive, [a/1]).
speed(fast).
:- format(user_error, "loading~n", []).
:- if(speed(fast)).
a(1).
:- endif.
