% a2/3 called with an open list recurses until the depth limit stops it
files(['c1_a.pl']).
entry(c1_a, a2, ['_', g, g], [[[a|_], 3, a3]]).
