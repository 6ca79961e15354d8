/*  The lines and columns the reader gives clauses and calls, against the
    term positions SWI-Prolog itself reads from the same files.

    Usage: swipl source_positions.pl -- [--min PCT] RECORDS

    RECORDS: the output of normalise.pl --modes on some files. Every file
    that the F and S records name is read here with SWI-Prolog's own
    source reader (prolog_read_source_term/4 of library(prolog_source),
    which follows the files' module headers and operator declarations),
    asking for subterm positions. For every clause with an L record:

      - the clause's line and column must be the start of a term of the
        file (a clause made by an expansion of a term is at that term);
      - each (call ...) of its C record is at the start of a subterm of
        that term with the call's name and at most its arity (call/N,
        phrase/2,3 and grammar rules add arguments to a goal of the text;
        dict functional notation makes a call of ./3 of a '.'/2 subterm),
        or falls back to the clause's own start (a call that an expansion
        made, or that the reader built). Any other place is wrong. Names
        that start with $ are made by the system's translations and are
        not checked.

    Terms that SWI-Prolog's source reader cannot read here (an operator
    of a library it does not know of) are not checked and are counted.
    Prints the counts; exits 1 when a position is wrong, or when fewer
    than PCT % (default 90) of the calls are at a subterm of their own.
*/
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(readutil)).
:- use_module(library(prolog_source)).
:- initialization(main, main).

:- dynamic
    term_start/3,           % File, Offset, TermIndex
    subterm_at/5,           % File, TermIndex, Offset, Name, Arity
    line_start/3,           % File, Line, Offset
    loaded_file/2.          % File, ok or failed

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = ['--min', PA, Records] -> atom_number(PA, Min) ; Argv = [Records], Min = 90 ),
    read_file_to_string(Records, S, []),
    split_string(S, "\n", "", Lines),
    nb_setval(sp_file, ''),
    nb_setval(sp_clause, none),
    foldl(record, Lines, c(0, 0, 0, 0, 0, 0, 0), c(Own, Goal, Back, Wrong, Unchecked, Clauses, BadClauses)),
    Total is Own + Goal + Back + Wrong,
    Pct is 100 * Own / max(Total, 1),
    format("~d clauses (~d not at a term's start), ~d calls: ~d at a subterm of their own (~1f %), ~d at the goal of the text that made them, ~d at their clause's start, ~d wrong; ~d calls not checked~n",
           [Clauses, BadClauses, Total, Own, Pct, Goal, Back, Wrong, Unchecked]),
    (   Wrong =:= 0, BadClauses =:= 0, Total > 0, Pct >= Min -> halt(0) ; halt(1) ).

record(L, C0, C) :-
    split_string(L, " ", "", [Tag|Fs]),
    (   ( Tag == "F" ; Tag == "S" ), Fs = [F|_]
    ->  decode(F, File), nb_setval(sp_file, File), C = C0
    ;   Tag == "L", Fs = [SL, SC, _|Ps]
    ->  number_string(CL, SL), number_string(CC, SC),
        pairs(Ps, Calls),
        nb_setval(sp_clause, CL-CC-Calls), C = C0
    ;   Tag == "C"
    ->  nb_getval(sp_clause, LS),
        nb_setval(sp_clause, none),
        (   LS = CL-CC-Ats
        ->  nb_getval(sp_file, File),
            call_names(L, Names),
            check_clause(File, CL, CC, Names, Ats, C0, C)
        ;   C = C0
        )
    ;   C = C0
    ).

pairs([], []).
pairs([L, Col|T], [at(NL, NC)|R]) :- number_string(NL, L), number_string(NC, Col), pairs(T, R).

check_clause(File, CL, CC, Names, Ats, c(O0, G0, B0, W0, U0, N0, X0), c(O, G, B, W, U, N, X)) :-
    N is N0 + 1,
    ensure_read(File),
    length(Names, K),
    (   offset(File, CL, CC, COff), term_start(File, COff, TI)
    ->  X = X0,
        foldl(check_call(File, TI, COff), Names, Ats, t(O0, G0, B0, W0, U0), t(O, G, B, W, U))
    ;   (   loaded_file(File, failed)
        ;   offset(File, CL, CC, COff), unread(File, UOff), UOff =< COff  % after a term not read here
        )
    ->  X = X0, O = O0, G = G0, B = B0, W = W0, U is U0 + K
    ;   format("~w:~d:~d: a clause not at the start of a term~n", [File, CL, CC]),
        X is X0 + 1, O = O0, G = G0, B = B0, W = W0, U is U0 + K
    ).

%   A call is at a subterm of its own name, else at the start of another
%   goal of the text (the one whose translation made it: a dict's
%   function in a list of a grammar rule), else at the clause's start.
check_call(File, TI, COff, N/A, at(L, C), t(O0, G0, B0, W0, U0), t(O, G, B, W, U)) :-
    (   sub_atom(N, 0, _, _, '$')
    ->  O = O0, G = G0, B = B0, W = W0, U is U0 + 1
    ;   offset(File, L, C, Off),
        subterm_at(File, TI, Off, SN, SA), SN == N, SA =< A
    ->  O is O0 + 1, G = G0, B = B0, W = W0, U = U0
    ;   offset(File, L, C, Off), Off =:= COff
    ->  B is B0 + 1, O = O0, G = G0, W = W0, U = U0,
        ( getenv('SP_VERBOSE', _) -> format("~w:~d:~d: ~q/~d at the clause's start~n", [File, L, C, N, A]) ; true )
    ;   offset(File, L, C, Off), subterm_at(File, TI, Off, _, _)
    ->  G is G0 + 1, O = O0, B = B0, W = W0, U = U0
    ;   format("~w:~d:~d: ~q/~d is not there~n", [File, L, C, N, A]),
        W is W0 + 1, O = O0, G = G0, B = B0, U = U0
    ).

offset(File, L, C, Off) :- line_start(File, L, S), Off is S + C - 1.

%   The (call Mod Name K ...) goals of a C record's body, in order, as
%   Name/K (a (cl ...) shape that looks like one is skipped).
call_names(L, Names) :-
    string_codes(L, Cs),
    phrase(body_tokens(Ts), Cs),
    calls(Ts, Names).

calls([], []).
calls(["(", "cl"|Ts], Ns) :- !, skip_group(Ts, 1, Rest), calls(Rest, Ns).
calls(["(", "call", _, EN, SA|Ts], [N/A|Ns]) :- !,
    decode(EN, N), number_string(A, SA), calls(Ts, Ns).
calls([_|Ts], Ns) :- calls(Ts, Ns).

skip_group(Ts, 0, Ts) :- !.
skip_group(["("|Ts], D, R) :- !, D1 is D + 1, skip_group(Ts, D1, R).
skip_group([")"|Ts], D, R) :- !, D1 is D - 1, skip_group(Ts, D1, R).
skip_group([_|Ts], D, R) :- skip_group(Ts, D, R).

body_tokens(Ts) --> " ", !, body_tokens(Ts).
body_tokens(["("|Ts]) --> "(", !, body_tokens(Ts).
body_tokens([")"|Ts]) --> ")", !, body_tokens(Ts).
body_tokens([T|Ts]) --> token_codes(Cs), { Cs \== [], string_codes(T, Cs) }, !, body_tokens(Ts).
body_tokens([]) --> [].

token_codes([C|Cs]) --> [C], { \+ memberchk(C, `() `) }, !, token_codes(Cs).
token_codes([]) --> [].

%   ensure_read(+File): the file's terms, their subterms and its lines,
%   read once.
ensure_read(File) :-
    (   loaded_file(File, _)
    ->  true
    ;   catch(read_source(File), _, fail)
    ->  assertz(loaded_file(File, ok))
    ;   assertz(loaded_file(File, failed))
    ).

:- dynamic unread/2.

read_source(File) :-
    flag(sp_term, _, 0),
    setup_call_cleanup(
        prolog_open_source(File, In),
        ( line_starts(In, File), read_terms(In, File) ),
        prolog_close_source(In)).

%   The offset of the first character of every line, from the stream the
%   terms are read from (in its encoding, as the positions count).
line_starts(In, File) :-
    stream_property(In, position(P0)),
    stream_position_data(char_count, P0, C0),
    stream_position_data(line_count, P0, L0),
    stream_position_data(line_position, P0, LP0),
    S0 is C0 - LP0,
    assertz(line_start(File, L0, S0)),
    read_string(In, _, Text),
    string_codes(Text, Cs),
    foldl(nl_start(File), Cs, C0-L0, _),
    set_stream_position(In, P0).

nl_start(File, Code, Off-L, Off1-L1) :-
    Off1 is Off + 1,
    (   Code == 0'\n
    ->  L1 is L + 1, assertz(line_start(File, L1, Off1))
    ;   L1 = L
    ).

read_terms(In, File) :-
    repeat,
    stream_property(In, position(P0)),
    catch(prolog_read_source_term(In, T, _, [subterm_positions(Pos), syntax_errors(error)]), E, true),
    (   nonvar(E)
    ->  stream_position_data(char_count, P0, U),
        assertz(unread(File, U)),
        ( catch(skip_term(In), _, true) -> true ; true ),
        fail
    ;   T == end_of_file
    ->  !
    ;   nonvar(Pos), arg(1, Pos, Start), integer(Start)
    ->  flag(sp_term, I, I+1),
        assertz(term_start(File, Start, I)),
        forall(subterm_pos(T, Pos, Off, N, A), assertz(subterm_at(File, I, Off, N, A))),
        fail
    ;   fail
    ).

skip_term(In) :- read_term(In, _, [syntax_errors(quiet)]).

%   subterm_pos(+Term, +Pos, -Offset, -Name, -Arity): a callable subterm of
%   Term and its start.
subterm_pos(T, P0, Off, N, A) :-
    unparen(P0, P),
    nonvar(P),
    (   callable(T), pos_start(P, Off0), pred_na(T, N0, A0),
        Off = Off0, N = N0, A = A0
    ;   compound(T), P = term_position(_, _, _, _, APs),
        compound_name_arguments(T, _, As),
        nth1(I, As, X), nth1(I, APs, XP),
        subterm_pos(X, XP, Off, N, A)
    ;   compound(T), P = brace_term_position(_, _, XP), T = {X},
        subterm_pos(X, XP, Off, N, A)
    ;   P = list_position(_, _, EPs, TP),
        list_elems(T, EPs, TP, X, XP),
        subterm_pos(X, XP, Off, N, A)
    ).

list_elems([X|_], [XP|_], _, X, XP).
list_elems([_|T], [_|EPs], TP, X, XP) :- list_elems(T, EPs, TP, X, XP).
list_elems(T, [], TP, T, TP) :- TP \== none.

unparen(P0, P) :-
    (   nonvar(P0), P0 = parentheses_term_position(_, _, P1) -> unparen(P1, P) ; P = P0 ).

pos_start(F-_, F) :- !, integer(F).
pos_start(P, F) :- compound(P), arg(1, P, F), integer(F).

pred_na(T, N, A) :- ( compound(T) -> compound_name_arity(T, N, A) ; atom(T), N = T, A = 0 ).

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
