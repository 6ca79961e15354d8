% A file that is no module: every documented predicate is an entry. A
% comment that is not structured documents nothing.

%!  double(++N, -D) is det.
double(N, D) :- D is N * 2.

%%  twice(?N, -D) is det.
%
%   The call of double/2 may pass N unbound.

twice(N, D) :-
    double(N, D2),
    D is D2.

%   helper(++X) is det.
helper(X) :- atom_length(X, _).

%!  pair(++Key, ?Value, -Pair) is det.
%
%   Value may stay unbound, and Pair with it: both are inferred ?.

pair(K, V, K-V).
