:- module(reader_source_lines, [
    source_expanded/2,
    source_positions/2,
    source_rewritten/3,
    source_file_enter/1,
    source_file_leave/0,
    source_goals/1,
    source_goals_done/2,
    source_grammar/3,
    source_options/2,
    source_term/7
]).

/** <module> Documented modes and source lines (--modes)

The PlDoc mode lines of the structured comments before each term (P
records, read with PlDoc's own parser), the goals of each term's text with
their lines (the table that both clause normalisers look goals up in), and
the S records of included files.
*/

:- use_module(library(apply)).
:- use_module(library(lists)).
:- use_module(options).
:- use_module(records).
:- use_module(source).

:- dynamic
    source_file_now/1.

%!  source_options(-Options, -Src) is det.
%
%   What read_term/3 is asked for besides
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

%!  source_term(+Src, +Term, +In, +Start, +TermPos, +Module, +Shadow) is det.
%
%   The
%   mode lines of the structured comments before Term (those inside it
%   document nothing, as for PlDoc), and, for the clauses Term yields, its
%   line, its variable names and the goals of its bodies with their lines.
%   Like every step of this section, it never fails nor throws: what it
%   cannot find, the records leave out, and the clauses stay as they are.
source_term(none, _, _, _, _, _, _) :- !.
source_term(src(Cs, Pos, VN), T, In, P0, TP, M, SM) :-
    b_setval(gn_grammar, false),
    (   Pos \== none, position_start(Pos, TC) -> true ; stream_position_data(char_count, TP, TC) ),
    forall(( member(CP-C, Cs), stream_position_data(char_count, CP, CC), CC < TC ),
           ignore(catch(mode_comment(C, CP, M, SM), _, true))),
    (   Pos \== none,
        catch(line_map(In, P0, Map0), _, fail),
        position_start(Pos, F)
    ->  Map = Map0,
        line_at(F, Map, st(-1, [], 0, 0), _, At)
    ;   Map = none,
        stream_position_data(line_count, TP, Line),
        stream_position_data(line_position, TP, LP),
        Col is LP + 1,
        At = at(Line, Col)
    ),
    b_setval(gn_src, src(T, Pos, VN, Map, At)),
    goal_table(T, Pos, Map).

%   line_map(+In, +Start, -Map): how to find the line and column of a
%   character of the term just read, from the stream position Start
%   before it: lines(Char0, End, Line0, LineStart0, Newlines), Line0 the
%   line of Char0, LineStart0 the offset of that line's first character,
%   End the offset after the term, and the offsets of the newlines from
%   Char0 to End. (The
%   position of the term itself is not used: after a quasi-quotation,
%   SWI-Prolog 9 gives a wrong character count there, though the
%   subterm positions are right.) Columns count characters from 1.
line_map(In, P0, lines(C0, End, L0, S0, NLs)) :-
    stream_property(In, position(P1)),
    stream_position_data(char_count, P1, End),
    stream_position_data(char_count, P0, C0),
    stream_position_data(line_count, P0, L0),
    stream_position_data(line_position, P0, LP0),
    S0 is C0 - LP0,
    stream_position_data(line_count, P1, L1),
    (   L1 =:= L0
    ->  NLs = []
    ;   term_text(In, P0, P1, Text)
    ->  string_codes(Text, Codes),
        newlines(Codes, C0, NLs)
    ).

newlines([], _, []).
newlines([C|Cs], I, Ns) :-
    I1 is I+1,
    ( C == 0'\n -> Ns = [I|Ns1] ; Ns = Ns1 ),
    newlines(Cs, I1, Ns1).

%   goal_table(+Term, +Pos, +Map): the goals of Term's clause bodies (the
%   subterms in goal positions of the control constructs that body/3
%   knows), in the order of the text, each with its line and column, as
%   the table t(e(Goal, Line, Col), ...) that source_goal/1 looks goals up
%   in.
goal_table(T, Pos, Map) :-
    (   Pos \== none, Map \== none,
        catch(phrase(clause_goals(T, Pos), Es0), _, fail),
        Map = lines(C0, End, _, _, _),
        forall(member(_-F, Es0), ( F >= C0, F =< End )),  % positions of the text read
        entry_lines(Es0, Map, st(-1, [], 0, 0), Es1)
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
              compound_name_arity(G, N, A), length(APs, A) }   % a translation may give fewer
        ->  (   { goal_args(N, A, Is) }
            ->  arg_goals(Is, G, APs)
            ;   lambda_args(G, APs)
            )
        ;   []
        )
    ;   []
    ).

%   The bodies of the yall lambdas among the arguments of a goal (maplist's
%   closure), whose goals the normalisers read (closure_bind/4).
lambda_args(G, APs) -->
    { compound_name_arguments(G, _, As) },
    lambda_list(As, APs).

lambda_list([], _) --> [].
lambda_list([X|Xs], [XP0|XPs]) -->
    { unparen(XP0, XP) },
    (   { lambda_body(X, XP, B, BP) }
    ->  goals(B, BP)
    ;   []
    ),
    lambda_list(Xs, XPs).
lambda_list([_|_], []) --> [].

lambda_body(X, P, B, BP) :-
    nonvar(X), nonvar(P), compound(X),
    P = term_position(_, _, _, _, [P1, P2]),
    (   compound_name_arguments(X, >>, [_, B]) -> BP = P2
    ;   compound_name_arguments(X, :, [M, X1]), atom(M) -> unparen(P2, P3), lambda_body(X1, P3, B, BP)
    ;   compound_name_arguments(X, /, [_, X1]) -> unparen(P2, P3), lambda_body(X1, P3, B, BP)
    ),
    ( var(P1) -> true ; true ).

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
goal_args(>>, 2, [2]).

%   entry_lines(+Goals, +Map, +State, -Entries): Goal-Offset pairs to
%   e(Goal, Line, Col); the offsets mostly grow, and the newlines are
%   counted on from the previous one while they do.
entry_lines([], _, _, []).
entry_lines([G-F|T], Map, St0, [e(G, L, C)|R]) :-
    line_at(F, Map, St0, St, at(L, C)),
    entry_lines(T, Map, St, R).

%   line_at(+Offset, +Map, +State0, -State, -At): the line and column of
%   the character at Offset; State is st(Offset, Newlines left, Line,
%   LineStart) of the last one found.
line_at(F, lines(_, _, L0, S0, All), st(F0, NLs0, Lc0, Ls0), st(F, NLs, L, S), at(L, C)) :-
    ( F >= F0, F0 >= 0 -> NLs1 = NLs0, Lc1 = Lc0, Ls1 = Ls0 ; NLs1 = All, Lc1 = L0, Ls1 = S0 ),
    skip_newlines(NLs1, F, Lc1, Ls1, NLs, L, S),
    C is F - S + 1.

skip_newlines([N|Ns], F, L0, _, Rest, L, S) :-
    N < F, !,
    L1 is L0+1, S1 is N+1,
    skip_newlines(Ns, F, L1, S1, Rest, L, S).
skip_newlines(Ns, _, L, S, Ns, L, S).

%!  source_expanded(+Term, +Expanded) is det.
%
%   The goal table of Term made for the
%   term that expansions made of it (those of the system's libraries, where
%   module names are put back in place of the shadows, or of functional
%   notation on dicts): a new term, and when it is the same (==) the same
%   table, else no table: the calls of a term that an expansion changed are
%   at its line, and no atom goal of the text may stand for one of them.
source_expanded(T, T1) :-
    (   opt(modes),
        \+ same_term(T, T1),
        nb_current(gn_src, src(T0, Pos, VN, Map, At)),
        same_term(T0, T)
    ->  (   T1 == T
        ->  b_setval(gn_src, src(T1, Pos, VN, Map, At)),
            goal_table(T1, Pos, Map)
        ;   b_setval(gn_src, src(T1, none, VN, Map, At)),
            goal_table(T1, none, Map)
        )
    ;   true
    ).

%!  source_positions(+Term, -Pos) is det.
%
%   The subterm positions of Term, the term read (or the same term after
%   expansions that left it as it was), or none.
source_positions(T, Pos) :-
    (   opt(modes),
        nb_current(gn_src, src(T0, Pos0, _, _, _)),
        same_term(T0, T)
    ->  Pos = Pos0
    ;   Pos = none
    ).

%!  source_rewritten(+Term, +Term1, +Pos1) is det.
%
%   Term1, made of Term (its dicts written as compounds, functional
%   notation on dicts expanded), has the subterm positions Pos1 (none when
%   they are not known): its goals are looked up there. Writing a dict as
%   a compound keeps every goal where it was: dicts are data.
source_rewritten(T, T1, Pos1) :-
    (   opt(modes),
        nb_current(gn_src, src(T0, _, VN, Map, At)),
        same_term(T0, T)
    ->  b_setval(gn_src, src(T1, Pos1, VN, Map, At)),
        goal_table(T1, Pos1, Map)
    ;   true
    ).

%!  source_grammar(+Rule, +Clause0, -Clause) is det.
%
%   A grammar rule's clause,
%   translated again with the positions of the rule when they are at hand
%   (Rule is a copy of the read rule's skeleton, with the same head and
%   body),
%   so that its goals have lines; the same clause (a variant) either way.
source_grammar(R, C0, C) :-
    (   opt(modes)
    ->  b_setval(gn_grammar, true),
        (   catch(b_getval(gn_src, src(T, Pos, VN, Map, At)), _, fail),
            R \= (_, _ --> _),   % pushback: the positions do not follow the clause
            rule_position(T, Pos, R, RP),
            catch(once(dcg_translate_rule(R, RP, C1, CP)), _, fail),
            C1 =@= C0
        ->  C = C1,
            b_setval(gn_src, src(C1, CP, VN, Map, At)),
            goal_table(C1, CP, Map)
        ;   C = C0,
            ( nb_current(gn_src, src(_, _, VN, Map, At)) -> b_setval(gn_src, src(C0, none, VN, Map, At)) ; true ),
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

%!  source_goals(-Source) is det.
%
%   What the C++ normaliser needs to write the L and
%   A records of a clause of the term being read: the goal table, the
%   entry to look at first, the term's line, c or g (a grammar rule's
%   clause) and the variable names; none when no lines are asked for.
%   source_goals_done(+Source, +Ptr) keeps where the look-up is.
source_goals(S) :-
    (   opt(modes),
        \+ nb_current(gn_file_kind, lib),
        nb_current(gn_src, src(_, _, VN, _, at(Line, Col))),
        nb_current(gn_goals, Tab)
    ->  nb_getval(gn_goal_ptr, P0),
        ( nb_current(gn_grammar, true) -> K = g ; K = c ),
        S = source(Tab, P0, Line, Col, K, VN)
    ;   S = none
    ).

%!  source_goals_done(+Source, +Ptr) is det.
%
%   Keeps where the look-up of goals of the text is, for the next clause of
%   the same term.
source_goals_done(S, Ptr) :-
    ( S == none -> true ; nb_setval(gn_goal_ptr, Ptr) ).

%!  source_file_enter(+Path) is det.
%
%   The lines of included files.
source_file_enter(Path) :-
    (   opt(modes)
    ->  asserta(source_file_now(Path)),
        emit(['S', Path])
    ;   true
    ).

%!  source_file_leave is det.
%
%   An included file ends: the lines are again those of the file that
%   included it (S record).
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

%!  ground_type(@Type) is semidet.
%
%   Every value of Type, as must_be/2 and is_of_type/2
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
