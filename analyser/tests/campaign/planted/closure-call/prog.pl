% Two closures through the same meta-predicate, called with what their own
% calls pass: conv/2 with its first argument ground (sc/2 is entered with
% a ground list), keep/2 with anything; the call pattern of the one must
% not be used for the other.
conv(S, A) :- atom_string(A, S).
keep(X, X).
sc(L, R) :- maplist(conv, L, R).
sk(L, R) :- maplist(keep, L, R).
