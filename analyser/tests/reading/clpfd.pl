% library(clpfd) starts with :- encoding(utf8): its header and operators
% are found past it.
:- use_module(library(clpfd)).

succ_fd(X, Y) :- Y #= X + 1.
