:- module(reader_directives, [
    directive/3,
    file_class/2,
    forget_resolved_sources/0,
    imported/3,
    lib_aliases/1,
    source_list/2
]).

/** <module> Directives: modules, operators, imports, declarations

Module headers (with their exported operators), operators, imports (whose
headers are read once a process), reexports, includes, declarations, the
predicates that directives run or assert, and the class of each file.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(conditions).
:- use_module(data).
:- use_module(files).
:- use_module(libraries).
:- use_module(options).
:- use_module(records).
:- use_module(resolution, [mark_token/2]).
:- use_module(source).
:- use_module(source_lines).

%!  forget_resolved_sources is det.
%
%   The sources resolved for earlier files are forgotten, in a child that
%   loads libraries (their aliases may resolve them otherwise there).
forget_resolved_sources :-
    retractall(resolved_source(_, _, _)).

:- dynamic
    header_cache/2, resolved_source/3.

%!  directive(+Directive, +File, +Line) is det.
%
%   What a directive of File at Line declares, imports or runs, as records.
directive(D, _, _) :- var(D), !.
directive(M:D, File, Line) :- atom(M), !,
    ( D = op(P, T, N) -> declare_op(P, T, M, N) ; directive(D, File, Line) ).
directive(module(M, Exports), File, _) :- !,
    set_source_module(M),
    nb_setval(gn_file_module, M),
    file_class(File, Class),
    emit(['M', M, Class]),
    exports(M, Exports, File).
directive(op(P, T, N), _, _) :- !, source_module(M), declare_op(P, T, M, N).
directive(use_module(S), File, L) :- !, import(S, all, File, L).
directive(use_module(S, I), File, L) :- !, import(S, I, File, L).
directive(autoload(S), File, L) :- !, import(S, all, File, L).
directive(autoload(S, I), File, L) :- !, import(S, I, File, L).
directive(ensure_loaded(S), File, L) :- !, import(S, all, File, L).
directive(consult(S), File, L) :- !, import(S, all, File, L).
directive(load_files(S), File, L) :- !, import(S, all, File, L).
directive(load_files(S, Opts), File, L) :-
    load_options(Opts, I), !,
    import(S, I, File, L).
directive(reexport(S), File, L) :- !, reexport(S, all, File, L).
directive(reexport(S, I), File, L) :- !, reexport(S, I, File, L).
directive(include(S), File, Line) :- !, include_files(S, File, Line).
%   The rest of the file is in that encoding, as when SWI-Prolog loads it.
directive(encoding(E), _, _) :- !,
    b_getval(gn_in, In),
    catch(set_stream(In, encoding(E)), _, true).
directive(D, _, _) :-
    D =.. [Kind, Decls],
    memberchk(Kind, [dynamic, multifile, discontiguous, table, thread_local]), !,
    source_module(M),
    decl(Kind, M, Decls).
directive(D, _, _) :-
    D =.. [Kind, Decls, _],
    memberchk(Kind, [dynamic]), !,
    source_module(M),
    decl(Kind, M, Decls).
%   Not executed: loading a dialect changes operators of the normaliser
%   itself (system, user) and so the reading of every later file.
directive(expects_dialect(_), _, _) :- !.
directive(meta_predicate(S), F, L) :- !, transparent(S, meta), directive_goal(meta_predicate(S), F, L).
%   A public predicate may be called from outside its module as if exported
%   (through call/1 and its kin); the directive's names stay hooks too.
directive(public(S), F, L) :- !,
    source_module(M), decl(public, M, S), directive_goal(public(S), F, L).
directive(module_transparent(S), F, L) :- !, transparent(S, plain),
    directive_goal(module_transparent(S), F, L).
%   A foreign library defines predicates that the file does not show.
directive(use_foreign_library(S), F, L) :- !,
    source_module(M), emit(['FL', M]), directive_goal(use_foreign_library(S), F, L).
directive(use_foreign_library(S, O), F, L) :- !,
    source_module(M), emit(['FL', M]), directive_goal(use_foreign_library(S, O), F, L).
directive(initialization(G), F, L) :- !, directive_goal(G, F, L).
directive(initialization(G, _), F, L) :- !, directive_goal(G, F, L).
directive(G, F, L) :- ran_at_load(G), directive_goal(G, F, L).

%   Assertions made by directives make their targets dynamic. Predicates
%   named in a directive that runs code are called from outside the clauses.
directive_goal(G, _, _) :-
    source_module(M),
    (   compound(G), compound_name_arity(G, K, _), declaration(K) -> true
    ;   term_names(G, Ns),
        forall(member(N, Ns), emit(['H', M, N]))
    ),
    database_targets(G, Cs),
    forall(member(C, Cs), dynamic_target(M, C)).

%   Directives that declare and run none of the file's predicates.
declaration(K) :-
    memberchk(K, [ meta_predicate, module_transparent, det, non_terminal, license,
                   set_prolog_flag, create_prolog_flag, encoding, noprofile, '$hide',
                   predicate_options, volatile, '$clausable', '$iso', style_check,
                   use_foreign_library, '$notransact', '$syspreds' ]).

decl(_, _, S) :- var(S), !.
decl(K, M, (A, B)) :- !, decl(K, M, A), decl(K, M, B).
decl(K, M, [H|T]) :- !, decl(K, M, H), decl(K, M, T).
decl(_, _, []) :- !.
decl(K, _, M:S) :- atom(M), !, decl(K, M, S).
decl(K, M, S as _) :- !, decl(K, M, S).
decl(K, M, N/A) :- atom(N), integer(A), !, emit(['D', K, M, N, A]), changed_decl(K, M, N, A).
decl(K, M, N//A0) :- atom(N), integer(A0), !, A is A0+2, emit(['D', K, M, N, A]), changed_decl(K, M, N, A).
decl(table, M, H) :- callable(H), !,
    pred_functor(H, N, A), emit(['D', table, M, N, A]), changed_decl(table, M, N, A),
    forall(( compound(H), arg(I, H, Mode), nonvar(Mode), combined_by(Mode, JN, JA) ),
           ( P is I-1, emit(['T', M, N, A, P, JN, JA]) )).
decl(_, _, _).

%   A predicate declared dynamic, thread-local, multifile or tabled may
%   have clauses when the file is loaded that the file's text does not
%   give it, or run otherwise than those clauses: a condition of :- if
%   does not run the ones read (conditions.pl).
changed_decl(K, M, N, A) :-
    (   memberchk(K, [dynamic, thread_local, multifile, table])
    ->  note_lost(pred(M, N, A))
    ;   true
    ).

%   A directive that runs a goal when the file is loaded may add or take
%   away clauses of the predicates it asserts or retracts, so that the
%   clauses read are no longer all there are (conditions.pl): those it
%   names; any predicate when it asserts what the text does not show (a
%   database builtin with an unknown clause, or named as data:
%   maplist(assertz, L)), abolishes, or calls a predicate of the file
%   (which may do so). Declarations and initialization goals (run after
%   the file is loaded) change nothing.
ran_at_load(G) :-
    (   compound(G), compound_name_arity(G, K, _), declaration(K) -> true
    ;   atom(G), declaration(G) -> true
    ;   source_module(M),
        (   sub_term(T, G), unseen_change(T, M)
        ->  note_lost(all)
        ;   database_targets(G, Cs),
            forall(member(C, Cs), changed_target(M, C))
        )
    ).

unseen_change(T, _) :- atom(T), ( database_builtin(T) ; T == abolish ), !.
unseen_change(T, _) :-
    compound(T), compound_name_arguments(T, F, [C|_]), database_builtin(F),
    \+ ( nonvar(C), ( C = (H :- _) -> true ; H = C ), nonvar(H),
         ( H = M:H1 -> atom(M), callable(H1) ; callable(H) ) ),
    !.
unseen_change(T, M) :-
    callable(T), \+ var(T), pred_functor(T, N, A), file_predicate(M, N, A), !.

changed_target(M, C) :-
    (   C = (H :- _) -> true ; H = C ),
    (   nonvar(H), H = M1:H1, atom(M1) -> changed_target(M1, H1)
    ;   callable(H) -> pred_functor(H, N, A), note_lost(pred(M, N, A))
    ;   true
    ).

%!  file_class(+File, -Class) is det.
%
%   Library for SWI-Prolog's own library files,
%   system for its boot files, user otherwise (as the loader classifies the
%   modules of files).
file_class(File0, Class) :-
    current_prolog_flag(home, Home),
    absolute_file_name(File0, File),
    (   atom_concat(Home, Rest, File)
    ->  (   sub_atom(Rest, 0, _, _, '/boot/') -> Class = system
        ;   ( sub_atom(Rest, 0, _, _, '/library/') ; sub_atom(Rest, 0, _, _, '/xpce/prolog/') )
        ->  Class = library
        ;   Class = user
        )
    ;   Class = user
    ).

%   Answers combined by a predicate of the program (answer subsumption).
combined_by(lattice(PI), N, A) :- answer_pi(PI, 3, N, A).
combined_by(po(PI), N, A) :- answer_pi(PI, 2, N, A).

answer_pi(PI, _, N, A) :- nonvar(PI), PI = _:PI1, !, answer_pi(PI1, _, N, A).
answer_pi(N/A, _, N, A) :- atom(N), integer(A), !.
answer_pi(N, A, N, A) :- atom(N).

%   transparent(+Marks, +Kind): the predicates of meta_predicate (Kind
%   meta: the marks of its arguments follow) or module_transparent (plain)
%   declarations, whose goals run in the caller's module.
transparent(S, _) :- var(S), !.
transparent((A, B), K) :- !, transparent(A, K), transparent(B, K).
transparent([H|T], K) :- !, transparent(H, K), transparent(T, K).
transparent([], _) :- !.
transparent(M:S, K) :- atom(M), !,
    source_module(M0), set_source_module(M),
    call_cleanup(transparent(S, K), set_source_module(M0)).
transparent(N/A, _) :- atom(N), integer(A), !, source_module(M), emit(['D', transparent, M, N, A]).
transparent(H, K) :- compound(H), !, source_module(M), pred_functor(H, N, A),
    (   K == meta
    ->  compound_name_arguments(H, _, Marks0),
        maplist(mark_token, Marks0, Marks),
        emit(['D', transparent, M, N, A, meta|Marks])
    ;   emit(['D', transparent, M, N, A])
    ).
transparent(_, _).

%   Operators go to the shadow module of their module; a qualified name
%   (user:mode) names its own module, which is shadowed as well, so that
%   no declaration read from a file changes the normaliser's operators.
declare_op(_, _, _, N) :- var(N), !.
declare_op(P, T, M, [H|R]) :- !, declare_op(P, T, M, H), declare_op(P, T, M, R).
declare_op(_, _, _, []) :- !.
declare_op(P, T, _, M:N) :- atom(M), !, declare_op(P, T, M, N).
declare_op(P, T, M, N) :-
    atom(N),
    !,
    shadow(M, SM),
    catch(op(P, T, SM:N), _, true).
declare_op(_, _, _, _).

exports(M, Exports, _) :-
    is_list(Exports), !,
    forall(member(E, Exports), export(M, E)).
exports(_, _, _).

export(M, op(P, T, N)) :- !, declare_op(P, T, M, N).
export(M, N/A) :- atom(N), integer(A), !, emit(['X', M, N, A]).
export(M, N//A0) :- atom(N), integer(A0), !, A is A0+2, emit(['X', M, N, A]).
export(_, _).

% Resolving a source named in a directive relative to the file being read.
%   Answers are kept per source and directory, since many files of a
%   program name the same libraries.
resolve(S, File, Path) :-
    ground(S),
    file_directory_name(File, Dir),
    (   resolved_source(S, Dir, P0)
    ->  true
    ;   (   catch(absolute_file_name(S, P1,
                                     [ relative_to(File), file_type(prolog),
                                       access(read), file_errors(fail) ]), _, fail)
        ->  P0 = P1
        ;   P0 = ''
        ),
        assertz(resolved_source(S, Dir, P0))
    ),
    (   P0 \== ''
    ->  Path = P0
    ;   alias_source(S, File, Path)
    ->  true
    ;   Path = ''
    ),
    resolution_dependency(S, File, Path),
    Path \== ''.

%   What the resolution of S from File depends on: for a path, which files
%   its directory holds; for an alias (library(...)), nothing more when it
%   found a file of SWI-Prolog's home (the system's), else something the
%   cache of read files cannot check.
resolution_dependency(S, File, Path) :-
    (   path_spec(S)
    ->  (   catch(absolute_file_name(S, Base, [relative_to(File)]), _, fail)
        ->  file_directory_name(Base, D),
            emit_dependency(dir(D))
        ;   emit_dependency(none)
        )
    ;   Path \== '', home_file(Path)
    ->  true
    ;   emit_dependency(none)
    ).

%   A path: an atom, or segments joined by / (sub/file).
path_spec(S) :- atomic(S), !.
path_spec(A/B) :- path_spec(A), atomic(B).

home_file(Path) :-
    current_prolog_flag(home, H),
    atom_concat(H, '/', HS),
    sub_atom(Path, 0, _, _, HS).

%!  lib_aliases(+Patterns) is det.
%
%   Aliases (user:file_search_path/2 facts) that the system libraries a
%   file imported define, or the files they load: in force for the rest of
%   the file, as after loading them, without loading any.
lib_aliases(Ps) :-
    (   memberchk(alias(_, _), Ps)
    ->  nb_getval(gn_aliases, A0),
        findall(A-D, member(alias(A, D), Ps), New),
        append(A0, New, A),
        nb_setval(gn_aliases, A)
    ;   true
    ).

alias_source(S, File, Path) :-
    nb_getval(gn_aliases, Aliases),
    Aliases \== [],
    load_path(S, File, Aliases, Path),
    !.

%!  source_list(+Source, -Sources) is det.
%
%   The sources a directive names: the list, or the one source.
source_list(S, L) :- is_list(S), !, L = S.
source_list(S, [S]).

%   load_options(+Options, -Imports): the options of load_files/2 that load
%   the files as use_module/2 and ensure_loaded/1 do, and what it imports
%   (all, or the list of imports(List)); another option (a stream to read,
%   reexport, a module to load into) keeps the directive a goal that loads
%   code not read.
load_options(Opts, I) :-
    is_list(Opts),
    forall(member(O, Opts),
           ( nonvar(O), O =.. [K, _],
             memberchk(K, [if, silent, must_be_module, imports, register, redefine_module]) )),
    (   memberchk(imports(I0), Opts)
    ->  ( I0 == all -> I = all ; is_list(I0) -> I = I0 )
    ;   I = all
    ).

import(S0, I, File, Line) :-
    source_list(S0, Ss),
    forall(member(S, Ss), import1(S, I, File, Line, _)).

%   use_module(M:File) imports into module M.
import1(S, I, File, Line, Header) :-
    nonvar(S), S = M:S1, atom(M), !,
    source_module(M0),
    set_source_module(M),
    call_cleanup(import1(S1, I, File, Line, Header), set_source_module(M0)).
import1(S, I, File, Line, Header) :-
    source_module(M),
    (   resolve(S, File, Path)
    ->  emit_dependency(file(Path)),
        (   module_header(Path, IM, Exports)
        ->  Header = IM-Exports,
            import_ops(M, Exports, I),
            pending_library(Path, IM, Exports, I, M),
            import_list(I, Exports, Preds),
            emit(['U', M, IM | Preds]),
            forall(import_alias(I, N, A, As), emit(['UA', M, IM, N, A, As])),
            request(Path)
        ;   Header = none,
            request(Path)
        )
    ;   Header = none,
        missing_import(S, File, Line)
    ).

%   A file that imports library(pce) without XPCE installed loses every
%   class it defines: one run-wide line says why, and the syntax errors of
%   the methods that follow are not listed one by one (the file is
%   incomplete all the same).
missing_import(S, File, Line) :-
    (   var(S)
    ->  true
    ;   S == library(pce)
    ->  emit(['EG', 'library(pce) is not installed (XPCE; Debian package swi-prolog-x): files that use XPCE classes are read without them, and their predicates claim nothing']),
        emit(['IF', File]),
        nb_setval(gn_quiet, true)
    ;   nb_getval(gn_quiet, true)
    ->  true
    ;   format(atom(Msg), 'cannot find the imported file ~q', [S]),
        emit(['E', File, Line, Msg])
    ).

reexport(S0, I, File, Line) :-
    source_list(S0, Ss),
    source_module(M),
    forall(member(S, Ss),
           (   import1(S, I, File, Line, H),
               (   H = _-Exports
               ->  forall(( member(E, Exports), pi(E, N, A), imported(I, N, A) ),
                          emit(['X', M, N, A]))
               ;   true
               )
           )).

import_ops(M, Exports, I) :-
    forall(( member(op(P, T, N), Exports), op_imported(I, op(P, T, N)) ),
           declare_op(P, T, M, N)).

op_imported(all, _) :- !.
op_imported(except(_), _) :- !.
op_imported(L, Op) :- is_list(L), memberchk(Op, L).

import_list(all, _, []) :- !.
import_list(except(_), _, []) :- !.
import_list(L, _, Preds) :-
    is_list(L), !,
    findall(X, ( member(E, L), import_pi(E, N, A), member(X, [N, A]) ), Preds0),
    ( Preds0 == [] -> Preds = ['$none', 0] ; Preds = Preds0 ).
import_list(_, _, []).

import_alias(L, N, A, As) :-
    is_list(L), member(E as As, L), atom(As), pi(E, N, A).

import_pi(E as _, N, A) :- !, pi(E, N, A).
import_pi(E, N, A) :- pi(E, N, A).

pi(N/A, N, A) :- atom(N), integer(A).
pi(N//A0, N, A) :- atom(N), integer(A0), A is A0+2.

%!  imported(+Imports, ?Name, ?Arity) is semidet.
%
%   Name/Arity is among the imports of a use_module/2 list (all, except(_),
%   or a list).
imported(all, _, _) :- !.
imported(except(_), _, _) :- !.
imported(L, N, A) :- is_list(L), member(E, L), import_pi(E, N, A), !.

%   module_header(+Path, -Module, -Exports): the module header of a file,
%   read once per process (files do not change while they are read).
%   (Kept by the file that holds the text, so that what one request's
%   text of a file yields is never what another request finds.)
module_header(Path, M, Exports) :-
    text_file(Path, Key),
    (   header_cache(Key, H)
    ->  true
    ;   ( read_module_header(Path, M0, E0) -> H = M0-E0 ; H = none ),
        assertz(header_cache(Key, H))
    ),
    H = M-Exports.

%   The header is the first term that SWI-Prolog's loader takes as a term
%   of the file: the reader handles :- encoding/1 and conditional
%   compilation before it, and the loader lets :- expects_dialect/1 pass.
%   Any other first term (a clause, a flag) makes the file no module, as
%   it does for use_module/1.
read_module_header(Path, M, Exports) :-
    catch(setup_call_cleanup(
              open_file(Path, In),
              header_term(In, [], T),
              close(In)), _, fail),
    (   T = (:- module(M, Exports0)) -> true
    ;   T = (:- module(M, Exports0, _))
    ),
    atom(M),
    ( is_list(Exports0) -> Exports = Exports0 ; Exports = [] ).

header_term(In, If, T) :-
    read_term(In, T0, [syntax_errors(fail)]),
    (   T0 == end_of_file
    ->  fail
    ;   header_skip(T0, In, If, If1)
    ->  header_term(In, If1, T)
    ;   skipping(If)
    ->  header_term(In, If, T)
    ;   T = T0
    ).

header_skip((:- if(G)), _, If, [C|If]) :-
    ( skipping(If) -> C = done ; header_cond(G) -> C = active ; C = pending ).
header_skip((:- elif(G)), _, [C0|If], [C|If]) :-
    ( C0 == pending, \+ skipping(If), header_cond(G) -> C = active ; C0 == pending -> C = pending ; C = done ).
header_skip((:- else), _, [C0|If], [C|If]) :-
    ( C0 == pending -> C = active ; C = done ).
header_skip((:- endif), _, [_|If], If).
header_skip((:- encoding(E)), In, If, If) :-
    \+ skipping(If),
    catch(set_stream(In, encoding(E)), _, true).
header_skip((:- expects_dialect(_)), _, If, If).

include_files(S0, File, Line) :-
    source_list(S0, Ss),
    forall(member(S, Ss),
           (   resolve(S, File, Path)
           ->  emit_dependency(file(Path)),
               (   source_file_kind(Path, Kind, KMsg), Kind \== file
               ->  emit(['E', Path, 0, KMsg]), emit(['IF', File])
               ;   catch(setup_call_cleanup(open(Path, read, In),
                                            include_loop(In, Path),
                                            close(In)),
                         E, ( forked(E), message_text(E, Msg), emit(['E', Path, 0, Msg]), emit(['IF', File]) ))
               )
           ;   (   ground(S)
               ->  format(atom(Msg), 'cannot find the included file ~q', [S])
               ;   Msg = 'cannot find the included file: its name is not known when reading'
               ),
               emit(['E', File, Line, Msg]),
               emit(['IF', File])
           )).

include_loop(In, Path) :-
    source_module(M),
    setup_call_cleanup(source_file_enter(Path),
                       read_loop(In, Path, M, [], _),
                       source_file_leave).
