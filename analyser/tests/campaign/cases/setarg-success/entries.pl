files(['prog.pl']).
entry(user, s, ['_'], [[_]]).
entry(user, last, ['_', '_'], [[member(_, [f(_)]), _]]).
