/*  The analyser's table of system predicates that raise an instantiation
    error unless some of their arguments are ground (builtins.h,
    kInstantiation), checked against the running SWI-Prolog.

    Usage: swipl instantiation.pl -- ROWS

    ROWS holds row(Name, Arity, Alternatives) facts (instantiation_rows
    prints them). Every row has a sample call below: for every set S of
    the positions that the alternatives name, the call with the sample's
    arguments at S and fresh variables at the other named positions (the
    rest keep the sample's arguments, bound where the predicate needs them
    bound, unbound for outputs) must raise an instantiation error exactly
    when S contains no alternative. A row without a sample, or a sample
    without a row, is a failure too. Prints the counts; exits 1 on a
    mismatch.
*/
:- initialization(main, main).

sample(is, [3, 1+2]).
sample(<, [1, 2]).
sample(>, [2, 1]).
sample(=<, [1, 2]).
sample(>=, [2, 1]).
sample(=:=, [1, 1]).
sample(=\=, [1, 2]).
sample(succ, [2, 3]).
sample(plus, [1, 2, 3]).
sample(between, [1, 3, 2]).
sample(atom_length, [abc, 3]).
sample(string_length, ["abc", 3]).
sample(atom_codes, [ab, [0'a, 0'b]]).
sample(atom_chars, [ab, [a, b]]).
sample(char_code, [a, 0'a]).
sample(atom_number, ['5', 5]).
sample(number_codes, [12, [0'1, 0'2]]).
sample(number_chars, [12, ['1', '2']]).
sample(atom_string, [ab, "ab"]).
sample(string_chars, ["ab", [a, b]]).
sample(string_codes, ["ab", [0'a, 0'b]]).
sample(string_to_atom, ["ab", ab]).
sample(number_string, [42, "42"]).
sample(upcase_atom, [abc, 'ABC']).
sample(downcase_atom, ['ABC', abc]).
sample(string_lower, ["AB", "ab"]).
sample(string_upper, ["ab", "AB"]).
sample(string_code, [1, "abc", 0'a]).
sample(atom_concat, [a, b, ab]).
sample(string_concat, ["a", "b", "ab"]).
sample(sub_atom, [abc, 0, 1, 2, a]).
sample(sub_string, ["abc", 0, 1, 2, "a"]).
sample(atomic_list_concat, [[a, b], ab]).
sample(atomic_list_concat, [[a, b], -, 'a-b']).
sample(split_string, ["a b", " ", "", _]).
sample(atom_to_term, ['f(X)', _, _]).
sample(read_term_from_atom, ['f(x)', _, []]).
sample(nb_getval, [gn_instantiation_test, _]).
sample(b_getval, [gn_instantiation_test, _]).
sample(nb_setval, [gn_instantiation_test, 1]).
sample(b_setval, [gn_instantiation_test, 1]).
sample(flag, [gn_instantiation_test, _, 1]).
sample(setarg, [1, f(a), b]).
sample(nb_setarg, [1, f(a), b]).
sample(sort, [1, @<, [f(b), f(a)], _]).
sample(format, ["~w"]).
sample(format, ["~w", [a]]).
sample(format, [atom(_), "~w", [a]]).
sample(tab, [1]).
sample(tab, [user_output, 1]).
sample(open, ['/dev/null', read, _]).
sample(open, ['/dev/null', read, _, []]).
sample(sleep, [0]).
sample(halt, [none]).                 % not run: halt/1 would end the check
sample(stamp_date_time, [0, _, 'UTC']).

main :-
    current_prolog_flag(argv, [Rows]),
    read_file_to_terms(Rows, Rs, []),
    nb_setval(gn_instantiation_test, 0),
    flag(gn_instantiation_test, _, 0),
    foldl(check_row, Rs, 0-0, Calls-Bad),
    findall(N/A, ( sample(N, S), length(S, A), \+ memberchk(row(N, A, _), Rs) ), Extra),
    forall(member(E, Extra), format("MISMATCH: a sample for ~q, which has no row~n", [E])),
    length(Rs, NR),
    format("~d rows, ~d calls, ~d mismatches~n", [NR, Calls, Bad]),
    ( Bad =:= 0, Extra == [], NR > 0 -> halt(0) ; halt(1) ).

check_row(row(N, A, Alts), C0-B0, C-B) :-
    (   sample(N, S), length(S, A)
    ->  (   N == halt
        ->  C = C0, B = B0
        ;   append(Alts, Ps0), sort(Ps0, Ps),
            findall(Sub, subset_of(Ps, Sub), Subs),
            foldl(check_call(N, S, Ps, Alts), Subs, C0-B0, C-B)
        )
    ;   format("MISMATCH: no sample for ~q~n", [N/A]),
        C = C0, B is B0 + 1
    ).

subset_of([], []).
subset_of([P|Ps], [P|S]) :- subset_of(Ps, S).
subset_of([_|Ps], S) :- subset_of(Ps, S).

check_call(N, S0, Ps, Alts, Sub, C0-B0, C-B) :-
    C is C0 + 1,
    copy_term(S0, S),
    findall(I, ( member(I, Ps), \+ memberchk(I, Sub) ), Free),
    unbind(S, 1, Free, Args),
    G =.. [N|Args],
    (   member(Alt, Alts), subtract(Alt, Sub, []) -> Want = no_error ; Want = instantiation_error ),
    catch(( with_output_to(string(_), ignore(G)), Got = no_error ), E,
          ( E = error(instantiation_error, _) -> Got = instantiation_error ; Got = no_error )),
    (   Got == Want
    ->  B = B0
    ;   B is B0 + 1,
        format("MISMATCH: ~q with ~w ground: ~w, the row says ~w~n", [N/Sub, Sub, Got, Want])
    ).

unbind([], _, _, []).
unbind([X|Xs], I, Free, [Y|Ys]) :-
    ( memberchk(I, Free) -> true ; Y = X ),
    I1 is I + 1,
    unbind(Xs, I1, Free, Ys).
