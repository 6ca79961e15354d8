/*  normalise.pl: reads Prolog source files without loading them and writes
    their clauses in the line format that robdd-ground analyses.

    Usage: swipl normalise.pl -- [--fd-ops] [--follow] [--modes] [--] FILE...
           swipl normalise.pl -- [--fd-ops] [--follow] [--modes] --serve

    The first form reads the files named and, with --follow, the files they
    import and the autoload files of the predicates they call, each once.
    The second form reads the files its driver hands it, one request a line
    on standard input:

      <given|lib> <file>                read this file
      <given|lib> <file> <text>         read this file as the file <text>
                                        holds it (an editor's unsaved
                                        document): <file> names it, and
                                        its relative paths are resolved
                                        from there

    and answers each with the file's records, then the line Z; it stops at
    the end of its input. Files asked for with --follow are named in Q
    records, and the driver decides whether to hand them out. What a file
    yields depends on that file alone, never on what the process read
    before, so the files may be spread over any number of processes.
    Libraries of the system that a file needs loaded (see "What the
    libraries of the system add to the language") are loaded in a child
    process forked for that file, never in the reader itself.

    Output (one record per line, tokens separated by one space, every atom
    percent-encoded: bytes outside [A-Za-z0-9_] become %XX, '' is the empty
    atom):

      F <file> <given|lib> <class>      start of a file; class: library or
                                        system for SWI-Prolog's own files,
                                        else user
      M <module> <class>                following clauses belong to module;
                                        class: library or system for
                                        SWI-Prolog's own files, else user
      X <module> <name> <arity>         exported predicate
      U <module> <imported module> [<name> <arity>]...
                                        import (all exports, or the list)
      D <kind> <module> <name> <arity>  dynamic|multifile|discontiguous|table|thread_local|
                                        public
      I <module> <name> <arity>         predicate with clauses that were lost
      IN <module> <name>                every predicate of that name lost clauses
      IF <file>                         every predicate defined in the file lost clauses
      R <name> <arity> <module> [meta [<spec>...]]
                                        resolution of a name the file calls,
                                        for when no local definition or import
                                        covers it (system, an autoload module,
                                        or ''); the same in every process;
                                        meta: a system predicate that may
                                        call a goal it is given, with its
                                        meta_predicate argument specifiers
                                        (0..9, ^, //, :, +, -, ?, *), none
                                        when it is only transparent
      E <file> <line> <message>         read error
      EG <message>                      error of the run rather than of the
                                        file (library(pce) not installed);
                                        the driver prints it once
      C <module> <name> <arity> <nvars> <body>
      Q <file>                          (--serve, --follow) a file to read too
      Z                                 (--serve) end of the file's records

    Clause variables are 0..nvars-1; the head arguments are 0..arity-1.
    Body grammar (prefix, parenthesised):
      true | fail
      (and G...) (or G...) (ite C T E)
      (eq V W)                      V = W
      (tm V name K L W1..WL N...)   V = term with top name/K and the L variables
                                    W1..WL; N...: the atoms of the term
      (gnd V N...)                  V = ground term; N...: its atoms
      (cl V Q name K S1..SK N...)   V = a term that may be a closure (an
                                    argument of a call, or bound by =/2): an
                                    atom (K = 0) or name/K, qualified Q:... (Q
                                    its innermost atom module, - for none); Si
                                    is argument i: a variable, () for an atomic
                                    term, (F A W...) for a compound of functor
                                    F/A and variables W...; N...: the term's
                                    atoms
      (yall V M NF F... NP P... PB B)
                                    after the cl of V, V a yall lambda that runs
                                    in module M: F... its free variables, P...
                                    the variables standing for its parameters,
                                    PB the goal binding them, B its body; for
                                    Free/Closure, - for NP P... and true for PB,
                                    and B the cl of a variable bound to Closure
      (out V)                       V receives a term made outside the program's
                                    data (an output sink, a caught exception)
                                    (a text sink of format/3 and with_output_to/2
                                    is then ground, or, for codes(Cs, T) and
                                    chars(Cs, T), Cs has T's groundness: the
                                    (gnd ...) and (eq Cs T) after the goal)
      (call Mod name K W1..WK)      call; Mod is the context module
      (calln Mod V K W1..WK)        call of the goal V (unknown when reading) with K
                                    extra arguments, in context module Mod
      (findall T G L) (bagof T G L) T template variable, L result variable
      (not G)                       G is called, its bindings do not survive
                                    (\+, forall, findall/4, cleanup goals)

    The atoms of a term are the names of its atoms and compounds (lists'
    '[|]' and '[]' left out): the names a goal built from it can have.

    Records for calls that the clauses do not show:
      H <module> <name>             the atom occurs in a directive's goal
                                    (run when the file is loaded)
      D transparent <module> <name> <arity> [meta <spec>...]
                                    meta_predicate or module_transparent: the
                                    predicate's goals run in its caller's module;
                                    meta: a meta_predicate declaration, with its
                                    argument specifiers (as for R records)
      T <module> <name> <arity> <position> <name> <arity>
                                    tabled with answers at 0-based position
                                    combined by that predicate (lattice/po)

    With --modes, the reader also writes the PlDoc mode lines of the files
    and the source lines of clauses and calls (library(pldoc/doc_modes),
    the system's own parser of mode lines, is loaded at the start, before
    any file, so that every process reads the same):
      P <module> <name> <arity> <line> [<indicator> <name> <type> <g|_>]...
                                    a mode line of a structured comment
                                    (%!, %% or /** ... */) before a term of
                                    the file, at line <line> (the comment's
                                    first): per argument its mode indicator
                                    (++ + - -- ? : @ !, ? where none is
                                    written), the name the line gives it
                                    ('' for none), the type written after
                                    it (Name:Type, as written with quotes,
                                    '' for none) and g when every value of
                                    that type is ground (ground_type/1),
                                    else _; a grammar rule's line
                                    (name(...)//) has the two list
                                    arguments at the end, both ? '' list _
      S <file>                      the lines of the following L records are
                                    lines of this file (an included one; the
                                    file of the F record again once the
                                    include ends)
      L <line> <c|g> <line>...      before a C record: the line of the
                                    clause (g: of the grammar rule it came
                                    from) and the line of every (call ...)
                                    of its body, in the order of the body
      A <name>...                   before a C record whose head has named
                                    variables as arguments: each argument's
                                    name ('' where it is no named variable)

    Test hook: with ROBDD_GROUND_READER_FAULT=crash:FILE or stall:FILE in
    the environment (several such lines allowed), the process dies (SIGKILL)
    or stops answering once it has written the clauses of FILE, as named in
    the request.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(option)).
%   Loaded at the first condition of a :- if, before it runs (cond/2), so
%   that every condition sees the same system whatever the process read
%   before; a reader that meets none starts faster.
:- autoload(library(sandbox), [safe_goal/1]).
:- autoload(library(time), [call_with_time_limit/2]).

:- initialization(main, main).

:- dynamic
    opt/1,
    queued/1,
    pending/2,
    called/2,
    data_name/1,
    library_arity/2,
    library_arities_loaded/0,
    system_builtin/2,
    system_builtins_listed/0,
    outside_names_given/0,
    resolved/4,
    shadow_of/2,
    header_cache/2,
    loaded_library/1,
    deps_cache/2,
    loads_cache/3,
    patterns_cache/2,
    resolved_source/3,
    enc_cache/2,
    cur_file/1,
    source_file_now/1.

%   Silence warnings and errors printed while reading; keep the others so
%   that autoloading works as usual.
:- multifile user:message_hook/3.
user:message_hook(_, Kind, _) :-
    ( Kind == warning ; Kind == error ),
    !.

main :-
    %   No collector thread: the reader forks (isolate/0), and a thread
    %   holding a lock at that moment would leave the child stuck on it.
    set_prolog_flag(gc_thread, false),
    current_prolog_flag(argv, Argv),
    parse_args(Argv, Files),
    style_check(-singleton),
    set_prolog_flag(verbose_load, silent),
    assertz(user:file_search_path(chr, library(chr))),
    assertz(user:file_search_path(pldoc, library(pldoc))),
    ( opt(fd_ops) -> declare_fd_ops ; true ),
    load_clause_normaliser,
    ( opt(modes) -> use_module(library(pldoc/doc_modes), []) ; true ),
    set_stream(user_output, encoding(octet)),
    set_stream(user_output, buffer(full)),
    set_stream(user_output, buffer_size(65536)),
    (   opt(serve)
    ->  serve
    ;   forall(member(F, Files), enqueue(F, given)),
        run_queue
    ),
    flush_output,
    halt(0).

parse_args([], []).
parse_args(['--'|Fs], Fs) :- !.          % the rest are file names, whatever they look like
parse_args(['--fd-ops'|T], Fs) :- !, assertz(opt(fd_ops)), parse_args(T, Fs).
parse_args(['--follow'|T], Fs) :- !, assertz(opt(follow)), parse_args(T, Fs).
parse_args(['--serve'|T], Fs) :- !, assertz(opt(serve)), parse_args(T, Fs).
parse_args(['--clauses-lib', L|T], Fs) :- !, assertz(opt(clauses_lib(L))), parse_args(T, Fs).
parse_args(['--modes'|T], Fs) :- !, assertz(opt(modes)), parse_args(T, Fs).
parse_args([F|T], [F|Fs]) :- parse_args(T, Fs).

%   The clause normaliser in C++ (normalise_clauses.cpp): where the driver
%   names it, or next to this file. It writes what norm_clause/5 and
%   emit_clause/5 would, much faster; without it (or with
%   ROBDD_GROUND_PROLOG_CLAUSES set, or with --modes, whose source lines
%   follow the Prolog normaliser's walk of each body) the Prolog normaliser
%   below runs.
load_clause_normaliser :-
    (   ( getenv('ROBDD_GROUND_PROLOG_CLAUSES', _) ; opt(modes) )
    ->  true
    ;   (   opt(clauses_lib(L)) -> true
        ;   script_dir(D), directory_file_path(D, 'normalise_clauses.so', L)
        ),
        exists_file(L),
        catch(load_foreign_library(L, install_normalise_clauses), _, fail)
    ->  assertz(opt(fast))
    ;   true
    ).

:- dynamic script_dir/1.
:- prolog_load_context(directory, D), assertz(script_dir(D)).

%   Operators of the finite-domain constraint libraries of other systems,
%   declared in user so that every module sees them.
declare_fd_ops :-
    forall(fd_op(P, T, N), op(P, T, user:N)).

%   GNU Prolog's whole table (its current_op/3 lists these), then those of
%   SWI-Prolog's and SICStus' libraries that take no name GNU Prolog uses
%   for an operator of the same class.
fd_op(750, xfy, #<=>).
fd_op(750, xfy, #\<=>).
fd_op(740, xfy, #==>).
fd_op(740, xfy, #\==>).
fd_op(730, xfy, ##).
fd_op(730, yfx, #\/).
fd_op(730, yfx, #\\/).
fd_op(720, yfx, #/\).
fd_op(720, yfx, #\/\).
fd_op(710,  fy, #\).
fd_op(700, xfx, #=).
fd_op(700, xfx, #\=).
fd_op(700, xfx, #<).
fd_op(700, xfx, #=<).
fd_op(700, xfx, #>).
fd_op(700, xfx, #>=).
fd_op(700, xfx, #=#).
fd_op(700, xfx, #\=#).
fd_op(700, xfx, #<#).
fd_op(700, xfx, #=<#).
fd_op(700, xfx, #>#).
fd_op(700, xfx, #>=#).
fd_op(760, yfx, #<==>).
fd_op(750, yfx, #<==).
fd_op(730, yfx, #\).
fd_op(700, xfx, in).
fd_op(700, xfx, ins).
fd_op(450, xfx, ..).
fd_op(150, fx, #).

% ---------------------------------------------------------------------
% Work queue of files

%   Without --serve the files wait in pending/2, first in first out, and
%   queued/1 (indexed on the name) makes sure each is read once.
enqueue(File, Kind) :-
    (   queued(File)
    ->  true
    ;   assertz(queued(File)),
        assertz(pending(File, Kind))
    ).

run_queue :-
    (   retract(pending(File, Kind))
    ->  process_file(File, Kind),
        run_queue
    ;   true
    ).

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

%   With --serve: one request a line on standard input, answered by the
%   file's records and Z. Backtracking into repeat frees each file's terms.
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

%   decode(+Token, -Atom): the inverse of encode/2.
decode("''", '') :- !.
decode(S, A) :-
    string_codes(S, Cs),
    phrase(dec_bytes(Bs), Cs),
    string_bytes(Str, Bs, utf8),
    atom_string(A, Str).

dec_bytes([B|Bs]) --> "%", [H, L], !, { hex_value(H, HD), hex_value(L, LD), B is HD*16 + LD }, dec_bytes(Bs).
dec_bytes([B|Bs]) --> [B], !, dec_bytes(Bs).
dec_bytes([]) --> [].

hex_value(C, D) :- between(0'0, 0'9, C), !, D is C - 0'0.
hex_value(C, D) :- between(0'A, 0'F, C), !, D is C - 0'A + 10.
hex_value(C, D) :- between(0'a, 0'f, C), D is C - 0'a + 10.

%   A child of isolate/0 that fails in any way ends at once (its output
%   may be gone with its reader), without halting (see child_done/0).
process_file(File, Kind) :-
    catch(process_file1(File, Kind), E,
          ( nb_current(gn_isolated, true) -> child_end ; throw(E) )),
    ( nb_current(gn_isolated, true) -> child_end ; true ).

process_file1(File, Kind) :-
    retractall(called(_, _)),
    ( opt(fast) -> gn_new_file ; true ),
    retractall(data_name(_)),
    file_class(File, Class),
    emit(['F', File, Kind, Class]),
    nb_setval(gn_file_kind, Kind),
    text_file(File, TextFile),
    (   \+ exists_file(TextFile)
    ->  ( exists_directory(TextFile) -> Msg = 'is a directory' ; Msg = 'cannot open file: no such file' ),
        emit(['E', File, 0, Msg])
    ;   \+ access_file(TextFile, read)
    ->  emit(['E', File, 0, 'cannot open file: permission denied'])
    ;   catch(catch(read_file(File), gn_forked(Pid, R), ( parent_after_fork(Pid, R, File), Forked = true )),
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

%   forked(+Error): true for any error but the parent's side of a fork,
%   which is thrown on to process_file/2.
forked(E) :- ( E = gn_forked(_, _) -> throw(E) ; true ).

%   The test hook described at the top.
reader_fault(File) :-
    (   getenv('ROBDD_GROUND_READER_FAULT', Entries),
        atomic_list_concat(Ss, '\n', Entries),
        member(Entry, Ss),
        fault_entry(Entry, How, File)
    ->  flush_output,
        (   How == crash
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

%   text_file(+File, -TextFile): the file that holds File's text: the one
%   the request named for it, else File itself.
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

set_source_module(M) :- nb_setval(gn_module, M).
source_module(M) :- nb_getval(gn_module, M).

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

%   read_loop(+In, +File, +Module, +IfStack0, -IfStack)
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
        source_term(Src, T, In, P0, TP, M, SM),
        catch(term(T, File, Line, If0, If1), E2,
              ( forked(E2), message_text(E2, Msg2), emit(['E', File, Line, Msg2]), emit(['IF', File]), If1 = If0 )),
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

%   message_text(+Error, -Text): one line, naming modules as the file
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

% ---------------------------------------------------------------------
% Conditional compilation

term((:- if(G)), File, _, If0, [C|If0]) :- !,
    ( skipping(If0) -> C = done ; cond(G, File) -> C = active ; C = pending ).
term((:- elif(G)), File, _, [C0|If], [C|If]) :- !,
    ( C0 == pending, \+ skipping(If), cond(G, File) -> C = active ; C0 == pending -> C = pending ; C = done ).
term((:- else), _, _, [C0|If], [C|If]) :- !,
    ( C0 == pending -> C = active ; C = done ).
term((:- endif), _, _, [_|If], If) :- !.
term(_, _, _, If, If) :- skipping(If), !.
term(T, File, Line, If, If) :-
    own_expand(T, Line, Ts0),
    foldl(lib_expand_into, Ts0, Ts, []),
    (   Ts == [T]
    ->  true
    ;   forall(member(T1, Ts), contribution(T1))
    ),
    forall(member(T1, Ts), ( source_expanded(T, T1), term2(T1, File, Line) )).

%   A plain clause or fact goes straight to the C++ normaliser, which tells
%   such terms from those that term1/3 treats otherwise (gn_term/3).
term2(T, File, Line) :-
    (   opt(fast), source_module(M), gn_term(T, M, New)
    ->  note_new(New)
    ;   term1(T, File, Line)
    ).

%   note_new(+New): what the C++ normaliser met first in this file: calls
%   (Name/Arity) and names of data.
note_new(New) :-
    forall(member(X, New), ( X = CN/CK -> assertz(called(CN, CK)) ; assertz(data_name(X)) )).

%   A clause that an expansion adds to a predicate of another module (as
%   XPCE's class compiler adds methods to pce_principal:send_implementation/3)
%   joins clauses from other files: the predicate is multifile, whether or
%   not the file that declares it is read.
contribution(T) :-
    (   nonvar(T), ( T = (H :- _) -> true ; H = T ),
        nonvar(H), H = M:H1, atom(M), callable(H1),
        source_module(SM), M \== SM
    ->  functor(H1, N, A),
        emit(['D', multifile, M, N, A])
    ;   true
    ).

skipping(If) :- member(C, If), C \== active, !.

%   cond(+Goal, +File): the condition of :- if/elif holds. The file is read,
%   not trusted: only a goal that the sandbox proves free of side effects
%   is run, under a time limit. Any other condition counts as false, and the
%   file is marked incomplete, since the clauses it guards may be lost.
cond(G, File) :-
    use_module(library(sandbox), [safe_goal/1]),
    use_module(library(time), [call_with_time_limit/2]),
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

% ---------------------------------------------------------------------
% What the libraries of the system add to the language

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
        lib_patterns(Path, Ps),
        lib_aliases(Ps),
        ( memberchk(hook(_), Ps) ; memberchk(qq, Ps) )
    ->  nb_getval(gn_pending, P0),
        append(P0, [lib(Path, IM, Exports, I, M, Ps)], P),
        nb_setval(gn_pending, P)
    ;   true
    ).

%   load_pending(+Term): true when waiting libraries are loaded now: those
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
    ;   use_module(library(unix), [fork/1, pipe/2, wait/2]),
        flush_output,
        pipe(R, W),
        catch(fork(Pid), _, ( close(R), close(W), fail ))
    ->  (   Pid == child
        ->  nb_setval(gn_isolated, true),
            close(R),
            nb_setval(gn_to_parent, W),
            retractall(resolved(_, _, _, _)),
            retractall(system_builtin(_, _)),
            retractall(system_builtins_listed),
            retractall(outside_names_given),
            retractall(resolved_source(_, _, _))
        ;   close(W),
            throw(gn_forked(Pid, R))
        )
    ;   true        % no fork: the libraries are loaded here
    ).

%   The parent's side: the child's requests (without --serve) are queued;
%   a child that did not say it was done and was killed takes its parent
%   along, as a reader that dies while reading the file would.
parent_after_fork(Pid, R, File) :-
    from_child(R, Done),
    close(R),
    wait(Pid, Status),
    (   Done == true
    ->  true
    ;   Status = killed(Sig)
    ->  flush_output,
        current_prolog_flag(pid, Me),
        use_module(library(process), []),
        process:process_kill(Me, Sig)
    ;   format(atom(Msg), 'the reader of this file ended with ~w', [Status]),
        emit(['E', File, 0, Msg]),
        emit(['IF', File])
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
              open_text(File, In),
              ( skip_hashbang(In), findall(X, scan_item(In, SM, X), Xs) ),
              close(In)), _, Xs = []),
    findall(A-D, member(alias(A, D), Xs), Aliases),
    findall(F, ( member(spec(S), Xs), spec_file(S, File, Aliases, F) ), Fs0),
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
        X = spec(S)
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

spec_file(S, File, Aliases, F) :-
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
%   and line, whatever the order in which this process loaded them.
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
    findall(HM-Ref, member(_-(HM:_)-Ref, Sorted), Hooks).

%   lib_expand(+Term, -Terms): Term as the active hooks expand it. Each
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
        member(HM-Ref, Hs),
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

%   At the end of a file the hooks see end_of_file, as when loading, so
%   that those that keep state (XPCE's class compiler) drop it.
lib_end_of_file :-
    nb_getval(gn_hooks, Hs),
    (   Hs == []
    ->  true
    ;   forall(member(_-Ref, Hs), ignore(hook_result(Ref, end_of_file, _)))
    ).

% ---------------------------------------------------------------------
% Terms

term1((:- D), File, Line) :- !, directive(D, File, Line).
term1((?- _), _, _) :- !.
term1(T, _, _) :- chr_rule(T), !.
term1(M:T, File, Line) :- atom(M), T \= (:- _), !,
    source_module(M0),
    set_source_module(M),
    call_cleanup(term1(T, File, Line), set_source_module(M0)).
term1((H --> B), File, Line) :- !,
    (   catch(dcg_translate_rule((H --> B), C0), _, fail)
    ->  source_grammar((H --> B), C0, C),
        term1(C, File, Line)
    ;   source_module(M), lost_head(M, H)
    ).
term1((H => B), File, Line) :- !,
    (   nonvar(H), H = (H1, Guard) -> term1((H1 :- Guard, B), File, Line)
    ;   term1((H :- B), File, Line)
    ).
term1(T, _, _) :-
    dict_use(T, U), U \== none, !,
    source_module(M),
    (   U == dict
    ->  Ts = [T]
    ;   catch(dict_expansion(M, T, T1), _, fail), T1 \== T
    ->  ( is_list(T1) -> Ts = T1 ; Ts = [T1] )
    ;   clause_head(T, H), lost_head(M, H), Ts = []
    ),
    forall(member(X, Ts), ( canon_dicts(X, X1), source_expanded(T, X1), clause_term(X1) )).
term1(T, _, _) :- clause_term(T).

chr_rule(T) :- compound(T), compound_name_arity(T, N, 2), memberchk(N, [<=>, ==>, @, pragma]).

%   Functional notation expanded as loading would, but without the goal
%   expansions of libraries that this process happens to have loaded:
%   library(sandbox), loaded for the first :- if condition, brings
%   library(apply_macros), which rewrote maplist/N calls into auxiliary
%   predicates, so that a file's records depended on the files the process
%   had read before. Those expansions stand down when the xref flag is set.
dict_expansion(M, T, T1) :-
    current_prolog_flag(xref, X),
    setup_call_cleanup(set_prolog_flag(xref, true),
                       M:expand_term(T, T1),
                       set_prolog_flag(xref, X)).

%   dict_use(+Term, -Use): call when Term has a '.'/2 subterm (functional
%   notation on dicts, expanded before reading the clause), dict when it
%   has dicts but no such subterm, none otherwise.
dict_use(T, U) :- opt(fast), !, gn_dict_use(T, U).
dict_use(T, U) :-
    (   compound(T)
    ->  compound_name_arity(_{}, D, _),
        dict_use(T, D, none, U)
    ;   U = none
    ).

%   D is the name of every dict's compound.
dict_use(T, D, U0, U) :-
    compound_name_arity(T, N, A),
    (   N == '.', A == 2
    ->  U = call
    ;   ( N == D -> U1 = dict ; U1 = U0 ),
        dict_use_args(1, A, T, D, U1, U)
    ).

%   The last argument is walked by a last call, so that a long right-nested
%   conjunction or list needs no deep stack.
dict_use_args(I, A, T, D, U0, U) :-
    (   I > A
    ->  U = U0
    ;   arg(I, T, X),
        (   I == A
        ->  ( compound(X) -> dict_use(X, D, U0, U) ; U = U0 )
        ;   ( compound(X) -> dict_use(X, D, U0, U1) ; U1 = U0 ),
            (   U1 == call
            ->  U = call
            ;   I1 is I+1,
                dict_use_args(I1, A, T, D, U1, U)
            )
        )
    ).

%   canon_dicts(+Term0, -Term): dicts replaced by dict(Tag, V1, K1, ...)
%   with the keys in standard order. A dict keeps its keys in the order of
%   the atoms' creation in the process, which would make the numbering of
%   the clause's variables depend on what the process read before.
canon_dicts(T0, T) :-
    (   \+ compound(T0)
    ->  T = T0
    ;   is_dict(T0)
    ->  dict_pairs(T0, Tag, Pairs),
        foldl(canon_pair, Pairs, Flat, []),
        compound_name_arguments(T, dict, [Tag|Flat])
    ;   compound_name_arguments(T0, N, As0),
        maplist(canon_dicts, As0, As),
        compound_name_arguments(T, N, As)
    ).

canon_pair(K-V0, [V, K|Fs], Fs) :- canon_dicts(V0, V).

clause_head((H :- _), H) :- !.
clause_head(H, H).

lost_head(M0, H0) :-
    strip_module(M0:H0, M, H),
    (   callable(H), atom(M)
    ->  functor(H, N, A), emit(['I', M, N, A])
    ;   true
    ).

clause_term(M:T) :- atom(M), !,
    source_module(M0), set_source_module(M),
    call_cleanup(clause_term(T), set_source_module(M0)).
clause_term((H :- B)) :- !, source_module(M), clause_mod(M, H, B).
clause_term(H) :- source_module(M), clause_mod(M, H, true).

clause_mod(M, M2:H, B) :- atom(M2), !, clause_mod2(M2, H, M:B).
clause_mod(M, H, B) :- clause_mod2(M, H, B).

clause_mod2(M, H, B) :-
    (   callable(H)
    ->  functor(H, N, A),
        note_defined(M, N, A),
        (   opt(fast),
            catch(gn_clause(M, H, B, New, Ok), _, ( New = [], Ok = false )),
            note_new(New),
            Ok \== deep
        ->  ( Ok == true -> true ; emit(['I', M, N, A]) )
        ;   source_clause_start,
            catch(norm_clause(M, H, B, NV, Body), _, fail)
        ->  emit_source(A, Body),
            emit_clause(M, N, A, NV, Body)
        ;   emit(['I', M, N, A])
        )
    ;   true
    ).

%   A term_expansion/2,4 of the file's own module rewrites the clauses that
%   follow it when the file is loaded: what was read is then not what runs.
%   In a library of the system (its code, as its imports are) the hook is
%   applied as loading applies it (own_expand/3); in any other file the
%   file claims nothing. Expansion hooks of other modules (user, system)
%   serve other files' constructs and are ignored.
note_defined(M, N, A) :-
    (   N == term_expansion, (A == 2 ; A == 4),
        nb_getval(gn_file_module, FM), M == FM
    ->  cur_file(F),
        (   home_library(F)
        ->  ( nb_getval(gn_own_hooks, none) -> nb_setval(gn_own_hooks, pending(M, F)) ; true )
        ;   emit(['IF', F])
        )
    ;   true
    ).

%   own_expand(+Term, +Line, -Terms): Term as the term_expansion/2,4 clauses
%   of the file's own module, defined above Line, expand it (the module's
%   hooks come first, then those of user and system, as loading calls
%   them). The library itself is loaded for them once, in the child of
%   isolate/0, at the first term after the hook's definition.
own_expand(T, Line, Ts) :-
    nb_getval(gn_own_hooks, Own),
    (   Own = pending(M, F)
    ->  isolate,
        load_system_library(F),
        nb_setval(gn_own_hooks, active(M, F)),
        own_expand(T, Line, Ts)
    ;   Own = active(M, F), nonvar(T), T \== end_of_file,
        own_hook_result(M, F, Line, T, X)
    ->  ( is_list(X) -> Ts = X ; Ts = [X] )
    ;   Ts = [T]
    ).

own_hook_result(M, F, Line, T0, T) :-
    member(A, [4, 2]),
    functor(H, term_expansion, A),
    catch(clause(M:H, Body, Ref), _, fail),
    clause_property(Ref, file(F)),
    clause_property(Ref, line_count(L)), L < Line,
    (   A == 4 -> H = term_expansion(T0, _, T, _) ; H = term_expansion(T0, T) ),
    catch(M:Body, _, fail),
    !.

lib_expand_into(T, Ts0, Ts) :-
    lib_expand(T, Ts1),
    append(Ts1, Ts, Ts0).

% ---------------------------------------------------------------------
% Directives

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
directive(initialization(G), F, L) :- !, directive_goal(G, F, L).
directive(initialization(G, _), F, L) :- !, directive_goal(G, F, L).
directive(G, F, L) :- directive_goal(G, F, L).

%   Assertions made by directives make their targets dynamic. Predicates
%   named in a directive that runs code are called from outside the clauses.
directive_goal(G, _, _) :-
    source_module(M),
    (   compound(G), compound_name_arity(G, K, _), declaration(K) -> true
    ;   term_names(G, Ns),
        forall(member(N, Ns), emit(['H', M, N]))
    ),
    forall(( sub_term(S, G), compound(S), S =.. [A, C|_],
             memberchk(A, [assert, asserta, assertz, retract, retractall]), nonvar(C) ),
           dynamic_target(M, C)).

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
decl(K, M, N/A) :- atom(N), integer(A), !, emit(['D', K, M, N, A]).
decl(K, M, N//A0) :- atom(N), integer(A0), !, A is A0+2, emit(['D', K, M, N, A]).
decl(table, M, H) :- callable(H), !,
    functor(H, N, A), emit(['D', table, M, N, A]),
    forall(( arg(I, H, Mode), nonvar(Mode), combined_by(Mode, JN, JA) ),
           ( P is I-1, emit(['T', M, N, A, P, JN, JA]) )).
decl(_, _, _).

%   file_class(+File, -Class): library for SWI-Prolog's own library files,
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

%   transparent(+Specs, +Kind): the predicates of meta_predicate (Kind
%   meta: the argument specifiers follow) or module_transparent (plain)
%   declarations, whose goals run in the caller's module.
transparent(S, _) :- var(S), !.
transparent((A, B), K) :- !, transparent(A, K), transparent(B, K).
transparent([H|T], K) :- !, transparent(H, K), transparent(T, K).
transparent([], _) :- !.
transparent(M:S, K) :- atom(M), !,
    source_module(M0), set_source_module(M),
    call_cleanup(transparent(S, K), set_source_module(M0)).
transparent(N/A, _) :- atom(N), integer(A), !, source_module(M), emit(['D', transparent, M, N, A]).
transparent(H, K) :- compound(H), !, source_module(M), functor(H, N, A),
    (   K == meta
    ->  H =.. [_|Specs0],
        maplist(spec_token, Specs0, Specs),
        emit(['D', transparent, M, N, A, meta|Specs])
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
    ).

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
    spec_file(S, File, Aliases, Path),
    !.

source_list(S, L) :- is_list(S), !, L = S.
source_list(S, [S]).

import(S0, I, File, Line) :-
    source_list(S0, Ss),
    forall(member(S, Ss), import1(S, I, File, Line, _)).

%   use_module(M:Spec) imports into module M.
import1(S, I, File, Line, Header) :-
    nonvar(S), S = M:S1, atom(M), !,
    source_module(M0),
    set_source_module(M),
    call_cleanup(import1(S1, I, File, Line, Header), set_source_module(M0)).
import1(S, I, File, Line, Header) :-
    source_module(M),
    (   resolve(S, File, Path)
    ->  (   module_header(Path, IM, Exports)
        ->  Header = IM-Exports,
            import_ops(M, Exports, I),
            pending_library(Path, IM, Exports, I, M),
            import_list(I, Exports, Preds),
            emit(['U', M, IM | Preds]),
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

import_pi(E as _, N, A) :- !, pi(E, N, A).
import_pi(E, N, A) :- pi(E, N, A).

pi(N/A, N, A) :- atom(N), integer(A).
pi(N//A0, N, A) :- atom(N), integer(A0), A is A0+2.

imported(all, _, _) :- !.
imported(except(_), _, _) :- !.
imported(L, N, A) :- is_list(L), member(E, L), import_pi(E, N, A), !.

%   module_header(+Path, -Module, -Exports): the module header of a file,
%   read once per process (files do not change while they are read).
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
              open_text(Path, In),
              ( skip_hashbang(In),
                header_term(In, [], T) ),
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

%   A condition before the header, held to the rule of cond/2 but silent:
%   the file is only looked at for its header here.
header_cond(G) :-
    use_module(library(sandbox), [safe_goal/1]),
    use_module(library(time), [call_with_time_limit/2]),
    safe_cond(G),
    catch(call_with_time_limit(5, user:G), _, fail),
    !.

skip_hashbang(In) :-
    (   peek_string(In, 2, "#!") -> skip(In, 0'\n) ; true ).

include_files(S0, File, Line) :-
    source_list(S0, Ss),
    forall(member(S, Ss),
           (   resolve(S, File, Path)
           ->  catch(setup_call_cleanup(open(Path, read, In),
                                        include_loop(In, Path),
                                        close(In)),
                     E, ( forked(E), message_text(E, Msg), emit(['E', Path, 0, Msg]), emit(['IF', File]) ))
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

% ---------------------------------------------------------------------
% Clause normalisation

%   Variables are bound to '$gv'(N) once numbered.

norm_clause(M, H, B, NV, Body) :-
    functor(H, _, A),
    H =.. [_|Args],
    head_args(Args, 0, Pending),
    term_variables(Pending-B, Vs),
    number_vars(Vs, A, N),
    nb_setval(gn_next, N),
    foldl(pending_goal, Pending, Gs, []),
    body(B, M, BG),
    append(Gs, [BG], All),
    simplify(and(All), Body),
    nb_getval(gn_next, NV).

head_args([], _, []).
head_args([T|Ts], I, P) :-
    (   var(T)
    ->  T = '$gv'(I), P = P1
    ;   P = [I-T|P1]
    ),
    I1 is I+1,
    head_args(Ts, I1, P1).

pending_goal(I-T, [G|Gs], Gs) :- unify('$gv'(I), T, G).

number_vars([], N, N).
number_vars(['$gv'(N0)|Vs], N0, N) :-
    N1 is N0+1,
    number_vars(Vs, N1, N).

fresh(V) :-
    nb_getval(gn_next, V),
    V1 is V+1,
    nb_setval(gn_next, V1).

isvar(T) :- compound(T), T = '$gv'(N), integer(N).

%   eq_goal(+X, +Y, +Module, -Goal): X = Y written in a body: unify/3, where
%   a term bound to a variable may be a closure (closure_bind/4).
eq_goal(X, Y, M, G) :- isvar(X), \+ isvar(Y), !, X = '$gv'(I), closure_bind(I, Y, M, G).
eq_goal(X, Y, M, G) :- isvar(Y), \+ isvar(X), !, Y = '$gv'(J), closure_bind(J, X, M, G).
eq_goal(X, Y, _, G) :- unify(X, Y, G).

unify(X, Y, G) :- isvar(X), isvar(Y), !, X = '$gv'(I), Y = '$gv'(J), G = eq(I, J).
unify(X, Y, G) :- isvar(X), !, X = '$gv'(I), bind(I, Y, G).
unify(X, Y, G) :- isvar(Y), !, Y = '$gv'(J), bind(J, X, G).
unify(X, Y, G) :- atomic(X), atomic(Y), !, ( X == Y -> G = true ; G = fail ).
unify(X, Y, G) :-
    compound(X), compound(Y),
    compound_name_arity(X, N, A), compound_name_arity(Y, N, A), !,
    X =.. [_|XA], Y =.. [_|YA],
    maplist(unify, XA, YA, Gs),
    G = and(Gs).
unify(_, _, fail).

bind(I, T, G) :-
    term_names(T, Ns),
    forall(member(N, Ns), note_data_name(N)),
    gvars(T, Vs0),
    sort(Vs0, Vs),
    (   Vs == []
    ->  G = gnd(I, Ns)
    ;   compound_name_arity(T, N, K),
        G = tm(I, N, K, Vs, Ns)
    ).

%   term_names(+Term, -Names): the names of the atoms and compounds of
%   Term, sorted, without those of lists.
%   Text that holds ~@ (a format/2 directive that calls a goal) adds the
%   name '~@'.
term_names(T, Ns) :-
    findall(N, ( sub_term(S, T), \+ isvar(S), name_of(S, N) ), Ns0),
    ( calls_in_format(T) -> Ns1 = ['~@'|Ns0] ; Ns1 = Ns0 ),
    sort(Ns1, Ns).

calls_in_format(T) :- ( atom(T) ; string(T) ), !, sub_string(T, _, _, _, "~@").
calls_in_format(T) :- is_list(T), append(_, [0'~, 0'@|_], T), !.

name_of(S, S) :- atom(S), !, S \== '[]'.
name_of(S, N) :- compound(S), compound_name_arity(S, N, _), N \== '[|]'.

gvars(T, Vs) :- gvars(T, Vs, []).
gvars(T, [N|Vs], Vs) :- isvar(T), !, T = '$gv'(N).
gvars(T, Vs0, Vs) :-
    compound(T), !,
    compound_name_arity(T, _, A),
    gvars_args(1, A, T, Vs0, Vs).
gvars(_, Vs, Vs).

gvars_args(I, A, _, Vs, Vs) :- I > A, !.
gvars_args(A, A, T, Vs0, Vs) :- !,
    arg(A, T, X),
    gvars(X, Vs0, Vs).
gvars_args(I, A, T, Vs0, Vs) :-
    arg(I, T, X),
    gvars(X, Vs0, Vs1),
    I1 is I+1,
    gvars_args(I1, A, T, Vs1, Vs).

%   arg_var(+Term, -Var, -Goal): Var stands for Term; Goal binds it.
arg_var(T, V, true) :- isvar(T), !, T = '$gv'(V).
arg_var(T, V, G) :- fresh(V), bind(V, T, G).

%   call_args(+Args, +Module, -Vars, -Goals, ?Tail): the variables standing
%   for the arguments of a call in Module, and the goals that bind those
%   that are no variable.
call_args([], _, [], Gs, Gs).
call_args([T|Ts], M, [V|Vs], Gs0, Gs) :-
    (   isvar(T)
    ->  T = '$gv'(V), Gs0 = Gs1
    ;   fresh(V), closure_bind(V, T, M, G), Gs0 = [G|Gs1]
    ),
    call_args(Ts, M, Vs, Gs1, Gs).

%   closure_bind(+Var, +Term, +Module, -Goal): as bind/3, where Term may
%   be a closure (a call's argument, or a term unified with a variable by
%   =/2 in Module): an atom or a compound other than a list cell, maybe
%   qualified by atoms (Mod:Term), is written with its shape,
%   cl(Var, Mod or -, Name, Shapes, Names), each argument a variable or the
%   list of its variables; a yall lambda (Params>>Body, Free/Params>>Body,
%   Params a proper list and Free {...}) also gets yall/6 after it: its
%   free variables, the variables standing for its parameters, the goals
%   that bind them and its body, normalised in the module the lambda runs
%   in (its own qualification, else Module); a lambda Free/Closure, whose
%   closure is called with the extra arguments, has - for parameters, true
%   for their goals, and for its body the closure_bind/4 of a fresh
%   variable to Closure.
closure_bind(I, T, M, G) :-
    closure_term(T, -, Q, C),
    !,
    term_names(T, Ns),
    forall(member(N, Ns), note_data_name(N)),
    (   atom(C)
    ->  N = C, Shapes = []
    ;   compound_name_arguments(C, N, As),
        maplist(arg_shape, As, Shapes)
    ),
    G0 = cl(I, Q, N, Shapes, Ns),
    (   lambda_parts(C, Free, Ps, B)
    ->  ( Q == (-) -> LM = M ; LM = Q ),
        gvars(Free, FVs0),
        sort(FVs0, FVs),
        args_vars(Ps, PVs, PGs),
        body(B, LM, BG),
        G = and([G0, yall(I, LM, FVs, PVs, and(PGs), BG)])
    ;   slash_parts(C, Free, B)
    ->  ( Q == (-) -> LM = M ; LM = Q ),
        gvars(Free, FVs0),
        sort(FVs0, FVs),
        fresh(W),
        closure_bind(W, B, LM, BG),
        G = and([G0, yall(I, LM, FVs, -, true, BG)])
    ;   G = G0
    ).
closure_bind(I, T, _, G) :- bind(I, T, G).

closure_term(T, Q0, Q, C) :-
    \+ isvar(T),
    (   compound(T), T = M:T1, atom(M)
    ->  closure_term(T1, M, Q, C)
    ;   ( atom(T) ; compound(T), \+ compound_name_arity(T, '[|]', 2) ),
        Q = Q0,
        C = T
    ).

arg_shape(A, V) :- isvar(A), !, A = '$gv'(V).
arg_shape(A, s(F, K, Vs)) :- compound(A), !, compound_name_arity(A, F, K), gvars(A, Vs0), sort(Vs0, Vs).
arg_shape(_, atomic).

%   lambda_parts(+Term, -Free, -Params, -Body): Term is a lambda that
%   library(yall) calls: its parameters a proper list, its free-variable
%   term (Free/Params) {} or {...}, its body a goal.
lambda_parts(C, Free, Ps, B) :-
    compound(C),
    compound_name_arguments(C, >>, [Ps0, B]),
    \+ isvar(Ps0),
    (   compound(Ps0), compound_name_arguments(Ps0, /, [Free, Ps1])
    ->  \+ isvar(Free),
        ( Free == {} -> true ; compound(Free), compound_name_arity(Free, {}, 1) ),
        Ps = Ps1
    ;   Free = {},
        Ps = Ps0
    ),
    is_list(Ps),
    ( isvar(B) -> true ; callable(B) ).

%   slash_parts(+Term, -Free, -Closure): Term is Free/Closure, a lambda of
%   library(yall) whose closure is no lambda itself.
slash_parts(C, Free, B) :-
    compound(C),
    compound_name_arguments(C, /, [Free, B]),
    \+ isvar(Free),
    ( Free == {} -> true ; compound(Free), compound_name_arity(Free, {}, 1) ),
    closure_term(B, -, _, B1),
    \+ lambda_parts(B1, _, _, _),
    \+ slash_parts(B1, _, _).

args_vars([], [], []).
args_vars([T|Ts], [V|Vs], [G|Gs]) :- arg_var(T, V, G), args_vars(Ts, Vs, Gs).

%   With --modes, every goal met notes its source line first (see
%   source_goal/1), then the clauses below translate it.
body(G, _, _) :- opt(modes), source_goal(G), fail.
body(G, M, calln(M, V, [])) :- isvar(G), !, G = '$gv'(V).
body(M2:G, M, Out) :- !,
    (   atom(M2) -> body(G, M2, Out)
    ;   isvar(M2) -> qualified_goal(M2:G, [], M, Out)
    ;   Out = true
    ).
body((A, B), M, and(Gs)) :- !, conj((A, B), M, Gs, []).
body((C -> T ; E), M, ite(GC, GT, GE)) :- !, body(C, M, GC), body(T, M, GT), body(E, M, GE).
body((C *-> T ; E), M, ite(GC, GT, GE)) :- !, body(C, M, GC), body(T, M, GT), body(E, M, GE).
body((A ; B), M, or([GA, GB])) :- !, body(A, M, GA), body(B, M, GB).
body((A | B), M, or([GA, GB])) :- !, body(A, M, GA), body(B, M, GB).
body((C -> T), M, ite(GC, GT, fail)) :- !, body(C, M, GC), body(T, M, GT).
body((C *-> T), M, ite(GC, GT, fail)) :- !, body(C, M, GC), body(T, M, GT).
body(\+ G, M, not(OG)) :- !, body(G, M, OG).
body(not(G), M, not(OG)) :- !, body(G, M, OG).
body(forall(C, A), M, not(and([OC, not(OA)]))) :- !, body(C, M, OC), body(A, M, OA).
body(true, _, true) :- !.
body(otherwise, _, true) :- !.
body(!, _, true) :- !.
body(fail, _, fail) :- !.
body(false, _, fail) :- !.
body(X = Y, M, G) :- !, eq_goal(X, Y, M, G).
body(call(G), M, Out) :- !, body(G, M, Out).
body(G, M, Out) :-
    compound(G), compound_name_arity(G, call, _), !,
    compound_name_arguments(G, call, [C|Extra]),
    call_extra(C, Extra, M, Out).
body(phrase(G, L), M, Out) :- !, call_extra(G, [L, []], M, Out).
body(phrase(G, L, R), M, Out) :- !, call_extra(G, [L, R], M, Out).
body(once(G), M, Out) :- !, body(G, M, Out).
body(ignore(G), M, or([Out, true])) :- !, body(G, M, Out).
body(time(G), M, Out) :- !, body(G, M, Out).
%   The cleanup runs on an instance of the state before G (or on that state
%   itself once G's bindings are undone).
body(call_cleanup(G, C), M, and([not(OC), OG])) :- !, body(C, M, OC), body(G, M, OG).
body(setup_call_cleanup(S, G, C), M, and([OS, not(OC), OG])) :- !,
    body(S, M, OS), body(C, M, OC), body(G, M, OG).
%   The sink of with_output_to/2 and the catcher of catch/3 receive terms
%   made outside the program's data (text, the system's exceptions): out/1.
body(with_output_to(S, G), M, and([OG, GS, out(SV)|Sink])) :- !,
    body(G, M, OG), arg_var(S, SV, GS), sink_goals(S, SV, Sink).
body(catch(G, C, R), M, or([OG, and([GC, out(CV), OR])])) :- !,
    body(G, M, OG), arg_var(C, CV, GC), body(R, M, OR).
body(catch_with_backtrace(G, C, R), M, or([OG, and([GC, out(CV), OR])])) :- !,
    body(G, M, OG), arg_var(C, CV, GC), body(R, M, OR).
body(call_with_depth_limit(G, _, _), M, Out) :- !, body(G, M, Out).
body(call_with_time_limit(_, G), M, Out) :- !, body(G, M, Out).
body(findall(T, G, L), M, Out) :- !, collect(findall, T, G, L, M, Out).
body(bagof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(setof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(aggregate_all(S, G, R), M, Out) :- !, aggregate(S, G, R, M, Out).
body(findall(_, G, _, _), M, not(OG)) :- !, body(G, M, OG).
%   Loading a library file while the program runs loads the system's own
%   code, which calls none of the program's predicates but its hooks.
body(G, _, true) :- library_load(G), !.
body(G, M, Out) :-
    callable(G), !,
    assert_target(G, M),
    (   compound(G) -> compound_name_arguments(G, N, Args) ; N = G, Args = [] ),
    length(Args, K),
    Call = call(M, N, K, Vs),
    call_args(Args, M, Vs, All, [Call|After]),
    (   N == format, Args = [S, F, FA], Vs = [SV|_]
    ->  format_goals(F, FA, After, Sink),
        sink_goals(S, SV, Sink)
    ;   N == format, Args = [F, FA]
    ->  format_goals(F, FA, After, [])
    ;   text_sink(N, K), Args = [S|_], Vs = [SV|_]
    ->  sink_goals(S, SV, After)
    ;   After = []
    ),
    source_call(Call),
    note_called(N, K),
    Out = and(All).
body(_, _, true).

%   format_goals(+Format, +Args, -Goals, ?Tail): the arguments of
%   format/2,3 that are ground once the call succeeds: with a format text
%   written in the clause (an atom, a string, a list of codes) and a
%   proper list of arguments whose length is the number of arguments the
%   text takes, the variables of those that ~a ~c ~d ~D ~e ~f ~g ~I ~r ~R
%   ~s print (SWI-Prolog raises an error unless they are atomic, numbers,
%   evaluable or text) and of the numeric arguments given as *; none
%   otherwise.
format_goals(F, As, Gs, Tail) :-
    (   format_text(F, Cs),
        is_list(As),
        catch(phrase(format_kinds(Ks), Cs), _, fail),
        same_length(Ks, As)
    ->  foldl(format_goal, Ks, As, Gs, Tail)
    ;   Gs = Tail
    ).

format_text(F, Cs) :-
    (   F == [] -> Cs = []
    ;   atom(F) -> atom_codes(F, Cs)
    ;   string(F) -> string_codes(F, Cs)
    ;   is_list(F), maplist(text_code, F) -> Cs = F
    ).

text_code(C) :- integer(C), between(0, 0x10FFFF, C).

format_goal(K, A, Gs0, Gs) :-
    (   K == g
    ->  gvars(A, Vs0),
        sort(Vs0, Vs),
        ground_goals(Vs, Gs0, Gs)
    ;   Gs0 = Gs
    ).

ground_goals([], Gs, Gs).
ground_goals([V|Vs], [gnd(V, [])|Gs0], Gs) :- ground_goals(Vs, Gs0, Gs).

%   The arguments a format text takes, in order: g for those above, _ for
%   the others (~i ~k ~p ~q ~w ~@, both of ~W); fails on a directive that
%   is not listed.
format_kinds(Ks) --> [0'~], !, format_numeric(K0), ( ":" -> [] ; [] ), [D],
    { format_directive(D, K1) }, format_kinds(Ks1),
    { append([K0, K1, Ks1], Ks) }.
format_kinds(Ks) --> [_], !, format_kinds(Ks).
format_kinds([]) --> [].

format_numeric([g]) --> "*", !.
format_numeric([]) --> "`", [_], !.
format_numeric([]) --> format_digits.

format_digits --> [C], { between(0'0, 0'9, C) }, !, format_digits.
format_digits --> [].

format_directive(C, Ks) :-
    (   memberchk(C, `acdDefgIrRs`) -> Ks = [g]
    ;   memberchk(C, `ikpqw@`) -> Ks = ['_']
    ;   C == 0'W -> Ks = ['_', '_']
    ;   memberchk(C, `nNt|+~`) -> Ks = []
    ).

%   Predicates but format/3 whose first argument is a text sink too.
text_sink(format_time, 3).
text_sink(format_time, 4).
text_sink(normalize_space, 2).

%   sink_goals(+Sink, +SV, -Goals): what holds once the text sink of
%   format/3, with_output_to/2 or text_sink/2 that SV stands for has
%   received the output: atom(A), string(S), codes(Cs) and chars(Cs) are ground; in
%   codes(Cs, T) and chars(Cs, T), Cs is the text followed by T, ground
%   exactly when T is (written as Cs = T, which has the same groundness).
sink_goals(S, SV, Gs) :-
    (   compound(S), \+ isvar(S), compound_name_arguments(S, F, As)
    ->  (   As = [_], memberchk(F, [atom, string, codes, chars])
        ->  Gs = [gnd(SV, [])]
        ;   As = [C, T], memberchk(F, [codes, chars])
        ->  arg_var(C, CV, GC), arg_var(T, TV, GT), Gs = [GC, GT, eq(CV, TV)]
        ;   Gs = []
        )
    ;   Gs = []
    ).

library_load(G) :-
    compound(G),
    compound_name_arguments(G, F, [S|_]),
    memberchk(F, [use_module, ensure_loaded, autoload, load_files, reexport]),
    gvars(G, []),
    library_specs(S).

library_specs([]) :- !.
library_specs([S|Ss]) :- !, library_specs(S), library_specs(Ss).
library_specs(library(_)).

%   conj(+Goal, +Module, -Goals, ?Tail): the goals of a conjunction, however
%   it nests, as one list, so that a body of n goals takes time linear in n.
conj(G, M, Gs0, Gs) :-
    compound(G), G = (A, B), !,
    conj(A, M, Gs0, Gs1),
    conj(B, M, Gs1, Gs).
conj(G, M, [O|Gs], Gs) :- body(G, M, O).

strip_carets(G, G) :- \+ compound(G), !.
strip_carets(_^G0, G) :- !, strip_carets(G0, G).
strip_carets(G, G).

collect(Kind, T, G, L, M, and([GT, GL, C])) :-
    arg_var(T, TV, GT),
    arg_var(L, LV, GL),
    body(G, M, GG),
    C =.. [Kind, TV, GG, LV].

aggregate(S, G, R, M, and([GR, not(OG), gnd(RV, [])])) :-
    nonvar(S), \+ isvar(S), ( S == count ; S = count(_) ; S = sum(_) ), !,
    arg_var(R, RV, GR),
    body(G, M, OG).
aggregate(S, G, R, M, Out) :-
    nonvar(S), \+ isvar(S), ( S = bag(T) ; S = set(T) ), !,
    collect(findall, T, G, R, M, Out).
aggregate(_, G, _, M, not(OG)) :- body(G, M, OG).

call_extra(C, Extra, M, Out) :-
    isvar(C), !,
    C = '$gv'(V),
    args_vars(Extra, Vs, Gs),
    append(Gs, [calln(M, V, Vs)], All),
    Out = and(All).
call_extra(M2:C, Extra, M, Out) :- !,
    (   atom(M2) -> call_extra(C, Extra, M2, Out)
    ;   isvar(M2) -> qualified_goal(M2:C, Extra, M, Out)
    ;   Out = true
    ).
%   A lambda called with extra arguments is called as the term it is.
call_extra(C, Extra, M, and(All)) :-
    Extra \== [],
    ( lambda_parts(C, _, _, _) ; slash_parts(C, _, _) ), !,
    fresh(V),
    closure_bind(V, C, M, G0),
    args_vars(Extra, Vs, Gs),
    append([G0|Gs], [calln(M, V, Vs)], All).
call_extra(C, Extra, M, Out) :-
    callable(C), !,
    C =.. L0, append(L0, Extra, L), G =.. L,
    body(G, M, Out).
call_extra(_, _, _, true).

%   qualified_goal(+Goal, +Extra, +Module, -Out): Mod:G with Mod unknown when
%   reading, called with the Extra arguments: the whole term is the goal.
qualified_goal(T, Extra, M, and(All)) :-
    fresh(V),
    bind(V, T, G0),
    args_vars(Extra, Vs, Gs),
    append([G0|Gs], [calln(M, V, Vs)], All).

assert_target(G, M) :-
    compound(G), compound_name_arity(G, A, _),
    memberchk(A, [assert, asserta, assertz, retract, retractall]), !,
    arg(1, G, C),
    dynamic_target(M, C).
assert_target(_, _).

dynamic_target(M, C) :-
    (   C = (H :- _) -> true ; H = C ),
    (   nonvar(H), H = M2:H2, atom(M2) -> dynamic_target(M2, H2)
    ;   callable(H), \+ isvar(H), H \= _:_
    ->  functor(H, N, A), emit(['D', dynamic, M, N, A])
    ;   true
    ).

note_called(N, K) :-
    (   called(N, K)
    ->  true
    ;   assertz(called(N, K)),
        ( opt(fast) -> gn_note_called(N, K) ; true )
    ).

simplify(and(L0), G) :- !,
    maplist(simplify, L0, L1),
    flatten_and(L1, L2),
    (   memberchk(fail, L2) -> prefix_to_fail(L2, L3), G0 = and(L3) ; G0 = and(L2) ),
    (   G0 = and([]) -> G = true ; G0 = and([X]) -> G = X ; G = G0 ).
simplify(or(L0), G) :- !,
    maplist(simplify, L0, L1),
    flatten_or(L1, L2),
    exclude(==(fail), L2, L3),
    (   L3 == [] -> G = fail ; L3 = [X] -> G = X ; G = or(L3) ).
simplify(ite(C0, T0, E0), G) :- !,
    simplify(C0, C), simplify(T0, T), simplify(E0, E),
    %   The condition may stand for a goal that can fail (\+ G becomes
    %   true), so the else branch stays even when the condition is true.
    (   C == fail -> G = E ; G = ite(C, T, E) ).
simplify(findall(T, G0, L), findall(T, G, L)) :- !, simplify(G0, G).
%   A negated goal adds no bindings: it stays only for the calls it makes.
simplify(not(G0), G) :- !,
    simplify(G0, G1),
    (   has_call(G1) -> G = not(G1) ; G = true ).
simplify(bagof(T, G0, L), bagof(T, G, L)) :- !, simplify(G0, G).
simplify(yall(I, M, F, P, PB0, B0), yall(I, M, F, P, PB, B)) :- !, simplify(PB0, PB), simplify(B0, B).
simplify(G, G).

has_call(G) :- sub_term(S, G), compound(S), ( S = call(_, _, _, _) ; S = calln(_, _, _) ), !.

%   Both are last calls throughout: a body of any length takes a shallow
%   stack.
flatten_and([], []).
flatten_and([and(L)|T], R) :- !, append(L, R1, R), flatten_and(T, R1).
flatten_and([true|T], R) :- !, flatten_and(T, R).
flatten_and([G|T], [G|R]) :- flatten_and(T, R).

flatten_or([], []).
flatten_or([or(L)|T], R) :- !, append(L, R1, R), flatten_or(T, R1).
flatten_or([G|T], [G|R]) :- flatten_or(T, R).

%   Goals after a failure are dropped; the calls before it stay (they may
%   throw or loop, which does not matter, but keep the text faithful).
prefix_to_fail([fail|_], [fail]) :- !.
prefix_to_fail([G|T], [G|R]) :- prefix_to_fail(T, R).

% ---------------------------------------------------------------------
% Documented modes and source lines (--modes)

%   source_options(-Options, -Src): what read_term/3 is asked for besides
%   the term, and the term that receives it. A library file that was not
%   given needs its mode lines only: no warning and no inferred mode line
%   is about its clauses.
source_options(Opts, Src) :-
    (   opt(modes)
    ->  (   nb_current(gn_file_kind, lib)
        ->  Opts = [comments(Cs)],
            Src = src(Cs, none, [])
        ;   Opts = [comments(Cs), subterm_positions(Pos), variable_names(VN)],
            Src = src(Cs, Pos, VN)
        )
    ;   Opts = [], Src = none
    ).

%   source_term(+Src, +Term, +In, +Start, +TermPos, +Module, +Shadow): the
%   mode lines of the structured comments before Term (those inside it
%   document nothing, as for PlDoc), and, for the clauses Term yields, its
%   line, its variable names and the goals of its bodies with their lines.
%   Like every step of this section, it never fails nor throws: what it
%   cannot find, the records leave out, and the clauses stay as they are.
source_term(none, _, _, _, _, _, _) :- !.
source_term(src(Cs, Pos, VN), T, In, _, TP, M, SM) :-
    stream_position_data(line_count, TP, Line),
    b_setval(gn_grammar, false),
    stream_position_data(char_count, TP, TC),
    forall(( member(CP-C, Cs), stream_position_data(char_count, CP, CC), CC < TC ),
           ignore(catch(mode_comment(C, CP, M, SM), _, true))),
    (   Pos \== none,
        catch(line_map(In, TP, Map0), _, fail)
    ->  Map = Map0
    ;   Map = lines(0, Line, [])
    ),
    b_setval(gn_src, src(T, Pos, VN, Map, Line)),
    goal_table(T, Pos, Map).

%   line_map(+In, +TermPos, -Map): how to find the line of a character of
%   the term just read: lines(Char0, Line0, Newlines) with the offsets of
%   the newlines from the term's start to its end.
line_map(In, TP, lines(C0, L0, NLs)) :-
    stream_property(In, position(P1)),
    stream_position_data(char_count, TP, C0),
    stream_position_data(line_count, TP, L0),
    stream_position_data(line_count, P1, L1),
    (   L1 =:= L0
    ->  NLs = []
    ;   catch(term_text(In, TP, P1, Text), _, fail)
    ->  string_codes(Text, Codes),
        newlines(Codes, C0, NLs)
    ;   NLs = []
    ).

newlines([], _, []).
newlines([C|Cs], I, Ns) :-
    I1 is I+1,
    ( C == 0'\n -> Ns = [I|Ns1] ; Ns = Ns1 ),
    newlines(Cs, I1, Ns1).

%   goal_table(+Term, +Pos, +Map): the goals of Term's clause bodies (the
%   subterms in goal positions of the control constructs that body/3
%   knows), in the order of the text, each with its line, as the table
%   t(Goal-Line, ...) that source_goal/1 looks goals up in.
goal_table(T, Pos, Map) :-
    (   Pos \== none,
        catch(phrase(clause_goals(T, Pos), Es0), _, fail),
        entry_lines(Es0, Map, st(-1, [], 0), Es1)
    ->  Es = Es1
    ;   Es = []
    ),
    Tab =.. [t|Es],
    b_setval(gn_goals, Tab),
    nb_setval(gn_goal_ptr, 1).

clause_goals(T, P0) -->
    { unparen(P0, P) },
    (   { var(T) ; var(P) }
    ->  []
    ;   { T = (_ :- B), P = term_position(_, _, _, _, [_, BP]) }
    ->  goals(B, BP)
    ;   { T = (H => B), P = term_position(_, _, _, _, [HP0, BP]) }
    ->  { unparen(HP0, HP) },
        (   { nonvar(H), H = (_, G), HP = term_position(_, _, _, _, [_, GP]) }
        ->  goals(G, GP)
        ;   []
        ),
        goals(B, BP)
    ;   { T = M:T1, atom(M), P = term_position(_, _, _, _, [_, P1]) }
    ->  clause_goals(T1, P1)
    ;   []
    ).

goals(G, P0) -->
    { unparen(P0, P) },
    (   { var(G) ; var(P) }
    ->  []
    ;   { position_start(P, From) }
    ->  [G-From],
        (   { compound(G), P = term_position(_, _, _, _, APs), is_list(APs),
              compound_name_arity(G, N, A), goal_args(N, A, Is) }
        ->  arg_goals(Is, G, APs)
        ;   []
        )
    ;   []
    ).

arg_goals([], _, _) --> [].
arg_goals([I|Is], G, APs) -->
    (   { arg(I, G, X), nth1(I, APs, XP) }
    ->  goals(X, XP)
    ;   []          % a translation may leave positions of another shape
    ),
    arg_goals(Is, G, APs).

unparen(P0, P) :-
    (   nonvar(P0), P0 = parentheses_term_position(_, _, P1) -> unparen(P1, P) ; P = P0 ).

position_start(F-_, F) :- !, integer(F).
position_start(P, F) :- compound(P), arg(1, P, F), integer(F).

%   The arguments of control constructs that body/3 reads as goals.
goal_args(',', 2, [1, 2]).
goal_args(;, 2, [1, 2]).
goal_args(->, 2, [1, 2]).
goal_args(*->, 2, [1, 2]).
goal_args('|', 2, [1, 2]).
goal_args(\+, 1, [1]).
goal_args(not, 1, [1]).
goal_args(call, N, [1]) :- N >= 1.
goal_args(once, 1, [1]).
goal_args(ignore, 1, [1]).
goal_args(time, 1, [1]).
goal_args(forall, 2, [1, 2]).
goal_args(findall, 3, [2]).
goal_args(findall, 4, [2]).
goal_args(bagof, 3, [2]).
goal_args(setof, 3, [2]).
goal_args(^, 2, [2]).
goal_args(aggregate_all, 3, [2]).
goal_args(catch, 3, [1, 3]).
goal_args(catch_with_backtrace, 3, [1, 3]).
goal_args(call_cleanup, 2, [1, 2]).
goal_args(setup_call_cleanup, 3, [1, 2, 3]).
goal_args(with_output_to, 2, [2]).
goal_args(call_with_depth_limit, 3, [1]).
goal_args(call_with_time_limit, 2, [2]).
goal_args(phrase, 2, [1]).
goal_args(phrase, 3, [1]).
goal_args(:, 2, [2]).

%   entry_lines(+Goals, +Map, +State, -Lines): Goal-Offset pairs to
%   Goal-Line; the offsets mostly grow, and the newlines are counted on
%   from the previous one while they do.
entry_lines([], _, _, []).
entry_lines([G-F|T], Map, St0, [G-L|R]) :-
    line_at(F, Map, St0, St, L),
    entry_lines(T, Map, St, R).

line_at(F, lines(_, L0, All), st(F0, NLs0, Lc0), st(F, NLs, L), L) :-
    ( F >= F0, F0 >= 0 -> NLs1 = NLs0, Lc1 = Lc0 ; NLs1 = All, Lc1 = L0 ),
    skip_newlines(NLs1, F, Lc1, NLs, L).

skip_newlines([N|Ns], F, L0, Rest, L) :- N < F, !, L1 is L0+1, skip_newlines(Ns, F, L1, Rest, L).
skip_newlines(Ns, _, L, Ns, L).

%   source_expanded(+Term, +Expanded): the goal table of Term made for the
%   term that expansions made of it (those of the system's libraries, where
%   module names are put back in place of the shadows, or of functional
%   notation on dicts): a new term, and when it is the same (==) the same
%   table, else no table: the calls of a term that an expansion changed are
%   at its line, and no atom goal of the text may stand for one of them.
source_expanded(T, T1) :-
    (   opt(modes),
        \+ same_term(T, T1),
        nb_current(gn_src, src(T0, Pos, VN, Map, Line)),
        same_term(T0, T)
    ->  (   T1 == T
        ->  b_setval(gn_src, src(T1, Pos, VN, Map, Line)),
            goal_table(T1, Pos, Map)
        ;   b_setval(gn_src, src(T1, none, VN, Map, Line)),
            goal_table(T1, none, Map)
        )
    ;   true
    ).

%   source_grammar(+Rule, +Clause0, -Clause): a grammar rule's clause,
%   translated again with the positions of the rule when they are at hand
%   (Rule is a copy of the read rule's skeleton, with the same head and
%   body),
%   so that its goals have lines; the same clause (a variant) either way.
source_grammar(R, C0, C) :-
    (   opt(modes)
    ->  b_setval(gn_grammar, true),
        (   catch(b_getval(gn_src, src(T, Pos, VN, Map, Line)), _, fail),
            R \= (_, _ --> _),   % pushback: the positions do not follow the clause
            rule_position(T, Pos, R, RP),
            catch(once(dcg_translate_rule(R, RP, C1, CP)), _, fail),
            C1 =@= C0
        ->  C = C1,
            b_setval(gn_src, src(C1, CP, VN, Map, Line)),
            goal_table(C1, CP, Map)
        ;   C = C0,
            ( nb_current(gn_src, src(_, _, VN, Map, Line)) -> b_setval(gn_src, src(C0, none, VN, Map, Line)) ; true ),
            b_setval(gn_goals, t)
        )
    ;   C = C0
    ).

rule_position(T, P0, R, P) :-
    unparen(P0, P1),
    nonvar(P1),
    (   nonvar(T), T = (TH --> TB), R = (RH --> RB), same_term(TH, RH), same_term(TB, RB)
    ->  P = P1
    ;   nonvar(T), T = M:T1, atom(M), P1 = term_position(_, _, _, _, [_, P2])
    ->  rule_position(T1, P2, R, P)
    ).

%   source_goal(+Goal): Goal is a goal of the table (looked up from the
%   entry after the last one found, then from the start); its line becomes
%   the line of the calls made from it, until the next goal found. A goal
%   built while reading (call/N with extra arguments, phrase/2,3) is in no
%   table, and its calls keep the line of the goal that built it.
source_goal(G) :-
    nb_current(gn_goals, Tab),
    functor(Tab, _, N),
    nb_getval(gn_goal_ptr, I0),
    (   goal_at(I0, N, Tab, G, I)
    ->  true
    ;   E is min(I0 - 1, N),
        goal_at(1, E, Tab, G, I)
    ),
    !,
    arg(I, Tab, _-Line),
    nb_setval(gn_goal_line, Line),
    I1 is I+1,
    nb_setval(gn_goal_ptr, I1).

goal_at(I, N, Tab, G, J) :-
    I =< N,
    arg(I, Tab, S-_),
    (   same_term(S, G)
    ->  J = I
    ;   I1 is I+1,
        goal_at(I1, N, Tab, G, J)
    ).

source_clause_start :-
    (   opt(modes)
    ->  b_setval(gn_calls, []),
        ignore(catch(( b_getval(gn_src, src(_, _, _, _, Line)), nb_setval(gn_goal_line, Line) ), _, true))
    ;   true
    ).

%   source_call(+Call): the call goal Call (of the normalised body) is
%   made at the current goal's line.
source_call(C) :-
    (   opt(modes)
    ->  ignore(catch(( nb_getval(gn_goal_line, L),
                       b_getval(gn_calls, Cs),
                       b_setval(gn_calls, [C-L|Cs]) ), _, true))
    ;   true
    ).

%   emit_source(+Arity, +Body): the L and A records of the clause.
emit_source(A, Body) :-
    (   opt(modes),
        \+ nb_current(gn_file_kind, lib),
        catch(source_records(A, Body, Records), _, fail)
    ->  forall(member(R, Records), emit(R))
    ;   true
    ).

source_records(A, Body, [['L', Line, K|Lines]|Named]) :-
    b_getval(gn_calls, Cs0),
    reverse(Cs0, Cs),
    phrase(body_calls(Body), Calls),
    b_getval(gn_src, src(_, _, VN, _, Line)),
    call_lines(Calls, Cs, Cs, Line, Lines),
    ( b_getval(gn_grammar, true) -> K = g ; K = c ),
    head_names(0, A, VN, Names),
    ( maplist(==(''), Names) -> Named = [] ; Named = [['A'|Names]] ).

%   The calls of a body in the order goal_parts//1 writes them.
body_calls(and(L)) --> !, body_calls_list(L).
body_calls(or(L)) --> !, body_calls_list(L).
body_calls(ite(C, T, E)) --> !, body_calls(C), body_calls(T), body_calls(E).
body_calls(findall(_, G, _)) --> !, body_calls(G).
body_calls(bagof(_, G, _)) --> !, body_calls(G).
body_calls(not(G)) --> !, body_calls(G).
body_calls(yall(_, _, _, _, PB, B)) --> !, body_calls(PB), body_calls(B).
body_calls(G) --> { G = call(_, _, _, _) }, !, [G].
body_calls(_) --> [].

body_calls_list([]) --> [].
body_calls_list([G|Gs]) --> body_calls(G), body_calls_list(Gs).

%   call_lines(+Calls, +Made, +AllMade, +ClauseLine, -Lines): the line of
%   each call, found among the calls made in the order they were made
%   (simplification only drops calls), else among all of them.
call_lines([], _, _, _, []).
call_lines([C|Cs], Made0, All, L0, [L|Ls]) :-
    (   made_at(Made0, C, L1, Made)
    ->  L = L1
    ;   made_at(All, C, L1, _)
    ->  L = L1, Made = Made0
    ;   L = L0, Made = Made0
    ),
    call_lines(Cs, Made, All, L0, Ls).

made_at([C0-L0|T], C, L, Rest) :-
    (   same_term(C0, C)
    ->  L = L0, Rest = T
    ;   made_at(T, C, L, Rest)
    ).

%   The name of each head argument that is a variable of the clause's
%   text (numbered I by norm_clause/5), '' for the others.
%   The names are taken from the clause's variables in one pass, each
%   position's first (a search of them per position was quadratic in the
%   arity).
head_names(I, A, VN, Names) :-
    findall(K-N, ( member(N=V, VN), nonvar(V), V = '$gv'(K), integer(K) ), Pairs0),
    keysort(Pairs0, Pairs),
    head_names_(I, A, Pairs, Names).

head_names_(I, A, _, []) :- I >= A, !.
head_names_(I, A, Pairs0, [N|Ns]) :-
    drop_below(Pairs0, I, Pairs),
    (   Pairs = [I-N0|_] -> N = N0 ; N = '' ),
    I1 is I+1,
    head_names_(I1, A, Pairs, Ns).

drop_below([K-_|T], I, R) :- K < I, !, drop_below(T, I, R).
drop_below(L, _, L).

%   The lines of included files.
source_file_enter(Path) :-
    (   opt(modes)
    ->  asserta(source_file_now(Path)),
        emit(['S', Path])
    ;   true
    ).

source_file_leave :-
    (   opt(modes)
    ->  ignore(retract(source_file_now(_))),
        ( source_file_now(P) -> true ; cur_file(P) ),
        emit(['S', P])
    ;   true
    ).

%   mode_comment(+Comment, +Pos, +Module, +Shadow): the P records of the
%   mode lines of Comment, when it is a structured comment. PlDoc's own
%   parser reads the lines (pldoc_modes:process_modes/6), with the
%   operators of no module of the file: Shadow exports none.
mode_comment(Comment, Pos, M, SM) :-
    (   structured_comment(Comment, Prefixes),
        string_codes(Comment, Cs),
        comment_lines(Cs, Prefixes, Lines),
        \+ section_comment(Lines),
        stream_position_data(line_count, Pos, Line),
        catch(pldoc_modes:process_modes(Lines, SM, comment:Line, Modes, _, _), _, fail)
    ->  forall(member(Md, Modes), ignore(mode_record(Md, M, Line)))
    ;   true
    ).

%   As PlDoc's is_structured_comment/2 decides for a comment read with the
%   term: %% or %! followed by layout and text on the first line, or /**
%   followed by layout.
structured_comment(Comment, Prefixes) :-
    sub_string(Comment, 0, 3, _, Start3),
    (   Start3 == "/**"
    ->  Prefixes = ["/**", " *"],
        sub_string(Comment, 3, 1, _, S),
        char_type(S, space)
    ;   sub_string(Comment, 0, 2, _, Start2),
        memberchk(Start2, ["%%", "%!"]),
        Prefixes = ["%"],
        sub_string(Comment, 2, 1, _, S),
        char_type(S, space),
        \+ blank_first_line(Comment)
    ).

blank_first_line(Comment) :-
    string_codes(Comment, [_, _|Cs]),
    blank_to_newline(Cs).

blank_to_newline([]).
blank_to_newline([C|Cs]) :-
    (   code_type(C, end_of_line)
    ->  true
    ;   ( code_type(C, space) ; C == 0'% )
    ->  blank_to_newline(Cs)
    ).

%   comment_lines(+Codes, +Prefixes, -Lines): Indent-Line for each line of
%   the comment, its first prefix and the white space after it taken off,
%   as PlDoc's indented_lines/3 makes them (tabs stop every 8 columns).
comment_lines(Cs, _, []) :- end_of_comment(Cs), !.
comment_lines(Cs0, Ps, [I-L|Ls]) :-
    (   member(P, Ps), string_codes(P, PCs), append(PCs, Cs1, Cs0)
    ->  columns(PCs, 0, I0)
    ;   Cs1 = Cs0, I0 = 0
    ),
    white_prefix(Cs1, I0, Cs2, I),
    take_line(Cs2, L, Cs3),
    comment_lines(Cs3, Ps, Ls).

end_of_comment([]) :- !.
end_of_comment(Cs0) :-
    layout_codes(Cs0, Cs1),
    stars_end(Cs1).

layout_codes([C|Cs0], Cs) :- code_type(C, space), !, layout_codes(Cs0, Cs).
layout_codes(Cs, Cs).

stars_end(`*/`) :- !.
stars_end([0'*|Cs]) :- stars_end(Cs).

columns([], I, I).
columns([C|Cs], I0, I) :- column(C, I0, I1), columns(Cs, I1, I).

column(0'\t, I0, I) :- !, I is (I0 \/ 7) + 1.
column(0'\b, I0, I) :- !, I is max(0, I0 - 1).
column(0'\r, _, 0) :- !.
column(0'\n, _, 0) :- !.
column(_, I0, I) :- I is I0 + 1.

white_prefix([C|Cs0], I0, Cs, I) :-
    code_type(C, white), !,
    column(C, I0, I1),
    white_prefix(Cs0, I1, Cs, I).
white_prefix(Cs, I, Cs, I).

%   A line up to its newline (\n or \r\n), without the white space at
%   its end.
take_line([], [], []).
take_line([0'\r, 0'\n|Cs], [], Cs) :- !.
take_line([0'\n|Cs], [], Cs) :- !.
take_line([C|Cs0], L, Cs) :-
    (   code_type(C, white)
    ->  white_run(Cs0, W, Cs1),
        (   line_end(Cs1)
        ->  L = [],
            take_line(Cs1, [], Cs)
        ;   append([C|W], L1, L),
            take_line(Cs1, L1, Cs)
        )
    ;   L = [C|L1],
        take_line(Cs0, L1, Cs)
    ).

line_end([]).
line_end([0'\n|_]).
line_end([0'\r, 0'\n|_]).

white_run([C|Cs0], [C|W], Cs) :- code_type(C, white), !, white_run(Cs0, W, Cs).
white_run(Cs, [], Cs).

%   /** <module> Title */ and the like: a section, no mode lines.
section_comment([_-[0'<, C|_]|_]) :- code_type(C, alpha).

%   mode_record(+Mode, +Module, +Line): the P record of one mode line, as
%   PlDoc compiles it (a grammar rule's gets its two list arguments).
mode_record(Md, M0, Line) :-
    Md = mode(Term, Bindings),
    catch(pldoc_modes:compile_mode(Md, mode(Head0, _)), _, fail),
    strip_module(M0:Head0, M, Head),
    atom(M), callable(Head),
    functor(Head, N, A),
    Head =.. [_|Args],
    raw_mode_args(Term, Raws0),
    length(Args, A),
    length(Raws, A),
    append(Raws0, _, Raws),
    foldl(mode_item(Bindings), Args, Raws, Items, []),
    emit(['P', M, N, A, Line|Items]).

raw_mode_args(T, As) :-
    (   var(T) -> As = []
    ;   T = (H is _) -> raw_mode_args(H, As)
    ;   T = _:H -> raw_mode_args(H, As)
    ;   T = //(H) -> raw_mode_args(H, As)
    ;   compound(T) -> T =.. [_|As]
    ;   As = []
    ).

mode_item(Bindings, Arg, Raw, [Ind, Name, Type, G|T], T) :-
    arg_indicator(Arg, Ind),
    ( arg_name(Raw, Bindings, Name0) -> Name = Name0 ; Name = '' ),
    (   (   arg_type(Raw, Type0)
        ->  true
        ;   compiled_type(Arg, Type0), Type0 \== any    % a grammar rule's lists
        )
    ->  format(atom(Type), '~W', [Type0, [quoted(true), variable_names(Bindings), spacing(next_argument)]]),
        ( ground_type(Type0) -> G = g ; G = '_' )
    ;   Type = '', G = '_'
    ).

arg_indicator(A, Ind) :-
    (   compound(A), A = ...(A1) -> arg_indicator(A1, Ind)
    ;   compound(A), compound_name_arity(A, Ind0, 1), pldoc_modes:mode_indicator(Ind0) -> Ind = Ind0
    ;   Ind = ?
    ).

%   arg_type(+Arg, -Type): the type of an argument as written (Name:Type,
%   Ind(Name:Type)); compiled_type/2: as PlDoc compiles it (Ind(Type)).
arg_type(R, Type) :-
    nonvar(R),
    (   R = ...(R1) -> arg_type(R1, Type)
    ;   R = (_:Type) -> true
    ;   compound(R), compound_name_arguments(R, Ind, [R1]), pldoc_modes:mode_indicator(Ind)
    ->  nonvar(R1), R1 = (_:Type)
    ).

compiled_type(A, Type) :-
    (   compound(A), A = ...(A1) -> compiled_type(A1, Type)
    ;   compound(A), compound_name_arguments(A, Ind, [Type]), pldoc_modes:mode_indicator(Ind)
    ).

%   ground_type(+Type): every value of Type, as must_be/2 and is_of_type/2
%   of library(error) (SWI-Prolog 9) define it, is ground: the atomic
%   types, text (atoms, strings, code and character lists, proper lists
%   only), the streams (blobs and aliases), the types themselves (type is
%   ground(Type) and more), oneof/1 (its test starts with ground/1),
%   between/2 (numbers), and proper lists of such elements. Not: any,
%   nonvar, compound, callable, pair, dict, list, proper_list,
%   list_or_partial_list, cyclic, acyclic, var, a type of another library
%   (it may be defined to hold anything), a type with a variable where a
%   type is expected, or a module-qualified one. tests/typed_modes.pl
%   checks every type of this table against is_of_type/2 and must_be/2.
ground_type(T) :- var(T), !, fail.
ground_type(T) :-
    atom(T), !,
    memberchk(T, [atom, atomic, boolean, char, chars, code, codes, constant, encoding, float,
                  ground, integer, negative_integer, nonneg, number, positive_integer, rational,
                  stream, string, symbol, text, type]).
ground_type(oneof(_)).
ground_type(between(_, _)).
ground_type(list(T)) :- ground_type(T).

arg_name(R, Bindings, Name) :-
    (   var(R)
    ->  member(Name=V, Bindings), V == R, !
    ;   R = ...(R1) -> arg_name(R1, Bindings, Name)
    ;   R = (R1:_) -> arg_name(R1, Bindings, Name)
    ;   compound(R), compound_name_arguments(R, Ind, [R1]), pldoc_modes:mode_indicator(Ind)
    ->  arg_name(R1, Bindings, Name)
    ).

% ---------------------------------------------------------------------
% Call resolution for names that no local definition covers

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

note_data_name(N) :-
    (   opt(fast) -> gn_note_data(N)
    ;   data_name(N) -> true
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
    (   LM == system, system_meta(N, K, Specs)
    ->  emit(['R', N, K, LM, meta|Specs])
    ;   emit(['R', N, K, LM])
    ),
    ( Path == '' -> true ; called(N, K) -> request(Path) ; true ).

%   A system predicate that may call a goal it is given, with the
%   specifiers of its arguments (none when it is only transparent).
system_meta(N, K, Specs) :-
    functor(H, N, K),
    (   catch(predicate_property(system:H, meta_predicate(S)), _, fail)
    ->  S =.. [_|Specs0],
        maplist(spec_token, Specs0, Specs)
    ;   catch(predicate_property(system:H, transparent), _, fail)
    ->  Specs = []
    ).

spec_token(S, S) :- integer(S), !.
spec_token(S, S) :- memberchk(S, [^, //, :, +, -, ?, *]), !.
spec_token(_, ?).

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

% ---------------------------------------------------------------------
% Output

%   A record is built as a list of atoms and integers and written with one
%   call; names go through a cache of their encodings.
emit_clause(M, N, A, NV, Body) :-
    enc_atom(M, EM),
    enc_atom(N, EN),
    phrase(goal_parts(Body), Ps),
    atomic_list_concat(['C ', EM, ' ', EN, ' ', A, ' ', NV, ' '|Ps], Line),
    write(Line),
    nl.

emit(Items) :- opt(fast), gn_emit(Items), !.
emit(Items) :-
    maplist(item_atom, Items, Parts),
    atomic_list_concat(Parts, ' ', Line),
    write(Line),
    nl.

item_atom(X, X) :- integer(X), !.
item_atom(X, A) :- enc_atom(X, A).

goal_parts(true) --> !, [true].
goal_parts(fail) --> !, [fail].
goal_parts(and(L)) --> !, ['(and'], goals_parts(L), [')'].
goal_parts(or(L)) --> !, ['(or'], goals_parts(L), [')'].
goal_parts(ite(C, T, E)) --> !,
    ['(ite '], goal_parts(C), [' '], goal_parts(T), [' '], goal_parts(E), [')'].
goal_parts(eq(I, J)) --> !, ['(eq ', I, ' ', J, ')'].
goal_parts(gnd(I, Ns)) --> !, ['(gnd ', I], names_parts(Ns), [')'].
goal_parts(out(I)) --> !, ['(out ', I, ')'].
goal_parts(tm(I, N, K, Vs, Ns)) --> !,
    { enc_atom(N, EN), length(Vs, L) },
    ['(tm ', I, ' ', EN, ' ', K, ' ', L], ints_parts(Vs), names_parts(Ns), [')'].
goal_parts(cl(I, Q, N, Ss, Ns)) --> !,
    { enc_atom(N, EN), ( Q == (-) -> EQ = (-) ; enc_atom(Q, EQ) ), length(Ss, K) },
    ['(cl ', I, ' ', EQ, ' ', EN, ' ', K], shapes_parts(Ss), names_parts(Ns), [')'].
goal_parts(yall(I, M, Fs, Ps, PB, B)) --> !,
    { enc_atom(M, EM), length(Fs, NF) },
    ['(yall ', I, ' ', EM, ' ', NF], ints_parts(Fs),
    (   { Ps == (-) }
    ->  [' -']
    ;   { length(Ps, NP) }, [' ', NP], ints_parts(Ps)
    ),
    [' '], goal_parts(PB), [' '], goal_parts(B), [')'].
goal_parts(call(M, N, K, Vs)) --> !,
    { enc_atom(M, EM), enc_atom(N, EN) },
    ['(call ', EM, ' ', EN, ' ', K], ints_parts(Vs), [')'].
goal_parts(calln(M, V, Vs)) --> !,
    { length(Vs, K), enc_atom(M, EM) },
    ['(calln ', EM, ' ', V, ' ', K], ints_parts(Vs), [')'].
goal_parts(findall(T, G, L)) --> !, ['(findall ', T, ' '], goal_parts(G), [' ', L, ')'].
goal_parts(not(G)) --> !, ['(not '], goal_parts(G), [')'].
goal_parts(bagof(T, G, L)) --> !, ['(bagof ', T, ' '], goal_parts(G), [' ', L, ')'].

goals_parts([]) --> [].
goals_parts([G|Gs]) --> [' '], goal_parts(G), goals_parts(Gs).

names_parts([]) --> [].
names_parts([N|Ns]) --> { enc_atom(N, EN) }, [' ', EN], names_parts(Ns).

shapes_parts([]) --> [].
shapes_parts([S|Ss]) -->
    (   { integer(S) }
    ->  [' ', S]
    ;   { S == atomic }
    ->  [' ()']
    ;   { S = s(F, K, Vs), enc_atom(F, EF) }, [' (', EF, ' ', K], ints_parts(Vs), [')']
    ),
    shapes_parts(Ss).

ints_parts([]) --> [].
ints_parts([V|Vs]) --> [' ', V], ints_parts(Vs).

enc_atom(X, A) :- enc_cache(X, A0), !, A = A0.
enc_atom(X, A) :-
    encode(X, Cs),
    atom_codes(A, Cs),
    ( atom(X) -> assertz(enc_cache(X, A)) ; true ).

%   Percent-encoding of an atomic value into codes.
encode('', `''`) :- !.
encode(X, Cs) :-
    (   atom(X) -> A = X ; format(atom(A), '~w', [X]) ),
    atom_codes(A, Codes),
    phrase(utf8_codes(Codes), Bytes),
    enc_bytes(Bytes, Cs).

enc_bytes([], []).
enc_bytes([B|Bs], Out) :-
    (   plain(B) -> Out = [B|Rest]
    ;   H is B >> 4, L is B /\ 15, hex(H, HC), hex(L, LC), Out = [0'%, HC, LC|Rest]
    ),
    enc_bytes(Bs, Rest).

plain(B) :- between(0'a, 0'z, B), !.
plain(B) :- between(0'A, 0'Z, B), !.
plain(B) :- between(0'0, 0'9, B), !.
plain(0'_).

hex(D, C) :- D < 10, !, C is 0'0 + D.
hex(D, C) :- C is 0'A + D - 10.

utf8_codes([]) --> [].
utf8_codes([C|Cs]) --> utf8_code(C), utf8_codes(Cs).

utf8_code(C) --> { C < 0x80 }, !, [C].
utf8_code(C) --> { C < 0x800 }, !,
    { B1 is 0xC0 \/ (C >> 6), B2 is 0x80 \/ (C /\ 0x3F) }, [B1, B2].
utf8_code(C) --> { C < 0x10000 }, !,
    { B1 is 0xE0 \/ (C >> 12), B2 is 0x80 \/ ((C >> 6) /\ 0x3F), B3 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3].
utf8_code(C) -->
    { B1 is 0xF0 \/ (C >> 18), B2 is 0x80 \/ ((C >> 12) /\ 0x3F),
      B3 is 0x80 \/ ((C >> 6) /\ 0x3F), B4 is 0x80 \/ (C /\ 0x3F) },
    [B1, B2, B3, B4].
