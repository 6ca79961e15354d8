% A module that imports a library with term expansions (library(record)):
% the reader expands every later term through them, and the calls keep
% their own lines all the same.
:- module(area, [area/2]).
:- use_module(library(record)).

:- record box(width:integer=1, height:integer=1).

%!  area(+Box, -Area) is det.

area(Box, Area) :-
    box_width(Box, W),
    box_height(Box, H),
    (   W > 0
    ->  true
    ;   W = 1
    ),
    Area is W * H.
