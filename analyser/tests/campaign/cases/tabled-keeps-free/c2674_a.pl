:- module(c2674_a,
          []).
joina(A, B, C) :-
    C=f(A, B).
:- (table lata(_, lattice(joina/3))).
lata(_, _) :-
    _=[1, 2],
    _=f(a).
lata(_, _) :-
    _=f('[]').
a1([A|B], C, [A|B]) :-
    lata(D, E),
    findall([A|B], E\=g(D, D), D, D),
    nth0([A|B], [[]|C], E),
    a1(B, _, _).
a1(A, "s", '[]') :-
    _=g(a, b),
    findall(A, compound(B), B),
    max_list(C, A),
    (   integer(D)
    ->  D>0
    ;   true
    ),
    [h_x, g(0, C)]=D.
a1(A, _, "s") :-
    lata(A, _).
a1(A, [A, []], f([1, a])) :-
    _=b.
a2 :-
    a1(A, _, A),
    nextto(_, B, f(B)).
a2 :-
    findall(['[]', _],
            findall(A, B=C, D, C),
            A),
    D is max(B, 0),
    lata(D, C).
a3(A, A) :-
    succ(A, _),
    ground(A),
    _=[1, 2].
a4(_) :-
    _=3.
a4([_|A]) :-
    a3(B, [_|B]),
    []=_,
    _ is 2*2,
    a4(A).
a4([]) :-
    lata(A, A),
    a2.
a4(_) :-
    callable(A),
    B\=0,
    between(0, 2, A),
    max_list(_, B).
