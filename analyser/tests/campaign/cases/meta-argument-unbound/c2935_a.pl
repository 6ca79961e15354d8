:- module(c2935_a,
          []).
:- meta_predicate a1(0).
a1(A) :-
    [B, [1|C]]=D,
    setup_call_cleanup(true,
                       A=f(E),
                       findall([h_x|D], C=[b, '[]'], B)),
    E=2,
    call(A),
    call(A, _).
a1(A) :-
    once(A),
    A=B,
    _=[h_x|_],
    B="s",
    C=C,
    _=3.
a2.
a2 :-
    _ is 0*2.
a2 :-
    callable(A),
    [A, g(A, a)]=_.
a2 :-
    a1(_).
a3(_, A) :-
    _=g(a, b),
    a2,
    nonvar(_),
    A==0,
    _=:=A.
:- meta_predicate a4(0, ?, ?).
a4(A, _, [_, f(3)]) :-
    a3(_, A),
    _="s",
    _=a,
    call(A).
