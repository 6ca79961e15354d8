% Operators of GNU Prolog's finite-domain solver (with --fd-ops).
reified(X, B) :- X #= 1 #<=> B.
xor(X, Y) :- X ## Y.
partial(X, Y) :- X #=# Y, X #\=# 3, X #<# 5, #\ (X #=<# Y) #\/ X #># 0.
implies(X, Y) :- X #==> Y #\==> X, X #\<=> Y, X #\/\ Y, X #\\/ Y.
