/*  normalise.pl: reads Prolog source files without loading them and writes
    their clauses in the line format that robdd-ground analyses.

    Usage: swipl normalise.pl -- [--fd-ops] [--follow] [--modes] [--] FILE...
           swipl normalise.pl -- [--fd-ops] [--follow] [--modes] --serve

    The first form reads the files named and, with --follow, the files they
    import and the autoload files of the predicates they call, each once.
    The second form reads the files its driver hands it, one request a line
    on standard input:

      <given|lib> <file>                read this file

    and answers each with the file's records, then the line Z; it stops at
    the end of its input. Files asked for with --follow are named in Q
    records, and the driver decides whether to hand them out. What a file
    yields depends on that file alone, never on what the process read
    before, so the files may be spread over any number of processes.

    Output (one record per line, tokens separated by one space, every atom
    percent-encoded: bytes outside [A-Za-z0-9_] become %XX, '' is the empty
    atom):

      F <file> <given|lib>              start of a file
      M <module>                        following clauses belong to module
      X <module> <name> <arity>         exported predicate
      U <module> <imported module> [<name> <arity>]...
                                        import (all exports, or the list)
      D <kind> <module> <name> <arity>  dynamic|multifile|discontiguous|table|thread_local
      I <module> <name> <arity>         predicate with clauses that were lost
      IN <module> <name>                every predicate of that name lost clauses
      IF <file>                         every predicate defined in the file lost clauses
      R <name> <arity> <module> [meta]  resolution of a name the file calls,
                                        for when no local definition or import
                                        covers it (system, an autoload module,
                                        or ''); the same in every process;
                                        meta: a system predicate that may
                                        call a goal it is given
      E <file> <line> <message>         read error
      C <module> <name> <arity> <nvars> <body>
      Q <file>                          (--serve, --follow) a file to read too
      Z                                 (--serve) end of the file's records

    Clause variables are 0..nvars-1; the head arguments are 0..arity-1.
    Body grammar (prefix, parenthesised):
      true | fail
      (and G...) (or G...) (ite C T E)
      (eq V W)                      V = W
      (tm V name K W1..WL)          V = term with top name/K and variables W1..WL
      (gnd V)                       V = ground term
      (call Mod name K W1..WK)      call; Mod is the context module
      (calln V K W1..WK)            call of a goal unknown when reading
      (findall T G L) (bagof T G L) T template variable, L result variable
      (not G)                       G is called, its bindings do not survive
                                    (\+, forall, findall/4, cleanup goals)

    Two records name predicates that may be called from elsewhere:
      N <name>...                   before a C record: the atoms that occur
                                    as data in that clause (closures that a
                                    meta-call may run once it is reached)
      H <name>                      the atom occurs in a directive's goal
                                    (run when the file is loaded)

    With --modes, the reader also writes the PlDoc mode lines of the files
    and the source lines of clauses and calls (library(pldoc/doc_modes),
    the system's own parser of mode lines, is loaded at the start, before
    any file, so that every process reads the same):
      P <module> <name> <arity> <line> [<indicator> <name>]...
                                    a mode line of a structured comment
                                    (%!, %% or /** ... */) before a term of
                                    the file, at line <line> (the comment's
                                    first): per argument its mode indicator
                                    (++ + - -- ? : @ !, ? where none is
                                    written) and the name the line gives it
                                    ('' for none); a grammar rule's line
                                    (name(...)//) has the two list
                                    arguments at the end, both ?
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
    resolved/4,
    shadow_of/2,
    header_cache/2,
    resolved_source/3,
    enc_cache/2,
    cur_file/1,
    clause_name/1,
    source_file_now/1.

%   Silence warnings and errors printed while reading; keep the others so
%   that autoloading works as usual.
:- multifile user:message_hook/3.
user:message_hook(_, Kind, _) :-
    ( Kind == warning ; Kind == error ),
    !.

main :-
    current_prolog_flag(argv, Argv),
    parse_args(Argv, Files),
    style_check(-singleton),
    set_prolog_flag(verbose_load, silent),
    assertz(user:file_search_path(chr, library(chr))),
    assertz(user:file_search_path(pldoc, library(pldoc))),
    ( opt(fd_ops) -> declare_fd_ops ; true ),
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
parse_args(['--modes'|T], Fs) :- !, assertz(opt(modes)), parse_args(T, Fs).
parse_args([F|T], [F|Fs]) :- parse_args(T, Fs).

%   Operators of the finite-domain constraint libraries of other systems,
%   declared in user so that every module sees them.
declare_fd_ops :-
    forall(fd_op(P, T, N), op(P, T, user:N)).

fd_op(760, yfx, #<==>).
fd_op(750, xfy, #==>).
fd_op(750, yfx, #<==).
fd_op(740, yfx, #\/).
fd_op(730, yfx, #\).
fd_op(720, yfx, #/\).
fd_op(710,  fy, #\).
fd_op(700, xfx, #>).
fd_op(700, xfx, #<).
fd_op(700, xfx, #>=).
fd_op(700, xfx, #=<).
fd_op(700, xfx, #=).
fd_op(700, xfx, #\=).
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
    ->  ( opt(serve) -> emit(['Q', Path]) ; enqueue(Path, lib) )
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
    ;   (   split_string(L, " ", "", [KS, PS]),
            atom_string(Kind, KS),
            memberchk(Kind, [given, lib]),
            catch(decode(PS, File), _, fail)
        ->  ignore(process_file(File, Kind))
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

process_file(File, Kind) :-
    retractall(called(_, _)),
    emit(['F', File, Kind]),
    (   \+ exists_file(File)
    ->  ( exists_directory(File) -> Msg = 'is a directory' ; Msg = 'cannot open file: no such file' ),
        emit(['E', File, 0, Msg])
    ;   \+ access_file(File, read)
    ->  emit(['E', File, 0, 'cannot open file: permission denied'])
    ;   catch(read_file(File), E, ( message_text(E, Msg), emit(['E', File, 0, Msg]), emit(['IF', File]) ))
    ),
    reader_fault(File),
    emit_resolutions.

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
        ( new_user_shadow, set_source_module(user), nb_setval(gn_file_module, user), read_loop(In, File, user, [], _) ),
        close(In)).

%   The file is opened as a plain stream, past a #! line. The reader never
%   changes the running system's operators, flags or source module (they
%   all live in the shadow modules and in global variables), so there is
%   nothing to save and restore around it.
open_source(File, In) :-
    open(File, read, In),
    catch(skip_hashbang(In), E, ( close(In, [force(true)]), throw(E) )).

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
    stream_property(In, position(P0)),
    source_options(SO, Src),
    catch(read_term(In, T, [module(SM), syntax_errors(error), term_position(TP)|SO]),
          E, true),
    (   nonvar(E)
    ->  error_line(E, In, Line),
        message_text(E, Msg),
        emit(['E', File, Line, Msg]),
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
        source_term(Src, T, In, P0, TP, M, SM),
        catch(term(T, File, Line, If0, If1), E2,
              ( message_text(E2, Msg2), emit(['E', File, Line, Msg2]), emit(['IF', File]), If1 = If0 )),
        read_loop(In, File, M, If1, If)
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
    unshadow(E0, E),
    (   E = error(syntax_error(S), _)
    ->  format(atom(Msg), 'syntax error: ~w', [S])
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
term(T, File, Line, If, If) :- term1(T, File, Line).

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
    forall(member(X, Ts), ( canon_dicts(X, X1), clause_term(X1) )).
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
        source_clause_start,
        (   catch(norm_clause(M, H, B, NV, Body), _, fail)
        ->  emit_source(A, Body),
            emit_clause(M, N, A, NV, Body)
        ;   emit(['I', M, N, A])
        )
    ;   true
    ).

%   A term_expansion/2,4 of the file's own module rewrites the clauses that
%   follow it when the file is loaded: what was read is then not what runs.
%   Expansion hooks of other modules (user, system) serve other files'
%   constructs and are ignored.
note_defined(M, N, A) :-
    (   N == term_expansion, (A == 2 ; A == 4),
        nb_getval(gn_file_module, FM), M == FM
    ->  cur_file(F), emit(['IF', F])
    ;   true
    ).

% ---------------------------------------------------------------------
% Directives

directive(D, _, _) :- var(D), !.
directive(M:D, File, Line) :- atom(M), !,
    ( D = op(P, T, N) -> declare_op(P, T, M, N) ; directive(D, File, Line) ).
directive(module(M, Exports), File, _) :- !,
    set_source_module(M),
    nb_setval(gn_file_module, M),
    emit(['M', M]),
    exports(M, Exports, File).
directive(op(P, T, N), _, _) :- !, source_module(M), declare_op(P, T, M, N).
directive(use_module(S), File, _) :- !, import(S, all, File).
directive(use_module(S, I), File, _) :- !, import(S, I, File).
directive(autoload(S), File, _) :- !, import(S, all, File).
directive(autoload(S, I), File, _) :- !, import(S, I, File).
directive(ensure_loaded(S), File, _) :- !, import(S, all, File).
directive(consult(S), File, _) :- !, import(S, all, File).
directive(reexport(S), File, _) :- !, reexport(S, all, File).
directive(reexport(S, I), File, _) :- !, reexport(S, I, File).
directive(include(S), File, _) :- !, include(S, File).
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
directive(initialization(G), F, L) :- !, directive_goal(G, F, L).
directive(initialization(G, _), F, L) :- !, directive_goal(G, F, L).
directive(G, F, L) :- directive_goal(G, F, L).

%   Assertions made by directives make their targets dynamic. Predicates
%   named in a directive that runs code are called from outside the clauses.
directive_goal(G, _, _) :-
    (   compound(G), compound_name_arity(G, K, _), declaration(K) -> true
    ;   note_names('H', G)
    ),
    source_module(M),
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
decl(table, M, H) :- callable(H), !, functor(H, N, A), emit(['D', table, M, N, A]).
decl(_, _, _).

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
    P0 \== '',
    Path = P0.

source_list(S, L) :- is_list(S), !, L = S.
source_list(S, [S]).

import(S0, I, File) :-
    source_list(S0, Ss),
    forall(member(S, Ss), import1(S, I, File, _)).

import1(S, I, File, Header) :-
    source_module(M),
    (   resolve(S, File, Path)
    ->  (   module_header(Path, IM, Exports)
        ->  Header = IM-Exports,
            import_ops(M, Exports, I),
            import_list(I, Exports, Preds),
            emit(['U', M, IM | Preds]),
            request(Path)
        ;   Header = none,
            request(Path)
        )
    ;   Header = none
    ).

reexport(S0, I, File) :-
    source_list(S0, Ss),
    source_module(M),
    forall(member(S, Ss),
           (   import1(S, I, File, H),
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
    (   header_cache(Path, H)
    ->  true
    ;   ( read_module_header(Path, M0, E0) -> H = M0-E0 ; H = none ),
        assertz(header_cache(Path, H))
    ),
    H = M-Exports.

read_module_header(Path, M, Exports) :-
    catch(setup_call_cleanup(
              open(Path, read, In),
              ( skip_hashbang(In),
                read_term(In, T, [syntax_errors(fail)]) ),
              close(In)), _, fail),
    T = (:- module(M, Exports0)),
    ( is_list(Exports0) -> Exports = Exports0 ; Exports = [] ).

skip_hashbang(In) :-
    (   peek_string(In, 2, "#!") -> skip(In, 0'\n) ; true ).

include(S0, File) :-
    source_list(S0, Ss),
    forall(member(S, Ss),
           (   resolve(S, File, Path)
           ->  catch(setup_call_cleanup(open(Path, read, In),
                                        include_loop(In, Path),
                                        close(In)),
                     E, ( message_text(E, Msg), emit(['E', Path, 0, Msg]), emit(['IF', File]) ))
           ;   emit(['E', File, 0, 'cannot find included file']),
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
    retractall(clause_name(_)),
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
    clause_names(T),
    gvars(T, Vs0),
    sort(Vs0, Vs),
    (   Vs == []
    ->  G = gnd(I)
    ;   compound_name_arity(T, N, K),
        G = tm(I, N, K, Vs)
    ).

%   note_names(+Tag, +Term): emits a Tag record for every atom of Term
%   (and every functor name).
note_names(Tag, T) :-
    findall(N, ( sub_term(S, T), \+ isvar(S), name_of(S, N) ), Ns0),
    sort(Ns0, Ns),
    forall(member(N, Ns), emit([Tag, N])).

%   clause_names(+Term): notes the atoms of Term for the clause being read.
clause_names(T) :-
    forall(( sub_term(S, T), \+ isvar(S), name_of(S, N), \+ clause_name(N) ),
           assertz(clause_name(N))).

name_of(S, S) :- atom(S), !.
name_of(S, N) :- compound(S), compound_name_arity(S, N, _).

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

%   call_args(+Args, -Vars, -Goals, ?Tail): the variables standing for the
%   arguments of a call, and the goals that bind those that are no variable.
call_args([], [], Gs, Gs).
call_args([T|Ts], [V|Vs], Gs0, Gs) :-
    (   isvar(T)
    ->  T = '$gv'(V), Gs0 = Gs1
    ;   fresh(V), bind(V, T, G), Gs0 = [G|Gs1]
    ),
    call_args(Ts, Vs, Gs1, Gs).

args_vars([], [], []).
args_vars([T|Ts], [V|Vs], [G|Gs]) :- arg_var(T, V, G), args_vars(Ts, Vs, Gs).

%   With --modes, every goal met notes its source line first (see
%   source_goal/1), then the clauses below translate it.
body(G, _, _) :- opt(modes), source_goal(G), fail.
body(G, _, calln(V, [])) :- isvar(G), !, G = '$gv'(V).
body(M:G, _, Out) :- !,
    (   atom(M) -> body(G, M, Out)
    ;   isvar(M) -> M = '$gv'(V), Out = calln(V, [])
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
body(X = Y, _, G) :- !, unify(X, Y, G).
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
body(with_output_to(_, G), M, Out) :- !, body(G, M, Out).
body(catch(G, _, R), M, or([OG, OR])) :- !, body(G, M, OG), body(R, M, OR).
body(catch_with_backtrace(G, _, R), M, or([OG, OR])) :- !, body(G, M, OG), body(R, M, OR).
body(call_with_depth_limit(G, _, _), M, Out) :- !, body(G, M, Out).
body(call_with_time_limit(_, G), M, Out) :- !, body(G, M, Out).
body(findall(T, G, L), M, Out) :- !, collect(findall, T, G, L, M, Out).
body(bagof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(setof(T, G, L), M, Out) :- !, strip_carets(G, G1), collect(bagof, T, G1, L, M, Out).
body(aggregate_all(S, G, R), M, Out) :- !, aggregate(S, G, R, M, Out).
body(findall(_, G, _, _), M, not(OG)) :- !, body(G, M, OG).
body(G, M, Out) :-
    callable(G), !,
    assert_target(G, M),
    (   compound(G) -> compound_name_arguments(G, N, Args) ; N = G, Args = [] ),
    length(Args, K),
    Call = call(M, N, K, Vs),
    call_args(Args, Vs, All, [Call]),
    source_call(Call),
    note_called(N, K),
    Out = and(All).
body(_, _, true).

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

aggregate(S, G, R, M, and([GR, not(OG), gnd(RV)])) :-
    nonvar(S), \+ isvar(S), ( S == count ; S = count(_) ; S = sum(_) ), !,
    arg_var(R, RV, GR),
    body(G, M, OG).
aggregate(S, G, R, M, Out) :-
    nonvar(S), \+ isvar(S), ( S = bag(T) ; S = set(T) ), !,
    collect(findall, T, G, R, M, Out).
aggregate(_, G, _, M, not(OG)) :- body(G, M, OG).

call_extra(C, Extra, _, Out) :-
    isvar(C), !,
    C = '$gv'(V),
    args_vars(Extra, Vs, Gs),
    append(Gs, [calln(V, Vs)], All),
    Out = and(All).
call_extra(M2:C, Extra, M, Out) :- !,
    (   atom(M2) -> call_extra(C, Extra, M2, Out)
    ;   M2 = '$gv'(V) -> args_vars(Extra, Vs, Gs), append(Gs, [calln(V, Vs)], All), Out = and(All)
    ;   Out = true
    ).
call_extra(C, Extra, M, Out) :-
    callable(C), !,
    C =.. L0, append(L0, Extra, L), G =.. L,
    body(G, M, Out).
call_extra(_, _, _, true).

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
    ( called(N, K) -> true ; assertz(called(N, K)) ).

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
simplify(G, G).

has_call(G) :- sub_term(S, G), compound(S), ( S = call(_, _, _, _) ; S = calln(_, _) ), !.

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
%   the term, and the term that receives it.
source_options(Opts, Src) :-
    (   opt(modes)
    ->  Opts = [comments(Cs), subterm_positions(Pos), variable_names(VN)],
        Src = src(Cs, Pos, VN)
    ;   Opts = [], Src = none
    ).

%   source_term(+Src, +Term, +In, +Start, +TermPos, +Module, +Shadow): the
%   mode lines of the structured comments before Term (those inside it
%   document nothing, as for PlDoc), and, for the clauses Term yields, its
%   line, its variable names and the goals of its bodies with their lines.
%   Like every step of this section, it never fails nor throws: what it
%   cannot find, the records leave out, and the clauses stay as they are.
source_term(none, _, _, _, _, _, _) :- !.
source_term(Src, T, In, P0, TP, M, SM) :-
    ignore(catch(source_term1(Src, T, In, P0, TP, M, SM), _, true)).

source_term1(src(Cs, Pos, VN), T, In, _, TP, M, SM) :-
    stream_position_data(line_count, TP, Line),
    b_setval(gn_src, src(T, none, [], lines(0, Line, []), Line)),
    b_setval(gn_goals, t),
    b_setval(gn_grammar, false),
    stream_position_data(char_count, TP, TC),
    forall(( member(CP-C, Cs), stream_position_data(char_count, CP, CC), CC < TC ),
           mode_comment(C, CP, M, SM)),
    line_map(In, TP, Map),
    b_setval(gn_src, src(T, Pos, VN, Map, Line)),
    b_setval(gn_grammar, false),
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
    (   catch(phrase(clause_goals(T, Pos), Es0), _, fail),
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

%   source_grammar(+Rule, +Clause0, -Clause): a grammar rule's clause,
%   translated again with the positions of the rule when they are at hand
%   (Rule is a copy of the read rule's skeleton, with the same head and
%   body),
%   so that its goals have lines; the same clause (a variant) either way.
source_grammar(R, C0, C) :-
    (   opt(modes)
    ->  b_setval(gn_grammar, true),
        (   catch(b_getval(gn_src, src(T, Pos, _, Map, _)), _, fail),
            rule_position(T, Pos, R, RP),
            catch(once(dcg_translate_rule(R, RP, C1, CP)), _, fail),
            C1 =@= C0
        ->  C = C1,
            goal_table(C1, CP, Map)
        ;   C = C0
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
    b_getval(gn_goals, Tab),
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
head_names(I, A, _, []) :- I >= A, !.
head_names(I, A, VN, [N|Ns]) :-
    (   member(N0=V, VN), V == '$gv'(I) -> N = N0 ; N = '' ),
    I1 is I+1,
    head_names(I1, A, VN, Ns).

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
take_line(Cs0, L, Cs) :-
    (   append(L0, [0'\n|Cs1], Cs0)
    ->  Cs = Cs1,
        ( append(L1, [0'\r], L0) -> true ; L1 = L0 )
    ;   L1 = Cs0, Cs = []
    ),
    !,
    reverse(L1, R1),
    white_prefix(R1, 0, R, _),
    reverse(R, L).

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

mode_item(Bindings, Arg, Raw, [Ind, Name|T], T) :-
    arg_indicator(Arg, Ind),
    ( arg_name(Raw, Bindings, Name0) -> Name = Name0 ; Name = '' ).

arg_indicator(A, Ind) :-
    (   compound(A), A = ...(A1) -> arg_indicator(A1, Ind)
    ;   compound(A), compound_name_arity(A, Ind0, 1), pldoc_modes:mode_indicator(Ind0) -> Ind = Ind0
    ;   Ind = ?
    ).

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
%   call; each name is resolved once per process (resolved/4, indexed on
%   the name), and the answer depends on the system alone.
emit_resolutions :-
    forall(called(N, K), emit_resolution(N, K)).

emit_resolution(N, K) :-
    (   resolved(N, K, LM, Path)
    ->  true
    ;   resolve_call(N, K, LM, Path),
        assertz(resolved(N, K, LM, Path))
    ),
    (   LM == system, system_meta(N, K)
    ->  emit(['R', N, K, LM, meta])
    ;   emit(['R', N, K, LM])
    ),
    ( Path == '' -> true ; request(Path) ).

%   A system predicate that may call a goal it is given.
system_meta(N, K) :-
    functor(H, N, K),
    (   catch(predicate_property(system:H, meta_predicate(_)), _, fail)
    ->  true
    ;   catch(predicate_property(system:H, transparent), _, fail)
    ).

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
    findall(X, retract(clause_name(X)), Names),
    ( Names == [] -> true ; emit(['N'|Names]) ),
    enc_atom(M, EM),
    enc_atom(N, EN),
    phrase(goal_parts(Body), Ps),
    atomic_list_concat(['C ', EM, ' ', EN, ' ', A, ' ', NV, ' '|Ps], Line),
    write(Line),
    nl.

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
goal_parts(gnd(I)) --> !, ['(gnd ', I, ')'].
goal_parts(tm(I, N, K, Vs)) --> !,
    { enc_atom(N, EN) },
    ['(tm ', I, ' ', EN, ' ', K], ints_parts(Vs), [')'].
goal_parts(call(M, N, K, Vs)) --> !,
    { enc_atom(M, EM), enc_atom(N, EN) },
    ['(call ', EM, ' ', EN, ' ', K], ints_parts(Vs), [')'].
goal_parts(calln(V, Vs)) --> !,
    { length(Vs, K) },
    ['(calln ', V, ' ', K], ints_parts(Vs), [')'].
goal_parts(findall(T, G, L)) --> !, ['(findall ', T, ' '], goal_parts(G), [' ', L, ')'].
goal_parts(not(G)) --> !, ['(not '], goal_parts(G), [')'].
goal_parts(bagof(T, G, L)) --> !, ['(bagof ', T, ' '], goal_parts(G), [' ', L, ')'].

goals_parts([]) --> [].
goals_parts([G|Gs]) --> [' '], goal_parts(G), goals_parts(Gs).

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
