/*  The tables of analyser/bench-projects.sh: for each project run, the
    figures of its --entry-exports run (and of its --entry-modes
    --check-modes run, where it has one), per project and in total, then
    the causes of forcing grouped and the most frequent ones.

    Usage: swipl analyser/bench-projects.pl -- [--top N] RUNDIR...
    Each RUNDIR, written by bench-projects.sh, holds the files name (the
    project's label), and for each run R in exports and modes: R.json
    (stdout of --json), R.err (stderr, with --stats), R.rc (exit status)
    and R.s (wall time in seconds). A run without R.rc was not made.
*/
:- use_module(bench_figures).
:- use_module(library(readutil)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(pairs)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = ['--top', T|Dirs] -> atom_number(T, Top) ; Top = 10, Dirs = Argv ),
    (   Dirs == []
    ->  format(user_error, "bench-projects.pl: no run directory given~n", []), halt(2)
    ;   true
    ),
    maplist(project, Dirs, Ps),
    exports_table(Ps),
    modes_table(Ps),
    causes_tables(Ps, Top).

%   project(+Dir, -Project): name-Name, exports-Run, modes-Run, each Run
%   either none, failed(Why) or ok(Figures, Seconds).
project(Dir, p{name: Name, exports: E, modes: M}) :-
    directory_file_path(Dir, name, NF),
    read_file_to_string(NF, Name0, []),
    split_string(Name0, "", "\n", [Name]),
    run(Dir, exports, E),
    run(Dir, modes, M).

run(Dir, R, Run) :-
    file(Dir, R, rc, RcF),
    (   \+ exists_file(RcF)
    ->  Run = none
    ;   read_number(RcF, Rc),
        file(Dir, R, err, ErrF), read_file_to_string(ErrF, Err, []),
        file(Dir, R, s, SF), read_number(SF, Secs),
        file(Dir, R, json, JF),
        (   memberchk(Rc, [0, 1, 5]),
            catch(run_figures(JF, Err, Fig), _, fail)
        ->  Run = ok(Fig, Secs, Rc)
        ;   first_error(Err, Why0),
            (   Rc == 2 -> Why = Why0
            ;   format(string(Why), "exit status ~w: ~s", [Rc, Why0])
            ),
            Run = failed(Why)
        )
    ).

file(Dir, R, Ext, F) :-
    file_name_extension(R, Ext, B),
    directory_file_path(Dir, B, F).

read_number(F, N) :-
    read_file_to_string(F, S, []),
    split_string(S, "", " \n", [T]),
    number_string(N, T).

%   The analyser's first error line, without its program name.
first_error(Err, Why) :-
    split_string(Err, "\n", "", Lines),
    (   member(L, Lines), string_concat("robdd-ground: ", Why, L)
    ->  true
    ;   Why = "no output"
    ).

% --------------------------------------------------------------- tables

exports_table(Ps) :-
    format("### With the exports as entries (`--entry-exports`)~n~n"),
    format("| project | files given (read) | predicates | reached | called with anything | forced, cause given | share forced | positions ground at every call | forced of all predicates read | wall |~n"),
    format("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|~n"),
    foldl(exports_row, Ps, zero, Sum),
    (   Sum = zero -> true
    ;   row_cells(Sum, Cells), format("| **total** |~s~n", [Cells])
    ),
    nl.

exports_row(P, S0, S) :-
    (   P.exports = ok(F, Secs, _)
    ->  Sum1 = F.put(secs, Secs),
        row_cells(Sum1, Cells),
        format("| ~s |~s~n", [P.name, Cells]),
        add_figures(S0, Sum1, S)
    ;   P.exports = failed(Why)
    ->  format("| ~s | ~s |||||||||~n", [P.name, Why]), S = S0
    ;   S = S0
    ).

row_cells(F, Cells) :-
    percent(F.forced, F.shown, Share),
    percent(F.ground, F.positions, GPct),
    forced_of_all(F, All),
    format(string(Cells),
           " ~D (~D) | ~D | ~D | ~D | ~D | ~1f % | ~D of ~D (~1f %) | ~s | ~2f s |",
           [F.files_given, F.files_read, F.shown, F.reached, F.call_true,
            F.forced, Share, F.ground, F.positions, GPct, All, F.secs]).

add_figures(zero, F, F) :- !.
add_figures(A, B, S) :-
    Keys = [files_given, files_read, shown, reached, call_true, forced,
            ground, positions, secs, all_forced, all_predicates],
    foldl(add_key(A, B), Keys, A, S).

add_key(A, B, K, S0, S) :-
    get_dict(K, A, X), get_dict(K, B, Y),
    (   (X < 0 ; Y < 0) -> Z = -1 ; Z is X + Y ),
    put_dict(K, S0, Z, S).

forced_of_all(F, S) :-
    (   F.all_forced >= 0
    ->  format(string(S), "~D of ~D", [F.all_forced, F.all_predicates])
    ;   S = "?"
    ).

modes_table(Ps) :-
    include([P]>>(get_dict(modes, P, M), M \== none), Ps, Ms),
    (   Ms == []
    ->  true
    ;   format("### With the documented modes as entries (`--entry-modes --check-modes`)~n~n"),
        format("| project | predicates | reached | forced, cause given | positions ground at every call | warnings | wall |~n"),
        format("|---|---:|---:|---:|---:|---:|---:|~n"),
        forall(member(P, Ms), modes_row(P)),
        nl,
        findall(K, (member(P, Ms), P.modes = ok(F, _, _), member(K, F.warning_kinds)), Ks),
        (   Ks == []
        ->  true
        ;   format("Warnings by kind, all projects:~n~n"),
            counted(Ks, ByKind),
            forall(member(N-K, ByKind), format("- ~D ~w~n", [N, K])),
            nl
        )
    ).

modes_row(P) :-
    (   P.modes = ok(F, Secs, _)
    ->  percent(F.ground, F.positions, GPct),
        format("| ~s | ~D | ~D | ~D | ~D of ~D (~1f %) | ~D | ~2f s |~n",
               [P.name, F.shown, F.reached, F.forced, F.ground, F.positions,
                GPct, F.warnings, Secs])
    ;   P.modes = failed(Why)
    ->  format("| ~s | ~s ||||||~n", [P.name, Why])
    ;   true
    ).

%   The causes of the exports runs: grouped, a column per project and the
%   total; then the most frequent causes of all projects, and of each.
causes_tables(Ps, Top) :-
    include([P]>>get_dict(exports, P, ok(_, _, _)), Ps, Ok),
    findall(C, (member(P, Ok), P.exports = ok(F, _, _), member(C, F.causes)), All),
    (   All == []
    ->  format("No predicate was forced with a cause given.~n")
    ;   format("### Causes of forcing, grouped (exports as entries)~n~n"),
        format("| cause |"), forall(member(P, Ok), format(" ~s |", [P.name])),
        format(" total |~n|---|"), forall(member(_, Ok), format("---:|")),
        format("---:|~n"),
        maplist(cause_group, All, AllGroups),
        counted(AllGroups, ByGroup),
        forall(member(N-G, ByGroup),
               ( format("| ~s |", [G]),
                 forall(member(P, Ok), group_cell(P, G)),
                 format(" ~D |~n", [N]) )),
        nl,
        format("### The ~d most frequent causes, all projects~n~n", [Top]),
        counted(All, ByCause),
        forall(limit(Top, member(N-C, ByCause)), format("- ~D: ~s~n", [N, C])),
        nl,
        forall(member(P, Ok), project_causes(P, Top))
    ).

group_cell(P, G) :-
    P.exports = ok(F, _, _),
    include(in_group(G), F.causes, Cs),
    length(Cs, N),
    format(" ~D |", [N]).

in_group(G, C) :- cause_group(C, G).

project_causes(P, Top) :-
    P.exports = ok(F, _, _),
    (   F.causes == []
    ->  true
    ;   format("~s, the ~d most frequent causes:~n~n", [P.name, Top]),
        counted(F.causes, ByCause),
        forall(limit(Top, member(N-C, ByCause)), format("- ~D: ~s~n", [N, C])),
        nl
    ).
