files(['prog.pl']).
entry(user, run, ['_'], [[p(_)], [p(a)], [user:p(_)]]).
