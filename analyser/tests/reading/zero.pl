% Forms of arity 0 that SWI-Prolog 7 loads: a tabled predicate of arity 0,
% and compounds of no arguments, which name the predicate of that name and
% arity 0 (stop() :- ... defines stop/0, and a call stop() calls it).
:- table ready.
ready.
stop() :- ready.
go(X) :- stop(), X = a.
halt_all() :- go(_).
