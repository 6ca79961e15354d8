/*  The lines the reader gives calls (normalise.pl --modes), against the
    source text.

    Usage: swipl source_lines.pl -- RECORDS

    RECORDS: the output of normalise.pl --modes on some files. For every
    clause with an L record, each (call ...) of its C record has a line
    (tests/source_positions.pl checks the columns too);
    the call is placed right when its name occurs in the text of that line
    (or, for an infix operator, which starts at its left operand, of one
    of the next 20 lines), and falls back when the line is the clause's own (the calls of a term
    that an expansion rewrote, or that the reader built, are at the term's
    line). Any other line is wrong. Names that start with $ are made by the
    system's translations and are not checked. Prints the counts; exits 1
    when a call is wrong, or when fewer than 90 % are placed right.
*/
:- initialization(main, main).

main :-
    current_prolog_flag(argv, [Records]),
    read_file_to_string(Records, S, []),
    split_string(S, "\n", "", Lines),
    nb_setval(sl_file, ''),
    nb_setval(sl_lines, none),
    foldl(record, Lines, c(0, 0, 0), c(Right, Back, Wrong)),
    Total is Right + Back + Wrong,
    Pct is 100 * Right / max(Total, 1),
    format("~d calls: ~d on their line (~1f %), ~d at their clause's line, ~d wrong~n",
           [Total, Right, Pct, Back, Wrong]),
    ( Wrong =:= 0, Total > 0, Pct >= 90 -> halt(0) ; halt(1) ).

record(L, C0, C) :-
    split_string(L, " ", "", [Tag|Fs]),
    (   Tag == "F", Fs = [F|_]
    ->  set_file(F), C = C0
    ;   Tag == "S", Fs = [F]
    ->  set_file(F), C = C0
    ;   Tag == "L", Fs = [CL, _, _|LCs]
    ->  line_numbers(LCs, Ls),
        maplist(number_string, Ns, Ls), number_string(CLN, CL),
        nb_setval(sl_lines, CLN-Ns), C = C0
    ;   Tag == "C"
    ->  nb_getval(sl_lines, LS),
        nb_setval(sl_lines, none),
        (   LS = CLN-Ns
        ->  call_names(L, Names),
            nb_getval(sl_text, Text),
            foldl(check(Text, CLN), Names, Ns, C0, C)
        ;   C = C0
        )
    ;   C = C0
    ).

%   The lines of the line-column pairs of an L record.
line_numbers([], []).
line_numbers([L, _|T], [L|Ls]) :- line_numbers(T, Ls).

%   The file's lines as atoms of its bytes (text decoding would not keep
%   the reader's line count in a file with NUL bytes).
set_file(Token) :-
    decode(Token, F),
    nb_setval(sl_file, F),
    (   catch(setup_call_cleanup(open(F, read, In, [encoding(octet)]),
                                 findall(A, line_atom(In, A), Ls),
                                 close(In)), _, fail)
    ->  T =.. [text|Ls]
    ;   T = text
    ),
    nb_setval(sl_text, T).

line_atom(In, A) :-
    repeat,
    read_line_to_codes(In, Cs),
    ( Cs == end_of_file -> !, fail ; atom_codes(A, Cs) ).

%   The (call Mod Name K ...) goals of a C record's body, in order, as
%   Name/K (a (cl ...) shape that looks like one is skipped).
call_names(L, Names) :-
    string_codes(L, Cs),
    phrase(body_tokens(Ts), Cs),
    calls(Ts, NAs),
    findall(N, member(N/_, NAs), Names).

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

check(Text, CLN, Name, Line, c(R, B, W), C) :-
    (   sub_atom(Name, 0, 1, _, $)
    ->  C = c(R, B, W)
    ;   arg(Line, Text, LT), utf8_atom(Name, NB), sub_atom(LT, _, _, _, NB)
    ->  R1 is R + 1, C = c(R1, B, W)
    ;   infix_op(Name), utf8_atom(Name, NB),
        Last is Line + 20, between(Line, Last, L1), arg(L1, Text, LT1), sub_atom(LT1, _, _, _, NB)
    ->  R1 is R + 1, C = c(R1, B, W)      % an infix goal starts at its left operand
    ;   Line =:= CLN
    ->  B1 is B + 1, C = c(R, B1, W)
    ;   W1 is W + 1, C = c(R, B, W1),
        nb_getval(sl_file, F),
        format("WRONG: ~w:~d: ~w~n", [F, Line, Name])
    ).

infix_op(Name) :- current_op(_, T, Name), memberchk(T, [xfx, xfy, yfx]), !.
infix_op('.').                           % a dict's function: Dict.key

utf8_atom(A, B) :-
    atom_codes(A, Cs),
    phrase(utf8_codes(Cs), Bs),
    atom_codes(B, Bs).

utf8_codes([]) --> [].
utf8_codes([C|Cs]) --> { C < 0x80 }, !, [C], utf8_codes(Cs).
utf8_codes([C|Cs]) --> { C < 0x800 }, !,
    { B1 is 0xC0 \/ (C >> 6), B2 is 0x80 \/ (C /\ 0x3F) }, [B1, B2], utf8_codes(Cs).
utf8_codes([C|Cs]) --> { C < 0x10000 }, !,
    { B1 is 0xE0 \/ (C >> 12), B2 is 0x80 \/ ((C >> 6) /\ 0x3F), B3 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3], utf8_codes(Cs).
utf8_codes([C|Cs]) -->
    { B1 is 0xF0 \/ (C >> 18), B2 is 0x80 \/ ((C >> 12) /\ 0x3F),
      B3 is 0x80 \/ ((C >> 6) /\ 0x3F), B4 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3, B4], utf8_codes(Cs).

decode(Token, A) :- string_codes(Token, Cs), decode_codes(Cs, A).
decode_codes(`''`, '') :- !.
decode_codes(Cs, A) :-
    phrase(bytes(Bs), Cs),
    string_bytes(S, Bs, utf8),
    atom_string(A, S).

bytes([B|Bs]) --> "%", [H, L], !, { hex(H, HD), hex(L, LD), B is HD*16 + LD }, bytes(Bs).
bytes([B|Bs]) --> [B], !, bytes(Bs).
bytes([]) --> [].

hex(C, D) :- between(0'0, 0'9, C), !, D is C - 0'0.
hex(C, D) :- between(0'A, 0'F, C), D is C - 0'A + 10.
