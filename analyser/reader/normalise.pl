/*  normalise.pl: reads Prolog source files without loading them and writes
    their clauses in the line format that robdd-ground analyses.

    Usage: swipl normalise.pl -- [--fd-ops] [--follow] [--modes] [--] FILE...
           swipl normalise.pl -- [--fd-ops] [--follow] [--modes] --serve

    The first form reads the files named and, with --follow, the files they
    import and the autoload files of the predicates they call, each once.
    The second form reads the files its driver hands it, one request a line
    on standard input, and answers each with the file's records, then the
    line Z; it stops at the end of its input. The requests and the records
    are described in PROTOCOL.md, next to this file.

    What a file yields depends on that file alone, never on what the
    process read before, so the files may be spread over any number of
    processes. Libraries of the system that a file needs loaded (see
    libraries.pl) are loaded in a child process forked for that file,
    never in the reader itself.

    The reader is this script and the modules next to it, one for each
    part of reading:

      files.pl          the files asked for, one after another; the test hook
      source.pl         a file read term by term, in modules of its own
      conditions.pl     conditional compilation
      terms.pl          what each term is
      directives.pl     modules, operators, imports, declarations, includes
      libraries.pl      what the system's libraries add: expansions,
                        quasi-quotations, aliases (in forked children)
      source_lines.pl   mode lines and source lines (--modes)
      clauses.pl        the clause normaliser in Prolog, the reference of
                        the one in C++ (normalise_clauses.cpp), which the
                        reader loads and uses unless
                        ROBDD_GROUND_PROLOG_CLAUSES is set
      data.pl           the names and the database targets of terms
      resolution.pl     the names called that no local definition covers
      records.pl        the records written, percent-encoded
      fd_ops.pl         other systems' finite-domain operators (--fd-ops)
      options.pl        the options of the run

    Test hook: with ROBDD_GROUND_READER_FAULT=crash:FILE, partial:FILE or
    stall:FILE in the environment (several such lines allowed), the process
    that reads FILE (the child that loads its libraries, if any) dies
    (SIGKILL), dies in the middle of a record, or stops answering once it
    has written the clauses of FILE, as named in the request.
*/

:- use_module(options).
:- use_module(files).
:- use_module(fd_ops).
:- use_module(data, [database_builtin/1]).
:- use_module(clauses, [format_directives/2, text_sink/2]).

%   Conditions of :- if run in user (conditions.pl), which has always held
%   these: what they see must not change with the reader's own code.
%   Loaded at the first condition of a :- if, before it runs, so that every
%   condition sees the same system whatever the process read before; a
%   reader that meets none starts faster.
:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(library(option)).
:- autoload(library(sandbox), [safe_goal/1]).
:- autoload(library(time), [call_with_time_limit/2]).

:- initialization(main, main).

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
parse_args(['--fd-ops'|T], Fs) :- !, set_option(fd_ops), parse_args(T, Fs).
parse_args(['--follow'|T], Fs) :- !, set_option(follow), parse_args(T, Fs).
parse_args(['--serve'|T], Fs) :- !, set_option(serve), parse_args(T, Fs).
parse_args(['--clauses-lib', L|T], Fs) :- !, set_option(clauses_lib(L)), parse_args(T, Fs).
parse_args(['--modes'|T], Fs) :- !, set_option(modes), parse_args(T, Fs).
parse_args([F|T], [F|Fs]) :- parse_args(T, Fs).

%   The clause normaliser in C++ (normalise_clauses.cpp): where the driver
%   names it, or next to this file. It writes what norm_clause/5 of
%   clauses.pl and emit_clause/5 of records.pl would, much faster, and
%   encodes the records and tells the kinds of files (opt(lib)); with
%   ROBDD_GROUND_PROLOG_CLAUSES set the Prolog normaliser normalises the
%   clauses (the tests compare the two), and without the library the
%   reader does all of that in Prolog.
load_clause_normaliser :-
    (   (   opt(clauses_lib(L)) -> true
        ;   script_dir(D), directory_file_path(D, 'normalise_clauses.so', L)
        ),
        exists_file(L),
        catch(load_foreign_library(L, install_normalise_clauses), _, fail)
    ->  set_option(lib),
        findall(N, database_builtin(N), Ns),
        gn_database_builtins(Ns),
        findall(N/K, text_sink(N, K), Ss),
        gn_text_sinks(Ss),
        findall(K-Cs, format_directives(K, Cs), Ds),
        gn_format_directives(Ds),
        (   getenv('ROBDD_GROUND_PROLOG_CLAUSES', _)
        ->  true
        ;   set_option(fast)
        )
    ;   true
    ).

:- dynamic script_dir/1.
:- prolog_load_context(directory, D), assertz(script_dir(D)).
