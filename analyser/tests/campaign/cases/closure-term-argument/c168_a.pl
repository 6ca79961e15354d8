% call(c168_a:A) with A = a1([B, h_x], _, [_|B]) is the call of a1/3: its
% arguments that are terms stand for their variables (once they were taken
% to be ground, and a1/3's call pattern claimed two arguments ground).
:- module(c168_a,
          []).
a1(_, "s", A) :-
    _=f(B),
    _=g(A, B),
    B is 3*2,
    B=B.
a1(0, [g('[]', b), A], A) :-
    B=h_x,
    ground(B),
    _\=A,
    _\=_.
a1('[]', A, A) :-
    _=[[], 1],
    succ(B, B),
    B="s".
a1(_, A, g(A, _)) :-
    atomic(_).
a2([A|B], C) :-
    a1([0, '[]'], [_, D], [D|E]),
    E=0,
    C=:=[A|B],
    a1(D, E, C),
    _=x,
    _=[a],
    a2(B, _).
a2(_, A) :-
    a1(_, _, A).
a2([A|B], a) :-
    [A|B]==g("s", "s"),
    a1(_, C, [A|B]),
    _=a,
    a2(B, C).
a3 :-
    A=a1([B, h_x], _, [_|B]),
    call(c168_a:A),
    callable(A),
    compound(_).
a3 :-
    A=f(h_x),
    a1(A, A, _).
a4(_, _, _).
a4(_, _, 3) :-
    _=1,
    a3,
    a3.
a4(_, _, _).
