files(['prog.pl']).
entry(user, go, [], [[]]).
