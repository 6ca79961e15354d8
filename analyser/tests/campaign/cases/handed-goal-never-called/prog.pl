% A goal handed in by the caller reaches any predicate: run(p(X)) calls p/1.
run(G) :- call(G).
p(_).
