% Terms from outside the program's data: what with_output_to/2 writes and
% what catch/3 catches may be any term, so calling them may call anything;
% retract/1 hands back the terms of a dynamic predicate's clauses, here
% only foo.
:- dynamic p/1.
p(foo).
w :- with_output_to(atom(A), write(foo)), call(A).
c :- catch(throw(foo), E, call(E)).
r :- retract(p(X)), call(X).
foo.
bar.
