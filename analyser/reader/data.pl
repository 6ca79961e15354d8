:- module(reader_data, [
    database_builtin/1,
    database_targets/2,
    dynamic_target/2,
    pred_functor/3,
    term_names/2
]).

/** <module> The names and the database targets of terms

What a term tells beyond its shape: the names a goal built from it can
have, and the predicates that asserting or retracting it makes dynamic.
The one list of database builtins (also handed to the C++ normaliser).
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(clauses).
:- use_module(options).
:- use_module(records).

%!  database_targets(+Term, -Clauses) is det.
%
%   The first arguments of the database
%   builtins in Term, in the order of the text (Term is walked with a
%   stack of the subterms to visit, in time linear in its size).
database_targets(T, Cs) :- database_walk([T], Cs, []).

database_walk([], Cs, Cs).
database_walk([T|Ts], Cs0, Cs) :-
    (   compound(T)
    ->  compound_name_arguments(T, A, As),
        ( As = [C|_], nonvar(C), database_builtin(A) -> Cs0 = [C|Cs1] ; Cs0 = Cs1 ),
        append(As, Ts, Ts1),
        database_walk(Ts1, Cs1, Cs)
    ;   database_walk(Ts, Cs0, Cs)
    ).

%!  database_builtin(?Name) is nondet.
%
%   The builtins that add or take away clauses of the predicate of their
%   first argument, which is then dynamic.
database_builtin(assert).
database_builtin(asserta).
database_builtin(assertz).
database_builtin(retract).
database_builtin(retractall).

%!  term_names(+Term, -Names) is det.
%
%   The names of the atoms and compounds of
%   Term, sorted, without those of lists.
%   Text that holds ~@ (a format/2 directive that calls a goal), the term
%   or any text inside it (an atom or string, or codes with ~ and @ in a
%   row: a message's format string), adds the name '~@'. The term is
%   walked with a stack of the subterms to visit, in time linear in its
%   size however it nests.
term_names(T, Ns) :-
    names_walk([T], Ns0, []),
    (   ( calls_in_format(T) ; memberchk('~@', Ns0) )
    ->  Ns1 = ['~@'|Ns0]
    ;   Ns1 = Ns0
    ),
    sort(Ns1, Ns).

names_walk([], Ns, Ns).
names_walk([T|Ts], Ns0, Ns) :-
    (   atom(T)
    ->  ( T == '[]' -> Ns0 = Ns1 ; Ns0 = [T|Ns1] ),
        ( T \== '[]', sub_atom(T, _, _, _, '~@') -> Ns1 = ['~@'|Ns2] ; Ns1 = Ns2 ),
        names_walk(Ts, Ns2, Ns)
    ;   string(T)
    ->  ( sub_string(T, _, _, _, "~@") -> Ns0 = ['~@'|Ns1] ; Ns0 = Ns1 ),
        names_walk(Ts, Ns1, Ns)
    ;   compound(T)
    ->  compound_name_arguments(T, N, As),
        (   N == '[|]'
        ->  (   As = [C1, R], C1 == 0'~, nonvar(R), R = [C2|_], C2 == 0'@
            ->  Ns0 = ['~@'|Ns1]
            ;   Ns0 = Ns1
            )
        ;   Ns0 = [N|Ns1]
        ),
        append(As, Ts, Ts1),
        names_walk(Ts1, Ns1, Ns)
    ;   names_walk(Ts, Ns0, Ns)
    ).

calls_in_format(T) :- ( atom(T) ; string(T) ), !, sub_string(T, _, _, _, "~@").
calls_in_format(T) :- is_list(T), append(_, [0'~, 0'@|_], T), !.

%!  dynamic_target(+Module, +Clause) is det.
%
%   The predicate that asserting or retracting Clause in Module changes is
%   dynamic: its D record.
dynamic_target(M, C) :-
    (   C = (H :- _) -> true ; H = C ),
    (   nonvar(H), H = M2:H2, atom(M2) -> dynamic_target(M2, H2)
    ;   callable(H), \+ isvar(H), H \= _:_
    ->  pred_functor(H, N, A), emit(['D', dynamic, M, N, A])
    ;   true
    ).

%!  pred_functor(+Head, -Name, -Arity) is det.
%
%   The predicate of a callable term: a compound of no arguments (stop(),
%   as SWI-Prolog 7 reads it) is Name/0, as an atom is.
pred_functor(H, N, A) :-
    (   compound(H) -> compound_name_arity(H, N, A) ; functor(H, N, A) ).
