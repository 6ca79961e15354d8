%   A term of the source that looks like the reader's own marks is data.
p(X, Y) :- X = '$gv'(1).
q('$gv'(0), X) :- X = '$gv'(1).
