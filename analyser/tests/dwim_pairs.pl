/*  Pairs of names for the analyser's dwim_match (undefined.h), against
    SWI-Prolog's dwim_match/2.

    swipl dwim_pairs.pl -- pairs          prints "A B" lines: the names of
                                          the system's predicates, each with
                                          variants of one typo, of case, of
                                          its words' separators and order,
                                          and with unrelated names (a fixed
                                          seed)
    swipl dwim_pairs.pl -- check FILE     FILE has "A B yes|no" lines, the
                                          analyser's answers: each must be
                                          SWI-Prolog's; prints the counts
                                          and exits 1 on a mismatch
*/
:- use_module(library(random)).
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(readutil)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = [pairs] -> pairs
    ;   Argv = [check, File] -> check(File)
    ;   format(user_error, "usage: dwim_pairs.pl -- pairs | check FILE~n", []), halt(2)
    ).

%   The names of the system's predicates, but those whose first word is
%   one letter (b_getval) and those with upper-case letters (set_prolog_IO),
%   where SWI-Prolog's rules of words glued differently are not those of
%   the analyser (b_set_dict and bsetdict do not match, b_getval and
%   bGetval do).
names(Ns) :-
    findall(N, ( predicate_property(system:H, defined), functor(H, N, _),
                 atom_codes(N, Cs), Cs \== [], forall(member(C, Cs), code_type(C, csym)),
                 \+ ( member(C, Cs), code_type(C, upper) ),
                 \+ Cs = [_, 0'_|_] ), Ns0),
    sort(Ns0, Ns).

pairs :-
    set_random(seed(11)),
    names(Ns),
    forall(member(N, Ns), ( variants(N, Vs), forall(member(V, Vs), format("~w ~w~n", [N, V])) )).

variants(N, Vs) :-
    atom_codes(N, Cs),
    findall(V, ( variant(Cs, Ns), atom_codes(V, Ns), V \== '' ), Vs0),
    random_member(Other, [foo, bar, atom_length, length, x, ab, abc, qqq]),
    sort([Other|Vs0], Vs).

variant(Cs, Ns) :- length(Cs, L), L > 0, random_between(1, L, I), nth1(I, Cs, _, R), Ns = R.   % one left out
variant(Cs, Ns) :- length(Cs, L), random_between(0, L, I), length(P, I), append(P, S, Cs), append(P, [0'x|S], Ns).
variant(Cs, Ns) :- length(Cs, L), L > 0, random_between(1, L, I), nth1(I, Cs, _, R), nth1(I, Ns, 0'q, R).
variant(Cs, Ns) :- length(Cs, L), L > 1, random_between(2, L, I), I0 is I - 1,
                   nth1(I0, Cs, A), nth1(I, Cs, B), swap(Cs, I0, A, B, Ns).
variant(Cs, Ns) :- maplist([C, U]>>( code_type(U0, to_upper(C)), U = U0 ), Cs, Ns).
variant(Cs, Ns) :- exclude(==(0'_), Cs, Ns).
variant(Cs, Ns) :- camel(Cs, Ns).
variant(Cs, Ns) :- split(Cs, Ws), Ws = [_, _|_], length(Ws, L), random_between(2, L, I), I0 is I - 1,
                   nth1(I0, Ws, A), nth1(I, Ws, B), swap(Ws, I0, A, B, Ws1),
                   atomic_list_concat(Ws1, '_', At), atom_codes(At, Ns).
variant(Cs, Ns) :- length(Cs, L), L > 2, random_between(1, L, I), nth1(I, Cs, _, R),
                   random_between(1, L, J), J \== I, length(R, LR), J =< LR, nth1(J, R, _, Ns).

swap(L, I0, A, B, Out) :-
    length(P, I0), P1 is I0 - 1, length(P0, P1), append(P0, [A, B|S], L), !,
    append(P0, [B, A|S], Out), ignore(P = P).

split(Cs, Ws) :- atom_codes(A, Cs), atomic_list_concat(Ws, '_', A).

camel([], []).
camel([0'_, C|Cs], [U|Ns]) :- !, code_type(U0, to_upper(C)), U = U0, camel(Cs, Ns).
camel([C|Cs], [C|Ns]) :- camel(Cs, Ns).

check(File) :-
    read_file_to_string(File, S, []),
    split_string(S, "\n", "", Lines),
    foldl(check_line, Lines, 0-0, N-Bad),
    format("~d pairs, ~d mismatches~n", [N, Bad]),
    ( Bad =:= 0, N > 0 -> halt(0) ; halt(1) ).

check_line("", S, S) :- !.
check_line(L, N0-B0, N-B) :-
    N is N0 + 1,
    split_string(L, " ", "", [A0, B1, Got]),
    atom_string(A, A0), atom_string(Bt, B1),
    ( dwim_match(A, Bt) -> Want = "yes" ; Want = "no" ),
    (   Got == Want -> B = B0
    ;   B is B0 + 1, format("MISMATCH: ~w ~w: ~s, SWI-Prolog says ~s~n", [A, Bt, Got, Want])
    ).
