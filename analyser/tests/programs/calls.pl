% Call patterns from the entry top(g, _): recursion through several
% predicates, calls under if-then-else, negation, findall, forall and a
% cleanup goal, a predicate called from two places with different
% groundness, a repeated argument, a compound argument, a meta-call, a
% dynamic predicate and a predicate that no entry reaches.
:- dynamic store/1.

top(X, Y) :-
    ( catch(ev(X), _, fail) -> true ; true ),
    (   X == big -> inner(X, Y) ; other(X, Y) ),
    \+ neg(X, _),
    use(X, _),
    use(_, X),
    rep(Y, Y),
    comp(f(X, Z), Z),
    findall(Q, fnd(X, Q), _),
    forall(fa(X, A), fb(A)),
    call_cleanup(true, clean(X)),
    G = cp_meta,
    call(G, Y),
    store(Y).

ev(0).
ev(N) :- N > 0, M is N - 1, od(M).
od(N) :- N > 0, M is N - 1, ev(M).

inner(X, X).
other(_, _).
neg(X, Y) :- X == Y.
use(_, _).
rep(A, A).
comp(_, _).
fnd(X, [X]).
fa(X, X).
fb(_).
clean(_).
cp_meta(_).
store(_).
unreached(X) :- ev(X).
