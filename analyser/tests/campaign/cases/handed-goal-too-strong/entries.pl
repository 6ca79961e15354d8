files(['prog.pl']).
entry(user, run, ['_'], [[p(_)]]).
