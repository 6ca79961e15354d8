% campaign seed 3, program 44713
files(['c44713_a.pl']).
% its entries' goals name private predicates (made before encapsulation was assumed)
world(open).
entry(c44713_a, a2, ['_'], [[c44713_a:a3], [3], [c44713_a:a4], [f([a, b], _)], [a6(g(_, a), f(_))], [c44713_a:a3], [[_, _]], [c44713_a:a5(g(_, a), x)], [a2(f(a))], [a1(1, x)]]).
global(c44713_k1, 1).
global(c44713_k2, f(_, _)).
