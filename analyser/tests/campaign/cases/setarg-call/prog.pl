% After setarg/3 the term is no longer ground when it is passed on.
c :- T = f(a), setarg(1, T, _), p(T).
p(_).
