/*  A check of the SARIF 2.1.0 log of robdd-ground --sarif: the fields that
    code scanning reads, of the types and values the SARIF 2.1.0 schema
    gives them, and the results against the warnings the same run prints.

    Usage: swipl sarif_check.pl -- SARIF STDERR

    SARIF is the log (standard output of --sarif), STDERR that run's
    standard error, whose "FILE:LINE: warning: MESSAGE" and "note" lines
    must be the results that are neither suppressed nor unchanged from a
    baseline, each once, at the same file and line. Prints the counts, or
    each fault; exits 1 on one.
*/
:- use_module(library(http/json)).
:- use_module(library(lists)).
:- use_module(library(apply)).
:- use_module(library(readutil)).
:- initialization(main, main).

:- dynamic fault/1.

main :-
    current_prolog_flag(argv, [Sarif, Err]),
    setup_call_cleanup(open(Sarif, read, S), json_read_dict(S, D, [value_string_as(string)]), close(S)),
    log(D, Results),
    read_file_to_string(Err, Text, []),
    split_string(Text, "\n", "", Lines),
    include(diagnostic_line, Lines, Shown0),
    msort(Shown0, Shown),
    findall(L, ( member(R, Results), shown(R), result_line(R, L) ), Expected0),
    msort(Expected0, Expected),
    (   Shown == Expected -> true
    ;   fail_with("the results shown are not the warnings printed: ~q against ~q", [Expected, Shown])
    ),
    length(Results, NR), length(Shown, NS),
    (   fault(_)
    ->  forall(fault(F), format("FAULT: ~s~n", [F])), halt(1)
    ;   format("SARIF 2.1.0 log: ~d results, ~d shown as printed~n", [NR, NS]), halt(0)
    ).

fail_with(Fmt, Args) :- format(string(S), Fmt, Args), assertz(fault(S)).

need(Cond, Fmt, Args) :- ( call(Cond) -> true ; fail_with(Fmt, Args) ).

log(D, Results) :-
    need(get_dict(version, D, "2.1.0"), "version is not 2.1.0", []),
    need(( get_dict(runs, D, Runs), Runs = [_|_] ), "no runs", []),
    D.runs = [Run|_],
    need(( get_dict(tool, Run, T), get_dict(driver, T, Dr), get_dict(name, Dr, N), string(N) ),
         "runs[0].tool.driver.name missing", []),
    Dr = Run.tool.driver,
    ( get_dict(rules, Dr, Rules) -> true ; Rules = [] ),
    findall(Id, ( member(R, Rules), get_dict(id, R, Id) ), Ids),
    forall(member(R, Rules), rule(R)),
    length(Ids, NI), sort(Ids, SI), length(SI, NSI),
    need(NI =:= NSI, "rule ids are not distinct", []),
    need(( get_dict(results, Run, Results), is_list(Results) ), "runs[0].results missing", []),
    ( get_dict(results, Run, Results) -> true ; Results = [] ),
    forall(nth0(_, Results, Res), result(Res, Ids)).

rule(R) :-
    need(( get_dict(id, R, Id), string(Id), Id \== "" ), "a rule without an id", []),
    need(( get_dict(shortDescription, R, SD), get_dict(text, SD, T), string(T) ),
         "rule ~w: no shortDescription.text", [R.get(id, "")]),
    (   get_dict(defaultConfiguration, R, C), get_dict(level, C, L)
    ->  need(level(L), "rule ~w: bad level ~w", [R.id, L])
    ;   true
    ).

level(L) :- memberchk(L, ["none", "note", "warning", "error"]).

result(R, Ids) :-
    need(( get_dict(ruleId, R, Id), memberchk(Id, Ids) ), "a result without a known ruleId: ~q", [R]),
    (   get_dict(ruleIndex, R, I)
    ->  need(( integer(I), nth0(I, Ids, Id2), Id2 == R.ruleId ), "ruleIndex does not name ruleId: ~q", [R])
    ;   true
    ),
    need(( get_dict(level, R, L), level(L) ), "bad level: ~q", [R]),
    need(( get_dict(message, R, M), get_dict(text, M, T), string(T), T \== "" ), "no message.text: ~q", [R]),
    need(( get_dict(locations, R, [Loc|_]), get_dict(physicalLocation, Loc, P),
           get_dict(artifactLocation, P, A), get_dict(uri, A, U), string(U), uri_reference(U) ),
         "no physicalLocation.artifactLocation.uri, or not a URI reference: ~q", [R]),
    (   get_dict(locations, R, [Loc1|_]), get_dict(region, Loc1.physicalLocation, Reg)
    ->  need(( get_dict(startLine, Reg, SL), integer(SL), SL >= 1 ), "bad region.startLine: ~q", [R])
    ;   true
    ),
    need(( get_dict(partialFingerprints, R, FP), is_dict(FP), dict_pairs(FP, _, Ps), Ps = [_|_],
           forall(member(_-V, Ps), string(V)) ), "no partialFingerprints: ~q", [R]),
    (   get_dict(suppressions, R, Ss)
    ->  need(forall(member(X, Ss), ( get_dict(kind, X, K), memberchk(K, ["inSource", "external"]) )),
             "bad suppressions: ~q", [R])
    ;   true
    ),
    (   get_dict(baselineState, R, B)
    ->  need(memberchk(B, ["new", "unchanged", "updated", "absent"]), "bad baselineState: ~q", [R])
    ;   true
    ).

%   No space nor control character, and percent signs only before two hex
%   digits.
uri_reference(U) :-
    string_codes(U, Cs),
    Cs \== [],
    \+ ( member(C, Cs), C =< 0'  ),
    \+ ( append(_, [0'%|T], Cs), \+ ( T = [A, B|_], code_type(A, xdigit(_)), code_type(B, xdigit(_)) ) ).

shown(R) :-
    \+ get_dict(suppressions, R, [_|_]),
    \+ get_dict(baselineState, R, "unchanged").

%   "FILE:LINE: LEVEL: MESSAGE" of a result, its file as the URI names it
%   relative to the run's directory.
result_line(R, Line) :-
    R.locations = [Loc|_],
    uri_decoded(R_uri, Loc.physicalLocation.artifactLocation.uri),
    SL = Loc.physicalLocation.region.startLine,
    format(string(Line), "~w:~w: ~w: ~w", [R_uri, SL, R.level, R.message.text]).

uri_decoded(Path, U) :- uri_encoded(path, Path, U).

diagnostic_line(L) :- sub_string(L, _, _, _, ": warning: "), !.
diagnostic_line(L) :- sub_string(L, _, _, _, ": note: ").
