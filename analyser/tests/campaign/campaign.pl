/*  The soundness campaign's worker: generates programs (gen.pl), has the
    analyser summarise each, runs the program in this process with every
    predicate wrapped, and checks each recorded call and success against
    what the analyser claims, on both backends.

    swipl campaign.pl -- batch --seed S --first I --count N --out DIR
                               [--weights F=W,...] [--analyser PATH] [--keep]
        programs I .. I+N-1 of campaign seed S; each program is made from
        its own seed (S * 1000003 + index) and lives in DIR/work/p<index>
        while it is checked; a program with a violation is moved to
        DIR/failures/s<S>-p<index> with the analyser's outputs and the
        records (violations.txt); --keep keeps the others in DIR/work.
        Prints one line "programs P runs R calls C successes S violations V
        failing F unreported U analyser_errors E".

    swipl campaign.pl -- replay [--analyser PATH] CASEDIR...
        checks each case again (a directory as batch writes it: the
        program's files and entries.pl); exits 1 on a violation.

    The analyser is PATH, else $ROBDD_GROUND; its reader script comes from
    $ROBDD_GROUND_NORMALISER when that is set (the analyser reads it).

    A case's entries.pl holds
        files([File, ...]).                      analysed and loaded in order
        entry(Module, Name, Pattern, Tuples).    Pattern: [g, '_', f, ...]
        global(Key, Value).                      reset before every run
        world(open).                             (optional) the goals and data
                                                 of the entries may name any
                                                 predicate, private ones too:
                                                 the analyser runs with --open
    One run is one tuple of one entry: the state is reset (tables
    abolished, dynamic predicates back to their loaded clauses, globals to
    their values), the tuple copied afresh, and Module:Name(Args...) run
    for at most run_limit/4 (time, inferences, answers, depth); an
    exception ends the run and what was recorded before it counts.  Calls
    and successes are recorded only while a run is active, never while
    files load.
    Module files are loaded without importing their exports into user, so
    that one program's exports do not resolve another's unknown names
    (the program's modules import each other as their clauses say).
*/
:- use_module(library(http/json)).
:- use_module(library(prolog_wrap)).
:- use_module(library(process)).
:- use_module(library(time)).
:- use_module(library(lists)).
:- use_module(library(apply)).
:- use_module(library(readutil)).
:- use_module(library(filesex)).
:- use_module(gen).

:- initialization(main, main).

:- dynamic claim/4, wrapped/1, viol/4, unreported/1, initial/2, active/0.

% Seconds, inferences, answers and call depth of one run. The depth limit
% makes a too deep call fail, which no catch/3 of the program can take for
% its own (as it can take the time limit's exception, and run on); the
% analysis takes any call to be able to fail, so what a run records after
% such a failure must hold all the same.
run_limit(0.3, 100000, 5, 2000).

backends([robdd, buddy]).

main :-
    current_prolog_flag(argv, Argv),
    set_prolog_flag(stack_limit, 536870912),
    % Programs run as their source says. With unifications moved into the
    % head, SWI-Prolog 9.0.4 compiles p(A, B) :- A = [B|A], B = a. as if it
    % said B = B (listing/1 shows it): a run where B stays unbound, which no
    % reading of the source allows (found by the campaign, seed 3 program
    % 44713).
    set_prolog_flag(optimise_unify, false),
    catch(command(Argv), E, ( message_to_codes(E, Msg), format(user_error, "campaign: ~s~n", [Msg]), halt(2) )).

message_to_codes(E, Msg) :-
    (   E = campaign(Text) -> format(codes(Msg), "~w", [Text])
    ;   message_to_codes_(E, Msg)
    ).
message_to_codes_(E, Msg) :-
    catch(( message_to_chars(E, Msg) ), _, format(codes(Msg), "~q", [E])).
message_to_chars(E, Msg) :-
    '$messages':translate_message(E, Lines, []),
    with_output_to(codes(Msg), print_message_lines(current_output, '', Lines)).

command([batch|Args]) :- !,
    options(Args, Opts, []),
    opt(Opts, seed, S0), atom_number(S0, Seed),
    opt(Opts, first, F0), atom_number(F0, First),
    opt(Opts, count, C0), atom_number(C0, Count),
    opt(Opts, out, Out),
    weights(Opts, Ws),
    analyser(Opts, An),
    ( memberchk(keep-true, Opts) -> Keep = true ; Keep = false ),
    ( memberchk(open-true, Opts) -> World = open ; World = encapsulated ),
    nb_setval(campaign_world, World),
    directory_file_path(Out, work, Work), make_directory_path(Work),
    directory_file_path(Out, failures, FailDir),
    Last is First + Count - 1,
    forall(between(First, Last, I),
           batch_program(Seed, I, Ws, An, Work, FailDir, Keep)),
    report_line,
    halt(0).
command([replay|Args]) :- !,
    options(Args, Opts, Dirs),
    analyser(Opts, An),
    ( Dirs == [] -> throw(campaign('replay: no case directory')) ; true ),
    forall(member(D, Dirs), replay_case(An, D)),
    report_line,
    total(violations, V), total(analyser_errors, AE),
    ( V =:= 0, AE =:= 0 -> halt(0) ; halt(1) ).
command(_) :-
    throw(campaign('usage: campaign.pl batch --seed S --first I --count N --out DIR [--weights F=W,...] [--analyser PATH] [--keep] [--open] | replay [--analyser PATH] CASEDIR...')).

options([], [], []).
options(['--keep'|As], [keep-true|Os], Rest) :- !, options(As, Os, Rest).
options(['--open'|As], [open-true|Os], Rest) :- !, options(As, Os, Rest).
options([O, V|As], [K-V|Os], Rest) :-
    atom_concat('--', K, O), memberchk(K, [seed, first, count, out, weights, analyser]), !,
    options(As, Os, Rest).
options([O|_], _, _) :-
    atom_concat('--', _, O), !,
    throw(campaign(format("unknown option or missing value: ~w", [O]))).
options([D|As], Os, [D|Rest]) :- options(As, Os, Rest).

opt(Opts, K, V) :-
    (   memberchk(K-V, Opts) -> true
    ;   format(atom(M), "missing option --~w", [K]), throw(campaign(M))
    ).

analyser(Opts, An) :-
    (   memberchk(analyser-An, Opts) -> true
    ;   getenv('ROBDD_GROUND', An) -> true
    ;   throw(campaign('no analyser: give --analyser PATH or set ROBDD_GROUND'))
    ),
    ( exists_file(An) -> true ; format(atom(M), "analyser not found: ~w", [An]), throw(campaign(M)) ).

%   --weights F=W,...: all=W sets every feature first.
weights(Opts, Ws) :-
    default_weights(W0),
    (   memberchk(weights-Spec, Opts)
    ->  atomic_list_concat(Parts, ',', Spec),
        foldl(set_weight, Parts, W0, Ws)
    ;   Ws = W0
    ).

set_weight('', Ws, Ws) :- !.
set_weight(P, Ws0, Ws) :-
    (   atomic_list_concat([F, V0], '=', P), atom_number(V0, V), number(V), V >= 0
    ->  true
    ;   format(atom(M), "bad weight ~w (want FEATURE=NUMBER)", [P]), throw(campaign(M))
    ),
    (   F == all -> findall(K-V, member(K-_, Ws0), Ws)
    ;   memberchk(F-_, Ws0) -> select(F-_, Ws0, F-V, Ws)
    ;   features(Fs), atomic_list_concat(Fs, ' ', FT),
        format(atom(M), "unknown feature ~w (features: ~w)", [F, FT]), throw(campaign(M))
    ).

bump(K) :- bump(K, 1).
bump(K, D) :- flag(K, N, N+D).
total(K, N) :- flag(K, N, N).

report_line :-
    maplist(total, [programs, runs, calls, successes, violations, failing, unreported, analyser_errors],
            [P, R, C, S, V, F, U, E]),
    format("programs ~d runs ~d calls ~d successes ~d violations ~d failing ~d unreported ~d analyser_errors ~d~n",
           [P, R, C, S, V, F, U, E]).

% ---------------------------------------------------------------------
% One generated program

batch_program(Seed, I, Ws, An, Work, FailDir, Keep) :-
    PSeed is Seed * 1000003 + I,
    format(atom(Id), 'c~w', [I]),
    nb_getval(campaign_world, World),
    gen_program(PSeed, Id, Ws, World, program(Mods, Entries, Globals)),
    format(atom(PD), '~w/p~w', [Work, I]),
    ( exists_directory(PD) -> delete_directory_and_contents(PD) ; true ),
    make_directory_path(PD),
    forall(member(module(_, F, Cs), Mods), write_clauses(PD, F, Cs)),
    findall(F, member(module(_, F, _), Mods), Files),
    write_entries(PD, Files, Entries, Globals, World, Seed, I),
    check_case(An, PD, Bad),
    (   Bad == true
    ->  make_directory_path(FailDir),
        format(atom(FD), '~w/s~w-p~w', [FailDir, Seed, I]),
        ( exists_directory(FD) -> delete_directory_and_contents(FD) ; true ),
        rename_file(PD, FD)
    ;   Keep == true -> true
    ;   delete_directory_and_contents(PD)
    ).

write_clauses(Dir, F, Cs) :-
    directory_file_path(Dir, F, Path),
    setup_call_cleanup(open(Path, write, S),
                       forall(member(C, Cs), portray_clause(S, C)),
                       close(S)).

write_entries(Dir, Files, Entries, Globals, World, Seed, I) :-
    directory_file_path(Dir, 'entries.pl', Path),
    setup_call_cleanup(open(Path, write, S),
        (   format(S, "% campaign seed ~w, program ~w~n", [Seed, I]),
            portray_clause(S, files(Files)),
            ( World == open -> portray_clause(S, world(open)) ; true ),
            forall(member(E, Entries), portray_clause(S, E)),
            forall(member(G, Globals), portray_clause(S, G))
        ),
        close(S)).

% ---------------------------------------------------------------------
% A case: analysed, loaded, run, checked

:- dynamic case_entry/4, case_global/2.

replay_case(An, Dir) :-
    check_case(An, Dir, Bad),
    (   Bad == true
    ->  format("FAIL ~w~n", [Dir]),
        directory_file_path(Dir, 'violations.txt', VF),
        ( exists_file(VF) -> read_file_to_string(VF, T, []), format("~s", [T]) ; true )
    ;   format("ok ~w~n", [Dir])
    ).

%   Bad: some record violates a claim, or the analyser failed.
check_case(An, Dir, Bad) :-
    bump(programs),
    directory_file_path(Dir, 'entries.pl', EP),
    read_case(EP, Files, Entries, Globals, World),
    retractall(claim(_, _, _, _)), retractall(viol(_, _, _, _)),
    retractall(unreported(_)),
    backends(Bs),
    maplist(analyse(An, Dir, Files, Entries, World), Bs, Oks),
    (   memberchk(false, Oks)
    ->  bump(analyser_errors), Bad = true,
        write_violations(Dir, [analyser_failed])
    ;   load_program(Dir, Files, Preds),
        forall(member(P, Preds), wrap(P)),
        forall(member(E, Entries), run_entry(E, Globals)),
        findall(V, viol(_, _, _, V), Vs),
        (   Vs == [] -> Bad = false
        ;   Bad = true, bump(failing), write_violations(Dir, Vs)
        )
    ).

read_case(Path, Files, Entries, Globals, World) :-
    setup_call_cleanup(open(Path, read, S), read_terms(S, Ts), close(S)),
    ( memberchk(files(Files), Ts) -> true ; throw(campaign(format("~w: no files/1", [Path]))) ),
    ( memberchk(world(open), Ts) -> World = open ; World = encapsulated ),
    findall(entry(M, N, P, T), member(entry(M, N, P, T), Ts), Entries),
    findall(global(K, V), member(global(K, V), Ts), Globals).

read_terms(S, Ts) :-
    read_term(S, T, []),
    ( T == end_of_file -> Ts = [] ; Ts = [T|Ts1], read_terms(S, Ts1) ).

entry_option(entry(M, N, P, _), ['--entry', A]) :-
    ( P == [] -> format(atom(A), '~q:~q/0', [M, N])
    ; atomic_list_concat(P, ',', PA), format(atom(A), '~q:~q(~w)', [M, N, PA]) ).

%   The analyser on the case, its JSON in Dir/BACKEND.json; the claims of
%   the output asserted.  Ok is false when it did not give an output.
analyse(An, Dir, Files, Entries, World, B, Ok) :-
    maplist(entry_option, Entries, EOs), append(EOs, EArgs),
    ( World == open -> WArgs = ['--open'] ; WArgs = [] ),
    append([['60', An, '--json', '--modes', '--check-modes', '-j', '1', '--backend', B], WArgs, EArgs, Files], Args),
    format(atom(Out), '~w/~w.json', [Dir, B]),
    catch(( setup_call_cleanup(
                open(Out, write, OS),
                ( process_create(path(timeout), Args,
                                 [cwd(Dir), stdout(stream(OS)), stderr(null), process(Pid)]),
                  process_wait(Pid, Status) ),
                close(OS)),
            ( Status = exit(X), memberchk(X, [0, 1, 5]) -> true ; format(user_error, "analyser ~w: ~q on ~w~n", [B, Status, Dir]), fail ),
            setup_call_cleanup(open(Out, read, In), json_read_dict(In, D), close(In)),
            forall(member(P, D.predicates), assert_claims(B, P)),
            Ok = true ),
          E, ( print_message(error, E), Ok = false )),
    !.
analyse(_, _, _, _, _, _, false).

assert_claims(B, P) :-
    atom_string(M, P.module), atom_string(N, P.name), A = P.arity,
    (   get_dict(models, P, Ms0)
    ->  maplist(msort, Ms0, Ms), assertz(claim(B, M:N/A, success, Ms-P.formula))
    ;   true
    ),
    (   get_dict(call_models, P, Cs0)
    ->  maplist(msort, Cs0, Cs), assertz(claim(B, M:N/A, call, Cs-P.call))
    ;   true
    ),
    %   Definite freeness: the positions that are unbound variables,
    %   shared with no other argument, at every call, and those that every
    %   success keeps so when the call passed them so; a predicate that
    %   no call can reach (every call follows one that raises).
    (   get_dict(call_free, P, CF)
    ->  assertz(claim(B, M:N/A, call_free, CF-CF))
    ;   true
    ),
    (   get_dict(program_call_free, P, PF), PF \== []
    ->  assertz(claim(B, M:N/A, program_call_free, PF-PF))
    ;   true
    ),
    (   get_dict(keeps_free, P, KF), KF \== []
    ->  assertz(claim(B, M:N/A, keeps_free, KF-KF))
    ;   true
    ),
    (   get_dict(free_reached, P, false)
    ->  assertz(claim(B, M:N/A, free_unreached, []-false))
    ;   true
    ),
    %   The inferred modes: ++ ground at every call, - at every success.
    %   + : a success needs the argument bound at the call; a determinism
    %   of failure or erroneous: no call succeeds.
    (   get_dict(modes, P, Modes), is_list(Modes)
    ->  findall(I, nth1(I, Modes, "++"), AtCall),
        findall(I, nth1(I, Modes, "-"), AtExit),
        findall(I, nth1(I, Modes, "+"), Needs),
        assertz(claim(B, M:N/A, mode(call), AtCall-Modes)),
        assertz(claim(B, M:N/A, mode(success), AtExit-Modes)),
        ( Needs \== [] -> assertz(claim(B, M:N/A, needs, Needs-Modes)) ; true )
    ;   true
    ),
    (   get_dict(determinism, P, Det)
    ->  assertz(claim(B, M:N/A, never_succeeds, []-Det))
    ;   true
    ).

% ---------------------------------------------------------------------
% Loading and wrapping

:- dynamic user:message_hook/3.
:- multifile user:message_hook/3.
%   The program's own messages (load warnings, its errors) are not shown.
user:message_hook(_, Kind, _) :-
    nb_current(campaign_quiet, true), Kind \== silent.

load_program(Dir, Files, Preds) :-
    nb_setval(campaign_quiet, true),
    findall(Path, ( member(F, Files), directory_file_path(Dir, F, Path0),
                    absolute_file_name(Path0, Path) ), Paths),
    forall(member(P, Paths),
           catch(load_files(P, [silent(true), if(true), imports([])]), _, true)),
    nb_setval(campaign_quiet, false),
    findall(M:H, program_pred(Paths, M, H), Preds0),
    sort(Preds0, Preds),
    retractall(initial(_, _)),
    forall(( member(M:H, Preds), predicate_property(M:H, dynamic) ),
           ( findall(H-B, clause(M:H, B), Cls), assertz(initial(M:H, Cls)) )).

program_pred(Paths, M, H) :-
    member(P, Paths),
    (   module_property(M, file(P)), M \== user
    ->  current_predicate(M:N/A), functor(H, N, A),
        \+ predicate_property(M:H, imported_from(_))
    ;   M = user,
        current_predicate(user:N/A), functor(H, N, A),
        predicate_property(user:H, file(P))
    ),
    \+ sub_atom(N, 0, _, _, '$'),
    \+ sub_atom(N, 0, _, _, '__aux_').

%   Each predicate is wrapped once in the process (the wrapper reads the
%   claims of the current case).
wrap(M:H) :-
    (   wrapped(M:H) -> true
    ;   functor(H, N, A),
        catch(wrap_predicate(M:H, campaign, W,
                             ( user:unbound_unshared(H, F),
                               user:record(call(F), M, N, A, H), W, user:record(exit(F), M, N, A, H) )),
              _, true),
        assertz(wrapped(M:H))
    ).

%   A call or a success: the groundness vector at this port, checked at
%   once against the claims of both backends (setarg/3 can make a term
%   less instantiated later, so the vector is taken here and now).
record(_, _, _, _, _) :-
    active,
    spent,
    !,
    fail.
record(Port, M, N, A, H) :-
    active,
    room_to_record,
    !,
    retract(active),
    port_kind(Port, Kind, Free0),
    ( Kind == call -> bump(calls) ; bump(successes) ),
    vector(H, V),
    backends(Bs),
    forall(member(B, Bs), check_record(B, Kind, M:N/A, V, H)),
    forall(member(B, Bs), check_mode(B, Kind, M:N/A, V, H)),
    forall(member(B, Bs), check_free(B, Kind, M:N/A, Free0, H)),
    assertz(active).
record(_, _, _, _, _).

%   A run past twice its time or inferences has had its limit's exception
%   taken by a catch/3 of its own (as catch(G, _, true) does) and runs on:
%   from then on every call of the program's predicates fails, so that it
%   ends soon after (a failing call is one the analysis allows for).
spent :-
    nb_current(campaign_budget, b(Deadline, Inferences)),
    (   get_time(T), T > Deadline
    ->  true
    ;   statistics(inferences, I), I > Inferences
    ).

%   Under the depth limit any call fails once the run is too deep, the
%   recorder's own too: a findall/3 of its would then take a part of the
%   vector for all of it, and a failed test would read as a violation. A
%   port is recorded only while the recorder has a margin of levels left
%   (which it never uses up); deeper calls are run, not recorded. Should
%   a call of this test fail at the limit, nothing is recorded either.
depth_base(Depth) :-
    frame_level(L),
    Top is L + Depth - 100,
    b_setval(campaign_depth_top, Top).

room_to_record :-
    frame_level(L),
    nb_current(campaign_depth_top, Top),
    L < Top.

frame_level(L) :-
    prolog_current_frame(F),
    prolog_frame_attribute(F, level, L).

port_kind(call(F), call, F).
port_kind(exit(F), success, F).

%   The positions of H that hold an unbound variable that occurs in no
%   other argument.
unbound_unshared(H, F) :-
    H =.. [_|Args],
    findall(I, ( nth1(I, Args, X), var(X),
                 \+ ( nth1(J, Args, Y), J \== I, term_variables(Y, Vs), member(Z, Vs), Z == X ) ),
            F).

%   At a call, the positions claimed unbound at every call must be so; at
%   a success, those claimed kept unbound that the call passed unbound
%   (and unshared) must still be unbound variables; a call of a predicate
%   claimed beyond every run's reach is a violation.
check_free(B, call, Key, Free, H) :-
    (   claim(B, Key, free_unreached, _)
    ->  free_violation(B, Key, H, "called, but claimed that every call follows one that raises")
    ;   true
    ),
    (   claim(B, Key, call_free, Want-_),
        subtract(Want, Free, Missing), Missing \== []
    ->  format(string(T), "claimed unbound at every call at ~w, unbound and unshared only at ~w", [Want, Free]),
        free_violation(B, Key, H, T)
    ;   true
    ),
    (   claim(B, Key, program_call_free, PWant-_),
        subtract(PWant, Free, PMissing), PMissing \== []
    ->  format(string(T2), "claimed unbound at every call of the program at ~w, unbound and unshared only at ~w",
               [PWant, Free]),
        free_violation(B, Key, H, T2)
    ;   true
    ).
check_free(B, success, Key, Free0, H) :-
    (   claim(B, Key, never_succeeds, _-Det)
    ->  format(string(T0), "succeeded, but its determinism is claimed ~w", [Det]),
        free_violation(B, Key, H, T0)
    ;   true
    ),
    (   claim(B, Key, needs, Needs-_),
        intersection(Needs, Free0, Unbound), Unbound \== []
    ->  format(string(T1), "succeeded, but claimed + (needed bound) at ~w, unbound at the call at ~w",
               [Needs, Free0]),
        free_violation(B, Key, H, T1)
    ;   true
    ),
    (   claim(B, Key, keeps_free, Keeps-_),
        intersection(Keeps, Free0, Kept),
        H =.. [_|Args],
        findall(I, ( member(I, Kept), nth1(I, Args, X), nonvar(X) ), Bound),
        Bound \== []
    ->  format(string(T), "claimed kept unbound at ~w, bound at ~w (unbound at the call at ~w)",
               [Keeps, Bound, Free0]),
        free_violation(B, Key, H, T)
    ;   true
    ).

free_violation(B, Key, H, What) :-
    bump(violations),
    nb_getval(campaign_run, Run),
    format(string(Text), "~w freeness ~q: ~q ~s; run ~w", [B, Key, H, What, Run]),
    (   aggregate_all(count, viol(B, freeness, Key, _), K), K >= 3
    ->  true
    ;   assertz(viol(B, freeness, Key, Text))
    ).

vector(H, V) :-
    H =.. [_|Args],
    findall(I, ( nth1(I, Args, X), ground(X) ), V).

check_record(B, Kind, Key, V, H) :-
    (   claim(B, Key, Kind, Ms-F)
    ->  (   memberchk(V, Ms) -> true
        ;   note_violation(B, Kind, Key, V, H, Ms, F)
        )
    ;   unreported(Key) -> true
    ;   assertz(unreported(Key)), bump(unreported),
        ( getenv('CAMPAIGN_DEBUG', _) -> ( nb_current(campaign_run, Run) -> true ; Run = none ), format(user_error, "unreported ~q in ~w~n", [Key, Run]) ; true )
    ).

%   The arguments that the inferred modes claim ground at this port.
check_mode(B, Kind, Key, V, H) :-
    (   claim(B, Key, mode(Kind), Want-Modes),
        subtract(Want, V, Missing), Missing \== []
    ->  bump(violations),
        nb_getval(campaign_run, Run),
        format(string(Text), "~w mode at ~w ~q: ~q ground ~w, inferred ~q; run ~w",
               [B, Kind, Key, H, V, Modes, Run]),
        (   aggregate_all(count, viol(B, mode(Kind), Key, _), K), K >= 3
        ->  true
        ;   assertz(viol(B, mode(Kind), Key, Text))
        )
    ;   true
    ).

note_violation(B, Kind, Key, V, H, Ms, F) :-
    bump(violations),
    nb_getval(campaign_run, Run),
    ( Ms == [], Kind == call -> What = 'claimed never called' ; What = 'not a model of the claim' ),
    format(string(Text), "~w ~w ~q: ~w ~q ground ~w, claim ~w (~w); run ~w",
           [B, Kind, Key, What, H, V, F, Ms, Run]),
    (   aggregate_all(count, viol(B, Kind, Key, _), K), K >= 3
    ->  true                      % enough of one kind kept
    ;   assertz(viol(B, Kind, Key, Text))
    ).

write_violations(Dir, Vs) :-
    directory_file_path(Dir, 'violations.txt', Path),
    setup_call_cleanup(open(Path, write, S),
                       forall(member(V, Vs), format(S, "~w~n", [V])),
                       close(S)).

% ---------------------------------------------------------------------
% Runs

run_entry(entry(M, N, _, Tuples), Globals) :-
    forall(member(T, Tuples), run_tuple(M, N, T, Globals)).

run_tuple(M, N, T0, Globals) :-
    reset_state(Globals),
    copy_term(T0, T),
    G =.. [N|T],
    format(string(Run), "~q", [M:G]),
    nb_setval(campaign_run, Run),
    bump(runs),
    run_limit(Time, Inf, Answers, Depth),
    nb_setval(campaign_quiet, true),
    get_time(T1), statistics(inferences, I1),
    Deadline is T1 + 2 * Time, InfTop is I1 + 2 * Inf,
    nb_setval(campaign_budget, b(Deadline, InfTop)),
    assertz(active),
    catch(with_output_to(string(_),
              call_with_time_limit(Time,
                  call_with_inference_limit(
                      call_with_depth_limit(( depth_base(Depth), findnsols(Answers, x, M:G, _) ),
                                            Depth, _),
                      Inf, _))),
          _, true),
    retractall(active),
    nb_setval(campaign_quiet, false).

reset_state(Globals) :-
    catch(abolish_all_tables, _, true),
    forall(initial(MH, Cls),
           ( MH = M:H, retractall(M:H),
             forall(member(H1-B, Cls), assertz(M:(H1 :- B))) )),
    forall(member(global(K, V), Globals), nb_setval(K, V)).
