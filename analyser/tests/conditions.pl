/*  The clauses the reader reads from files with conditional compilation,
    against the clauses SWI-Prolog loads from them.

    Usage: swipl conditions.pl -- RECORDS FILE...

    RECORDS: the reader's output (normalise.pl) on the FILEs. Each FILE is
    loaded here, and for every predicate the number of its clauses that
    SWI-Prolog took from that file (clause_property/2) is compared with
    the number of C records the reader wrote for it between the file's F
    record and the next one. The system's own predicates that loading adds
    ('$autoload'/3, '$init_goal'/3, any name that starts with $) are left
    out. A file whose records have an IF record (every predicate claims
    nothing) is a failure too: the files given are those the reader is
    meant to read exactly.

    Prints one line per file; exits 1 when any file differs.
*/
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(readutil)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Records|Files]),
    Files \== [],
    read_file_to_string(Records, Text, []),
    split_string(Text, "\n", "", Lines),
    file_records(Lines, none, Recs),
    foldl(check_file(Recs), Files, 0, Bad),
    length(Files, N),
    (   Bad =:= 0
    ->  format("conditions: ~d files read as SWI-Prolog loads them~n", [N])
    ;   format("conditions: ~d files differ~n", [Bad]),
        halt(1)
    ).

%   file_records(+Lines, +File, -Recs): File-Record for each record line,
%   Record as the list of its decoded tokens.
file_records([], _, []).
file_records([L|Ls], F0, Rs) :-
    split_string(L, " ", "", Ts),
    (   Ts = ["F", EF|_]
    ->  decode(EF, F),
        file_records(Ls, F, Rs)
    ;   Ts = [K|Args], K \== ""
    ->  Rs = [F0-[K|Args]|Rs1],
        file_records(Ls, F0, Rs1)
    ;   file_records(Ls, F0, Rs)
    ).

check_file(Recs, File0, B0, B) :-
    absolute_file_name(File0, File),
    findall(F, ( member(F-_, Recs), same_file(F, File) ), [F|_]),
    findall(M:N/A, ( member(F-["C", EM, EN, SA|_], Recs), decode(EM, M), decode(EN, N),
                     number_string(A, SA) ), Read0),
    counts(Read0, Read),
    (   memberchk(F-["IF"|_], Recs)
    ->  format("~w: the reader claims nothing of the file (IF)~n", [File0]),
        B is B0 + 1
    ;   load_files(File, [if(true), silent(true)]),
        findall(P, loaded_clause(File, P), Loaded0),
        counts(Loaded0, Loaded),
        (   Read == Loaded
        ->  length(Loaded, K),
            format("~w: ~d predicates as loaded~n", [File0, K]),
            B = B0
        ;   subtract(Read, Loaded, R), subtract(Loaded, Read, L),
            format("~w: read only ~q; loaded only ~q~n", [File0, R, L]),
            B is B0 + 1
        )
    ).

counts(Ps0, Cs) :-
    msort(Ps0, Ps),
    clumped(Ps, Cs).

loaded_clause(File, M:N/A) :-
    current_module(M),
    current_predicate(M:N/A),
    \+ sub_atom(N, 0, _, _, '$'),
    functor(H, N, A),
    \+ predicate_property(M:H, imported_from(_)),
    catch(clause(M:H, _, Ref), _, fail),
    clause_property(Ref, file(File)).

decode("''", '') :- !.
decode(S, A) :-
    string_codes(S, Cs),
    phrase(bytes(Bs), Cs),
    string_bytes(Str, Bs, utf8),
    atom_string(A, Str).

bytes([B|Bs]) --> "%", [H, L], !, { hex(H, X), hex(L, Y), B is X*16 + Y }, bytes(Bs).
bytes([B|Bs]) --> [B], !, bytes(Bs).
bytes([]) --> [].

hex(C, D) :- code_type(C, xdigit(D)).
