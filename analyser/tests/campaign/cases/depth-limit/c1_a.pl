% Recursion past the campaign's depth limit: the ports near the limit are
% run, not recorded, and those recorded are right (a2/3's third argument is
% ground at every call).
:- module(c1_a, []).
a2([_|A], _, B) :-
    a2(A, _, B).
a2(A, _, B) :-
    A = B.
