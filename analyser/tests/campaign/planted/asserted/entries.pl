files(['prog.pl']).
entry(user, both, ['_'], [[_]]).
