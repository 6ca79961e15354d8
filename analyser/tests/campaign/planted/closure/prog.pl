% Two closures through the same meta-predicate: the pattern of the one
% that grounds both arguments must not be used for the other.
both(L, R) :- maplist(len, L, R).
firsts(L, R) :- maplist(keep, L, R).
len(A, N) :- atom_length(A, N).
keep(A, _) :- atom(A).
