% campaign seed 12, program 2935
% Claimed an unbound variable at every call of a3/2, whose meta argument
% SWI-Prolog qualifies with the caller's module (Module:Var).
files(['c2935_a.pl']).
entry(c2935_a, a4, [f, g, '_'], [[_, a, 0], [_, a, fail], [_, b, [_, _]], [_, [a, b], [f(_)]]]).
