files(['prog.pl']).
entry(user, app, [g, '_'], [[q, a], [q(a), _]]).
entry(user, ml, [g, g], [[q, [a, b]]]).
