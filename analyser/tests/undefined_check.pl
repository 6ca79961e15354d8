/*  The analyser's warnings of calls of predicates defined nowhere against
    SWI-Prolog's own check: every such warning must name a call that
    list_undefined/0 (of library(check)) reports too, at the same line of
    the same file, for the same predicate.

    Usage: swipl undefined_check.pl -- JSON LOADFILE

    JSON is the analyser's output (--json --check-modes) on the files that
    LOADFILE loads, which this script loads and checks. Prints the counts
    and every warning that list_undefined/0 does not report; exits 1 when
    there is one, or when the analyser gave none.
*/
:- use_module(library(http/json)).
:- use_module(library(check)).
:- use_module(library(lists)).
:- initialization(main, main).

:- dynamic reported/3.

:- multifile user:message_hook/3.
user:message_hook(check(undefined_procedures, L), warning, _) :-
    forall(member(PI-Refs, L), forall(member(R, Refs), note(PI, R))),
    fail.

note(M:N/A, clause_term_position(Ref, Pos)) :-
    clause_property(Ref, file(File)),
    arg(1, Pos, Start),
    line_of(File, Start, Line),
    file_base_name(File, Base),
    format(atom(Label), '~q:~q/~w', [M, N, A]),
    assertz(reported(Base, Line, Label)).
note(_, _).

%   The line of character offset Start of File.
line_of(File, Start, Line) :-
    read_file_to_codes(File, Cs, []),
    length(Prefix, Start),
    append(Prefix, _, Cs), !,
    aggregate_all(count, member(0'\n, Prefix), NL),
    Line is NL + 1.

main :-
    current_prolog_flag(argv, [Json, Load]),
    setup_call_cleanup(open(Json, read, S), json_read_dict(S, D), close(S)),
    findall(B-L-C, ( member(W, D.warnings), W.rule == "undefined-predicate",
                     file_base_name(W.file, B0), atom_string(B, B0),
                     L = W.line, atom_string(C, W.callee) ), Ours),
    load_files(Load, [silent(true)]),
    list_undefined,
    findall(W, ( member(W, Ours), W = B-L-C, \+ reported(B, L, C) ), Extra),
    aggregate_all(count, reported(_, _, _), NR),
    length(Ours, NO),
    forall(member(B-L-C, Extra),
           format("MISMATCH: ~w:~w: ~w is not reported by list_undefined/0~n", [B, L, C])),
    length(Extra, NE),
    format("~d warnings of undefined predicates, ~d calls reported by list_undefined/0, ~d not reported~n",
           [NO, NR, NE]),
    ( Extra == [], NO > 0 -> halt(0) ; halt(1) ).
