% campaign seed 1, program 168 (with the generator of the commit that added it)
files(['c168_a.pl']).
entry(c168_a, a3, [], [[], [], []]).
entry(c168_a, a1, ['_', g, g], [[c168_a:a4(b), a1, f([1, 2], "s")], [[_, _], f(b, "s"), f([a, b], [a, b])], [_, 1, c168_a:a3]]).
