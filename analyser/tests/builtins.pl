/*  The analyser's tables of system predicates (builtins.h), checked
    against the running SWI-Prolog.

    Usage: swipl builtins.pl -- instantiation ROWS
           swipl builtins.pl -- success ROWS
           swipl builtins.pl -- freeness ROWS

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
    Rows that would be wrong (refuted/4: a stronger formula than the
    table's, or one for a predicate the table leaves out) are run the same
    way on a domain of their own, and the check must find a
    counterexample to each.

    freeness: what the definite freeness of --check-modes takes from the
    tables. Every row of the instantiation table raises an error of some
    kind when, in each alternative, an argument holds a term that is not
    ground (each of a pool: an unbound or attributed variable, a compound
    or a list with a variable, a partial list) and the rest are the
    sample's, but at the positions of kUnboundOnly, which take only an
    unbound variable there (and, each, a term that is not ground without
    an error: the exception is needed). Every row of kKeepsFree (positions
    never bound), called on random tuples of values and unbound variables,
    leaves each unbound variable that it was given at such a position, and
    that no other argument held, unbound and out of the other arguments
    at every success; rows that would be wrong (term_variables/2 keeping
    its first argument, length/2 its first) are refuted the same way.

    A row without a sample or domain, or a sample or domain without a
    row, a row for a predicate that is not a system predicate, or two rows
    for one predicate, is a failure too. Prints the counts; exits 1 on a
    mismatch.
*/
:- use_module(library(lists)).
:- use_module(library(apply)).
:- use_module(library(random)).
:- use_module(library(time)).
:- use_module(library(readutil)).
:- initialization(main, main).
:- dynamic gn_success_dyn/1, gn_success_asserted/1.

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
    ;   Mode == freeness
    ->  freeness(Rs)
    ;   format("unknown mode ~q~n", [Mode]), halt(2)
    ).

% ---------------------------------------------------------------------
% What definite freeness takes from the tables

freeness(Rs) :-
    nb_setval(gn_instantiation_test, 0),
    flag(gn_instantiation_test, _, 0),
    include([T]>>(T = row(_, _, _)), Rs, Rows),
    foldl(not_ground_row(Rs), Rows, 0-0, C1-B1),
    findall(unbound_only(N, A, Ps), member(unbound_only(N, A, Ps), Rs), Us),
    foldl(unbound_only_needed, Us, B1, B2),
    include([T]>>(T = keeps(_, _, _)), Rs, Keeps),
    foldl(keeps_row, Keeps, C1-B2, C2-B3),
    foldl(keeps_refuted, [keeps(term_variables, 2, [1]), keeps(length, 2, [1])], B3, B4),
    length(Rows, NR), length(Keeps, NK),
    format("~d instantiation rows and ~d keeps rows, ~d calls, ~d mismatches~n", [NR, NK, C2, B4]),
    ( B4 =:= 0, NR > 0, NK > 0 -> halt(0) ; halt(1) ).

%   Terms that are not ground: an unbound and an attributed variable, a
%   compound and lists with a variable, partial lists.
not_ground_value(_).
not_ground_value(X) :- freeze(X, true).
not_ground_value(f(_)).
not_ground_value(_ + 1).
not_ground_value([_]).
not_ground_value([a, _]).
not_ground_value([a|_]).
not_ground_value("ab" - _).

not_ground_row(Rs, row(N, A, Alts), C0-B0, C-B) :-
    (   N == halt -> C = C0, B = B0       % would end the check
    ;   sample(N, S), length(S, A)
    ->  ( memberchk(unbound_only(N, A, Only), Rs) -> true ; Only = [] ),
        append(Alts, Ps0), sort(Ps0, Ps),
        findall(Bad, ( subset_of(Ps, Bad), Bad \== [],
                       forall(member(Alt, Alts), ( member(I, Alt), memberchk(I, Bad) )) ), Bads),
        findall(V, not_ground_value(V), Vs0), length(Vs0, NV),
        ( memberchk(binds_first(N, A), Rs) -> Share = false ; Share = true ),
        foldl(not_ground_call(N, S, Only, NV, Share), Bads, C0-B0, C-B)
    ;   C = C0, B = B0                     % the instantiation mode reports it
    ).

not_ground_call(N, S0, Only, NV, Share, Bad, C0-B0, C-B) :-
    numlist(1, NV, Ks),
    length(S0, A),
    findall(Q, ( Share == true, between(1, A, Q), \+ memberchk(Q, Bad) ), Qs),
    findall(K-Sh, ( member(K, Ks), member(Sh, [none|Qs]) ), KSs),
    foldl(not_ground_kind(N, S0, Only, Bad), KSs, C0-B0, C-B).

%   Share: none, or a position outside Bad that gets the variable of the
%   first argument of Bad (the call raises all the same, but at the rows
%   of kBindsFirst).
not_ground_kind(N, S0, Only, Bad, K-Share, C0-B0, C-B) :-
    C is C0 + 1,
    copy_term(S0, S),
    length(S, A), numlist(1, A, Is),
    maplist(not_ground_arg(Only, Bad, K), Is, S, Args0),
    (   integer(Share),
        Bad = [P|_], nth1(P, Args0, X), term_variables(X, [V|_])
    ->  nth1(Share, Args0, _, Rest), nth1(Share, Args, V, Rest)
    ;   Args = Args0
    ),
    G =.. [N|Args],
    copy_term(G, Shown),
    catch(( with_output_to(string(_), ignore(call_with_time_limit(2, G))), Got = none ), _, Got = raised),
    (   Got == raised
    ->  B = B0
    ;   B is B0 + 1,
        format("MISMATCH: ~q with ~w not ground raises nothing: ~q~n", [N/A, Bad, Shown])
    ).

not_ground_arg(Only, Bad, K, I, X0, X) :-
    (   memberchk(I, Bad)
    ->  (   memberchk(I, Only) -> true
        ;   findall(V, not_ground_value(V), Vs), nth1(K, Vs, X)
        )
    ;   X = X0
    ).

%   At each position of kUnboundOnly some term that is not ground (but
%   bound) is taken without an error.
unbound_only_needed(unbound_only(N, A, Ps), B0, B) :-
    foldl(unbound_only_position(N, A), Ps, B0, B).

unbound_only_position(N, A, P, B0, B) :-
    (   sample(N, S), length(S, A),
        not_ground_value(V), nonvar(V),
        copy_term(S, S1), nth1(P, S1, _, Rest), nth1(P, Args, V, Rest),
        G =.. [N|Args],
        catch(( with_output_to(string(_), ignore(G)), true ), _, fail)
    ->  B = B0
    ;   B is B0 + 1,
        format("MISMATCH: ~q raises at ~w for every bound term that is not ground: not needed in kUnboundOnly~n", [N/A, P])
    ).

%   Random calls of a kKeepsFree row; Bad counts the successes where a
%   variable given at a kept position came back bound or shared.
keeps_row(keeps(N, A, Ks), C0-B0, C-B) :-
    (   functor(H, N, A), predicate_property(system:H, defined)
    ->  keeps_calls(N, A, Ks, 300, Calls, Bad),
        C is C0 + Calls,
        (   Bad =:= 0 -> B = B0
        ;   B is B0 + 1
        )
    ;   format("MISMATCH: ~q is no system predicate~n", [N/A]),
        C = C0, B is B0 + 1
    ).

keeps_refuted(keeps(N, A, Ks), B0, B) :-
    with_output_to(string(_), keeps_calls(N, A, Ks, 300, _, Bad)),
    (   Bad > 0 -> B = B0
    ;   B is B0 + 1,
        format("MISMATCH: the wrong row ~q keeping ~w was not refuted~n", [N/A, Ks])
    ).

keeps_calls(N, A, Ks, Count, Count, Bad) :-
    set_random(seed(7)),
    open_null_stream(Null),
    nb_setval(gn_keeps_bad, 0),
    forall(between(1, Count, _), keeps_call(N, A, Ks, Null)),
    nb_getval(gn_keeps_bad, Bad),
    close(Null).

keeps_value(Null, X) :-
    random_member(V, [a, 1, 2, 1.5, "s", f(_), f(a), [_], [a|_], [a, b], [], -, @<, x-y,
                      gn_keeps_key, Null, V1]),
    ( V == V1 -> true ; copy_term(V, X) ).

keeps_call(N, A, Ks, Null) :-
    length(Args, A),
    foldl(keeps_arg(Ks, Null), Args, 1, _),
    G =.. [N|Args],
    copy_term(G, Shown),
    findall(I, ( member(I, Ks), nth1(I, Args, X), var(X), unshared(I, Args) ), Given),
    (   catch(call_with_time_limit(1, with_output_to(string(_), G)), _, fail)
    ->  findall(I, ( member(I, Given), \+ ( nth1(I, Args, X), var(X), unshared(I, Args) ) ), Lost),
        (   Lost == [] -> true
        ;   nb_getval(gn_keeps_bad, B0), B1 is B0 + 1, nb_setval(gn_keeps_bad, B1),
            format("MISMATCH: ~q bound or shared its argument at ~w: ~q gave ~q~n", [N/A, Lost, Shown, G])
        )
    ;   true
    ).

keeps_arg(Ks, Null, X, I, I1) :-
    I1 is I + 1,
    (   memberchk(I, Ks), random(R), R < 0.6 -> true
    ;   keeps_value(Null, X)
    ).

unshared(I, Args) :-
    nth1(I, Args, X),
    \+ ( nth1(J, Args, Y), J \== I, term_variables(Y, Vs), member(Z, Vs), Z == X ).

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
success_domain(open, 3, [file, l([read, append, f(_)]), any]).
success_domain(open, 4, [file, l([read, append]), any, l([[], [alias(_)], [encoding(utf8)], [type(binary)]])]).
success_domain(get_time, 1, [any]).
success_domain(current_op, 3, [l([200, 700, 1200, _]), l([xfx, fy, xfy, _]), l([+, =, :-, is, f(_), _])]).
success_domain('$skip_list', 3, [int, list, any]).
success_domain(functor, 4, [any, l([f, a, 1, "s", '[|]']), int, l([atom, compound, callable, atomic, a])]).
success_domain(term_variables, 3, [any, list, any]).
success_domain(term_attvars, 2, [any, list]).
success_domain(numbervars, 4, [any, int, int, l([[], [attvar(skip)], [attvar(bind)], [singletons(true)], [functor_name(v)]])]).
success_domain(variant_sha1, 2, [any, any]).
success_domain(variant_hash, 2, [any, any]).
success_domain(strip_module, 3, [l([m:f(_), M:f(x), m:n:g(_), f(_), _:_, m:_, a]), any, any]) :- M = _.
success_domain(name, 2, [text, text]).
success_domain(term_string, 2, [any, text]).
success_domain(term_string, 3, [any, l(['f(X, Y)', "g(_)", "x("]), l([[], [variable_names(_)]])]).
success_domain(read_term_from_atom, 3, [l(['f(X, Y, X)', 'a', "g(_)", 'x(']), any, l([[]])]).
success_domain(string_upper, 2, [text, text]).
success_domain(string_lower, 2, [text, text]).
success_domain(string_bytes, 3, [text, list, l([utf8, octet, text, iso_latin_1])]).
success_domain(text_to_string, 2, [text, text]).
success_domain(atomics_to_string, 2, [list, text]).
success_domain(normalize_space, 2, [l([atom(_), string(_), codes(_), codes(_, _), chars(_, [])]), l([" a  b ", ' x ', [0' , 0'a], [0'a|_], f(_)])]).
success_domain(sub_atom_icasechk, 3, [text, int, text]).
success_domain(collation_key, 2, [text, any]).
success_domain('$is_char_list', 2, [text, int]).
success_domain('$is_code_list', 2, [text, int]).
success_domain(del_dict, 4, [l([a, b, _]), dict, any, any]).
success_domain(put_dict, 3, [l([_{a:_}, t{z:1}, [a=1, b-_], [k(V)]]), dict, any]) :- V = _.
success_domain(dict_create, 3, [any, l([t, _, f(_)]), l([[a-1], [a=_], [b(1), a-f(_)], [_-1], [a-1, a-2], [a-1|_]])]).
success_domain(is_stream, 1, [stream]).
success_domain(current_output, 1, [stream]).
success_domain(current_input, 1, [stream]).
success_domain(set_input, 1, [stream_in]).
success_domain(set_output, 1, [stream_out]).
success_domain(stream_property, 2, [stream, sprop]).
success_domain(set_stream, 2, [own_stream, l([alias(gn_success_alias), buffer(full), encoding(utf8), line_position(3), newline(posix), type(text), record_position(true), eof_action(eof_code), timeout(infinite), tty(false), f(_), alias(_)])]).
success_domain(close, 1, [own_stream]).
success_domain(close, 2, [own_stream, l([[], [force(true)], [force(_)], f(_)])]).
success_domain(open_null_stream, 1, [any]).
success_domain(open_string, 2, [text, any]).
success_domain(read_term, 3, [stream_in, any, l([[], [variable_names(_)], [syntax_errors(quiet)]])]).
success_domain(read, 2, [stream_in, any]).
success_domain(read_clause, 3, [stream_in, any, l([[], [syntax_errors(quiet)]])]).
success_domain(get_char, 1, [text]).
success_domain(get_char, 2, [stream_in, text]).
success_domain(peek_char, 1, [text]).
success_domain(peek_char, 2, [stream_in, text]).
success_domain(get_code, 1, [int]).
success_domain(get_code, 2, [stream_in, int]).
success_domain(peek_code, 1, [int]).
success_domain(peek_code, 2, [stream_in, int]).
success_domain(get_byte, 1, [int]).
success_domain(get_byte, 2, [stream_in, int]).
success_domain(peek_byte, 1, [int]).
success_domain(peek_byte, 2, [stream_in, int]).
success_domain(put_char, 1, [text]).
success_domain(put_char, 2, [stream_out, text]).
success_domain(put_code, 1, [int]).
success_domain(put_code, 2, [stream_out, int]).
success_domain(nl, 1, [stream_out]).
success_domain(write, 2, [stream_out, any]).
success_domain(writeln, 2, [stream_out, any]).
success_domain(print, 2, [stream_out, any]).
success_domain(writeq, 2, [stream_out, any]).
success_domain(write_canonical, 2, [stream_out, any]).
success_domain(write_term, 3, [stream_out, any, l([[], [quoted(true)], [max_depth(_)], [variable_names(['X'=_])]])]).
success_domain(portray_clause, 2, [stream_out, any]).
success_domain(flush_output, 1, [stream_out]).
success_domain(at_end_of_stream, 1, [stream]).
success_domain(character_count, 2, [stream, int]).
success_domain(line_count, 2, [stream, int]).
success_domain(line_position, 2, [stream, int]).
success_domain(byte_count, 2, [stream, int]).
success_domain(read_pending_codes, 3, [stream_in, list, list]).
success_domain(read_pending_chars, 3, [stream_in, list, list]).
success_domain(read_string, 3, [stream_in, int, text]).
success_domain(read_string, 5, [stream_in, l(["\n", "", "."]), l(["", " "]), int, text]).
success_domain(copy_stream_data, 2, [stream_in, stream_out]).
success_domain(copy_stream_data, 3, [stream_in, stream_out, int]).
success_domain(seek, 4, [stream_in, int, l([bof, current, eof, f(_)]), int]).
success_domain(set_stream_position, 2, [stream_in, l([P, f(_)])]) :- nb_getval(gn_success_pos, P).
success_domain(stream_position_data, 3, [l([char_count, line_count, line_position, byte_count, f]), l([P, f(_)]), int]) :-
    nb_getval(gn_success_pos, P).
success_domain(current_prolog_flag, 2, [l([bounded, gn_success_flag, gn_success_term, double_quotes, f(_)]), any]).
success_domain(set_prolog_flag, 2, [l([gn_success_term, gn_success_flag, f(_)]), any]).
success_domain(create_prolog_flag, 3, [l([gn_success_term, f(_)]), any, l([[], [type(term)], [type(atom)]])]).
success_domain(nb_current, 2, [l([gn_success_key, gn_success_open, f(_)]), any]).
success_domain(nb_delete, 1, [l([gn_success_gone, f(_)])]).
success_domain(op, 3, [l([0, 700, 200, 1201, a]), l([xfx, fy, xf, a]), l([gn_op, [gn_op, gn_op2], [gn_op|_], m:gn_op, m:[gn_op], M:gn_op, f(_)])]) :- M = _.
success_domain(current_predicate, 1, [pi]).
success_domain(current_predicate, 2, [l([append, member, gn_success_dyn, f(_)]), head]).
success_domain(predicate_property, 2, [head, pprop]).
success_domain(current_module, 1, [l([user, lists, system, nomodule, f(_)])]).
success_domain(module_property, 2, [l([user, lists, system, nomodule]), mprop]).
success_domain(source_file, 1, [l([F, '/nonexistent', f(_)])]) :- source_file(F), !.
success_domain(source_file, 2, [head, any]).
success_domain(context_module, 1, [l([user, system, lists])]).
success_domain('$current_source_module', 1, [l([user, system])]).
success_domain('$current_typein_module', 1, [l([user, system])]).
success_domain('$set_source_module', 1, [l([user])]).
success_domain('$set_source_module', 2, [any, l([user])]).
success_domain(default_module, 2, [l([user, lists, system, f(_)]), l([user, system])]).
success_domain(import_module, 2, [l([user, lists, system, f(_)]), l([user, system])]).
success_domain(nth_clause, 3, [head, int, any]).
success_domain(clause, 3, [head, any, any]).
success_domain(clause_property, 2, [l([R]), cprop]) :- nth_clause(gn_success_dyn(_), 1, R).
success_domain(prolog_load_context, 2, [l([module, file, term, variable_names, stream]), any]).
success_domain(current_functor, 2, [l([append, gn_success_dyn, foo, f(_)]), int]).
success_domain(assert, 2, [l([gn_success_asserted(_), gn_success_asserted(a)]), any]).
success_domain(asserta, 2, [l([gn_success_asserted(_), gn_success_asserted(a)]), any]).
success_domain(assertz, 2, [l([gn_success_asserted(_), gn_success_asserted(a)]), any]).
success_domain(instance, 2, [l([R, f(_)]), any]) :- recorded(gn_success_key, _, R), !.
success_domain(statistics, 2, [l([runtime, cputime, walltime, process_cputime, inferences, epoch, stack, heapused, threads, atoms, c_stack, f(_)]), any]).
success_domain(thread_self, 1, [l([main, f(_)])]).
success_domain(thread_property, 2, [l([main, f(_)]), l([status(_), alias(_), detached(_), id(_), f(_)])]).
success_domain(message_queue_create, 1, [l([_, f(_)])]).
success_domain(message_queue_destroy, 1, [l([Q, f(_)])]) :- message_queue_create(Q).
success_domain(thread_send_message, 2, [l([Q, f(_)]), any]) :- nb_getval(gn_success_queue, Q).
success_domain(thread_statistics, 3, [l([main, f(_)]), l([cputime, inferences, stack, f(_)]), any]).
success_domain(mutex_create, 1, [l([_, f(_)])]).
success_domain(prolog_current_frame, 1, [any]).
success_domain(prolog_frame_attribute, 3, [l([F]), l([level, goal, parent, context_module, clause, predicate_indicator, pc, hidden, f(_)]), any]) :-
    prolog_current_frame(F).
success_domain(prolog_current_choice, 1, [any]).
success_domain(deterministic, 1, [any]).
success_domain(sleep, 1, [l([0, 0.0, -1, a])]).
success_domain(getenv, 2, [l(['HOME', gn_success_env, gn_success_none, f(_)]), any]).
success_domain(setenv, 2, [l([gn_success_env, f(_)]), text]).
success_domain(date_time_stamp, 2, [l([date(2020, 1, 2), date(2020, 1, 2, 3, 4, 5.0, 0, -, -), date(2020, 1, 2, 3, 4, 5, _, _, _), date(_, 1, 2)]), any]).
success_domain(stamp_date_time, 3, [l([0, 1.5e9, f(_)]), any, l(['UTC', local, 0, 3600, _])]).
success_domain(get_flag, 2, [l([gn_success_flag, f(_)]), any]).
success_domain(set_flag, 2, [l([gn_success_flag, f(_)]), l([1, a, 2.5, f(_)])]).
success_domain(exists_file, 1, [file]).
success_domain(exists_directory, 1, [file]).
success_domain(access_file, 2, [file, l([read, write, exist, none, f(_)])]).
success_domain(size_file, 2, [file, any]).
success_domain(time_file, 2, [file, any]).
success_domain(same_file, 2, [file, file]).
success_domain(file_base_name, 2, [file, any]).
success_domain(file_directory_name, 2, [file, any]).
success_domain(file_name_extension, 3, [l([a, 'a.b', _]), l([pl, '.pl', '', _]), l(['x.pl', "y.txt", a, [0'a|_]])]).
success_domain(expand_file_name, 2, [l(['/tm*', '~', "/dev/nul?", f(_)]), any]).
success_domain(prolog_to_os_filename, 2, [file, file]).
success_domain(is_absolute_file_name, 1, [file]).
success_domain(absolute_file_name, 2, [l([library(lists), library(_), foo, "bar", f(_), _]), any]).
success_domain(absolute_file_name, 3, [l([library(lists), library(_), foo, "bar", f(_)]), any,
                                        l([[], [file_type(prolog)], [access(read), file_errors(fail)], [solutions(all), file_errors(fail)]])]).
success_domain('$absolute_file_name', 2, [l([foo, "bar", '/a/../b', f(_)]), any]).
success_domain(directory_files, 2, [l([D, '/nonexistent', f(_)]), any]) :- nb_getval(gn_success_dir, D).
success_domain(working_directory, 2, [any, l([W])]) :- working_directory(W, W).
success_domain(wildcard_match, 2, [l(["*.pl", 'a?', "[ab]*", f(_)]), l(['x.pl', "ab", a, f(_), [0'a|_]])]).
success_domain(tmp_file, 2, [l([gn, "gn", f(_)]), any]).
success_domain(memberchk, 2, [any, list]).
success_domain(thread_create, 3, [l([true, fail, X = 1]), any, l([[], [detached(true)], [alias(_)], f(_)])]) :- X = _.
success_domain(thread_join, 2, [nv(thread), any]).
success_domain(thread_detach, 1, [thread]).
success_domain(message_queue_create, 2, [any, l([[], [max_size(3)], [alias(_)]])]).
success_domain(thread_get_message, 3, [nv(l([Q, f(_)])), any, nv(l([[timeout(0)], [timeout(0.01)]]))]) :-
    nb_getval(gn_success_queue, Q),
    thread_send_message(Q, m(_)), thread_send_message(Q, m(a)).
success_domain(skip, 2, [stream_in, l([0'\n, 0'., -1, 0'z, a, _])]).
success_domain(prompt, 2, [any, l(['|: ', "> ", '', f(_)])]).
success_domain(write_length, 3, [any, any, l([[], [max_length(3)], [quoted(true)]])]).
success_domain(make_directory, 1, [newname]).
success_domain(delete_directory, 1, [newdir]).
success_domain(delete_file, 1, [newfile]).
success_domain(rename_file, 2, [newfile, newname]).
success_domain('$pi_head', 2, [pi, head]).
success_domain('$current_module', 2, [l([user, lists, nomodule, f(_)]), any]).
success_domain('$compilation_mode', 1, [l([database, wic, f(_)])]).
success_domain('$head_name_arity', 3, [head, l([foo, append, f(_)]), int]).
success_domain('$style_check', 2, [any, l([N])]) :- '$style_check'(N, N).
success_domain('$time_source_file', 3, [any, any, l([user, system, f(_)])]).
success_domain('$set_typein_module', 1, [l([user])]).
success_domain(prompt1, 1, [l(['|: ', "> ", f(_)])]).
success_domain(get0, 2, [stream_in, int]).
success_domain(put, 1, [int]).
success_domain(put, 2, [stream_out, int]).
success_domain(stream_pair, 3, [any, stream, stream]).
success_domain(atomics_to_string, 3, [list, l([-, "", ', ', f(_)]), text]).
success_domain(term_singletons, 2, [any, list]).
success_domain(is_trie, 1, [l([T, f(_), a])]) :- trie_new(T).
success_domain(message_queue_property, 2, [l([Q, f(_)]), l([size(_), alias(_), max_size(_), waiting(_), f(_)])]) :-
    nb_getval(gn_success_queue, Q).
success_domain(setlocale, 3, [l([numeric, collate, all, f(_)]), any, l([_, 'C', f(_)])]).
success_domain(expand_file_search_path, 2, [l([library(lists), library(_), foo, f(_), swi(library)]), any]).
success_domain('$append', 3, [list, list, list]).
success_domain('$member', 2, [any, list]).
success_domain('$last', 2, [list, any]).
success_domain('$select', 3, [any, list, list]).
success_domain('$reverse', 2, [list, list]).
success_domain('$type_error', 2, [any, any]).
success_domain('$domain_error', 2, [any, any]).
success_domain('$existence_error', 2, [any, any]).
success_domain('$permission_error', 3, [any, any, any]).
success_domain('$instantiation_error', 1, [any]).
success_domain('$uninstantiation_error', 1, [any]).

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
refuted(current_prolog_flag, 2, and(a(1), a(2)),  % a flag of type term holds any term
        [l([gn_success_open_flag]), any]).
refuted(predicate_property, 2, and(a(1), a(2)),   % the heads are most general
        [head, pprop]).
refuted(nth_clause, 3, and(a(2), a(3)),           % the number is not taken from the reference
        [head, any, any]).
refuted(stream_position_data, 3, a(3),            % any term with arguments
        [l([char_count]), l([f(_)]), any]).
refuted(absolute_file_name, 3, a(2),              % the options in second place
        [l([foo]), l([[], _{k:_}]), any]).
refuted(get_flag, 2, a(1),                        % a compound key counts by its name
        [l([f(_)]), any]).
refuted(term_attvars, 2, iff(a(1), a(2)),         % no attributed variable in a term that is not ground
        [any, any]).
refuted(put_dict, 3, imp(a(3), a(1)),             % the new pairs' dict keeps its tag out
        [l([_{a:1}]), l([t{a:0}]), any]).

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
pool(stream_out, [S]) :- nb_getval(gn_success_out, S).
pool(stream, [S, user_input, user_output, user_error, f(_), foo|Ins]) :-
    nb_getval(gn_success_out, S),
    nb_getval(gn_success_in, Ins).
pool(own_stream, [S|Ins]) :-
    nb_getval(gn_success_out, S),
    nb_getval(gn_success_in, Ins).
pool(newname, [F, "/nonexistent/x/y", f(_)]) :- tmp_file(builtins_new, F), made(F).
pool(newfile, [F, "/nonexistent/x/y", f(_)]) :-
    tmp_file(builtins_new, F), made(F),
    setup_call_cleanup(open(F, write, S), true, close(S)).
pool(newdir, [D, "/nonexistent/x/y", f(_)]) :- tmp_file(builtins_new, D), made(D), make_directory(D).
pool(thread, [T, f(_)]) :-
    thread_create(true, T, []),
    nb_getval(gn_success_threads, Ts), nb_setval(gn_success_threads, [T|Ts]).
pool(pi, [append/3, lists:append/3, _/2, _:_/_, _:append/_, gn_success_dyn/1, nope/0, f(_), _]).
pool(head, [append(_, _, _), lists:append(_, _, _), gn_success_dyn(_), gn_success_dyn(a), M:gn_success_dyn(_), foo, f(_), 1]) :- M = _.
pool(pprop, [imported_from(_), file(_), line_count(_), number_of_clauses(_), meta_predicate(_), implementation_module(_),
             defined, dynamic, exported, visible, size(_), last_modified_generation(_), iso, built_in, transparent,
             number_of_rules(_), foreign, nodebug, autoload(_), tabled(_), f(_)]).
pool(mprop, [class(_), file(_), line_count(_), exports(_), exported_operators(_), size(_), program_size(_), f(_)]).
pool(cprop, [file(_), line_count(_), source(_), fact, erased, predicate(_), module(_), size(_), f(_)]).
pool(sprop, [alias(_), buffer(_), encoding(_), eof_action(_), file_name(_), input, output, mode(_),
             position(_), reposition(_), type(_), newline(_), representation_errors(_), tty(_),
             end_of_stream(_), file_no(_), timeout(_), bom(_), close_on_abort(_), locale(_),
             buffer_size(_), nlink(_), write_errors(_), f(_)]).
pool(stream_in, Ss) :- nb_getval(gn_success_in, Ss).
pool(file, [F, D, "/dev/null", '/nonexistent/x', f(_), [0'/|_]]) :-
    nb_getval(gn_success_file, F),
    nb_getval(gn_success_dir, D).

main_success_setup :-
    nb_setval(gn_success_key, f(a)),
    nb_setval(gn_success_open, f(_)),
    recorda(gn_success_key, g(_)),
    flag(gn_success_flag, _, 0),
    tmp_file(builtins, F), setup_call_cleanup(open(F, write, W), write(W, 'ab.\n'), close(W)),
    nb_setval(gn_success_file, F),
    setup_call_cleanup(open(F, read, R), ( get_char(R, _), stream_property(R, position(P)) ), close(R)),
    nb_setval(gn_success_pos, P),
    tmp_file(builtins_dir, D), make_directory(D), nb_setval(gn_success_dir, D),
    at_halt(( catch(delete_file(F), _, true), catch(delete_directory(D), _, true) )),
    create_prolog_flag(gn_success_term, f(a), [type(term)]),
    create_prolog_flag(gn_success_flag, 1, []),
    create_prolog_flag(gn_success_open_flag, a, [type(term)]),
    set_prolog_flag(gn_success_open_flag, g(_)),
    nb_setval(gn_success_gone, 1),
    setenv(gn_success_env, abc),
    message_queue_create(Q), nb_setval(gn_success_queue, Q),
    assertz(gn_success_dyn(a)), assertz(gn_success_dyn(_)), assertz((gn_success_dyn(b) :- true)),
    set_random(seed(20230)).

success(Rs0) :-
    include([T]>>(T = success(_, _, _)), Rs0, Rs),
    main_success_setup,
    asserta((user:message_hook(_, Kind, _) :- memberchk(Kind, [warning, error, informational]))),
    foldl(check_success, Rs, c(0, 0, 0), c(Calls, Successes, Bad)),
    findall(N/A, ( clause(success_domain(N, A, _), _), \+ memberchk(success(N, A, _), Rs) ), Extra0),
    sort(Extra0, Extra),
    forall(member(E, Extra), format("MISMATCH: a domain for ~q, which has no row~n", [E])),
    include([T]>>(T = copy_rule(_, _)), Rs0, Cs),
    foldl(check_copy_rule, Cs, 0, BadC),
    findall(N/A, ( select(success(N, A, _), Rs, Rest), memberchk(success(N, A, _), Rest) ), Twice0),
    sort(Twice0, Twice),
    forall(member(T, Twice), format("MISMATCH: two rows for ~q~n", [T])),
    length(Twice, BadT),
    findall(N/A, refuted(N, A, _, _), Refuted),
    foldl(check_refuted(Rs), Refuted, 0, BadR),
    length(Rs, NR), length(Refuted, NRef),
    format("~d rows, ~d calls, ~d successes, ~d mismatches; ~d wrong rows refuted~n",
           [NR, Calls, Successes, Bad, NRef]),
    length(Cs, NC),
    format("~d copy rules checked~n", [NC]),
    ( Bad =:= 0, BadR =:= 0, BadT =:= 0, BadC =:= 0, Extra == [], NR > 0, NC > 0 -> halt(0) ; halt(1) ).

%   A copy rule: on random calls, the second argument is ground at every
%   success when the first was ground at the call.
check_copy_rule(copy_rule(N, 2), B0, B) :-
    nb_setval(gn_copy_bad, 0),
    forall(between(1, 400, _),
           ( maplist(pick, [any, any], [X, Y]),
             ( ground(X) -> G = true ; G = false ),
             G1 =.. [N, X, Y],
             copy_term(G1, Shown),
             catch(call_with_time_limit(0.25,
                       forall(limit(4, G1),
                              ( G == true, \+ ground(Y)
                              ->  nb_setval(gn_copy_bad, 1),
                                  format("MISMATCH: ~q, its first argument ground, left ~q~n", [Shown, Y])
                              ;   true ))),
                   _, true) )),
    nb_getval(gn_copy_bad, Bad),
    B is B0 + Bad.

check_refuted(Rs, N/A, B0, B) :-
    refuted(N, A, F, Ds),
    (   memberchk(success(N, A, F), Rs)
    ->  format("MISMATCH: ~q has the row ~q, which the check refutes~n", [N/A, F]),
        B is B0 + 1
    ;   nb_setval(gn_success_bad, 0),
        nb_setval(gn_success_hits, 0),
        nb_setval(gn_success_quiet, true),
        numlist(0, 400, Trials),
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
    functor(H, N, A),
    (   \+ predicate_property(system:H, defined)
    ->  format("MISMATCH: ~q is no system predicate~n", [N/A]),
        C = C0, S = S0, B is B0 + 1
    ;   \+ clause(success_domain(N, A, _), _)
    ->  format("MISMATCH: no domain for ~q~n", [N/A]),
        C = C0, S = S0, B is B0 + 1
    ;   success_domain(N, A, skip)
    ->  C = C0, S = S0, B = B0
    ;   nb_setval(gn_success_bad, 0),
        nb_setval(gn_success_hits, 0),
        numlist(0, 400, Trials),
        foldl(success_trial(N, A, F), Trials, 0, K),
        nb_getval(gn_success_bad, Bad),
        nb_getval(gn_success_hits, Hits),
        C is C0 + K, S is S0 + Hits,
        ( getenv('GN_HITS', _) -> statistics(cputime, CT), format(user_error, "~q ~d ~3f~n", [N/A, Hits, CT]) ; true ),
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
    setup_call_cleanup(open_trial(Old), trial(N, A, F, Ds, T), close_trial(Old)).

%   Every call reads from a string and from the test file of its own, as
%   its current input and in the pools.
open_trial(Old) :-
    open_string("ab\ncd.\n", In),
    nb_getval(gn_success_file, File),
    open(File, read, FIn),
    open_null_stream(Out),
    nb_setval(gn_success_in, [In, FIn]),
    nb_setval(gn_success_made, []),
    nb_setval(gn_success_threads, []),
    nb_setval(gn_success_out, Out),
    current_input(Old),
    set_input(In).

%   made(+Path): a file or directory of the trial, removed after it.
made(P) :- nb_getval(gn_success_made, Ps), nb_setval(gn_success_made, [P|Ps]).

close_trial(Old) :-
    set_input(Old),
    nb_getval(gn_success_made, Made),
    forall(member(P, Made),
           ignore(catch(( exists_directory(P) -> delete_directory(P) ; exists_file(P) -> delete_file(P) ), _, true))),
    nb_getval(gn_success_threads, Ts),
    forall(( member(T, Ts), catch(thread_property(T, detached(false)), _, fail) ),
           ignore(catch(thread_join(T, _), _, true))),
    nb_getval(gn_success_in, Ss),
    nb_getval(gn_success_out, Out),
    forall(member(S, [Out|Ss]), catch(close(S, [force(true)]), _, true)).

trial(N, A, F, Ds, T) :-
    length(Args, A),
    (   T =:= 0
    ->  true
    ;   maplist(pick, Ds, Args)
    ),
    G =.. [N|Args],
    copy_term(G, Shown),
    catch(call_with_inference_limit(
              call_with_time_limit(0.25, run_success(G, Args, F, Shown)), 100000, _),
          _, true).

pick(D, X) :-
    (   D = nv(D1)                  % never a variable: the call would block
    ->  pick_value(D1, X)
    ;   random(R), R < 0.3
    ->  true
    ;   pick_value(D, X)
    ).

pick_value(D, X) :-
    (   D = l(Vs0)
    ->  copy_term(Vs0, Vs), random_member(X, Vs)
    ;   pool(D, Vs), random_member(X, Vs)
    ).

run_success(G, Args, F, Shown) :-
    with_output_to(string(_), forall(limit(4, G), check_success_model(Args, F, Shown))).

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
