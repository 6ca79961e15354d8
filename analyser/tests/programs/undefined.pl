% Calls of predicates defined nowhere: a warning each, at the line of the
% call, with the names near them that are defined (undefined.expect);
% nothing for the calls that SWI-Prolog runs without an existence error.
:- module(und, [main/0]).
:- use_module(library(lists), [append/3 as app]).
:- dynamic seen/1.
:- load_files(undefined_part, [if(not_loaded), silent(true)]).

main :-
    atom_lenght(abc, _),
    fooo(1),
    foo(1, 2),
    bar_baz(1),
    mystery(1).

foo(_).
barBaz(_).

% None of these raises an existence error: an import under another name,
% a predicate that user imports (undefined_load.pl), a dynamic predicate,
% one that the program asserts, a hook of the system, one of the file that
% load_files/2 loads, and one of a module that nothing read defines.
fine(X) :-
    part_of_und(X),
    elsewhere:defined_there(X),
    app([a], [b], X),
    helper(X),
    seen(X),
    assertz(counter(0)),
    counter(_),
    portray(X).

% A unit test that expects the error.
test(missing, [error(existence_error(_, _))]) :-
    no_such_thing.

%!  nothing_here(+X) is det.
%
%   A mode line that documents no predicate (the clause below is of
%   another one): a note.

nothing(_).

% Grammar bodies that are no nonterminal, for phrase/2,3: a terminal list,
% a conjunction, a string (which binds L): no existence error, and
% atom_codes/2 gets a list.
bodies(L, A) :-
    phrase([a], L),
    phrase((word, word), L),
    phrase("ab", L2),
    atom_codes(A, L2).

word --> [w].

% Goals that a goal expansion hook rewrites are not called as written: the
% module's own hook (ghost/1, any arguments; keyword/1 of an atom alone)
% and one in user (spectre/1, in every module), and XPCE's, which makes
% send_super/N of a method a call of its class's method. phantom/1 and
% keyword/2 match no hook.
goal_expansion(ghost(X), fine(X)).
goal_expansion(keyword(S), fine(S)) :- atom(S).
user:goal_expansion(spectre(_), true).

expanded :-
    ghost(1),
    keyword(a),
    spectre(2),
    send_super(_Self, initialise),
    phantom(1),
    keyword(a, b).
