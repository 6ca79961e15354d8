:- module(reader_conditions, [
    cond/2,
    header_cond/1,
    skipping/1
]).

/** <module> Conditional compilation

A condition of :- if/elif runs only when the sandbox proves it free of side
effects, under a time limit, in user; any other counts as false and makes
the file incomplete.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(options).
:- use_module(data, [term_names/2]).
:- use_module(records).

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
    (   safe_cond(G)
    ->  catch(call_with_time_limit(5, user:G), E, true),
        (   var(E)
        ->  true
        ;   E = time_limit_exceeded
        ->  emit(['IF', File]), fail
        ;   fail
        )
    ;   emit(['IF', File]),
        fail
    ),
    !.

%   safe_cond(+Goal): control constructs over read-only introspection of the
%   running system, or goals the sandbox accepts.
safe_cond(G) :- var(G), !, fail.
safe_cond((A, B)) :- !, safe_cond(A), safe_cond(B).
safe_cond((A ; B)) :- !, safe_cond(A), safe_cond(B).
safe_cond((A -> B)) :- !, safe_cond(A), safe_cond(B).
safe_cond(\+ A) :- !, safe_cond(A).
safe_cond(G) :- introspection(G), !.
safe_cond(G) :- catch(safe_goal(user:G), _, fail).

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
    safe_cond(G),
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

