% A program the analyser gets right: the planted-claims test strengthens
% its claims and expects the campaign's checker to catch each.
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
unused(X) :- X = a.
