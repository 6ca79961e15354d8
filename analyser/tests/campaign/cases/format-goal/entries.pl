files(['prog.pl']).
entry(user, q, [], [[]]).
entry(user, r, [], [[]]).
