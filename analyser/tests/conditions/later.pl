% A condition that calls a predicate defined below it: SWI-Prolog raises
% an existence error and takes the condition as false; the reader takes
% it as false too and the file claims nothing.
:- module(cond_later, [a/1]).
:- if(later).
a(1).
:- else.
a(2).
:- endif.
later.
