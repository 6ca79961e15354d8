% An XPCE class: its methods are read through XPCE's own expansion.
:- module(pceclass2, [make_box/1]).
:- use_module(library(pce)).

:- pce_begin_class(counting_box2, box, "A box that counts").

variable(count, int := 0, both, "Clicks").

initialise(B, W:int, H:int) :->
    send_super(B, initialise, W, H),
    send(B, count, 0).

area(B, A:int) :<-
    get(B, width, W),
    get(B, height, H),
    A is W*H.

:- pce_end_class.

make_box(B) :- new(B, counting_box2(10, 20)).
