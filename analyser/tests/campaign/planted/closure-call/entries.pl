files(['prog.pl']).
entry(user, sc, [g, '_'], [[[a, b], _], [[], _]]).
entry(user, sk, ['_', '_'], [[[a, _], _], [_, [b]], [[], _]]).
