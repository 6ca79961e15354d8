:- module(mb, [b2/0]).
b1(_, A, A).
b2.
