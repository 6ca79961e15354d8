:- module(reader_terms, [
    term/5
]).

/** <module> Terms: what each term of a file is

A term is a condition of conditional compilation, a directive, a CHR rule,
a grammar rule, a single-sided unification rule, a clause with dicts or
functional notation, or a plain clause, which goes to the clause
normaliser (the C++ one of normalise_clauses.cpp, or the Prolog one of
clauses.pl).
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(clauses).
:- use_module(conditions).
:- use_module(data, [pred_functor/3]).
:- use_module(directives).
:- use_module(libraries).
:- use_module(options).
:- use_module(records).
:- use_module(resolution).
:- use_module(source).
:- use_module(source_lines).

%!  term(+Term, +File, +Line, +IfStack0, -IfStack) is det.
%
%   What a term read from File at Line yields: a condition of conditional
%   compilation changes the stack, any other term, expanded by the active
%   hooks of the system's libraries, its records.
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
    (   opt(fast), source_module(M), source_goals(S), gn_term(T, M, S, Ptr, New)
    ->  note_new(New),
        source_goals_done(S, Ptr)
    ;   term1(T, File, Line)
    ).

%   A clause that an expansion adds to a predicate of another module (as
%   XPCE's class compiler adds methods to pce_principal:send_implementation/3)
%   joins clauses from other files: the predicate is multifile, whether or
%   not the file that declares it is read.
contribution(T) :-
    (   nonvar(T), ( T = (H :- _) -> true ; H = T ),
        nonvar(H), H = M:H1, atom(M), callable(H1),
        source_module(SM), M \== SM
    ->  pred_functor(H1, N, A),
        emit(['D', multifile, M, N, A])
    ;   true
    ).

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
    source_positions(T, P0),
    (   U == dict
    ->  Ts = [T-P0]
    ;   catch(dict_expansion(M, T, P0, T1, P1), _, fail), T1 \== T
    ->  ( is_list(T1) -> findall(X-none, member(X, T1), Ts) ; Ts = [T1-P1] )
    ;   clause_head(T, H), lost_head(M, H), Ts = []
    ),
    forall(member(X-PX, Ts), ( canon_dicts(X, X1), source_rewritten(T, X1, PX), clause_term(X1) )).
term1(T, _, _) :- clause_term(T).

chr_rule(T) :- compound(T), compound_name_arity(T, N, 2), memberchk(N, [<=>, ==>, @, pragma]).

%   Functional notation expanded as loading would, but without the goal
%   expansions of libraries that this process happens to have loaded:
%   library(sandbox), loaded for the first :- if condition, brings
%   library(apply_macros), which rewrote maplist/N calls into auxiliary
%   predicates, so that a file's records depended on the files the process
%   had read before. Those expansions stand down when the xref flag is set.
%   With the positions of the term read (none when there are none), the
%   expansion gives those of its result (SWI-Prolog's expansion of
%   functional notation keeps them), so that the calls it makes keep the
%   line and column of the text they come from.
%   (Not those of a grammar rule's clause: the positions that
%   dcg_translate_rule/4 gives its terminals' unifications come out of
%   this expansion at no subterm of the text.)
dict_expansion(M, T, P0, T1, P1) :-
    current_prolog_flag(xref, X),
    ( P0 == none -> P = _ ; P = P0 ),
    setup_call_cleanup(set_prolog_flag(xref, true),
                       M:expand_term(T, P, T1, P2),
                       set_prolog_flag(xref, X)),
    (   nonvar(P2), P0 \== none, \+ nb_current(gn_grammar, true)
    ->  P1 = P2
    ;   P1 = none
    ).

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
    ->  pred_functor(H, N, A), emit(['I', M, N, A]), note_lost(pred(M, N, A))
    ;   true
    ).

clause_term(M:T) :- atom(M), !,
    source_module(M0), set_source_module(M),
    call_cleanup(clause_term(T), set_source_module(M0)).
clause_term((H :- B)) :- !, source_module(M), clause_mod(M, H, B).
clause_term(H) :- source_module(M), clause_mod(M, H, true).

%   A head qualified with a module (any number of times: a:b:c :- Body
%   defines b:c/0) is that module's; the body runs in the clause's module.
%   A head qualified with anything but an atom is an error of loading: the
%   predicate of that name claims nothing.
clause_mod(M, H0, B) :-
    nonvar(H0), H0 = _:_, !,
    strip_module(M:H0, M2, H),
    (   atom(M2), \+ ( nonvar(H), H = _:_ )
    ->  clause_mod2(M2, H, M:B)
    ;   lost_head(M, H0)
    ).
clause_mod(M, H, B) :- clause_mod2(M, H, B).

%   A head is callable, or [] (SWI-Prolog defines the predicate []/0 of
%   the clause [] :- Body, though [] is no atom).
clause_mod2(M, H, B) :-
    (   ( callable(H) ; H == [] )
    ->  pred_functor(H, N, A),
        note_defined(M, N, A),
        (   opt(fast)
        ->  source_goals(S),
            catch(gn_clause(M, H, B, S, Ptr, New, Ok), _, ( New = [], Ok = false, Ptr = 0 )),
            note_new(New),
            source_goals_done(S, Ptr),
            (   Ok == true
            ->  true
            ;   Ok == deep
            ->  too_deep(M, N, A)
            ;   emit(['I', M, N, A])
            )
        ;   store_clause(M, H, B),
            %   The clause's variables are numbered in a findall/3, which
            %   takes them back, so that another clause of the same term
            %   (an expansion's list) finds them as they were read.
            findall(NV-Body-Source,
                    once(( source_clause_start,
                           catch(norm_clause(M, H, B, NV, Body), _, fail),
                           clause_source(A, Body, Source) )),
                    [NV-Body-Source])
        ->  forall(member(R, Source), emit(R)),
            emit_clause(M, N, A, NV, Body)
        ;   emit(['I', M, N, A])
        )
    ;   true
    ).

%   A clause nested so deeply that a walk of it would overrun the C stack
%   (half of it, for the clause normaliser) is lost, with its line.
too_deep(M, N, A) :-
    b_getval(gn_at, File:Line),
    format(atom(Msg), 'a clause of ~w/~w is nested too deeply for the reader\'s C stack; the predicate claims nothing',
           [N, A]),
    emit(['E', File, Line, Msg]),
    emit(['I', M, N, A]),
    note_lost(pred(M, N, A)).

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
%   isolate/0, at the first term after the hook's definition; the records
%   then depend on the files it loads.
own_expand(T, Line, Ts) :-
    nb_getval(gn_own_hooks, Own),
    (   Own = pending(M, F)
    ->  isolate,
        lib_deps(F, Ds),
        forall(member(D, Ds), emit_dependency(file(D))),
        load_system_library(F),
        nb_setval(gn_own_hooks, active(M, F)),
        own_expand(T, Line, Ts)
    ;   Own = active(M, F), nonvar(T), T \== end_of_file,
        own_hook_result(M, F, Line, T, X)
    ->  ( is_list(X) -> Ts = X ; Ts = [X] )
    ;   Ts = [T]
    ).

own_hook_result(M, F, Line, T0, T) :-
    hook_module(M, HM),
    member(A, [4, 2]),
    functor(H, term_expansion, A),
    catch(clause(HM:H, Body, Ref), _, fail),
    clause_property(Ref, file(F)),
    clause_property(Ref, line_count(L)), L < Line,
    (   A == 4 -> H = term_expansion(T0, _, T, _) ; H = term_expansion(T0, T) ),
    catch(M:Body, _, fail),
    !.

%   The modules whose own hooks the file's terms see: the file's, and the
%   modules of its plunit units (begin_tests/1,2 reads a unit's terms in
%   a module plunit_Unit, where a hook the unit defines lives).
hook_module(M, M).
hook_module(_, HM) :-
    current_module(HM),
    sub_atom(HM, 0, _, _, plunit_).

lib_expand_into(T, Ts0, Ts) :-
    lib_expand(T, Ts1),
    append(Ts1, Ts, Ts0).
