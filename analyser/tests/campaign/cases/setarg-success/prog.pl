% setarg/3 and nb_setarg/3 make a ground term non-ground again.
s(T) :- T = f(a), setarg(1, T, _).
last(G, L) :- S = state(none), ( call(G), nb_setarg(1, S, G), fail ; arg(1, S, L) ).
