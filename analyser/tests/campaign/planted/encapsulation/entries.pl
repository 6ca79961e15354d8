files(['m.pl']).
entry(m, run, ['_'], [[m:q(a)], [m:q(_)], [true]]).
