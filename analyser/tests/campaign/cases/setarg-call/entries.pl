files(['prog.pl']).
entry(user, c, [], [[]]).
