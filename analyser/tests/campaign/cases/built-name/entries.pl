files(['prog.pl']).
entry(user, on, [g, '_'], [[click, _]]).
entry(user, fu, [], [[]]).
