% A quasi-quotation syntax of an installed library.
:- use_module(library(http/html_write)).
:- use_module(library(http/html_quasiquotations)).

para(Text, Html) :- Html = {|html(Text)||<p>Text</p>|}.
