:- use_module(encmod).

arrow_b(A) :- A ===> b.
