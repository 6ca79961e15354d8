% A program the analyser gets right: the planted-claims test strengthens
% its claims and expects the campaign's checker to catch each.
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
unused(X) :- X = a.
% Two closures of one meta-predicate: each call has its own closure's
% pattern (sc/2 grounds both lists, sk/2 ties them; conv/2 is called with
% its first argument ground, keep/2 with anything).
conv(S, A) :- atom_string(A, S).
keep(X, X).
sc(L, R) :- maplist(conv, L, R).
sk(L, R) :- maplist(keep, L, R).
