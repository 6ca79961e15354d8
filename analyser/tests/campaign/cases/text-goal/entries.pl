files(['prog.pl']).
entry(user, t, [], [[]]).
