% State kept in dynamic predicates: a dynamic predicate succeeds with the
% clauses of its file and the facts the program asserts into it, each with
% what the assert is given there; a fact asserted from outside data, or a
% rule, claims nothing.
:- dynamic count/1, seen/1, fact/1, rule/1.
count(0).
next(N) :- retract(count(N0)), N is N0+1, assertz(count(N)).
see(X) :- atom(X), assertz(seen(X)).
seen_all(L) :- findall(X, seen(X), L).
put(X) :- assertz(fact(X)).
get(X) :- fact(X).
add_rule :- assertz((rule(X) :- atom(X))).
