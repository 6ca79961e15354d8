files(['prog.pl']).
entry(user, nrev, [g, '_'], [[[a, b], _], [[], _], [[f(a)], [b]]]).
entry(user, app, ['_', '_', '_'], [[[a|_], [b], _], [_, _, [a, _]], [[a], [b], _]]).
