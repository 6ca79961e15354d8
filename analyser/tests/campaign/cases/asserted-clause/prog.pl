% A clause added at run time calls p/1.
:- dynamic d/0.
go :- assertz((d :- p(_))), d.
p(_).
