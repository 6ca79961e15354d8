% Naive reverse with the append of library(lists): analysed together
% with that library file, which the analyser reads as well.
nrev([], []).
nrev([H|T], R) :- nrev(T, RT), append(RT, [H], R).
