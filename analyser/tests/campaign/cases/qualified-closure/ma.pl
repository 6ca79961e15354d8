:- module(ma, []).
:- use_module(mb).
% A closure qualified with the module of a private predicate, handed to
% foldl/4 (campaign seed 22, program 1165, reduced): its names, kept as a
% set, must name mb:b1/3 (an unsorted set lost mb, and b1/3 was claimed
% called with its first argument ground).
a1(A, _, C) :-
    mb:b1(A, C, D),
    foldl(mb:b1, _, D, C).
