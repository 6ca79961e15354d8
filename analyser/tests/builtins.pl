/*  The analyser's tables of system predicates (builtins.h), checked
    against the running SWI-Prolog.

    Usage: swipl builtins.pl -- instantiation ROWS
           swipl builtins.pl -- success ROWS

    ROWS holds row(Name, Arity, Alternatives) and success(Name, Arity,
    Formula) facts (builtin_rows prints them).

    instantiation: the table of predicates that raise an instantiation
    error unless some of their arguments are ground (kInstantiation).
    Every row has a sample call below: for every set S of the positions
    that the alternatives name, the call with the sample's arguments at S
    and fresh variables at the other named positions (the rest keep the
    sample's arguments, bound where the predicate needs them bound,
    unbound for outputs) must raise an instantiation error exactly when S
    contains no alternative.

    success: the success table (kBuiltins), what holds when a call
    succeeds. Every row has a domain below (success_domain/3), one list of
    values a position (partial lists, cyclic terms and attributed
    variables among them), and is called on the all-variables tuple and on
    random tuples (a fixed seed) of values and fresh variables; at every
    success (the first four of each call) the groundness of the arguments
    must be a model of the formula, and stay one for every later instance:
    for every set of the arguments' variables bound to ground terms
    afterwards (all of them, up to 12 variables, else a sample), the
    arguments that those bindings make ground are a model too. A row
    whose calls never succeed is a failure (its domain exercises nothing),
    but for the rows that claim false (their predicates never succeed).

    A row without a sample or domain, or a sample or domain without a
    row, is a failure too. Prints the counts; exits 1 on a mismatch.
*/
:- use_module(library(lists)).
:- use_module(library(apply)).
:- use_module(library(random)).
:- use_module(library(time)).
:- use_module(library(readutil)).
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
    current_prolog_flag(argv, [Mode, Rows]),
    read_file_to_terms(Rows, Rs, []),
    (   Mode == instantiation
    ->  instantiation(Rs)
    ;   Mode == success
    ->  success(Rs)
    ;   format("unknown mode ~q~n", [Mode]), halt(2)
    ).

instantiation(Rs0) :-
    include([T]>>(T = row(_, _, _)), Rs0, Rs),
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

% ---------------------------------------------------------------------
% The success table

%   success_domain(Name, Arity, Domains): per position a pool name (pool/2)
%   or a list of values. Values are copied for every call; a pool is made
%   anew for every call.
success_domain(is, 2, [any, l([1+2, 3, 2.5*2, X+1, pi, max(1, 2.0)])]) :- X = _.
success_domain(<, 2, [num, num]).
success_domain(>, 2, [num, num]).
success_domain(=<, 2, [num, num]).
success_domain(>=, 2, [num, num]).
success_domain(=:=, 2, [num, num]).
success_domain(=\=, 2, [num, num]).
success_domain(succ, 2, [int, int]).
success_domain(plus, 3, [int, int, int]).
success_domain(between, 3, [int, l([1, 3, inf, infinite, a]), int]).
success_domain(atom, 1, [any]).
success_domain(number, 1, [any]).
success_domain(integer, 1, [any]).
success_domain(float, 1, [any]).
success_domain(atomic, 1, [any]).
success_domain(string, 1, [any]).
success_domain(ground, 1, [any]).
success_domain(rational, 1, [any]).
success_domain(blob, 2, [any, l([text, reserved_symbol, stream, clause])]).
success_domain(==, 2, [any, any]).
success_domain(unify_with_occurs_check, 2, [any, any]).
success_domain(compare, 3, [l([<, =, >, a]), any, any]).
success_domain(functor, 3, [any, l([f, a, 1, "s", '[|]']), int]).
success_domain(arg, 3, [int, any, any]).
success_domain(=.., 2, [any, l([[f, a], [f, _], [F|_], [a], [1], [f|_]])]) :- F = _.
success_domain(compound_name_arity, 3, [any, l([f, a, '[|]']), int]).
success_domain(compound_name_arguments, 3, [any, l([f, a]), list]).
success_domain(term_variables, 2, [any, list]).
success_domain(numbervars, 3, [any, int, int]).
success_domain(atom_codes, 2, [text, text]).
success_domain(atom_chars, 2, [text, text]).
success_domain(char_code, 2, [l([a, 'A', ab, 1]), l([97, 65, -1, a])]).
success_domain(atom_length, 2, [text, int]).
success_domain(atom_number, 2, [l(['12', '1.5', abc, '0x1A', 12, "3"]), num]).
success_domain(number_codes, 2, [num, text]).
success_domain(number_chars, 2, [num, text]).
success_domain(atom_string, 2, [text, text]).
success_domain(upcase_atom, 2, [text, text]).
success_domain(downcase_atom, 2, [text, text]).
success_domain(string_chars, 2, [text, text]).
success_domain(string_codes, 2, [text, text]).
success_domain(string_length, 2, [text, int]).
success_domain(number_string, 2, [num, l(["12", " 1.5", "abc", 12, [0'1|_]])]).
success_domain(string_to_atom, 2, [text, text]).
success_domain(string_code, 3, [int, text, int]).
success_domain(atom_concat, 3, [text, text, text]).
success_domain(string_concat, 3, [text, text, text]).
success_domain(sub_atom, 5, [text, int, int, int, text]).
success_domain(sub_string, 5, [text, int, int, int, text]).
success_domain(atomic_list_concat, 2, [list, text]).
success_domain(atomic_list_concat, 3, [list, l([',', '', -, "-"]), text]).
success_domain(split_string, 4, [text, text, text, list]).
success_domain(term_to_atom, 2, [any, l(['f(X, Y, X)', 'a', '[1, _]', "g(_)", 'x('])]).
success_domain(term_string, 2, [any, l(['f(X, Y, X)', 'a', "g(_)", "x("])]).
success_domain(atom_to_term, 3, [l(['f(X, Y, X)', 'a', "g(_)", 'x(']), any, any]).
success_domain(char_type, 2, [l([a, 'A', '1', ' ', x, f(_)]), ctype]).
success_domain(code_type, 2, [l([0'a, 0'A, 0'1, 0' , a, f(_)]), ctype]).
success_domain(length, 2, [list, int]).
success_domain(msort, 2, [list, list]).
success_domain(sort, 2, [list, list]).
success_domain(keysort, 2, [l([[a-1, b-_], [_-a], [k-X, k-X], [a-1|_], [f]]), list]) :- X = _.
success_domain(sort, 4, [l([0, 1, 2]), l([@<, @>=, @=<, a]), l([[f(b, _), f(a, 1)], [f(a, X), f(a, Y)], [_], [f(a)|_]]), list]) :- X = Y.
success_domain(get_dict, 3, [l([a, b, c]), dict, any]).
success_domain(put_dict, 4, [l([a, z, _]), dict, any, any]).
success_domain(dict_pairs, 3, [dict, l([t, _, f(_)]), l([[a-1], [a-_], [b-1, a-f(_)], [_-1]])]).
success_domain(nb_getval, 2, [l([gn_success_key, gn_success_open]), any]).
success_domain(b_getval, 2, [l([gn_success_key, gn_success_open]), any]).
success_domain(nb_setval, 2, [l([gn_success_key2]), any]).
success_domain(b_setval, 2, [l([gn_success_key2]), any]).
success_domain(recorda, 3, [l([gn_success_key, f(_)]), any, any]).
success_domain(recordz, 3, [l([gn_success_key, f(_)]), any, any]).
success_domain(recorded, 3, [l([gn_success_key, f(_)]), any, any]).
success_domain(erase, 1, [l([R])]) :- recordz(gn_success_erase, x, R).
success_domain(flag, 3, [l([gn_success_flag, f(_)]), any, l([1, 1+2, x, _])]).
success_domain(tab, 1, [l([0, 1, 1+1, _])]).
success_domain(tab, 2, [stream_out, l([0, 1, 1+1, _])]).
success_domain(throw, 1, [any]).
success_domain(halt, 0, skip).
success_domain(halt, 1, skip).
success_domain(abort, 0, skip).
success_domain(open, 3, [file, l([read, write, append, f(_)]), any]).
success_domain(open, 4, [file, l([read, write]), any, l([[], [alias(_)], [encoding(utf8)], [type(binary)]])]).
success_domain(get_time, 1, [any]).
success_domain(current_op, 3, [l([200, 700, 1200, _]), l([xfx, fy, xfy, _]), l([+, =, :-, is, f(_), _])]).
success_domain('$skip_list', 3, [int, list, any]).

%   refuted(Name, Arity, Formula, Domains): rows that would be wrong, each
%   with a domain on which the check finds a counterexample (the check
%   must find one, and the table must not hold the row).
refuted('.', 3, imp(and(a(1), a(2)), a(3)),       % a function of the program's
        [l([user{a:1}, t{a:1, b:2}]), l([get(a), put(c, 3), gn_open()]), any]).
refuted(format, 3, a(1),                          % the tail of codes(Cs, T) stays open
        [l([atom(_), codes(_, _), chars(_, _)]), l(["~w", "a"]), l([[x]])]).
refuted(copy_term, 2, imp(a(1), a(2)),            % later bindings leave the copy open
        [any, any]).
refuted(term_hash, 2, imp(a(1), a(2)),            % no hash of a term that is not ground
        [any, any]).

%   Pools of values.
pool(any, [a, 1, 2.5, "s", [], [a], [_], [a|_], f(_), f(a), g(X, X), _-_, x{k:1}, _{k:_}, C, AV]) :-
    C = f(C, _),
    put_attr(AV, builtins, x).
pool(num, [0, 1, 3, -2, 2.5, 1r3, 1+2, a, X+1]) :- X = _.
pool(int, [0, 1, 2, 3, -1, 10, 1.0, a, f(_)]).
pool(text, [abc, ab, a, b, 'a b', "abc", "ab", "", [0'a, 0'b], [a, b], [0'a|_], [_, b], '', 12, 1.5, f(x), [], [f(_)]]).
pool(list, [[], [a], [a, b], [b, a, a], [_], [a|_], [X, X], L, "ab", f(x), [1, 2], [a-1, b-_]]) :-
    L = [a|L].
pool(dict, [_{a:1}, t{a:X}, t{a:1, b:f(_)}, _{}, t{a:1, b:2, c:3}, f(a)]) :- X = _.
pool(ctype, [alpha, alnum, digit(_), to_lower(_), to_upper(_), upper(_), lower(_), xdigit(_), code(_), space, csym, punct, graph, end_of_line, digit(1), f(_)]).
pool(stream_out, [S]) :- nb_getval(gn_success_null, S).
pool(stream_in, [S, user_input]) :- nb_getval(gn_success_in, S).
pool(file, [F, "/dev/null", '/nonexistent/x', f(_)]) :- nb_getval(gn_success_file, F).

main_success_setup :-
    nb_setval(gn_success_key, f(a)),
    nb_setval(gn_success_open, f(_)),
    recorda(gn_success_key, g(_)),
    flag(gn_success_flag, _, 0),
    open_null_stream(Null), nb_setval(gn_success_null, Null),
    tmp_file(builtins, F), setup_call_cleanup(open(F, write, W), write(W, 'ab.\n'), close(W)),
    nb_setval(gn_success_file, F),
    set_random(seed(20230)).

success(Rs0) :-
    include([T]>>(T = success(_, _, _)), Rs0, Rs),
    main_success_setup,
    asserta((user:message_hook(_, Kind, _) :- memberchk(Kind, [warning, error, informational]))),
    foldl(check_success, Rs, c(0, 0, 0), c(Calls, Successes, Bad)),
    findall(N/A, ( clause(success_domain(N, A, _), _), \+ memberchk(success(N, A, _), Rs) ), Extra0),
    sort(Extra0, Extra),
    forall(member(E, Extra), format("MISMATCH: a domain for ~q, which has no row~n", [E])),
    findall(N/A, refuted(N, A, _, _), Refuted),
    foldl(check_refuted(Rs), Refuted, 0, BadR),
    length(Rs, NR), length(Refuted, NRef),
    format("~d rows, ~d calls, ~d successes, ~d mismatches; ~d wrong rows refuted~n",
           [NR, Calls, Successes, Bad, NRef]),
    ( Bad =:= 0, BadR =:= 0, Extra == [], NR > 0 -> halt(0) ; halt(1) ).

check_refuted(Rs, N/A, B0, B) :-
    refuted(N, A, F, Ds),
    (   memberchk(success(N, A, _), Rs)
    ->  format("MISMATCH: ~q has a row, though the check refutes ~q~n", [N/A, F]),
        B is B0 + 1
    ;   nb_setval(gn_success_bad, 0),
        nb_setval(gn_success_hits, 0),
        nb_setval(gn_success_quiet, true),
        numlist(0, 150, Trials),
        foldl(success_trial_on(N, A, F, Ds), Trials, 0, _),
        nb_setval(gn_success_quiet, false),
        nb_getval(gn_success_bad, Found),
        (   Found > 0
        ->  B = B0
        ;   format("MISMATCH: no counterexample to ~q for ~q~n", [F, N/A]),
            B is B0 + 1
        )
    ).

check_success(success(N, A, F), c(C0, S0, B0), c(C, S, B)) :-
    (   \+ clause(success_domain(N, A, _), _)
    ->  format("MISMATCH: no domain for ~q~n", [N/A]),
        C = C0, S = S0, B is B0 + 1
    ;   success_domain(N, A, skip)
    ->  C = C0, S = S0, B = B0
    ;   nb_setval(gn_success_bad, 0),
        nb_setval(gn_success_hits, 0),
        numlist(0, 150, Trials),
        foldl(success_trial(N, A, F), Trials, 0, K),
        nb_getval(gn_success_bad, Bad),
        nb_getval(gn_success_hits, Hits),
        C is C0 + K, S is S0 + Hits,
        (   Hits =:= 0, F \== false
        ->  format("MISMATCH: ~q never succeeded: its domain checks nothing~n", [N/A]),
            B is B0 + 1
        ;   B is B0 + Bad
        )
    ).

%   Trial 0: every argument a fresh variable; the others random.
success_trial(N, A, F, T, K0, K) :-
    success_domain(N, A, Ds),
    success_trial_on(N, A, F, Ds, T, K0, K).

success_trial_on(N, A, F, Ds, T, K0, K) :-
    K is K0 + 1,
    length(Args, A),
    (   T =:= 0
    ->  true
    ;   maplist(pick, Ds, Args)
    ),
    G =.. [N|Args],
    copy_term(G, Shown),
    catch(call_with_inference_limit(
              call_with_time_limit(2, run_success(G, Args, F, Shown)), 2000000, _),
          _, true).

pick(D, X) :-
    (   random(R), R < 0.3
    ->  true
    ;   D = l(Vs0)
    ->  copy_term(Vs0, Vs), random_member(X, Vs)
    ;   pool(D, Vs), random_member(X, Vs)
    ).

run_success(G, Args, F, Shown) :-
    setup_call_cleanup(
        ( open_string("ab\ncd.\n", In), current_input(Old), set_input(In), nb_setval(gn_success_in, In) ),
        with_output_to(string(_), forall(limit(4, G), check_success_model(Args, F, Shown))),
        ( set_input(Old), close(In) )).

check_success_model(Args, F, Shown) :-
    nb_getval(gn_success_hits, H0), H is H0 + 1, nb_setval(gn_success_hits, H),
    maplist(term_variables, Args, PerArg),
    term_variables(Args, All),
    length(All, NV),
    (   bound_set(All, NV, S),
        maplist(bound_by(S), PerArg, Bits),
        \+ holds(F, Bits)
    ->  nb_getval(gn_success_bad, B0), B is B0 + 1, nb_setval(gn_success_bad, B),
        (   B0 =:= 0, \+ nb_current(gn_success_quiet, true)
        ->  copy_term(Args, Got),
            length(S, NS),
            format(user_error, "MISMATCH: ~q succeeded as ~q; with ~d of its ~d variables bound, ~w is no model of the row~n",
                   [Shown, Got, NS, NV, Bits])
        ;   true
        )
    ;   true
    ).

%   bound_set(+Vars, +N, -Set): on backtracking, the sets of the N
%   variables Vars that later bindings may ground (the same variables, not
%   copies).
bound_set(All, NV, S) :-
    (   NV =< 12
    ->  subset_of(All, S)
    ;   ( S = [] ; S = All ; between(1, 300, _), random_subset(All, S) )
    ).

%   bound_by(+Set, +Vars, -Bit): every variable of Vars is in Set.
bound_by(S, Vs, Bit) :- ( forall(member(V, Vs), memberchk_eq(V, S)) -> Bit = true ; Bit = false ).

random_subset([], []).
random_subset([V|Vs], S) :- ( random(R), R < 0.5 -> S = [V|S1] ; S = S1 ), random_subset(Vs, S1).

memberchk_eq(X, [Y|Ys]) :- ( X == Y -> true ; memberchk_eq(X, Ys) ).

holds(true, _).
holds(a(I), Bits) :- nth1(I, Bits, true).
holds(not(F), Bits) :- \+ holds(F, Bits).
holds(and(F, G), Bits) :- holds(F, Bits), holds(G, Bits).
holds(or(F, G), Bits) :- ( holds(F, Bits) -> true ; holds(G, Bits) ).
holds(imp(F, G), Bits) :- ( holds(F, Bits) -> holds(G, Bits) ; true ).
holds(iff(F, G), Bits) :- ( holds(F, Bits) -> holds(G, Bits) ; \+ holds(G, Bits) ).

%   A function on dicts of this module (tag user) whose value is not
%   ground, though the dict and the function are.
M.gn_open() := g(_) :- is_dict(M).
