% Call patterns and documented modes through closures: a meta-predicate of
% the program called with two closures calls each with what its own call
% site passes; a closure that is called with an argument it needs ground
% but may not get is a warning at the call in the meta-predicate, a call
% in a lambda's body at the lambda.
mymap(_, [], []).
mymap(G, [X|Xs], [Y|Ys]) :-
    call(G, X, Y),
    mymap(G, Xs, Ys).

%! use(++X, -Y) is det.
use(X, Y) :- atom(X), Y = X.
mk(_, a).

% mk grounds what use is then called with.
top(L, S) :- mymap(mk, L, M), mymap(use, M, S).
% Nothing grounds use's first argument here.
loose(L, S) :- mymap(use, L, S).
% Nor here, in a lambda's body.
lam(L, S) :-
    mymap([X, Y]>>use(X, Y), L, S).
