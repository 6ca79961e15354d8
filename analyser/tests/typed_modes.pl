/*  The reader's decision that every value of a documented type is ground,
    against library(error) of the running SWI-Prolog.

    Usage: swipl typed_modes.pl -- RECORDS

    RECORDS: the reader's output with --modes (normalise.pl). Every type
    written in a P record (+Name:Type and the like) is read back and tried
    on a pool of terms: variables, attributed and frozen variables, atoms,
    numbers, strings, partial, proper and cyclic lists, compounds, pairs,
    dicts, streams, the atomic subterms of the type itself (the members of
    oneof/1, the bounds of between/2), and lists and compounds of those.

    - A type marked g: every term of the pool that is_of_type/2 accepts
      (without binding it) or that must_be/2 lets pass is ground.
    - A type marked _: some non-ground term of the pool is accepted, or
      the type is not one that library(error) defines for such terms (a
      ground term makes must_be/2 raise an error about the type itself:
      an unknown type, a variable where a type is expected). A type that
      the reader could have taken as ground is a failure too.

    Prints the counts; exits 1 on a failure, or when no type of either
    kind was checked.
*/
:- use_module(library(error)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(readutil)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [File]),
    read_file_to_string(File, S, []),
    split_string(S, "\n", "", Lines),
    findall(T-G, ( member(L, Lines), record_type(L, T, G) ), Pairs0),
    sort(Pairs0, Pairs),
    foldl(check_type, Pairs, c(0, 0, 0), c(NG, NO, Bad)),
    format("~d types taken as ground, ~d others, ~d failures~n", [NG, NO, Bad]),
    ( Bad =:= 0, NG > 0, NO > 0 -> halt(0) ; halt(1) ).

%   record_type(+Line, -TypeText, -Flag): a typed argument of a P record.
record_type(Line, Text, Flag) :-
    split_string(Line, " ", "", ["P", _, _, _, _|Items]),
    items_types(Items, Ts),
    member(Text-Flag, Ts),
    Text \== "".

items_types([], []).
items_types([_, _, T0, G0|Is], [T-G|Ts]) :-
    decode(T0, T),
    atom_string(G, G0),
    items_types(Is, Ts).

decode("''", "") :- !.
decode(S, D) :-
    string_codes(S, Cs),
    phrase(decoded(DCs), Cs),
    string_codes(D, DCs).

decoded([C|Cs]) --> "%", [H1, H2], !,
    { code_type(H1, xdigit(W1)), code_type(H2, xdigit(W2)), C is W1*16 + W2 },
    decoded(Cs).
decoded([C|Cs]) --> [C], !, decoded(Cs).
decoded([]) --> [].

check_type(Text-Flag, c(G0, O0, B0), c(G, O, B)) :-
    (   catch(term_string(T, Text), _, fail)
    ->  pool(T, Pool),
        (   Flag == g
        ->  G is G0 + 1, O = O0,
            (   member(X, Pool), accepted(T, X), \+ ground(X)
            ->  B is B0 + 1,
                format("FAILURE: ~s is taken as ground, but ~q is of that type~n", [Text, X])
            ;   B = B0
            )
        ;   O is O0 + 1, G = G0,
            (   member(X, Pool), accepted(T, X), \+ ground(X)
            ->  B = B0
            ;   member(X, Pool), ground(X), type_fault(T, X)
            ->  B = B0
            ;   B is B0 + 1,
                format("FAILURE: ~s is not taken as ground, but every term of the pool of that type is~n",
                       [Text])
            )
        )
    ;   G = G0, O = O0, B is B0 + 1,
        format("FAILURE: the type ~s of a P record does not read back~n", [Text])
    ).

%   accepted(+Type, +X): is_of_type/2 takes X as it is, or must_be/2 lets
%   it pass (without binding it: a test that binds its argument, as
%   must_be(encoding, X) does, accepts that variable).
accepted(T, X) :-
    \+ \+ catch(is_of_type(T, X), _, fail).
accepted(T, X) :-
    \+ \+ catch(must_be(T, X), _, fail).

%   must_be/2 raises an error about the type rather than about X.
type_fault(T, X) :-
    catch(( must_be(T, X), fail ), E, true),
    nonvar(E),
    E = error(Formal, _),
    \+ ( Formal = type_error(_, C), C == X ),
    \+ ( Formal = domain_error(_, C), C == X ).

pool(T, Pool) :-
    findall(A, ( sub_term(A, T), atomic(A) ), As0),
    findall(N, ( member(A, As0), number(A), member(D, [-1, 0, 1]), N is A + D ), Ns),
    current_output(Out),
    put_attr(AV, typed_modes, x),
    freeze(FV, true),
    L = [a|L],
    C = f(C, _),
    append(As0, Ns, Extra),
    Base = [_, AV, FV, a, true, false, '', 'héllo', [], 0, 1, -1, 7, 3.5, 1r3, "s", "", Out,
            user_input, octet, utf8, atom, integer, list(atom), [a], [0'a], [_], [a|_], [_|_],
            [0'a|_], [a, _], L, C, f(a), f(_), a-b, _-_, x{k:1}, _{k:1}, x{k:_}|Extra],
    findall(X, ( member(X, Base) ; member(Y, Base), ( X = [Y] ; X = [a, Y] ; X = f(Y) ) ), Pool).
