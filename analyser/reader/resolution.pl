:- module(reader_resolution, [
    note_call/3,
    note_definition/3,
    emit_resolutions/0,
    forget_resolutions/0,
    note_called/2,
    note_data_name/1,
    note_new/1,
    resolution_new_file/0,
    mark_token/2
]).

/** <module> Call resolution for names that no local definition covers

One R record for every name a file calls, and for every system or library
predicate that an atom of its data names, resolved against the system
alone.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(files).
:- use_module(options).
:- use_module(records).

%!  resolution_new_file is det.
%
%   A new file starts: it has called nothing and holds no data yet.
resolution_new_file :-
    retractall(called(_, _)),
    retractall(data_name(_)),
    retractall(file_defines(_, _, _)),
    retractall(file_calls(_, _, _)).

%!  forget_resolutions is det.
%
%   The answers kept from earlier files are dropped, in a child that loads
%   libraries (they may answer otherwise there).
forget_resolutions :-
    retractall(resolved(_, _, _, _)),
    retractall(system_builtin(_, _)),
    retractall(system_builtins_listed),
    retractall(outside_names_given).

:- dynamic
    file_defines/3, file_calls/3,
    called/2, data_name/1, library_arity/2, library_arities_loaded/0, system_builtin/2, system_builtins_listed/0, outside_names_given/0, resolved/4.

%!  note_new(+New) is det.
%
%   What the C++ normaliser met first in this file: calls
%   (Name/Arity) and names of data.
note_new(New) :-
    forall(member(X, New), ( X = CN/CK -> assertz(called(CN, CK)) ; assertz(data_name(X)) )).

%!  note_called(+Name, +Arity) is det.
%
%   The file calls Name/Arity (its R record is written at the end of the
%   file).
note_called(N, K) :-
    (   called(N, K)
    ->  true
    ;   assertz(called(N, K))
    ).

%!  emit_resolutions is det.
%
%   One R record for every name the file calls, in the order of first
%   call, then for every system or library predicate that an atom of the
%   file's data names (a goal built from that data may call it); each name
%   is resolved once per process (resolved/4, indexed on the name), and the
%   answer depends on the system alone.
emit_resolutions :-
    forall(called(N, K), emit_resolution(N, K)),
    forall(( file_data_name(N), outside_arity(N, K), \+ called(N, K) ), emit_resolution(N, K)).

%   The names of the file's data, in the order met (with the C++ normaliser,
%   only those that name a predicate of the system or of the library: the
%   others have no outside arity).
file_data_name(N) :-
    (   opt(fast)
    ->  (   outside_names_given -> true ; give_outside_names ),
        gn_data_names(Ns),
        member(N, Ns)
    ;   data_name(N)
    ).

give_outside_names :-
    (   system_builtins_listed -> true ; list_system_builtins ),
    (   library_arities_loaded -> true ; load_library_arities ),
    findall(N, ( system_builtin(N, _) ; library_arity(N, _) ), Ns0),
    sort(Ns0, Ns),
    gn_outside_names(Ns),
    assertz(outside_names_given).

%!  note_data_name(+Name) is det.
%
%   Name is an atom of the file's data (a goal built from it may call a
%   predicate of that name).
note_data_name(N) :-
    (   data_name(N) -> true
    ;   assertz(data_name(N))
    ).

%   outside_arity(+Name, -Arity): a system predicate or an autoloadable
%   library predicate of that name has that arity.
outside_arity(N, K) :-
    system_arities(N, Ks0),
    (   library_arities_loaded -> true ; load_library_arities ),
    findall(K0, library_arity(N, K0), Ks1),
    append(Ks0, Ks1, Ks2),
    sort(Ks2, Ks),
    member(K, Ks).

%   The arities of the system's built-in predicates of a name, from a table
%   of them all made once per process (and again in a child that loads
%   libraries, as resolutions are).
system_arities(N, Ks) :-
    (   system_builtins_listed -> true ; list_system_builtins ),
    findall(K, system_builtin(N, K), Ks).

list_system_builtins :-
    forall(( catch(current_predicate(system:N/K), _, fail),
             functor(H, N, K), predicate_property(system:H, built_in) ),
           assertz(system_builtin(N, K))),
    assertz(system_builtins_listed).

load_library_arities :-
    ignore(catch('$find_library'(user, append, 3, _, _), _, true)),
    forall(catch('$autoload':library_index(H, _, _), _, fail),
           ( functor(H, N, A), assertz(library_arity(N, A)) )),
    assertz(library_arities_loaded).

emit_resolution(N, K) :-
    (   resolved(N, K, LM, Path)
    ->  true
    ;   resolve_call(N, K, LM, Path),
        assertz(resolved(N, K, LM, Path))
    ),
    (   LM == system, system_meta(N, K, Marks)
    ->  emit(['R', N, K, LM, meta|Marks])
    ;   emit(['R', N, K, LM])
    ),
    (   Path \== '', called(N, K), library_call(N, K)
    ->  request(Path)
    ;   true
    ).

%!  note_definition(+Module, +Name, +Arity) is det.
%
%   The file makes the predicate Module:Name/Arity (its clauses, lost
%   clauses or a declaration).
note_definition(M, N, A) :-
    (   opt(lib) -> gn_note_definition(M, N, A)
    ;   file_defines(M, N, A) -> true
    ;   assertz(file_defines(M, N, A))
    ).

%!  note_call(+Module, +Name, +Arity) is det.
%
%   A clause of the file calls Name/Arity in Module.
note_call(M, N, A) :-
    (   opt(lib) -> gn_note_call(M, N, A)
    ;   file_calls(M, N, A) -> true
    ;   assertz(file_calls(M, N, A))
    ).

%   library_call(+Name, +Arity): some call of Name/Arity is made in a
%   module that the file gives no definition of it (nor user, which every
%   module sees): only then is the library file that would define it
%   asked for. A program that defines its own member/2 reads no library
%   file for it.
library_call(N, K) :-
    (   opt(lib)
    ->  gn_library_call(N, K)
    ;   \+ file_defines(user, N, K),
        file_calls(M, N, K),
        \+ file_defines(M, N, K)
    ->  true
    ).

%   A system predicate that may call a goal it is given, with the
%   marks of its arguments (none when it is only transparent).
system_meta(N, K, Marks) :-
    functor(H, N, K),
    (   catch(predicate_property(system:H, meta_predicate(S)), _, fail)
    ->  S =.. [_|Marks0],
        maplist(mark_token, Marks0, Marks)
    ;   catch(predicate_property(system:H, transparent), _, fail)
    ->  Marks = []
    ).

%!  mark_token(+Mark, -Token) is det.
%
%   A meta_predicate argument mark as the records write it.
mark_token(S, S) :- integer(S), !.
mark_token(S, S) :- memberchk(S, [^, //, :, +, -, ?, *]), !.
mark_token(_, ?).

resolve_call(N, K, LM, Path) :-
    functor(H, N, K),
    (   catch(predicate_property(system:H, built_in), _, fail)
    ->  LM = system, Path = ''
    ;   catch('$find_library'(user, N, K, LM, File), _, fail)
    ->  (   atom_concat(File, '.pl', Path), exists_file(Path)
        ->  true
        ;   Path = ''
        )
    ;   LM = '', Path = ''
    ).
