% A closure from an argument: call/N and maplist/2 reach q/1 and q/2.
app(C, X) :- call(C, X).
ml(C, L) :- maplist(C, L).
q(_).
q(_, _).
