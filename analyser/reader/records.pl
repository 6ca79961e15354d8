:- module(reader_records, [
    emit_dependency/1,
    records_new_file/0,
    decode/2,
    emit/1,
    emit_clause/5,
    lost_so_far/1,
    note_lost/1
]).

/** <module> The records: writing and percent-encoding

A record is a list of atoms and integers, written as one line; atoms are
percent-encoded (PROTOCOL.md), by the C++ library when it is loaded.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(options).
:- use_module(resolution, [note_definition/3]).

:- dynamic
    dependency_seen/1,
    enc_cache/2,
    lost/1.

%!  decode(+Token, -Atom) is semidet.
%
%   The inverse of encode/2.
decode("''", '') :- !.
decode(S, A) :-
    string_codes(S, Cs),
    phrase(dec_bytes(Bs), Cs),
    string_bytes(Str, Bs, utf8),
    atom_string(A, Str).

dec_bytes([B|Bs]) --> "%", [H, L], !, { hex_value(H, HD), hex_value(L, LD), B is HD*16 + LD }, dec_bytes(Bs).
dec_bytes([B|Bs]) --> [B], !, dec_bytes(Bs).
dec_bytes([]) --> [].

hex_value(C, D) :- between(0'0, 0'9, C), !, D is C - 0'0.
hex_value(C, D) :- between(0'A, 0'F, C), !, D is C - 0'A + 10.
hex_value(C, D) :- between(0'a, 0'f, C), D is C - 0'a + 10.

%!  emit_clause(+Module, +Name, +Arity, +NVars, +Body) is det.
%
%   A record is built as a list of atoms and integers and written with one
%   call; names go through a cache of their encodings.
emit_clause(M, N, A, NV, Body) :-
    note_definition(M, N, A),
    enc_atom(M, EM),
    enc_atom(N, EN),
    phrase(goal_parts(Body), Ps),
    atomic_list_concat(['C ', EM, ' ', EN, ' ', A, ' ', NV, ' '|Ps], Line),
    write(Line),
    nl.

%!  emit(+Items) is det.
%
%   One record: its items (atoms, encoded, and integers) separated by one
%   space, on a line.
emit(Items) :-
    note_definitions(Items),
    note_lost_records(Items),
    (   opt(lib), gn_emit(Items)
    ->  true
    ;   maplist(item_atom, Items, Parts),
        atomic_list_concat(Parts, ' ', Line),
        write(Line),
        nl
    ).

%   The records that make a predicate of the file (PROTOCOL.md), for
%   library_call/2 of resolution.pl.
note_definitions(['I', M, N, A]) :- !, note_definition(M, N, A).
note_definitions(['D', K, M, N, A]) :- K \== transparent, !, note_definition(M, N, A).
note_definitions(['T', M, N, A|_]) :- !, note_definition(M, N, A).
note_definitions(_).

%   What the file has lost so far (IF: every predicate; IN: a name),
%   for the conditions that call the file's predicates (conditions.pl).
note_lost_records(['IF'|_]) :- !, note_lost(all).
note_lost_records(['IN', M, N]) :- !, note_lost(name(M, N)).
note_lost_records(_).

%!  note_lost(+What) is det.
%
%   The clauses the file has read so far are not all the clauses that
%   loading it would have given a predicate when it reaches the current
%   term: all (any predicate), name(M, N) (those of name N in module M),
%   pred(M, N, A) (one: lost clauses, a declaration that makes it
%   dynamic, multifile, thread-local or tabled, an assertion made by a
%   directive).
note_lost(W) :-
    (   lost(W) -> true ; assertz(lost(W)) ).

%!  lost_so_far(?What) is nondet.
%
%   What was noted by note_lost/1 in the current file.
lost_so_far(W) :- lost(W).

item_atom(X, X) :- integer(X), !.
item_atom(X, A) :- enc_atom(X, A).

goal_parts(true) --> !, [true].
goal_parts(fail) --> !, [fail].
goal_parts(and(L)) --> !, ['(and'], goals_parts(L), [')'].
goal_parts(or(L)) --> !, ['(or'], goals_parts(L), [')'].
goal_parts(ite(C, T, E)) --> !,
    ['(ite '], goal_parts(C), [' '], goal_parts(T), [' '], goal_parts(E), [')'].
goal_parts(eq(I, J)) --> !, ['(eq ', I, ' ', J, ')'].
goal_parts(gnd(I, Ns)) --> !, ['(gnd ', I], names_parts(Ns), [')'].
goal_parts(out(I)) --> !, ['(out ', I, ')'].
goal_parts(tm(I, N, K, Vs, Ns)) --> !,
    { enc_atom(N, EN), length(Vs, L) },
    ['(tm ', I, ' ', EN, ' ', K, ' ', L], ints_parts(Vs), names_parts(Ns), [')'].
goal_parts(cl(I, Q, N, Ss, Ns)) --> !,
    { enc_atom(N, EN), ( Q == (-) -> EQ = (-) ; enc_atom(Q, EQ) ), length(Ss, K) },
    ['(cl ', I, ' ', EQ, ' ', EN, ' ', K], shapes_parts(Ss), names_parts(Ns), [')'].
goal_parts(yall(I, M, Fs, Ps, PB, B)) --> !,
    { enc_atom(M, EM), length(Fs, NF) },
    ['(yall ', I, ' ', EM, ' ', NF], ints_parts(Fs),
    (   { Ps == (-) }
    ->  [' -']
    ;   { length(Ps, NP) }, [' ', NP], ints_parts(Ps)
    ),
    [' '], goal_parts(PB), [' '], goal_parts(B), [')'].
goal_parts(call(M, N, K, Vs)) --> !,
    { enc_atom(M, EM), enc_atom(N, EN) },
    ['(call ', EM, ' ', EN, ' ', K], ints_parts(Vs), [')'].
goal_parts(calln(M, V, Vs)) --> !,
    { length(Vs, K), enc_atom(M, EM) },
    ['(calln ', EM, ' ', V, ' ', K], ints_parts(Vs), [')'].
goal_parts(findall(T, G, L)) --> !, ['(findall ', T, ' '], goal_parts(G), [' ', L, ')'].
goal_parts(not(G)) --> !, ['(not '], goal_parts(G), [')'].
goal_parts(bagof(T, G, L)) --> !, ['(bagof ', T, ' '], goal_parts(G), [' ', L, ')'].

goals_parts([]) --> [].
goals_parts([G|Gs]) --> [' '], goal_parts(G), goals_parts(Gs).

names_parts([]) --> [].
names_parts([N|Ns]) --> { enc_atom(N, EN) }, [' ', EN], names_parts(Ns).

shapes_parts([]) --> [].
shapes_parts([S|Ss]) -->
    (   { integer(S) }
    ->  [' ', S]
    ;   { S == atomic }
    ->  [' ()']
    ;   { S = s(F, K, Vs), enc_atom(F, EF) }, [' (', EF, ' ', K], ints_parts(Vs), [')']
    ),
    shapes_parts(Ss).

ints_parts([]) --> [].
ints_parts([V|Vs]) --> [' ', V], ints_parts(Vs).

enc_atom(X, A) :- enc_cache(X, A0), !, A = A0.
enc_atom(X, A) :- opt(lib), atom(X), !, gn_encode(X, A).
enc_atom(X, A) :-
    encode(X, Cs),
    atom_codes(A, Cs),
    ( atom(X) -> assertz(enc_cache(X, A)) ; true ).

%   Percent-encoding of an atomic value into codes.
encode('', `''`) :- !.
encode(X, Cs) :-
    (   atom(X) -> A = X ; format(atom(A), '~w', [X]) ),
    atom_codes(A, Codes),
    phrase(utf8_codes(Codes), Bytes),
    enc_bytes(Bytes, Cs).

enc_bytes([], []).
enc_bytes([B|Bs], Out) :-
    (   plain(B) -> Out = [B|Rest]
    ;   H is B >> 4, L is B /\ 15, hex(H, HC), hex(L, LC), Out = [0'%, HC, LC|Rest]
    ),
    enc_bytes(Bs, Rest).

plain(B) :- between(0'a, 0'z, B), !.
plain(B) :- between(0'A, 0'Z, B), !.
plain(B) :- between(0'0, 0'9, B), !.
plain(0'_).

hex(D, C) :- D < 10, !, C is 0'0 + D.
hex(D, C) :- C is 0'A + D - 10.

utf8_codes([]) --> [].
utf8_codes([C|Cs]) --> utf8_code(C), utf8_codes(Cs).

utf8_code(C) --> { C < 0x80 }, !, [C].
utf8_code(C) --> { C < 0x800 }, !,
    { B1 is 0xC0 \/ (C >> 6), B2 is 0x80 \/ (C /\ 0x3F) }, [B1, B2].
utf8_code(C) --> { C < 0x10000 }, !,
    { B1 is 0xE0 \/ (C >> 12), B2 is 0x80 \/ ((C >> 6) /\ 0x3F), B3 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3].
utf8_code(C) -->
    { B1 is 0xF0 \/ (C >> 18), B2 is 0x80 \/ ((C >> 12) /\ 0x3F),
      B3 is 0x80 \/ ((C >> 6) /\ 0x3F), B4 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3, B4].

%!  emit_dependency(+What) is det.
%
%   What the records of the file depend on besides its own text, for the
%   driver's cache of read files (PROTOCOL.md), once a file each:
%   file(Path), the content of a file; dir(Dir), which files a directory
%   holds; none, something the cache cannot check (the records are then
%   not kept).
emit_dependency(D) :-
    (   dependency_seen(D)
    ->  true
    ;   assertz(dependency_seen(D)),
        (   D = file(P) -> emit(['N', P])
        ;   D = dir(P) -> emit(['ND', P])
        ;   emit(['NX'])
        )
    ).

%!  records_new_file is det.
%
%   A new file starts: it has named no dependency yet, and lost nothing.
records_new_file :-
    retractall(dependency_seen(_)),
    retractall(lost(_)).

