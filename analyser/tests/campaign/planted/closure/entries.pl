files(['prog.pl']).
entry(user, both, [g, '_'], [[[a, bc], _]]).
entry(user, firsts, [g, '_'], [[[a, bc], _], [[x], _]]).
