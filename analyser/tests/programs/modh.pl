:- module(modh, [rev_/3]).

rev_([], A, A).
rev_([H|T], A, R) :- rev_(T, [H|A], R).
