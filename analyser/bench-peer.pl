/*  The comparison of analyser/bench-peer.sh: argument positions ground at
    every call, by robdd-ground (call patterns from the program's query as
    --entry) and by the peer mode analyser (the call modes it reports).

    Usage:
      swipl analyser/bench-peer.pl -- query PROGRAM
          prints the --entry pattern of PROGRAM's first line that starts
          with "%query:" (i, b, g: ground, written g; o, f, a: anything,
          written _), nothing when it has none
      swipl analyser/bench-peer.pl -- compare RUNDIR...
          each RUNDIR, written by bench-peer.sh, holds name (the program's
          path in the peer's tree), query (the pattern), peer.txt (the
          peer's output, with a line "modes : [p(i,o), ...]"), peer.s,
          ours.json (robdd-ground --json --entry PATTERN), ours.rc and
          ours.s

    A position of a predicate that the program defines and that both
    analysers reach is ground at every call for the peer when every mode it
    gives the predicate has i there, for ours when the position is in
    call_ground. The predicates that only one of the two reaches are counted
    apart: the other claims every position of them, having found no call.
*/
:- use_module(library(readutil)).
:- use_module(library(http/json)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(pairs)).
:- use_module(library(aggregate)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = [query, File]
    ->  query_pattern(File)
    ;   Argv = [compare|Dirs], Dirs \== []
    ->  compare(Dirs)
    ;   format(user_error, "usage: bench-peer.pl -- query PROGRAM | compare RUNDIR...~n", []),
        halt(2)
    ).

% ---------------------------------------------------------------- query

%   As the peer reads it: the first line that starts with "%query:".
query_pattern(File) :-
    setup_call_cleanup(open(File, read, In), query_line(In, Q), close(In)),
    (   Q == none
    ->  true
    ;   Q =.. [Name|Modes],
        maplist(mode_mark, Modes, Marks),
        (   Marks == []
        ->  format("~w/0~n", [Name])
        ;   atomic_list_concat(Marks, ',', Args),
            format("~w(~w)~n", [Name, Args])
        )
    ).

query_line(In, Q) :-
    read_line_to_string(In, L),
    (   L == end_of_file
    ->  Q = none
    ;   string_concat("%query:", Rest, L)
    ->  (   catch(term_string(Q0, Rest), _, fail), callable(Q0)
        ->  Q = Q0
        ;   Q = none
        )
    ;   query_line(In, Q)
    ).

mode_mark(M, g) :- memberchk(M, [i, b, g]), !.
mode_mark(M, '_') :- memberchk(M, [o, f, a]), !.
mode_mark(M, _) :- format(user_error, "bench-peer.pl: unknown mode ~q~n", [M]), halt(2).

% -------------------------------------------------------------- compare

compare(Dirs) :-
    maplist(program, Dirs, Ps),
    format("Positions of the predicates both reach, ground at every call by both, by the peer alone, by ours alone, by neither; the predicates one of them reaches alone (the other claims all their positions, finding no call).~n~n"),
    format("| program | query | predicates | reached by both | both | peer alone | ours alone | neither | reached by the peer alone | by ours alone | peer | ours |~n"),
    format("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|~n"),
    foldl(program_row, Ps, t(0,0,0,0,0,0,0,0,0,0), t(NP, RB, B, PA, OA, N, RPA, ROA, PS, OS)),
    length(Ps, NProgs),
    format("| **total** (~d programs) | | ~d | ~d | ~d | ~d | ~d | ~d | ~d | ~d | ~2f s | ~2f s |~n~n",
           [NProgs, NP, RB, B, PA, OA, N, RPA, ROA, PS, OS]),
    findall(X, (member(P, Ps), P = ok(_, _, Xs), member(X, Xs), X = pos(_, _, _, peer_only, _, _)), PeerOnly),
    length(PeerOnly, NPO),
    format("### Positions of predicates both reach that the peer proves ground at every call and ours does not (~d)~n~n", [NPO]),
    forall(member(X, PeerOnly), position_line(X)),
    nl,
    findall(X, (member(P, Ps), P = ok(_, _, Xs), member(X, Xs), X = pos(_, _, _, ours_only, _, _)), OursOnly),
    length(OursOnly, NOO),
    format("### Positions of predicates both reach that ours proves ground at every call and the peer does not (~d)~n~n", [NOO]),
    forall(member(X, OursOnly), position_line(X)),
    nl,
    findall(R, (member(P, Ps), P = ok(_, _, _), reach_difference(P, R)), Rs),
    format("### Predicates that one analyser reaches and the other does not~n~n"),
    (   Rs == [] -> format("none~n") ; forall(member(R, Rs), format("- ~w~n", [R])) ),
    nl,
    findall(U, ( member(P, Ps), P = ok(_, I, _), member(U, I.undefined) ), Us0),
    sort(Us0, Us),
    format("### Call modes the peer gives for predicates the program does not define~n~n"),
    (   Us == [] -> format("none~n") ; forall(member(U, Us), format("- ~w~n", [U])) ),
    nl.

program(Dir, P) :-
    file_in(Dir, name, NameF), read_term_string(NameF, Name),
    file_in(Dir, query, QF), read_term_string(QF, Query),
    file_in(Dir, 'peer.txt', PeerF),
    file_in(Dir, 'peer.s', PsF), number_in(PsF, PeerS),
    file_in(Dir, 'ours.json', OursF),
    file_in(Dir, 'ours.rc', RcF), number_in(RcF, Rc),
    file_in(Dir, 'ours.s', OsF), number_in(OsF, OursS),
    (   peer_modes(PeerF, Modes)
    ->  (   memberchk(Rc, [0, 1, 5]),
            catch(our_predicates(OursF, Preds), _, fail)
        ->  positions(Name, Modes, Preds, Xs, Info),
            P = ok(Name, Info.put(_{query: Query, peer_s: PeerS, ours_s: OursS}), Xs)
        ;   P = failed(Name, Query, ours(Rc))
        )
    ;   P = failed(Name, Query, peer)
    ).

file_in(Dir, F, P) :- directory_file_path(Dir, F, P).

read_term_string(F, S) :-
    read_file_to_string(F, S0, []),
    split_string(S0, "", " \n", [S]).

number_in(F, N) :- read_term_string(F, S), number_string(N, S).

%   The list of the peer's "modes : [...]" line (the last one).
peer_modes(File, Modes) :-
    exists_file(File),
    read_file_to_string(File, S, []),
    split_string(S, "\n", "", Lines),
    findall(T, ( member(L, Lines), string_concat("modes : ", T, L) ), Ts),
    last(Ts, T),
    catch(term_string(Modes, T), _, fail),
    is_list(Modes).

%   Name/Arity-Pred of every predicate the JSON shows.
our_predicates(File, Preds) :-
    setup_call_cleanup(open(File, read, In, [encoding(utf8)]),
                       json_read_dict(In, D), close(In)),
    get_dict(predicates, D, Ps),
    findall(K-P, ( member(P, Ps), atom_string(N, P.name), K = N/(P.arity) ), Preds).

positions(Prog, Modes, Preds, Xs, info{predicates: NP, both_reached: RB,
                                       undefined: Undef, reach: Reach,
                                       peer_alone: NRPA, ours_alone: NROA}) :-
    findall(N/A, ( member(M, Modes), functor(M, N, A) ), PIs0), sort(PIs0, PeerPIs),
    findall(PI, member(PI-_, Preds), OurPIs0), sort(OurPIs0, OurPIs),
    length(OurPIs, NP),
    findall(Prog:PI, ( member(PI, PeerPIs), \+ memberchk(PI, OurPIs) ), Undef),
    findall(PI, ( member(PI, OurPIs), memberchk(PI, PeerPIs) ), RPs),
    findall(PI, ( member(PI, OurPIs), memberchk(PI-P, Preds), get_dict(reached, P, true) ), ROs),
    findall(PI, ( member(PI, RPs), memberchk(PI, ROs) ), RBs), length(RBs, RB),
    findall(X, ( member(PI, RBs), pi_position(Prog, PI, Modes, Preds, X) ), Xs),
    findall(R, ( member(PI, OurPIs),
                 (   memberchk(PI, RPs), \+ memberchk(PI, ROs) -> R = peer_only(PI)
                 ;   memberchk(PI, ROs), \+ memberchk(PI, RPs) -> R = ours_only(PI)
                 ) ), Reach),
    aggregate_all(count, member(peer_only(_), Reach), NRPA),
    aggregate_all(count, member(ours_only(_), Reach), NROA).

pi_position(Prog, N/A, Modes, Preds, pos(Prog, Q, K, Verdict, PeerModes, Call)) :-
    memberchk(N/A-P, Preds),
    format(atom(Q), "~w:~w/~w", [P.module, N, A]),
    findall(M, ( member(M, Modes), functor(M, N, A) ), PeerModes),
    (   get_dict(reached, P, true) -> Call = P.call ; Call = "false" ),
    between(1, A, K),
    (   forall(member(M, PeerModes), arg(K, M, i)) -> PG = true ; PG = false ),
    (   ( \+ get_dict(reached, P, true) ; memberchk(K, P.call_ground) ) -> OG = true ; OG = false ),
    verdict(PG, OG, Verdict).

verdict(true, true, both).
verdict(true, false, peer_only).
verdict(false, true, ours_only).
verdict(false, false, neither).

program_row(ok(Name, I, Xs), t(NP0, RB0, B0, PA0, OA0, N0, RPA0, ROA0, PS0, OS0),
            t(NP, RB, B, PA, OA, N, RPA, ROA, PS, OS)) :- !,
    count(both, Xs, Bc), count(peer_only, Xs, PAc), count(ours_only, Xs, OAc),
    count(neither, Xs, Nc),
    format("| ~w | `~w` | ~d | ~d | ~d | ~d | ~d | ~d | ~d | ~d | ~2f s | ~2f s |~n",
           [Name, I.query, I.predicates, I.both_reached, Bc, PAc, OAc, Nc,
            I.peer_alone, I.ours_alone, I.peer_s, I.ours_s]),
    NP is NP0 + I.predicates, RB is RB0 + I.both_reached,
    B is B0 + Bc, PA is PA0 + PAc, OA is OA0 + OAc, N is N0 + Nc,
    RPA is RPA0 + I.peer_alone, ROA is ROA0 + I.ours_alone,
    PS is PS0 + I.peer_s, OS is OS0 + I.ours_s.
program_row(failed(Name, Query, Who), T, T) :-
    (   Who == peer -> What = "the peer gave no modes"
    ;   Who = ours(Rc), format(string(What), "robdd-ground failed (exit status ~w)", [Rc])
    ),
    format("| ~w | `~w` | ~s ||||||||||~n", [Name, Query, What]).

count(V, Xs, N) :- include(verdict_is(V), Xs, Ys), length(Ys, N).

verdict_is(V, X) :- arg(4, X, V).

position_line(pos(Prog, Q, K, _, PeerModes, Call)) :-
    format("- ~w: ~w argument ~d; the peer: ~w; ours: call ~s~n", [Prog, Q, K, PeerModes, Call]).

reach_difference(ok(Name, I, _), R) :-
    member(D, I.reach),
    (   D = peer_only(PI) -> format(atom(R), "~w: ~w reached by the peer only", [Name, PI])
    ;   D = ours_only(PI) -> format(atom(R), "~w: ~w reached by ours only", [Name, PI])
    ).
