% Loads much of XPCE in the reader: what later files read must not change.
:- use_module(library(gui_tracer)).

t :- true.
