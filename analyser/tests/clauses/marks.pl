%   A term of the source that looks like the reader's own marks is data.
p(X, Y) :- X = '$gv'(1).
q('$gv'(0), X) :- X = '$gv'(1).
%   c(X) leaves X unbound: '$gv'(0) is no variable of the clause.
p2(_, '$gv'(0)).
c(X) :- Y =.. ['$gv', 0], p2(X, Y).
q2('$gv'(5)).
%   SWI-Prolog defines []/0 of this clause, though [] is no atom.
[] :- true.
