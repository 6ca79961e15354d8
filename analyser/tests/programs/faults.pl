% Faults of the kinds a checker must not miss, each reported by
% --check-modes as a warning at the line of the call that raises in every
% run that reaches it; faults.expect lists them. The entries are the mode
% lines of the exports; main/0, which no mode line documents, is checked
% whatever its call.
:- module(faults, [label/2, total/2, area/2, main/0, size/2]).

%!  label(+Name, -Length) is det.
%
%   The arguments of atom_length/2 swapped: Length is unbound at every
%   documented call.

label(Name, Length) :-
    atom_length(Length, Name).

%!  total(+Numbers, -Sum) is det.
%
%   The accumulator is never initialised: sum/3 gets an unbound S0, and
%   the expression S0 + X is not ground.

total(Numbers, Sum) :-
    sum(Numbers, _, Sum).

sum([], S, S).
sum([X|Xs], S0, S) :-
    S1 is S0 + X,
    sum(Xs, S1, S).

%!  area(+Width, -Area) is det.
%
%   A variable used before a goal binds it.

area(Width, Area) :-
    Area is Width * Height,
    Height = 2.

% Whatever calls main/0, Words is unbound where atomic_list_concat/3
% needs the list or the atom; after that call nothing is reached, and
% the call of label/2 cannot warn.
main :-
    atomic_list_concat(Words, ' ', _),
    label(Words, _).

% An accumulator never initialised in a private predicate that no entry
% reaches (size/2 has no mode line): every call the program makes passes
% an unbound S0 to count/3, so its is/2 raises.
size(L, N) :-
    count(L, _, N).

count([], N, N).
count([_|T], N0, N) :-
    N1 is N0 + 1,
    count(T, N1, N).
