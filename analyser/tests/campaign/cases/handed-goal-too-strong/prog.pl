% p/1 is called with a ground argument in the clause, and with whatever the
% handed-in goal holds through call/1.
run(G) :- p(a), call(G).
p(_).
