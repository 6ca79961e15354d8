:- module(shop, [report/1]).
:- use_module(util).

%! report(++Items) is det.
report(Items) :-
    total(Items, T),
    Label = 'café', atom_length(Name, N),
    scale(T, 2, S),
    format("~w ~w ~w ~w~n", [Label, S, Name, N]).

total([], 0).
total([X|Xs], T) :-
    total(Xs, T0),
    T is T0 + X.
