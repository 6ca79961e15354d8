files(['mb.pl', 'ma.pl']).
entry(ma, a1, [g, '_', '_'], [[x, _, "s"], [f(a), [a|_], _]]).
