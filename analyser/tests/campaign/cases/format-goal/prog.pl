% Goals that format/2,3 runs for ~@ are the elements of its argument list:
% foo/0 and bar/0 are called (they were claimed never called once the
% arguments' elements had a class of their own).
p(G) :- format(atom(_), "~@", [G]).
q :- p(foo).
r :- X = bar, format(atom(_), "~@", [X]).
foo.
bar.
