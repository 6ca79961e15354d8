:- module(reader_source, [
    cur_file/1,
    message_text/2,
    open_file/2,
    read_file/1,
    read_loop/5,
    set_source_module/1,
    shadow/2,
    source_file_kind/3,
    source_module/1,
    term_text/4,
    text_file/2,
    unshadow/2
]).

/** <module> A source file read term by term, as SWI-Prolog reads it

Files are opened only once they are known to be files (never a FIFO, which
would wait for a writer), past a #! line, and read in shadow modules of
their own, so that the operators a file declares hold for the rest of that
file only. A term that cannot be read costs its predicate (or the whole
file) its completeness, with the error's line.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(conditions).
:- use_module(data, [pred_functor/3]).
:- use_module(files).
:- use_module(libraries).
:- use_module(options).
:- use_module(records).
:- use_module(resolution).
:- use_module(source_lines).
:- use_module(terms).

%!  cur_file(?File) is semidet.
%
%   File is the file being read (as named in the request).
:- dynamic
    shadow_of/2, cur_file/1.

%!  read_file(+File) is det.
%
%   Reads File from its start: its records, in modules of its own (shadows).
read_file(File) :-
    retractall(cur_file(_)),
    assertz(cur_file(File)),
    setup_call_cleanup(
        open_source(File, In),
        ( new_user_shadow, set_source_module(user), nb_setval(gn_file_module, user),
          nb_setval(gn_quiet, false), nb_setval(gn_active, []), nb_setval(gn_hooks, []),
          nb_setval(gn_pending, []), nb_setval(gn_aliases, []), nb_setval(gn_own_hooks, none),
          read_loop(In, File, user, [], _),
          lib_end_of_file ),
        close(In)).

%   The file is opened as a plain stream, past a #! line. The reader never
%   changes the running system's operators, flags or source module (they
%   all live in the shadow modules and in global variables), so there is
%   nothing to save and restore around it.
open_source(File, In) :-
    open_text(File, In),
    catch(skip_hashbang(In), E, ( close(In, [force(true)]), throw(E) )).

%!  text_file(+File, -TextFile) is det.
%
%   The file that holds File's text: the one that the request named for
%   it, else File itself.
text_file(File, TextFile) :-
    (   nb_current(gn_text, F-T), F == File
    ->  TextFile = T
    ;   TextFile = File
    ).

%   open_text(+File, -In): File's text opened, the stream named File.
open_text(File, In) :-
    text_file(File, TextFile),
    open(TextFile, read, In),
    (   TextFile == File
    ->  true
    ;   catch(set_stream(In, file_name(File)), _, true)
    ).

%!  source_file_kind(+Path, -Kind, -Message) is det.
%
%   What Path names (file,
%   directory, missing, fifo, device, socket, loop or error(Text)) and the
%   message that says why it is not a file to read. Every file is looked
%   at so before it is opened: opening a FIFO would wait for a writer.
source_file_kind(Path, Kind, Msg) :-
    (   opt(lib)
    ->  gn_file_kind(Path, Kind)
    ;   exists_file(Path) -> Kind = file
    ;   exists_directory(Path) -> Kind = directory
    ;   Kind = missing
    ),
    kind_message(Kind, Msg).

kind_message(file, '').
kind_message(directory, 'is a directory').
kind_message(missing, 'cannot open file: no such file').
kind_message(fifo, 'cannot open file: it is a named pipe (FIFO), not a file').
kind_message(device, 'cannot open file: it is a device, not a file').
kind_message(socket, 'cannot open file: it is a socket, not a file').
kind_message(loop, 'cannot open file: too many levels of symbolic links').
kind_message(error(Text), Msg) :- atom_concat('cannot open file: ', Text, Msg).

%!  open_file(+Path, -In) is semidet.
%
%   Path opened as a file, past a #! line; fails
%   for what is no file.
open_file(Path, In) :-
    text_file(Path, TextPath),
    source_file_kind(TextPath, file, _),
    open_text(Path, In),
    catch(skip_hashbang(In), E, ( close(In, [force(true)]), throw(E) )).

%!  set_source_module(+Module) is det.
%
%   The module that the following terms belong to.
set_source_module(M) :- nb_setval(gn_module, M).
%!  source_module(-Module) is det.
%
%   The module that the terms being read belong to.
source_module(M) :- nb_getval(gn_module, M).

%!  shadow(+Module, -Shadow) is det.
%
%   Files are read in shadow modules, never in the normaliser's own: module
%   M is read in gn$N$M, and the user module in gn$user#N, with N the
%   number of the file in this process; every shadow of a file imports its
%   user shadow first. Operators a file declares therefore hold for the
%   rest of that file only, and no file sees what an earlier one declared.
shadow(user, S) :- !, nb_getval(gn_user_shadow, S).
shadow(M, S) :- shadow_of(M, S0), !, S = S0.
shadow(M, S) :-
    nb_getval(gn_file_no, N),
    format(atom(S), 'gn$~d$~w', [N, M]),
    nb_getval(gn_user_shadow, US),
    add_import_module(S, US, start),
    assertz(shadow_of(M, S)).

new_user_shadow :-
    flag(gn_files, N, N+1),
    nb_setval(gn_file_no, N),
    atom_concat('gn$user#', N, US),
    nb_setval(gn_user_shadow, US),
    retractall(shadow_of(_, _)).

%!  read_loop(+In, +File, +Module, +IfStack0, -IfStack) is det.
%
%   Reads the terms of In (File, or a file it includes) to its end, with the
%   stack of conditions.
read_loop(In, File, _, If0, If) :-
    source_module(M),
    shadow(M, SM),
    source_options(SO, Src),
    next_term(In, SM, M, If0, SO, P0, T, TP, E),
    (   (   nonvar(E)
        ->  Which = syntax_error
        ;   Which = term(T)
        ),
        load_pending(Which)
    ->  % What the file imported may make the term readable, or expand it;
        % reading it again also gives the expansions its source location,
        % which loading cleared.
        set_stream_position(In, P0),
        read_loop(In, File, M, If0, If)
    ;   nonvar(E)
    ->  error_line(E, In, Line),
        message_text(E, Msg),
        ( nb_getval(gn_quiet, true) -> true ; emit(['E', File, Line, Msg]) ),
        stream_property(In, position(P1)),
        lost_term(In, P0, P1, M, File),
        % Reading the lost text back moves the stream: go on from the end
        % of the bad term, and stop unless that is past its start.
        catch(set_stream_position(In, P1), _, true),
        stream_property(In, position(P2)),
        stream_position_data(char_count, P0, C0),
        stream_position_data(char_count, P2, C2),
        (   C2 =< C0
        ->  If = If0
        ;   read_loop(In, File, M, If0, If)
        )
    ;   T == end_of_file
    ->  If = If0
    ;   stream_position_data(line_count, TP, Line),
        b_setval(gn_in, In),
        b_setval(gn_at, File:Line),
        source_term(Src, T, In, P0, TP, M, SM),
        catch(term(T, File, Line, If0, If1), E2,
              ( forked(E2), message_text(E2, Msg2), emit(['E', File, Line, Msg2]),
                failed_term(T, M, File), If1 = If0 )),
        read_loop(In, File, M, If1, If)
    ).

%   next_term(+In, +SyntaxModule, +Module, +IfStack, +SourceOptions, -P0, -Term,
%   -TermPos, -Error): the next term that the read loop handles (Error bound
%   when reading it raised one), P0 the position before it. With the C++ normaliser, while
%   no condition skips and no library waits or expands, the plain clauses
%   before it are handled on the way, as term/5 would (gn_read/8).
next_term(In, SM, M, If0, SO, P0, T, TP, E) :-
    (   opt(fast), SO == [], \+ skipping(If0), nb_getval(gn_pending, []), nb_getval(gn_hooks, []),
        nb_getval(gn_own_hooks, none)
    ->  gn_read(In, SM, M, P0, T, TP, E0, New),
        note_new(New),
        ( E0 == none -> true ; E = E0 )
    ;   stream_property(In, position(P0)),
        catch(read_term(In, T, [module(SM), syntax_errors(error), term_position(TP)|SO]), E, true)
    ).

%   failed_term(+Term, +Module, +File): reading Term raised an error. A
%   clause (or grammar or => rule) that no expansion hook could have
%   rewritten costs its predicate only; a directive (which may declare
%   anything), or a term of a file with active expansion hooks, the whole
%   file.
failed_term(T, M, File) :-
    (   nb_getval(gn_hooks, []), nb_getval(gn_own_hooks, none),
        term_predicate(T, M, M1, N, A)
    ->  emit(['I', M1, N, A]),
        note_lost(pred(M1, N, A))
    ;   emit(['IF', File])
    ).

term_predicate(T, _, _, _, _) :- var(T), !, fail.
term_predicate((:- _), _, _, _, _) :- !, fail.
term_predicate((?- _), _, _, _, _) :- !, fail.
term_predicate(M:T, _, M1, N, A) :- !, atom(M), term_predicate(T, M, M1, N, A).
term_predicate((H --> _), M, M1, N, A) :- !,
    nonvar(H),
    ( H = (H1, _) -> true ; H1 = H ),
    term_predicate(H1, M, M1, N, A0),
    A is A0 + 2.
term_predicate((H :- _), M, M1, N, A) :- !, head_predicate(H, M, M1, N, A).
term_predicate((H => _), M, M1, N, A) :- !,
    nonvar(H),
    ( H = (H1, _) -> true ; H1 = H ),
    head_predicate(H1, M, M1, N, A).
term_predicate(H, _, _, _, _) :-
    compound(H), compound_name_arity(H, F, 2), memberchk(F, [<=>, ==>, @, pragma]), !,
    fail.                               % a CHR rule
term_predicate(H, M, M1, N, A) :- head_predicate(H, M, M1, N, A).

head_predicate(H, _, _, _, _) :- var(H), !, fail.
head_predicate(M:H, _, M1, N, A) :- !, atom(M), head_predicate(H, M, M1, N, A).
head_predicate(H, M, M, N, A) :- ( callable(H) ; H == [] ), pred_functor(H, N, A).

%   lost_term(+In, +Start, +End, +Module, +File): a term between Start and
%   End could not be read. When its text starts with a plain name, only
%   the predicates of that name in Module lost a clause; otherwise (a lost
%   directive may declare anything) the whole file did.
lost_term(In, P0, P1, M, File) :-
    (   catch(term_text(In, P0, P1, Text), _, fail),
        lost_name(Text, Name)
    ->  emit(['IN', M, Name])
    ;   emit(['IF', File])
    ).

%!  term_text(+In, +Start, +End, -Text) is semidet.
%
%   The text of In between two positions, read again; the stream is left at
%   End.
term_text(In, P0, P1, Text) :-
    stream_position_data(char_count, P0, C0),
    stream_position_data(char_count, P1, C1),
    N is C1 - C0,
    N > 0,
    set_stream_position(In, P0),
    read_string(In, N, Text),
    stream_property(In, position(P2)),
    stream_position_data(char_count, P2, C1).

lost_name(Text, Name) :-
    string_codes(Text, Cs),
    phrase(lost_head_name(Name), Cs, _).

lost_head_name(Name) -->
    layout,
    [C], { code_type(C, lower) },
    name_rest(Cs),
    { atom_codes(Name, [C|Cs]) },
    spaces0,
    ( "(" ; ":-" ; "-->" ; "." ; "=>" ).

layout --> [C], { code_type(C, space) }, !, layout.
layout --> "%", !, skip_line, layout.
layout --> "/*", !, skip_comment, layout.
layout --> [].

skip_line --> "\n", !.
skip_line --> [_], !, skip_line.
skip_line --> [].

skip_comment --> "*/", !.
skip_comment --> [_], !, skip_comment.
skip_comment --> [].

name_rest([C|Cs]) --> [C], { code_type(C, csym) }, !, name_rest(Cs).
name_rest([]) --> [].

spaces0 --> [C], { code_type(C, space) }, !, spaces0.
spaces0 --> [].

error_line(error(syntax_error(_), stream(_, L, _, _)), _, L) :- !.
error_line(error(_, stream(_, L, _, _)), _, L) :- !.
error_line(_, In, L) :- line_count(In, L).

%!  message_text(+Error, -Text) is det.
%
%   One line, naming modules as the file
%   does, never by their shadows.
message_text(E0, Msg) :-
    unshadow(E0, E1),
    %   Variables print by their number in the error, not in the process.
    copy_term(E1, E),
    numbervars(E, 0, _, [singletons(true)]),
    (   E = error(syntax_error(S), _)
    ->  format(atom(Msg), 'syntax error: ~p', [S])
    ;   catch(( '$messages':translate_message(E, Lines, []),
                with_output_to(string(Str), print_message_lines(current_output, '', Lines)) ),
              _, fail)
    ->  split_string(Str, "\n", " \t", Parts0),
        exclude(==(""), Parts0, Parts),
        atomic_list_concat(Parts, ' ', Msg)
    ;   format(atom(Msg), '~q', [E])
    ).

%!  unshadow(+Term0, -Term) is det.
%
%   Term0 with the names of shadow modules put back as the modules they
%   stand for.
unshadow(T0, T) :-
    (   atom(T0)
    ->  ( shadow_name(T0, M) -> T = M ; T = T0 )
    ;   compound(T0), \+ is_dict(T0)
    ->  compound_name_arguments(T0, N, As0),
        maplist(unshadow, As0, As),
        compound_name_arguments(T, N, As)
    ;   T = T0
    ).

shadow_name(S, M) :- shadow_of(M, S), !.
shadow_name(S, user) :- nb_current(gn_user_shadow, S).

skip_hashbang(In) :-
    (   peek_string(In, 2, "#!") -> skip(In, 0'\n) ; true ).
