:- encoding(utf8).
% A local module whose header is not its first term.
:- if(current_prolog_flag(bounded, false)).
:- module(encmod, [op(700, xfx, ===>), (===>)/2]).
:- endif.

X ===> X.
