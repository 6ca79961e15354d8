:- module(modm, [rev/2, dyn_user/1]).
:- use_module(modh).

rev(L, R) :- rev_(L, [], R).

:- dynamic counter/1.
counter(0).
dyn_user(X) :- counter(X).

:- multifile hook/1.
hook(a).
