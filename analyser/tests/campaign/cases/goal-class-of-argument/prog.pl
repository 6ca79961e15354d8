:- module(goal_class,
          []).
a1(A) :-
    (   number(B)
    ->  A is B+2
    ;   A=2
    ).
a1(_) :-
    A=f([a, b]),
    setarg(1, A, _),
    _=B,
    compound(B),
    A=="s",
    _=[a].
a1(g([_, 2], [1, 2])) :-
    succ(_, _),
    _="s".
a2([A|B], C, D) :-
    a1(_),
    D=g([], f(C)),
    a1(D),
    a2(B, D, [A|B]).
a2(A, "s", A) :-
    a1(_),
    term_to_atom(A, 'f(_, a)'),
    a1(a),
    B is max(B, 1).
a2(_, 2, _) :-
    _=0.
a3(A, _) :-
    B=a2(C, g('[]', 3), A),
    format(atom(_), 'x~@', [B]),
    C=f([1, 2]),
    setarg(1, C, A),
    _=3,
    _=1.
a3('[]', 2) :-
    var(_).
a3(A, A) :-
    _="s",
    a1(_),
    setarg(1, B, _),
    var(B),
    a1(A).
a3(_, g(A, 0)) :-
    number(A).
a4(_, g([A|B], f(1))) :-
    a2(_, "s", B),
    a3(f(0), "s"),
    a1(A),
    _=b,
    _=[1, 2],
    _=0.
a5(A, B, f([A|A])) :-
    succ(B, B).
a5(_, _, f([a, 0])).
a5(A, _, _) :-
    (   number(B)
    ->  C is B+3
    ;   C=3
    ),
    a3("s", A),
    C\=[].
a6 :-
    a4(a, _).
a6 :-
    a2(1, A, B),
    split_string(A, ",", "", B),
    a2(_, A, _).
