% campaign seed 71, program 5410: a2/3 was claimed never called. a3/2 calls
% B = a2(C, g('[]',3), A) through format/3's ~@; B and A share a class, so
% the goal term comes in through a3's first argument, and the caller's
% argument "s", bound before the call, lent the goal term its functor.
files(['prog.pl']).
entry(goal_class, a1, ['_'], [[[_]], [[]], [[_, _]]]).
entry(goal_class, a5, [g, '_', g], [[0, 3, 1], [[], fail, atom], [atom, fail, []], [x, atom, atom], [x, [], x], [x, atom, 0], [b, true, []], [[1, 2], f([a], 0), g(a, b)]]).
