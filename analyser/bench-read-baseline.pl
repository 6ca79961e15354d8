/*  bench-read-baseline.pl: the floor that robdd-ground's reading is
    measured against: read_term of every term of the files named, in one
    SWI-Prolog process, with no operator or module tracking and nothing
    written. A term that does not parse is skipped.

    Usage: swipl bench-read-baseline.pl -- FILE|DIR...
    A directory stands for every .pl file under it, in name order, as for
    robdd-ground. Prints: files F terms T errors E wall S cpu S
*/

:- initialization(main, main).

main :-
    current_prolog_flag(argv, Argv),
    ( append(_, ['--'|Args], Argv) -> true ; Args = Argv ),
    foldl(input_files, Args, Files, []),
    get_time(T0),
    statistics(cputime, C0),
    foldl(read_file, Files, 0-0, Terms-Errors),
    statistics(cputime, C1),
    get_time(T1),
    length(Files, N),
    W is T1 - T0,
    C is C1 - C0,
    format("files ~d terms ~d errors ~d wall ~3f cpu ~3f~n", [N, Terms, Errors, W, C]).

read_file(File, S0, S) :-
    catch(setup_call_cleanup(open(File, read, In),
                             read_terms(In, S0, S),
                             close(In)),
          _, S = S0).

read_terms(In, T0-E0, S) :-
    stream_property(In, position(P0)),
    catch(read_term(In, T, [syntax_errors(error)]), _, T = '$error'),
    (   T == end_of_file
    ->  S = T0-E0
    ;   T == '$error'
    ->  E1 is E0 + 1,
        (   stream_property(In, position(P1)),
            stream_position_data(char_count, P0, C0),
            stream_position_data(char_count, P1, C1),
            C1 > C0
        ->  read_terms(In, T0-E1, S)
        ;   S = T0-E1
        )
    ;   T1 is T0 + 1,
        read_terms(In, T1-E0, S)
    ).

input_files(A, Fs0, Fs) :-
    (   exists_directory(A)
    ->  directory_files(A, Es0),
        msort(Es0, Es),
        foldl(dir_entry(A), Es, Fs0, Fs)
    ;   Fs0 = [A|Fs]
    ).

dir_entry(_, E, Fs, Fs) :- memberchk(E, ['.', '..']), !.
dir_entry(D, E, Fs0, Fs) :-
    directory_file_path(D, E, P),
    (   exists_directory(P), \+ read_link(P, _, _)
    ->  input_files(P, Fs0, Fs)
    ;   file_name_extension(_, pl, E)
    ->  Fs0 = [P|Fs]
    ;   Fs0 = Fs
    ).
