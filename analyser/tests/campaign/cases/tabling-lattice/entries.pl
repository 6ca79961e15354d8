files(['prog.pl']).
entry(user, lp, ['_', '_'], [[_, _]]).
