% Naive reverse with its own append, in a program that also calls library
% predicates (length/2 of the system, last/2 of library(lists)) and
% format/2: the library files read with it (and their hooks) make its own
% predicates' call patterns no less precise.
nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
top(L, R, N) :- nrev(L, R), length(R, N), last(R, _), format("~w~n", [R]).
