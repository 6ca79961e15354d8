/*  The inferred mode lines against the documented ones: the analyser's
    JSON (--json --modes with the mode lines as entries) read, and for every
    predicate of the given files that one mode line documents, each of its
    arguments counted by its documented indicator and its inferred one.

    swipl bench-mode-lines.pl -- [--samples N] JSON...

    Prints a Markdown table (documented indicator by row, inferred by
    column), the share of arguments where the two agree (++ with ++, + and
    typed + with ++ or +, - and -- with -, ? and the others with anything),
    the determinism inferred, and, with --samples N, that many arguments
    of each kind of disagreement (a fixed seed), to read in the source.
    Several JSON files (one run each, say one a file) are counted together,
    each predicate once (the first file that shows it).
*/
:- use_module(library(http/json)).
:- use_module(library(lists)).
:- use_module(library(apply)).
:- use_module(library(random)).
:- use_module(library(pairs)).
:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    (   Argv = ['--samples', S0|Jsons] -> atom_number(S0, Samples)
    ;   Jsons = Argv, Samples = 0
    ),
    (   Jsons == []
    ->  format(user_error, "usage: bench-mode-lines.pl -- [--samples N] JSON...~n", []), halt(2)
    ;   true
    ),
    foldl(read_predicates, Jsons, []-[], _-Ps0),
    reverse(Ps0, Ps1),
    include(one_line, Ps1, Ps),
    Preds = Ps1,
    findall(Doc-Inf-Name, ( member(P, Ps), P.documented = [Ds], nth1(I, Ds, Doc0),
                            nth1(I, P.modes, Inf), doc_class(Doc0, Doc),
                            format(atom(Name), '~w:~w/~w arg ~w', [P.module, P.name, P.arity, I]) ),
            Rows),
    length(Ps, NP), length(Rows, NA),
    format("~d predicates with one mode line, ~d arguments~n~n", [NP, NA]),
    Infs = ["++", "+", "-", "?"],
    format("| documented | inferred ++ | + | - | ? |~n|---|---|---|---|---|~n"),
    forall(member(Doc, ["++", "+", "-", "--", "?", "other"]),
           ( findall(N, ( member(Inf, Infs), aggregate_all(count, member(Doc-Inf-_, Rows), N) ), Ns),
             atomic_list_concat(Ns, ' | ', T),
             format("| ~w | ~w |~n", [Doc, T]) )),
    aggregate_all(count, ( member(Doc-Inf-_, Rows), agree(Doc, Inf) ), Agree),
    Share is 100 * Agree / max(1, NA),
    format("~nagree: ~d of ~d arguments (~1f %)~n", [Agree, NA, Share]),
    findall(Det, ( member(P, Preds), get_dict(determinism, P, Det) ), Dets),
    msort(Dets, SD), clumped(SD, DC),
    format("determinism inferred: ~w~n", [DC]),
    (   Samples > 0
    ->  set_random(seed(2027)),
        forall(member(Doc-Inf, ["-"-"+", "--"-"+", "+"-"-", "+"-"?", "-"-"?"]),
               ( findall(Nm, member(Doc-Inf-Nm, Rows), Nms),
                 length(Nms, K),
                 random_permutation(Nms, Perm), length(Perm, LP), Take is min(Samples, LP),
                 length(Pick, Take), append(Pick, _, Perm),
                 format("~ndocumented ~w, inferred ~w (~d):~n", [Doc, Inf, K]),
                 forall(member(X, Pick), format("  ~w~n", [X])) ))
    ;   true
    ).

one_line(P) :-
    get_dict(documented, P, [_]),
    get_dict(modes, P, Ms), is_list(Ms).

%   The predicates of one JSON file that no earlier one showed.
read_predicates(File, Seen0-Ps0, Seen-Ps) :-
    (   catch(setup_call_cleanup(open(File, read, S), json_read_dict(S, D), close(S)), _, fail)
    ->  foldl(new_predicate, D.predicates, Seen0-Ps0, Seen-Ps)
    ;   Seen = Seen0, Ps = Ps0
    ).

new_predicate(P, Seen0-Ps0, Seen-Ps) :-
    K = P.module-P.name-P.arity,
    (   memberchk(K, Seen0) -> Seen = Seen0, Ps = Ps0
    ;   Seen = [K|Seen0], Ps = [P|Ps0]
    ).

doc_class(Doc, Class) :-
    (   Doc == "++" -> Class = "++"
    ;   Doc == "+" -> Class = "+"
    ;   Doc == "-" -> Class = "-"
    ;   Doc == "--" -> Class = "--"
    ;   Doc == "?" -> Class = "?"
    ;   Class = "other"
    ).

agree("++", "++").
agree("+", I) :- memberchk(I, ["++", "+"]).
agree("-", "-").
agree("--", "-").
agree("?", _).
agree("other", _).
