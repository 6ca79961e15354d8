/*  The figures of one robdd-ground --json run with entries, shared by the
    benchmark scripts (bench-modes.pl, bench-projects.pl): predicates shown
    and reached, argument positions of reached predicates ground at every
    call, predicates called with anything and those forced so (the JSON
    field call_cause gives the cause), the causes grouped, and the
    warnings of --check-modes by kind.
*/
:- module(bench_figures,
          [ run_figures/3,          % +Json, +StatsText, -Figures
            cause_group/2,          % +Cause, -Group
            warning_kind/2,         % +WarningDict, -Kind
            counted/2,              % +Items, -Count-Item pairs, most first
            percent/3               % +Part, +Whole, -Percent
          ]).
:- use_module(library(http/json)).
:- use_module(library(pairs)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(yall)).
:- use_module(library(pcre), [re_matchsub/4, re_replace/4]).

%!  run_figures(+Json, +StatsText, -Figures:dict) is det.
%
%   Json is the file of a --json run, StatsText the text that --stats
%   wrote to stderr in the same run ('' when there is none). Figures:
%   shown, reached, call_true (reached predicates called with anything),
%   forced (those of them with a call_cause), causes (their causes),
%   positions and ground (argument positions of reached predicates, and
%   those ground at every call), warnings (-1 without --check-modes) and
%   warning_kinds, and from the stats text all_predicates and all_forced
%   (every predicate read, the imported library's too; -1 when absent),
%   files_given and files_read (the stats line may go on after the
%   files given: "(3 given, 1 from the cache)").
run_figures(Json, Stats, F) :-
    setup_call_cleanup(open(Json, read, In, [encoding(utf8)]),
                       json_read_dict(In, D),
                       close(In)),
    get_dict(predicates, D, Ps),
    include(reached, Ps, Rs),
    length(Ps, NP), length(Rs, NR),
    include(called_true, Rs, Ts), length(Ts, NT),
    convlist([P, C]>>get_dict(call_cause, P, C), Rs, Causes),
    length(Causes, NF),
    foldl(add_positions, Rs, 0-0, Pos-Gr),
    (   get_dict(warnings, D, Ws)
    ->  length(Ws, NW), maplist(warning_kind, Ws, Ks)
    ;   NW = -1, Ks = []
    ),
    stats_numbers(Stats, "([0-9]+) forced true, [0-9]+ of ([0-9]+) predicates reached", 2, [AF, AP]),
    stats_numbers(Stats, "files ([0-9]+) \\(([0-9]+) given[,)]", 2, [Read, Given]),
    F = figures{shown: NP, reached: NR, call_true: NT, forced: NF,
                causes: Causes, positions: Pos, ground: Gr,
                warnings: NW, warning_kinds: Ks,
                all_forced: AF, all_predicates: AP,
                files_read: Read, files_given: Given}.

reached(P) :- get_dict(reached, P, true).

called_true(P) :- get_dict(call, P, "true").

add_positions(P, Pos0-G0, Pos-G) :-
    get_dict(arity, P, A), get_dict(call_ground, P, CG),
    length(CG, K),
    Pos is Pos0 + A, G is G0 + K.

%   The K numbers that the first match of Pattern captures in Text, each
%   -1 when it does not match.
stats_numbers(Text, Pattern, K, Ns) :-
    (   re_matchsub(Pattern, Text, Sub, [])
    ->  numlist(1, K, Is),
        maplist(sub_number(Sub), Is, Ns)
    ;   length(Ns, K), maplist(=(-1), Ns)
    ).

sub_number(Sub, I, N) :- get_dict(I, Sub, S), number_string(N, S).

%!  cause_group(+Cause:string, -Group:string) is det.
%
%   The cause with the place it was found ("(in M:P/N)", "(format/2 in
%   ...)") left out and every predicate indicator written P, so that the
%   causes of one kind count together.
cause_group(Cause, Group) :-
    re_replace("\\s*\\([^()]*\\)$", "", Cause, C1),
    re_replace("[A-Za-z0-9_$']+(:[A-Za-z0-9_$']+)?/[0-9]+"/g, "P", C1, C2),
    atom_string(C2, Group).

%!  warning_kind(+Warning:dict, -Kind:atom) is det.
warning_kind(W, K) :-
    get_dict(message, W, M),
    (   sub_string(M, _, _, _, "(documented ++")
    ->  K = 'documented ++'
    ;   sub_string(M, _, _, _, "a type of ground terms)")
    ->  K = 'documented typed +'
    ;   get_dict(callee, W, C0), atom_string(C, C0),
        atomic_list_concat([builtin, C], ' ', K)
    ).

%!  counted(+Items, -Counts) is det.
%
%   Counts is a list Count-Item, the most frequent first (ties in the
%   standard order of the items).
counted(Items, Counts) :-
    msort(Items, Sorted),
    clumped(Sorted, Pairs),
    transpose_pairs(Pairs, ByCount0),
    sort(1, @>=, ByCount0, Counts).

percent(_, 0, 0.0) :- !.
percent(P, W, X) :- X is 100 * P / W.
