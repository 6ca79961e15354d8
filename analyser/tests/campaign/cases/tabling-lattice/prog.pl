% Answer subsumption: the answers are what j/3 makes of the clauses' answers.
:- table lp(_, lattice(j/3)).
lp(a, a).
lp(a, b).
j(A, B, f(A, B, _)).
