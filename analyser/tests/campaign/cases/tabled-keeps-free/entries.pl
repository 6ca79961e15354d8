% campaign seed 102, program 3933 (--open): lata/2 was claimed to keep its
% first argument unbound, but its table (answer subsumption, keyed by the
% first argument alone) gave the call lata(_, B) the answer that the earlier
% call lata(A, A) made, first argument bound.
files(['c3933_a.pl']).
world(open).
entry(c3933_a, a1, ['_', '_'], [[[1, 2], c3933_a:a2], [3, 3], [[a, b], f(x, [1, 2])], [f(a), [a]], [a2, "s"], [lata(g(_, a)), [_]], [[a|A], f(A)], [[_, _], "s"], [c3933_a:lata, [B, B]]]).
entry(c3933_a, a1, ['_', g], [[h_x, a1(0)], [c3933_a:a1([1, 2]), a2], [lata([a]), [a, b]], [_, f(a)], [[_], f(x, 0)], [h_y, g(a, b)]]).
entry(c3933_a, lata, ['_', g], [[3, f(a)], [f(a, [_]), [a, b]], [a, a1(f(a), [a, b])]]).
