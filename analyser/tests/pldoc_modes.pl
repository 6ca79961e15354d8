/*  The documented modes that robdd-ground reads, against PlDoc's own.

    Usage: swipl pldoc_modes.pl -- MODES.json LIBRARY...

    MODES.json: robdd-ground --json --entry-exports --modes on the library
    files named by the LIBRARY specifications (as library(ugraphs)). This
    script loads library(pldoc) with comment collection on, then loads the
    libraries (none of them is loaded before), so that PlDoc processes
    their comments as it does when one loads them, and asks PlDoc for the
    modes of every predicate of the JSON output in those libraries'
    modules (pldoc_modes:mode/2). The mode indicators of each predicate's
    mode lines, and the types of their arguments (read back from the
    text; none where PlDoc has any), must be PlDoc's, in order. Prints
    the counts; exits 1 on a difference, or when no mode line was compared.
*/
:- use_module(library(http/json)).
:- use_module(library(pldoc)).
:- use_module(library(pldoc/doc_modes)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Json|Specs]),
    setup_call_cleanup(open(Json, read, In), json_read_dict(In, D), close(In)),
    doc_collect(true),
    findall(M, ( member(S0, Specs), term_to_atom(S, S0), library_module(S, M) ), Ms),
    foldl(compare_modes(Ms), D.predicates, 0-0-0, NP-NL-Bad),
    format("~d predicates, ~d mode lines compared, ~d differences~n", [NP, NL, Bad]),
    ( Bad =:= 0, NL > 0 -> halt(0) ; halt(1) ).

library_module(S, M) :-
    absolute_file_name(S, F, [file_type(prolog), access(read)]),
    (   source_file(F)
    ->  format("~q was loaded before PlDoc could see its comments~n", [S]),
        halt(1)
    ;   true
    ),
    use_module(S, []),
    module_property(M, file(F)).

compare_modes(Ms, P, NP0-NL0-B0, NP-NL-B) :-
    atom_string(M, P.module),
    (   memberchk(M, Ms)
    ->  atom_string(N, P.name),
        functor(H, N, P.arity),
        findall(Is-Ts, ( pldoc_modes:mode(M:H, _), H =.. [_|As], maplist(indicator, As, Is),
                         maplist(type, As, Ts) ),
                Want),
        maplist([L, Ss]>>maplist([X, Y]>>atom_string(Y, X), L, Ss), P.documented, Got0),
        maplist(maplist(atom_string), GotI, Got0),
        maplist(maplist(read_type), P.documented_types, GotT),
        pairs_keys_values(Got, GotI, GotT),
        NP is NP0 + 1,
        length(Want, K), NL is NL0 + K,
        (   Got =@= Want
        ->  B = B0
        ;   B is B0 + 1,
            format("DIFFERENT: ~w:~w/~w read ~q, PlDoc ~q~n", [M, N, P.arity, Got, Want])
        )
    ;   NP = NP0, NL = NL0, B = B0
    ).

%   The type of a PlDoc argument, any where none is written.
type(...(A), T) :- !, type(A, T).
type(A, T) :- compound(A), compound_name_arguments(A, I, [T]), mode_indicator(I), !.
type(_, any).

read_type("", any) :- !.
read_type(S, T) :- term_string(T, S).

%   A PlDoc argument: Indicator(Type), or ...(Indicator(Type)).
indicator(...(A), I) :- !, indicator(A, I).
indicator(A, I) :- compound(A), compound_name_arity(A, I, 1), mode_indicator(I), !.
indicator(_, ?).
