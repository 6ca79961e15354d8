:- module(reader_conditions, [
    cond/2,
    conditions_new_file/0,
    file_predicate/3,
    header_cond/1,
    skipping/1,
    store_clause/3
]).

/** <module> Conditional compilation

A condition of :- if/elif runs only when the sandbox proves it free of side
effects, under a time limit, in user; any other counts as false and makes
the file incomplete. A condition that calls predicates the file has defined
above it (plunit's swi/0) runs with the clauses read so far of those
predicates, in a module of its own, under the same sandbox and time limit.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(options).
:- use_module(data, [pred_functor/3, term_names/2]).
:- use_module(records).
:- use_module(source, [source_module/1]).

:- dynamic
    stored/4,
    stored_over/3.

%!  skipping(+IfStack) is semidet.
%
%   True while a condition of the stack of :- if, :- elif and :- else states
%   (active, pending, done) skips the terms.
skipping(If) :- member(C, If), C \== active, !.

%!  cond(+Goal, +File) is semidet.
%
%   The condition of :- if/elif holds. The file is read,
%   not trusted: only a goal that the sandbox proves free of side effects
%   is run, under a time limit. Any other condition counts as false, and the
%   file is marked incomplete, since the clauses it guards may be lost.
cond(G, File) :-
    user:use_module(library(sandbox), [safe_goal/1]),
    user:use_module(library(time), [call_with_time_limit/2]),
    condition_dependency(G),
    source_module(SM),
    own_predicates(G, SM, Own),
    (   Own == []
    ->  run_cond(G, user, File)
    ;   Own == lost
    ->  emit(['IF', File]),
        fail
    ;   catch(scratch_module(SM, Own, S), lost, fail)
    ->  call_cleanup(run_cond(G, S, File), clear_scratch(S))
    ;   clear_scratch('gn$condition'),
        emit(['IF', File]),
        fail
    ),
    !.

%   run_cond(+Goal, +Module, +File): Goal, proved safe, run in Module
%   under the time limit.
run_cond(G, M, File) :-
    (   safe_cond(G, M)
    ->  catch(call_with_time_limit(5, M:G), E, true),
        (   var(E)
        ->  true
        ;   E = time_limit_exceeded
        ->  emit(['IF', File]), fail
        ;   fail
        )
    ;   emit(['IF', File]),
        fail
    ).

%   safe_cond(+Goal, +Module): control constructs over read-only
%   introspection of the running system, or goals the sandbox accepts in
%   Module (which checks the clauses of the module's own predicates).
safe_cond(G, _) :- var(G), !, fail.
safe_cond((A, B), M) :- !, safe_cond(A, M), safe_cond(B, M).
safe_cond((A ; B), M) :- !, safe_cond(A, M), safe_cond(B, M).
safe_cond((A | B), M) :- !, safe_cond(A, M), safe_cond(B, M).    % as ;/2 in a goal
safe_cond((A -> B), M) :- !, safe_cond(A, M), safe_cond(B, M).
safe_cond(\+ A, M) :- !, safe_cond(A, M).
safe_cond(G, _) :- introspection(G), !.
safe_cond(G, M) :- catch(safe_goal(M:G), _, fail).

%   own_predicates(+Goal, +Module, -Own): the clauses read so far of the
%   predicates of Module that Goal may reach, as Name/Arity-Clauses pairs:
%   every subterm of Goal, and of the clauses found, whose name and arity
%   are those of a predicate that the file has given clauses in Module
%   (data that looks like a call counts too: the clauses are then there
%   and not called). [] when there are none (the condition runs in user,
%   as any other); lost when one of them may have other clauses when the
%   file is loaded than those read (noted by note_lost/1), or more than
%   are kept: the condition is not run.
own_predicates(G, M, Own) :-
    (   \+ ( sub_term(T, G), callable(T), pred_functor(T, N, A), stored_clauses(M, N, A, _) )
    ->  Own = []
    ;   catch(reach([G], M, [], Own0), lost, Own0 = lost),
        Own = Own0
    ).

reach([], _, Own, Own).
reach([T|Ts], M, Own0, Own) :-
    findall(N/A, ( sub_term(S, T), callable(S), pred_functor(S, N, A) ), Ps0),
    sort(Ps0, Ps),
    foldl(reach_pred(M), Ps, Own0-Ts, Own1-Ts1),
    reach(Ts1, M, Own1, Own).

reach_pred(M, N/A, Own0-Ts0, Own-Ts) :-
    (   memberchk(N/A-_, Own0)
    ->  Own = Own0, Ts = Ts0
    ;   stored_clauses(M, N, A, Cs)
    ->  (   ( Cs == overflow ; lost_pred(M, N, A) )
        ->  throw(lost)
        ;   Own = [N/A-Cs|Own0],
            append(Cs, Ts0, Ts)
        )
    ;   lost_pred(M, N, A)
    ->  throw(lost)
    ;   Own = Own0, Ts = Ts0
    ).

lost_pred(M, N, A) :-
    (   lost_so_far(all)
    ;   lost_so_far(name(M, N))
    ;   lost_so_far(pred(M, N, A))
    ),
    !.

%   scratch_module(+Module, +Own, -Scratch): a module that imports from
%   user, as the conditions that run there see it, with the clauses Own of
%   Module (a body qualified with Module itself runs in the scratch
%   module). The records depend on what those clauses look at.
scratch_module(M, Own, S) :-
    S = 'gn$condition',
    clear_scratch(S),
    forall(( member(_-Cs, Own), member((H :- B0), Cs) ),
           (   condition_dependency(B0),
               ( nonvar(B0), B0 = M1:B, M1 == M -> true ; B = B0 ),
               catch(assertz(S:(H :- B)), _, throw(lost))
           )).

clear_scratch(S) :-
    forall(( current_predicate(S:N/A), functor(H, N, A),
             \+ predicate_property(S:H, imported_from(_)) ),
           abolish(S:N/A)).

%!  store_clause(+Module, +Head, +Body) is det.
%
%   The Prolog normaliser keeps the clauses read, as the C++ one does
%   (gn_stored_clauses/4 of normalise_clauses.cpp, with the same limits:
%   64 clauses of a predicate, 4096 of a file).
store_clause(M, H, B) :-
    pred_functor(H, N, A),
    (   stored_over(M, N, A)
    ->  true
    ;   aggregate_all(count, stored(M, N, A, _), K),
        nb_getval(gn_stored, T),
        (   ( K >= 64 ; T >= 4096 )
        ->  assertz(stored_over(M, N, A))
        ;   T1 is T+1,
            nb_setval(gn_stored, T1),
            assertz(stored(M, N, A, (H :- B)))
        )
    ).

%   stored_clauses(+M, +N, +A, -Clauses): the clauses read so far, or
%   overflow; fails for a predicate the file has given none.
stored_clauses(M, N, A, Cs) :-
    (   opt(fast)
    ->  gn_stored_clauses(M, N, A, Cs)
    ;   stored_over(M, N, A)
    ->  Cs = overflow
    ;   findall(C, stored(M, N, A, C), Cs),
        Cs \== []
    ).

%!  file_predicate(+Module, +Name, +Arity) is semidet.
%
%   The file has given Module:Name/Arity clauses so far.
file_predicate(M, N, A) :- stored_clauses(M, N, A, _), !.

%!  conditions_new_file is det.
%
%   A new file starts: no clause read.
conditions_new_file :-
    retractall(stored(_, _, _, _)),
    retractall(stored_over(_, _, _)),
    nb_setval(gn_stored, 0).

introspection(current_predicate(_)).
introspection(current_predicate(_, _)).
introspection(exists_source(_)).
introspection(exists_source(_, _)).
introspection(predicate_property(_, _)).
introspection(current_prolog_flag(_, _)).
introspection(current_op(_, _, _)).

%!  header_cond(+Goal) is semidet.
%
%   A condition before the header, held to the rule of cond/2 but silent:
%   the file is only looked at for its header here.
header_cond(G) :-
    user:use_module(library(sandbox), [safe_goal/1]),
    user:use_module(library(time), [call_with_time_limit/2]),
    condition_dependency(G),
    safe_cond(G, user),
    catch(call_with_time_limit(5, user:G), _, fail),
    !.

%   A condition that looks at files or the environment makes the records
%   depend on something the cache of read files cannot check; one that
%   looks at the running system only depends on SWI-Prolog.
condition_dependency(G) :-
    (   outside_goal(G)
    ->  emit_dependency(none)
    ;   true
    ).

%   outside_goal(+Goal): Goal looks at files or the environment, but for
%   exists_source/1,2 of an alias (library(...)), which looks at the
%   system's own files.
outside_goal(G) :- var(G), !, fail.
outside_goal((A, B)) :- !, ( outside_goal(A) -> true ; outside_goal(B) ).
outside_goal((A ; B)) :- !, ( outside_goal(A) -> true ; outside_goal(B) ).
outside_goal((A -> B)) :- !, ( outside_goal(A) -> true ; outside_goal(B) ).
outside_goal(\+ A) :- !, outside_goal(A).
outside_goal(exists_source(S)) :- compound(S), !, fail.
outside_goal(exists_source(S, _)) :- compound(S), !, fail.
outside_goal(G) :-
    term_names(G, Ns),
    member(N, Ns),
    outside_state(N),
    !.

outside_state(N) :-
    memberchk(N, [ exists_file, exists_directory, exists_source, access_file, size_file,
                   time_file, absolute_file_name, file_search_path, directory_files, read_link,
                   same_file, getenv, source_file, working_directory, expand_file_name ]).

