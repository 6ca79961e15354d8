:- module(reader_files, [
    enqueue/2,
    forked/1,
    request/1,
    run_queue/0,
    serve/0
]).

/** <module> The files a reader is asked to read, one after another

Without --serve, the files of the command line (and, with --follow, those
they ask for) wait in a queue; with --serve, each comes as a request on
standard input and is answered by its records and Z (PROTOCOL.md). A file
yields what its own text and imports make of it, whatever the process read
before. The test hook of the reader's header (ROBDD_GROUND_READER_FAULT) is
here.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(conditions).
:- use_module(directives).
:- use_module(libraries).
:- use_module(options).
:- use_module(records).
:- use_module(resolution).
:- use_module(source).

:- dynamic
    queued/1, pending/2.

%!  enqueue(+File, +Kind) is det.
%
%   Without --serve the files wait in pending/2, first in first out, and
%   queued/1 (indexed on the name) makes sure each is read once.
enqueue(File, Kind) :-
    (   queued(File)
    ->  true
    ;   assertz(queued(File)),
        assertz(pending(File, Kind))
    ).

%!  run_queue is det.
%
%   Reads the files waiting, and those they ask for, first in first out.
run_queue :-
    (   retract(pending(File, Kind))
    ->  process_file(File, Kind),
        run_queue
    ;   true
    ).

%!  request(+Path) is det.
%
%   A file that the file being read asks for (an import, or the library
%   file of an autoloaded call), read only with --follow.
request(Path) :-
    (   opt(follow)
    ->  (   opt(serve)
        ->  emit(['Q', Path])
        ;   nb_current(gn_to_parent, W)
        ->  format(W, 'request(~q).~n', [Path])   % a child hands them to its parent
        ;   enqueue(Path, lib)
        )
    ;   true
    ).

%!  serve is det.
%
%   With --serve: one request a line on standard input, answered by the
%   file's records and Z. A request may name a second file that holds the
%   text to read (an editor's unsaved document): the records name the
%   first, and its relative paths are resolved from there. Backtracking into repeat frees each file's terms.
serve :-
    set_stream(user_input, encoding(octet)),
    repeat,
    read_string(user_input, "\n", "\r", Sep, L),  % built in: library(readutil) costs a reader half its start
    (   Sep == -1, L == ""
    ->  !
    ;   (   split_string(L, " ", "", [KS, PS|TS]),
            atom_string(Kind, KS),
            memberchk(Kind, [given, lib]),
            catch(decode(PS, File), _, fail),
            (   TS == []
            ->  Text = none
            ;   TS = [T1],
                catch(decode(T1, Text0), _, fail),
                Text = File-Text0
            )
        ->  nb_setval(gn_text, Text),
            ignore(process_file(File, Kind))
        ;   emit(['E', L, 0, 'bad request'])
        ),
        emit(['Z']),
        flush_output,
        fail
    ).

%   A child of isolate/0 that fails in any way ends at once (its output
%   may be gone with its reader), without halting (see child_done/0).
process_file(File, Kind) :-
    catch(process_file1(File, Kind), E,
          ( nb_current(gn_isolated, true) -> child_end ; throw(E) )),
    ( nb_current(gn_isolated, true) -> child_end ; true ).

process_file1(File, Kind) :-
    resolution_new_file,
    ( opt(lib) -> gn_new_file ; true ),
    file_class(File, Class),
    emit(['F', File, Kind, Class]),
    records_new_file,
    conditions_new_file,
    system_dependencies,
    nb_setval(gn_file_kind, Kind),
    text_file(File, TextFile),
    (   source_file_kind(TextFile, FK, Msg), FK \== file
    ->  emit(['E', File, 0, Msg])
    ;   \+ access_file(TextFile, read)
    ->  emit(['E', File, 0, 'cannot open file: permission denied'])
    ;   catch(catch(read_file(File), gn_forked(Pid, R), ( parent_after_fork(Pid, R), Forked = true )),
              E, ( forked(E), message_text(E, Msg), emit(['E', File, 0, Msg]), emit(['IF', File]) ))
    ),
    (   Forked == true
    ->  true                                % the child finished the file
    ;   reader_fault(File),
        emit_resolutions,
        ( nb_current(gn_isolated, true) -> catch(child_done, _, child_end) ; true )
    ).

%   The child's end: its parent learns from the pipe that the file was
%   read. It does not halt, since halting waits for the threads that
%   loaded libraries started (XPCE's), and no longer run after a fork.
child_done :-
    flush_output,
    nb_getval(gn_to_parent, W),
    format(W, 'done.~n', []),
    close(W),
    child_end.

child_end :-
    current_prolog_flag(pid, Me),
    use_module(library(process), []),
    process:process_kill(Me, kill).

%!  forked(+Error) is det.
%
%   True for any error but the parent's side of a fork,
%   which is thrown on to process_file/2.
forked(E) :- ( E = gn_forked(_, _) -> throw(E) ; true ).

%   The test hook described at the top.
reader_fault(File) :-
    (   getenv('ROBDD_GROUND_READER_FAULT', Entries),
        atomic_list_concat(Ss, '\n', Entries),
        member(Entry, Ss),
        fault_entry(Entry, How, File)
    ->  flush_output,
        (   How == partial      % half a record, as a process killed while writing leaves it
        ->  write('C user p 1 1 (and (gnd 0'),
            flush_output,
            use_module(library(process), []),
            current_prolog_flag(pid, Pid),
            process:process_kill(Pid, kill)
        ;   How == crash
        ->  use_module(library(process), []),
            current_prolog_flag(pid, Pid),
            process:process_kill(Pid, kill)
        ;   How == stall
        ->  repeat, sleep(3600), fail
        ;   true
        )
    ;   true
    ).

fault_entry(Entry, How, File) :-
    sub_atom(Entry, B, 1, A, ':'), !,
    sub_atom(Entry, _, A, 0, File),
    sub_atom(Entry, 0, B, _, How).

%   Every file's records depend on SWI-Prolog's home and its library
%   directory: a package that adds libraries changes them.
system_dependencies :-
    current_prolog_flag(home, H),
    emit_dependency(dir(H)),
    directory_file_path(H, library, L),
    emit_dependency(dir(L)).

