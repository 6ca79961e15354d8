% Typed mode lines: +Name:Type, where every value of Type is ground, is
% ground at the call (for --entry-modes and for --check-modes), as ++ is;
% a type with non-ground values (list, any, compound, callable, list(any)),
% a malformed or unknown type and every other indicator leave the argument
% open; -Name:Type claims nothing on success that the clauses do not prove.
% typed.expect lists the warnings (by line) and the inferred mode lines;
% tests/typed_modes.pl checks the reader's decision for every type below
% against is_of_type/2 and must_be/2.
:- module(typed, [greet/2, take/3, pick/2, open_types/6, odd_types/5, maybe/1,
                  count/2, words//1, either/2, other_modes/4,
                  broken/2]).

%!  greet(+Name:atom, -Text:string) is det.
%
%   Name is ground at the entry: atom_length/2 needs it, and nothing
%   warns. Text is not documentation's to claim: string_concat/3 proves it.

greet(Name, Text) :-
    atom_length(Name, _),
    atom_string(Name, S),
    string_concat("hello ", S, Text).

%!  take(+N:nonneg, +List:list(integer), -Prefix:list(integer)) is det.
%
%   Both N and List are ground at the entry. The call of skip/2 passes a
%   variable where skip/2 documents +Count:positive_integer: a warning.

take(N, List, Prefix) :-
    length(Prefix, N),
    append(Prefix, _, List),
    skip(_, List).

%!  skip(+Count:positive_integer, +Items:list) is det.

skip(C, Items) :- atom_length(C, _), is_list(Items).

%!  pick(+Key:oneof([a,b]), -Value:between(1,2)) is semidet.

pick(a, 1).
pick(b, 2).

%!  open_types(+L:list, +X:any, +C:compound, +G:callable, +E:list(any), +P:pair) is det.
%
%   None of these types is ground: every argument is called with anything,
%   and the calls of chars/1 warn (chars/1 is then called with anything, and
%   its own call of atom_length/2 warns too).

open_types(L, X, C, G, E, P) :-
    chars(L),
    chars(X),
    chars(C),
    chars(G),
    chars(E),
    chars(P).

%!  chars(+Text:text) is det.

chars(T) :- atom_length(T, _).

%!  odd_types(+A:list(T), +B:no_such_type, +C:error:atom, +D:oneof, +E:list(list(atom))) is det.
%
%   A type with a variable, a type library(error) does not define, a
%   module-qualified type and oneof/0 are not taken as ground: only E is.

odd_types(A, B, C, D, E) :-
    chars(A),
    chars(B),
    chars(C),
    chars(D),
    chars(E).

%!  maybe(-X:atom) is det.
%
%   Documented -X:atom, but the clause leaves X unbound: no claim.

maybe(_).

%!  count(+Goal:callable, -N:integer) is det.
%
%   The number of variables of Goal, which is not called.

count(G, N) :- term_variables(G, Vs), length(Vs, N).

%!  words(+Ws:list(atom))// is det.

words([]) --> [].
words([W|Ws]) --> [W], words(Ws).

%!  either(+X:atom, -Y) is det.
%!  either(-X, +Y:integer) is det.
%
%   Either argument ground: each line's typed + is an alternative.

either(X, Y) :- atom_number(X, Y).

%!  other_modes(?A:atom, @B:atom, -C:atom, :D:atom) is det.
%
%   Only + (and ++) say ground at the call, whatever the type.

other_modes(A, B, C, D) :-
    chars(A),
    chars(B),
    chars(C),
    chars(D).

%!  broken(+X:atom(, -Y) is det.
%!  broken(+X:atom|string, -Y) is det.
%
%   Neither line is a mode line for PlDoc: broken/2 is undocumented.

broken(X, Y) :- atom_length(X, Y).
