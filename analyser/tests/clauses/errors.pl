%   Syntax errors between plain clauses, conditional compilation, operators
%   and module switches in the middle of a run of facts: the reader's own
%   loop and the C++ one take turns.
:- module(errs, [a/1]).
a(1).
a(2) :- b(
a(3).
b(X) :- X = = 1.
:- op(700, xfx, ===>).
c(X) :- X ===> y.
c(1) ===> 2.
:- if(true).
d(1).
:- else.
d(2).
:- endif.
:- if(fail).
e(1).
:- elif(true).
e(2).
:- endif.
f(X) :- g(X)
h(1).
other:i(1).
j(1).
'unterminated(1).
k(1).
