% A condition whose predicate would act on the machine is never run.
:- module(cond_unsafe, [a/1]).
touch :- shell('touch cond_unsafe_ran').
ready :- touch.
:- if(ready).
a(1).
:- endif.
