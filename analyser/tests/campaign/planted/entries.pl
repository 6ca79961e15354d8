files(['prog.pl']).
entry(user, nrev, [g, '_'], [[[a, b], _], [[], _], [[f(a)], [b]]]).
entry(user, app, ['_', '_', '_'], [[[a|_], [b], _], [_, _, [a, _]], [[a], [b], _]]).
entry(user, sc, [g, '_'], [[[a, b], _], [[], _]]).
entry(user, sk, ['_', '_'], [[[a, _], _], [_, [b]], [[], _]]).
