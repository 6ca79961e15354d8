% Unknown code stays local: a goal term keeps the functor the program gave
% it, an asserted fact runs no body whatever its argument holds, and a
% predicate defined nowhere raises an existence error.
p(X, Y) :- G = number(Y), call(G), q(X).
q(X) :- atom(X).
:- dynamic fact/1.
s(X) :- read(A), assertz(fact(A)), fact(_), r(X).
r(X) :- atom(X).
u(X) :- no_such_predicate(1), w(X).
w(X) :- atom(X).
