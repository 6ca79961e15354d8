:- module(c44713_a,
          []).
:- nb_setval(c44713_k1, 1).
:- nb_setval(c44713_k2, f(_, _)).
a1(_, A, g(_, 3)) :-
    A=h_x,
    A=g(_, 2),
    _=[a],
    _=3.
a1(A, B, C) :-
    A=[B|A],
    C="s",
    B=a,
    _=b.
a1(A, [[A|_], "s"], A) :-
    A=g(h_x, 2).
a1("s", A, A) :-
    _=_,
    _='[]',
    b_setval(c44713_k2, A).
:- meta_predicate a2(0).
a2([A|B]) :-
    foldl([A|B], _, _, _),
    a1(h_x, _, h_x),
    a2(B).
a2(A) :-
    (   integer(B)
    ->  B>1
    ;   true
    ),
    _=0,
    call(A).
a2(A) :-
    a1(_, B, _),
    a1(_, B, 0),
    forall(A, true).
a3(A, A).
a3(A, A) :-
    between(0, 2, _).
a3(A, _) :-
    succ(_, A),
    _=x,
    _=3.
a3(g(A, []), []) :-
    B\=[2, []],
    A is max(C, 0),
    (   number(B)
    ->  C is B+1
    ;   C=1
    ),
    C is 2*2.
a4([]) :-
    _=_.
a4(_) :-
    a3(0, _).
a5(A, 2) :-
    integer(B),
    (   number(C)
    ->  B is C+3
    ;   B=3
    ),
    A is max(A, 0).
a5(f([]), []) :-
    A=:=A.
a6(A, g(g(0, B), [C, B]), _) :-
    a1(A, _, a),
    b_setval(c44713_k2, C),
    nb_getval(c44713_k1, A).
a6(A, B, A) :-
    _=b,
    _=b,
    a5(2, C),
    B\=C.
a6(A, _, B) :-
    call(a3(A), B),
    a3(B, A),
    a4(B),
    _=[1, 2].
