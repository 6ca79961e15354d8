% A goal read from text: term_to_atom/2 makes p(_), call/1 runs it.
t :- term_to_atom(G, 'p(_)'), call(G).
p(_).
