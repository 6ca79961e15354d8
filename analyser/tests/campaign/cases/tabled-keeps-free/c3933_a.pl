:- module(c3933_a,
          []).
joina(A, _, B) :-
    B=A.
:- (table lata(_, lattice(joina/3))).
lata(_, [A|A]) :-
    _=b,
    _="s".
lata(A, B) :-
    _=B,
    _=[A|_],
    _=[a],
    _=a.
a1(_, []) :-
    lata(A, B),
    lata(A, A),
    lata([], B).
a1(_, A) :-
    (   integer(B)
    ->  succ(B, A)
    ;   true
    ),
    _=0,
    _=[].
a1(g([2, _], ['[]'|_]), []) :-
    _=1.
a1([], _) :-
    _=x,
    lata(A, A),
    lata(_, B),
    lata("s", B),
    lata(_, A).
a2 :-
    A\="s",
    length(B, 0),
    (   C=B,
        select(_, g(g('[]', b), "s"), C)
    *-> D=="s",
        lata(_, D)
    ;   (   integer(A)
        ->  A>0
        ;   true
        ),
        D=g([a|C], f(C))
    ).
a2.
a2.
