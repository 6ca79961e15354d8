:- module(reader_libraries, [
    home_library/1,
    isolate/0,
    lib_deps/2,
    lib_end_of_file/0,
    lib_expand/2,
    load_system_library/1,
    load_pending/1,
    parent_after_fork/2,
    pending_library/5,
    load_path/4
]).

/** <module> What the libraries of the system add to the language

A library installed under SWI-Prolog's home that a file imports brings its
term expansions (the term_expansion/2,4 clauses in user and system of the
library and of the files it loads), its quasi-quotation syntaxes and its
aliases. Which of these a library has is found in its text; a library that
has any is loaded only at the first term its hooks could apply to, and in
a child process forked for that file, so that the reader itself never loads
one.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(directives).
:- use_module(files).
:- use_module(options).
:- use_module(records).
:- use_module(resolution).
:- use_module(source).

:- dynamic
    loaded_library/1, deps_cache/2, loads_cache/3, patterns_cache/2.

from_child(R, Done) :-
    catch(read_term(R, T, []), _, T = end_of_file),
    (   T == end_of_file
    ->  true
    ;   T == done
    ->  Done = true,
        from_child(R, Done)
    ;   T = request(Path)
    ->  enqueue(Path, lib),
        from_child(R, Done)
    ;   from_child(R, Done)
    ).

%!  pending_library(+Path, +Module, +Exports, +Imports, +Into) is det.
%
%   Loading is deferred to the first term that can need it, since loading
%   the libraries of a large program costs more than reading it. The text
%   of a library and of the files it loads tells which terms its hooks
%   can apply to (the first argument of each term_expansion clause in
%   user or system) and whether it defines a quasi-quotation syntax. A
%   library without either is never loaded; one with them is loaded at
%   the first term of the importing file that a hook pattern matches (the
%   term is then read again, so that the hooks see its source location),
%   or at the file's first syntax error, which its syntaxes or the
%   operators its expansions declare may mend. All of this depends on the
%   texts alone.
pending_library(Path, IM, Exports, I, M) :-
    (   home_library(Path),
        lib_deps(Path, Ds),
        forall(member(D, Ds), emit_dependency(file(D))),
        lib_patterns(Path, Ps),
        lib_aliases(Ps),
        ( memberchk(hook(_), Ps) ; memberchk(qq, Ps) )
    ->  nb_getval(gn_pending, P0),
        append(P0, [lib(Path, IM, Exports, I, M, Ps)], P),
        nb_setval(gn_pending, P)
    ;   true
    ).

%!  load_pending(+Which) is semidet.
%
%   True when waiting libraries are loaded now: those
%   whose hooks may apply to Term, or all of them after a syntax error.
load_pending(Which) :-
    nb_getval(gn_pending, P),
    P \== [],
    (   Which = syntax_error
    ->  Now = P, Later = []
    ;   Which = term(T),
        partition(lib_applies(T), P, Now, Later),
        Now \== []
    ),
    nb_setval(gn_pending, Later),
    isolate,
    forall(member(lib(Path, IM, Exports, I, M, _), Now),
           system_library(Path, IM, Exports, I, M)).

%   The process that reads the files never loads a library itself: before
%   the first load for a file it forks, the child loads, finishes the file
%   and exits, and the parent waits and goes on with the next file, in the
%   state it had. A library's code consults more of the running system
%   than its hooks (aliases, the autoload index, the hooks its hooks call,
%   flags), so this is what keeps a file's records independent of the
%   files read before. The child answers the calls of the whole file in
%   its own state; answers kept from earlier files are dropped.
isolate :-
    (   nb_current(gn_isolated, true)
    ->  true
    ;   user:use_module(library(unix), [fork/1, pipe/2, wait/2]),
        flush_output,
        pipe(R, W),
        catch(fork(Pid), _, ( close(R), close(W), fail ))
    ->  (   Pid == child
        ->  nb_setval(gn_isolated, true),
            close(R),
            nb_setval(gn_to_parent, W),
            forget_resolutions,
            forget_resolved_sources
        ;   close(W),
            throw(gn_forked(Pid, R))
        )
    ;   true        % no fork: the libraries are loaded here
    ).

%!  parent_after_fork(+Pid, +FromChild) is det.
%
%   The parent's side: the child's requests (without --serve) are queued;
%   a child that did not say it was done, whatever ended it (a signal, as
%   the out-of-memory killer sends, or an exit), takes its parent along,
%   as a reader that dies while reading the file would: the child may have
%   left half a record on the output that they share, which only the
%   driver can drop, and the driver then reports the file and replaces the
%   reader.
parent_after_fork(Pid, R) :-
    from_child(R, Done),
    close(R),
    wait(Pid, _),
    (   Done == true
    ->  true
    ;   current_prolog_flag(pid, Me),
        use_module(library(process), []),
        process:process_kill(Me, kill)
    ).

lib_applies(T, lib(_, _, _, _, _, Ps)) :-
    member(hook(Pattern), Ps),
    \+ \+ Pattern = T,
    !.

%   A file that imports a library installed under SWI-Prolog's home gets
%   what loading it would bring: the library is loaded (it is the
%   system's code, not the file's; in the child of isolate/0), the
%   quasi-quotation syntaxes among its imported exports become readable
%   in the importing module, and the term_expansion/2,4 hooks in user and
%   system defined by the library or by the files it loads, directly or
%   not, expand the file's later terms. Nothing else that the process has
%   loaded takes part: a file's records depend on its own imports alone,
%   and on no file read before, so that -j changes nothing. Goal
%   expansions are not applied: those of SWI's libraries keep a goal's
%   meaning (they inline or specialise calls) and would turn calls into
%   auxiliary predicates compiled into this process rather than read from
%   the file.
system_library(Path, IM, Exports, I, M) :-
    (   home_library(Path)
    ->  load_system_library(Path),
        quasi_quotation_syntaxes(IM, Exports, I, M),
        lib_deps(Path, Ds),
        nb_getval(gn_active, A0),
        ord_union(A0, Ds, A),
        (   A == A0
        ->  true
        ;   nb_setval(gn_active, A),
            active_hooks(A, Hs),
            nb_setval(gn_hooks, Hs)
        )
    ;   true
    ).

home_library(Path) :-
    current_prolog_flag(home, H),
    atom_concat(H, '/', HS),
    sub_atom(Path, 0, _, _, HS),
    atom_concat(HS, 'boot/', Boot),
    \+ sub_atom(Path, 0, _, _, Boot).

load_system_library(Path) :-
    (   loaded_library(Path)
    ->  true
    ;   assertz(loaded_library(Path)),
        no_doc_collecting,
        catch(load_files(user:Path, [imports([]), if(not_loaded), silent(true)]), _, true),
        no_doc_collecting
    ).

%   Once library(pldoc) is loaded, SWI-Prolog gives pldoc every comment of
%   every file loaded after it, which the reader has no use for.
no_doc_collecting :-
    (   current_prolog_flag(pldoc_collecting, _)
    ->  set_prolog_flag(pldoc_collecting, false)
    ;   true
    ).

%   Quasi-quotation syntaxes the file imports: read_term looks them up in
%   the module being read.
quasi_quotation_syntaxes(IM, Exports, I, M) :-
    forall(( member(N/4, Exports), imported(I, N, 4),
             functor(H, N, 4),
             catch(predicate_property(IM:H, quasi_quotation_syntax), _, fail) ),
           (   shadow(M, SM),
               catch(SM:import(IM:N/4), _, true)
           )).

%   lib_deps(+File, -Files): File and the files it loads, directly or not,
%   by its directives, as an ordered set; the same in every process.
%   Autoloading at run time is not counted: it depends on what ran before.
%   The loads are found in the files' text, as SWI-Prolog records only
%   some of them (not those of load_files/2 with qcompile(part), as
%   library(pce) loads its class compiler).
lib_deps(Path, Ds) :-
    (   deps_cache(Path, Ds0)
    ->  Ds = Ds0
    ;   deps_closure([Path], [], Ds),
        assertz(deps_cache(Path, Ds))
    ).

deps_closure([], S, S).
deps_closure([F|Fs], S0, S) :-
    (   ord_memberchk(F, S0)
    ->  deps_closure(Fs, S0, S)
    ;   ord_add_element(S0, F, S1),
        ( home_library(F) -> static_loads(F, Cs) ; Cs = [] ),
        append(Cs, Fs, Q),
        deps_closure(Q, S1, S)
    ).

%   The files that the directives of File load, resolved as from File,
%   and what its text defines for reading: hook(Pattern) for each
%   term_expansion clause in user or system (Pattern its first argument)
%   and qq for a quasi-quotation syntax. Once per process: files do not
%   change while they are read. The text is read with the operators that
%   the file's header exports and its op/3 directives declare; aliases
%   that it defines (user:file_search_path/2 facts, as library(pce) does
%   for its class compiler) resolve its own loads.
static_loads(File, Fs) :- file_scan(File, Fs, _).

%   (Kept by the file that holds the text, so that what one request's
%   text of a file yields is never what another request finds.)
file_scan(File, Fs, Ps) :-
    text_file(File, Key),
    (   loads_cache(Key, Fs0, Ps0)
    ->  Fs = Fs0, Ps = Ps0
    ;   scan_file(File, Fs, Ps),
        assertz(loads_cache(Key, Fs, Ps))
    ).

scan_file(File, Fs, Ps) :-
    flag(gn_scans, K, K+1),
    format(atom(SM), 'gn$scan$~d', [K]),
    catch(setup_call_cleanup(
              open_file(File, In),
              findall(X, scan_item(In, SM, X), Xs),
              close(In)), _, Xs = []),
    findall(A-D, member(alias(A, D), Xs), Aliases),
    findall(F, ( member(load(S), Xs), load_path(S, File, Aliases, F) ), Fs0),
    sort(Fs0, Fs),
    findall(P, ( member(P, Xs), ( P = hook(_) ; P == qq ; P = alias(_, _) ) ), Ps).

scan_item(In, SM, X) :-
    repeat,
    catch(read_term(In, T, [syntax_errors(quiet), module(SM)]), _, T = skip),
    (   T == end_of_file
    ->  !, fail
    ;   scan_ops(T, SM),
        scan_term(T, X)
    ).

%   Every operator the text declares holds in the scan module alone, also
%   one that it declares in user or system (library(dialect/sicstus/block)
%   declares block in user): scanning is not loading, and must not change
%   what the files read after it see. (A library that is loaded declares
%   its operators in the child of isolate/0, which loads it.)
scan_ops(T, SM) :-
    (   nonvar(T), T = (:- D), nonvar(D)
    ->  (   D = module(_, Es), is_list(Es)
        ->  forall(( member(E, Es), nonvar(E), E = op(P, Ty, N) ), scan_op(P, Ty, SM, N))
        ;   D = op(P, Ty, N)
        ->  scan_op(P, Ty, SM, N)
        ;   true
        )
    ;   true
    ).

scan_op(P, Ty, SM, Names) :-
    forall(op_name(Names, N), catch(op(P, Ty, SM:N), _, true)).

%   op_name(+Names, -Name): the names an op/3 declaration names, without
%   the modules that qualify them.
op_name(Names, _) :- var(Names), !, fail.
op_name(_:Names, N) :- !, op_name(Names, N).
op_name(Names, N) :- is_list(Names), !, member(S, Names), op_name(S, N).
op_name(N, N) :- atom(N).

scan_term(T, _) :- var(T), !, fail.
scan_term((:- D), X) :- !,
    nonvar(D),
    (   D = quasi_quotation_syntax(_)
    ->  X = qq
    ;   load_directive(D, S0),
        source_list(S0, Ss),
        member(S1, Ss),
        strip_module(S1, _, S),
        ground(S),
        X = load(S)
    ).
scan_term((H :- _), X) :- !, scan_head(H, X).
scan_term(H, X) :- scan_head(H, X).

scan_head(H, _) :- var(H), !, fail.
scan_head(M:H, hook(P)) :-
    memberchk(M, [user, system]),
    nonvar(H),
    ( H = term_expansion(P, _) ; H = term_expansion(P, _, _, _) ),
    !.
scan_head(H, alias(A, D)) :-
    ( H = user:file_search_path(A, D) ; H = file_search_path(A, D) ),
    ground(A-D).

%!  load_path(+Source, +File, +Aliases, -Path) is semidet.
%
%   The file a load directive's Source names, resolved as from File, or
%   through the Aliases (Alias-Dir pairs) that the text defines.
load_path(S, File, Aliases, F) :-
    (   catch(absolute_file_name(S, F, [ relative_to(File), file_type(prolog),
                                         access(read), file_errors(fail) ]), _, fail)
    ->  true
    ;   compound(S), S =.. [A, Rel],
        member(A-D, Aliases),
        (   atom(D) -> S2 = D/Rel
        ;   compound(D), D =.. [DA, DRel], S2 =.. [DA, DRel/Rel]
        ),
        catch(absolute_file_name(S2, F, [ relative_to(File), file_type(prolog),
                                          access(read), file_errors(fail) ]), _, fail)
    ->  true
    ).

load_directive(use_module(S), S).
load_directive(use_module(S, _), S).
load_directive(ensure_loaded(S), S).
load_directive(reexport(S), S).
load_directive(reexport(S, _), S).
load_directive(load_files(S, _), S).
load_directive(load_files(S), S).

%   lib_patterns(+File, -What): what the library and the files it loads
%   define for reading (see scan_file/3).
lib_patterns(Path, Ps) :-
    (   patterns_cache(Path, Ps0)
    ->  Ps = Ps0
    ;   lib_deps(Path, Ds),
        findall(P, ( member(D, Ds), file_scan(D, _, DPs), member(P, DPs) ), Ps),
        assertz(patterns_cache(Path, Ps))
    ).

%   active_hooks(+Files, -Hooks): the term_expansion clauses of user and
%   system that those files define, in a fixed order: by module (user
%   before system, as SWI-Prolog calls them), arity 4 before 2, then file
%   and line, whatever the order in which this process loaded them. Each
%   is kept as Module-Ref-Pattern, Pattern its first argument: a term that
%   does not unify with it is never handed to the hook.
active_hooks(Files, Hooks) :-
    findall(k(MI, AI, F, L)-(HM:Head)-Ref,
            ( nth1(MI, [user, system], HM),
              nth1(AI, [4, 2], A),
              functor(Head, term_expansion, A),
              catch(clause(HM:Head, _, Ref), _, fail),
              clause_property(Ref, source(F)),
              ord_memberchk(F, Files),
              ( clause_property(Ref, line_count(L)) -> true ; L = 0 ) ),
            Keyed),
    msort(Keyed, Sorted),
    findall(HM-Ref-P, ( member(_-(HM:Head)-Ref, Sorted), arg(1, Head, P) ), Hooks).

%!  lib_expand(+Term, -Terms) is det.
%
%   Term as the active hooks expand it. Each
%   module's first hook that succeeds rewrites the term (each member of a
%   list), then the next module's.
lib_expand(T, Ts) :-
    nb_getval(gn_hooks, Hs),
    (   Hs == []
    ->  Ts = [T]
    ;   var(T)
    ->  Ts = [T]
    ;   source_module(M),
        shadow(M, SM),
        '$set_source_module'(Old, SM),
        call_cleanup(( module_expand(user, Hs, [T], Ts1), module_expand(system, Hs, Ts1, Ts2) ),
                     '$set_source_module'(Old)),
        unshadow(Ts2, Ts)
    ).

module_expand(HM, Hs, Ts0, Ts) :-
    foldl(term_expand(HM, Hs), Ts0, Parts, []),
    Ts = Parts.

term_expand(HM, Hs, T0, Ts0, Ts) :-
    (   nonvar(T0),
        member(HM-Ref-P, Hs),
        \+ \+ P = T0,
        hook_result(Ref, T0, T1)
    ->  (   is_list(T1) -> append(T1, Ts, Ts0) ; Ts0 = [T1|Ts] )
    ;   Ts0 = [T0|Ts]
    ).

hook_result(Ref, T0, T) :-
    catch(( clause(H, Body, Ref),
            strip_module(H, _, Head),
            (   Head = term_expansion(T0, _, T, _) -> true ; Head = term_expansion(T0, T) ),
            clause_property(Ref, module(CM)),
            CM:Body ), _, fail),
    !.

%!  lib_end_of_file is det.
%
%   At the end of a file the hooks see end_of_file, as when loading, so
%   that those that keep state (XPCE's class compiler) drop it.
lib_end_of_file :-
    nb_getval(gn_hooks, Hs),
    (   Hs == []
    ->  true
    ;   forall(( member(_-Ref-P, Hs), \+ \+ P = end_of_file ), ignore(hook_result(Ref, end_of_file, _)))
    ).
