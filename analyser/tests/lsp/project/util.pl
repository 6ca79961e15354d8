:- module(util, [scale/3]).

scale(X, F, Y) :-
    Y is X * F.
