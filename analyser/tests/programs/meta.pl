% Goal terms: a closure named in the program's data reaches what its name
% resolves to, with the groundness of what it is called with; a goal that
% comes from outside reaches every predicate, with ground arguments when it
% is ground; a name made at run time reaches every predicate.
run(G) :- call(G).
twice(X) :- apply_to(r, X), apply_to(r, X).
apply_to(C, X) :- call(C, X).
r(_).
on(E, X) :- atom_concat(on_, E, N), G =.. [N, X], call(G).
on_click(_).
unused(_).
% The number is made by the program: double/2 is reached by no one.
scale(X, Y) :- Y is X * 2, atom(double).
double(X, Y) :- Y is X * 2.
