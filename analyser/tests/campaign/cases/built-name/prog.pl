% Names built at run time: atom_concat/3 with =../2, and functor/3.
on(E, X) :- atom_concat(on_, E, N), G =.. [N, X], call(G).
on_click(_).
fu :- functor(G, r, 1), call(G).
r(_).
