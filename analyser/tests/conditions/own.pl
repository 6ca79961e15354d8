% Conditions of :- if that call predicates the file defines above them run
% with the clauses read so far (as SWI-Prolog runs them in the module
% being loaded); tests/conditions.pl compares the clauses read with those
% SWI-Prolog loads.
:- module(cond_own, [p/1, q/1, r/1, s/1, t/1]).

%   plunit's test of the dialect
swi :- catch(current_prolog_flag(dialect, swi), _, fail), !.
swi :- catch(current_prolog_flag(dialect, yap), _, fail).
sicstus :- catch(current_prolog_flag(system_type, _), _, fail).

:- if(swi).
p(swi).
:- else.
p(other).
:- endif.

%   through another predicate of the file, and a disjunction written |
dialect_is(D) :- current_prolog_flag(dialect, D).
modern :- dialect_is(swi), current_prolog_flag(bounded, false).

:- if((sicstus | modern)).
q(1).
:- elif(swi).
q(2).
:- else.
q(3).
:- endif.

%   only the clauses of the branch taken are the predicate's
:- if(sicstus).
fast.
:- else.
fast :- fail.
:- endif.

:- if(fast).
r(fast).
:- elif(\+ fast).
r(slow).
:- endif.

%   a data term that looks like a call of the file's predicate
:- if(\+ current_op(_, _, swi)).
s(noop).
:- endif.

%   failure and negation of the file's predicates
:- if(sicstus).
t(sicstus).
:- elif((\+ sicstus, swi)).
t(swi).
:- endif.
