% A clause asserted with an unbound argument: the dynamic predicate's
% success pattern must not ignore it.
:- dynamic fact/1.
fact(a).
put(X) :- assertz(fact(X)).
get(X) :- fact(X).
both(X) :- put(_), get(X).
