/*  bench-profile.pl: where a reader's time goes, by phase. Runs the
    reader (reader/normalise.pl) on the files named, in this one process, under SWI-Prolog's
    sampling profiler, and prints a Markdown table of the CPU time of each
    phase of reading:

      read_term      the parse of each term (read_term/3, the stream
                     positions around it)
      tracking       directives: modules, operators, imports and their
                     headers, conditional compilation, declarations
      expansion      DCG rules, dicts, the check for dicts
      dispatch       the read loop and the choice of what a term is
      normalisation  heads and bodies into the clause records; with the
                     C++ normaliser (normalise_clauses.so) their writing,
                     and the loop that reads runs of plain clauses, less
                     the read_term/3 calls it makes
      writing        the records written (encoding, formatting, output)
      resolution     the R records: calls resolved against the system
      other          the rest (start of a file, errors, collections)

    A predicate's own time goes to the phase of its nearest caller that
    names a phase, split between its callers as the profiler saw them.

    Usage: swipl bench-profile.pl -- NORMALISE.pl [normaliser options] FILE|DIR...
    A directory stands for every .pl file under it, as for robdd-ground.
    The records themselves go to /dev/null.
*/

:- initialization(main_profile, main).

main_profile :-
    current_prolog_flag(argv, Argv),
    (   append(_, ['--'|Args0], Argv) -> true ; Args0 = Argv ),
    Args0 = [Script|Args],
    partition([A]>>sub_atom(A, 0, _, _, '--'), Args, Opts, Inputs),
    foldl(input_files, Inputs, Files, []),
    append(Opts, ['--'|Files], NArgs),
    set_prolog_flag(argv, ['--'|NArgs]),
    load_files(user:Script, []),
    open_null_stream(Null),
    set_output(Null),
    at_halt(catch(report, E, (format(user_error, "report: ~q~n", [E])))),
    reset_profiler,
    statistics(cputime, C0),
    nb_setval(bp_cpu0, C0),
    profiler(_, cputime),
    user:main.

report :-
    profiler(_, false),
    statistics(cputime, C1),
    nb_getval(bp_cpu0, C0),
    Cpu is C1 - C0,
    profile_data(D),
    Nodes = D.nodes,
    foldl(index_node, Nodes, t{}, _),
    forall(member(N, Nodes), assertz(bp_node(N.predicate, N.ticks_self, N.callers))),
    aggregate_all(sum(T), bp_node(_, T, _), Total),
    findall(Ph-Share,
            ( bp_node(P, T, _), T > 0, phase_shares(P, [], Shares),
              member(Ph-W, Shares), Share is T * W ),
            Parts),
    format(user_error, "| phase | CPU s | share |~n|---|---:|---:|~n", []),
    forall(member(Ph, [read_term, tracking, expansion, dispatch, normalisation, writing, resolution, other]),
           (   aggregate_all(sum(S), member(Ph-S, Parts), Sum),
               ( Total > 0 -> Frac is Sum / Total ; Frac = 0 ),
               Sec is Frac * Cpu,
               format(user_error, "| ~w | ~3f | ~1f % |~n", [Ph, Sec, Frac * 100])
           )),
    format(user_error, "| all (under the profiler) | ~3f | 100 % |~n", [Cpu]),
    (   getenv('BENCH_PROFILE_OTHER', _)
    ->  findall(S-P, ( bp_node(P, T, _), T > 0, phase_shares(P, [], Sh),
                       member(other-W, Sh), S is T * W ), Os0),
        msort(Os0, Os1), reverse(Os1, Os),
        forall(( nth1(I, Os, S-P), I =< 15 ), format(user_error, "  other: ~w ~1f~n", [P, S]))
    ;   true
    ).

index_node(_, T, T).

:- dynamic bp_node/3.

%   phase_shares(+Pred, +Seen, -Shares): the phases of Pred's time, as
%   Phase-Weight pairs that sum to 1, from the shares of its callers
%   weighted by the time the profiler saw through each (once per
%   predicate; a caller met again on the way up, a cycle, adds nothing).
phase_shares(P, _, Shares) :- shares_of(P, Shares0), ( Shares0 == [] -> Shares = [other-1] ; Shares = Shares0 ).

:- dynamic bp_memo/2, bp_busy/1.

shares_of(P, [Ph-1]) :- anchor(P, Ph), !.
shares_of(P, S) :- bp_memo(P, S0), !, S = S0.
shares_of(P, []) :- bp_busy(P), !.
shares_of(P, S) :-
    assertz(bp_busy(P)),
    (   bp_node(P, _, Callers) -> true ; Callers = [] ),
    findall(CS-W, ( member(node(C, _, T, TS, _, _, _), Callers), C \== P,
                    W is max(T + TS, 0), W > 0,
                    shares_of(C, CS), CS \== [] ), Live0),
    (   Live0 == []
    ->  findall(CS-1, ( member(node(C, _, _, _, _, _, _), Callers), C \== P,
                        shares_of(C, CS), CS \== [] ), Live)
    ;   Live = Live0
    ),
    aggregate_all(sum(W), member(_-W, Live), Sum),
    (   Sum =:= 0
    ->  S = []
    ;   findall(Ph-X, ( member(CS-W, Live), member(Ph-X0, CS), X is X0 * W / Sum ), S1),
        merge_shares(S1, S)
    ),
    retract(bp_busy(P)),
    assertz(bp_memo(P, S)).

merge_shares(S1, S) :-
    msort(S1, S2),
    group_pairs_by_key(S2, G),
    findall(Ph-X, ( member(Ph-Xs, G), sum_list(Xs, X) ), S).

%   The predicates of the reader (in its modules, and the foreign ones of
%   the C++ normaliser in user) and the builtins the read loop calls
%   directly that start a phase.
anchor(system:read_term/3, read_term).
anchor(system:stream_property/2, read_term).
anchor(system:dcg_translate_rule/2, expansion).
anchor(system:load_files/2, other).
anchor(M:PI, Ph) :- M \== system, reader_anchor(PI, Ph).

reader_anchor(read_loop/5, dispatch).
reader_anchor(term/5, dispatch).
reader_anchor(term1/3, dispatch).
reader_anchor(clause_term/1, dispatch).
reader_anchor(clause_mod/3, dispatch).
reader_anchor(clause_mod2/3, dispatch).
reader_anchor(chr_rule/1, dispatch).
reader_anchor(next_term/9, dispatch).
reader_anchor(next_term/8, dispatch).
reader_anchor(directive/3, tracking).
reader_anchor(cond/2, tracking).
reader_anchor(source_module/1, tracking).
reader_anchor(set_source_module/1, tracking).
reader_anchor(shadow/2, tracking).
reader_anchor(dcg_translate_rule/2, expansion).
reader_anchor(dict_expansion/3, expansion).
reader_anchor(canon_dicts/2, expansion).
reader_anchor(dict_use/2, expansion).
reader_anchor(lib_expand/2, expansion).
reader_anchor(load_pending/1, expansion).
reader_anchor(gn_dict_use/2, expansion).
reader_anchor(norm_clause/5, normalisation).
reader_anchor(gn_clause/7, normalisation).
reader_anchor(gn_clause/5, normalisation).      % the reader before its source lines were in C++
reader_anchor(gn_term/5, normalisation).
reader_anchor(gn_term/3, normalisation).
reader_anchor(gn_read/8, normalisation).
reader_anchor(body/3, normalisation).
reader_anchor(conj/4, normalisation).
reader_anchor(gn_emit/1, writing).
reader_anchor(item_atom/2, writing).
reader_anchor(emit_clause/5, writing).
reader_anchor(emit/1, writing).
reader_anchor(emit_resolutions/0, resolution).
reader_anchor(message_text/2, other).
reader_anchor(process_file/2, other).
reader_anchor(main/0, other).

input_files(A, Fs0, Fs) :-
    (   exists_directory(A)
    ->  directory_files(A, Es0),
        msort(Es0, Es),
        foldl(dir_entry(A), Es, Fs0, Fs)
    ;   Fs0 = [A|Fs]
    ).

dir_entry(_, E, Fs, Fs) :- memberchk(E, ['.', '..']), !.
dir_entry(D, E, Fs0, Fs) :-
    directory_file_path(D, E, P),
    (   exists_directory(P), \+ read_link(P, _, _)
    ->  input_files(P, Fs0, Fs)
    ;   file_name_extension(_, pl, E)
    ->  Fs0 = [P|Fs]
    ;   Fs0 = Fs
    ).
