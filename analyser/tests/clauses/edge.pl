:- module(edge, []).
%   Clauses that take every rule of the clause normaliser, and the corners
%   of each: bodies that raise errors in Prolog (f(), call(), assert()),
%   atoms that need encoding, numbers, strings, [] and '[]', dicts.
q(X, X, Y, f(Y, Z), Z).
r([], [a|T], "str", 1.0, 1, 0'a, 1r3, 123456789012345678901234567890) :- T = [].
s(X) :- X = f(), true.
s2 :- f().
s3 :- call(), a.
s4(X) :- call(X, 1, f(Y), Y).
s5(G) :- call(m:G, a), call(M:g, b), M:h(1), call(foo(1), 2), call(foo, 3).
s6(L) :- phrase(gr(L), L), phrase(gr, L, R), R = [].
s7(X) :- findall(Y, member(Y, X), L), length(L, _), bagof(A-B, B^A^mem(A, B), Ls), setof(Z, q(Z), Zs), aggregate_all(count, p(X), C), aggregate_all(sum(S), p(S), Sum), aggregate_all(bag(T), p(T), Bag), aggregate_all(max(W), p(W), Max), findall(Q, p(Q), Qs, []).
s8 :- assert(foo(1)), asserta(m2:bar(2)), assertz((baz(X) :- X)), retract(m3:(qux(1) :- true)), retractall(_), assert(X:y), assert(f()).
s9 :- assert().
s10(X) :- ( X = 1 -> true ; X = 2 ), ( a *-> b ; c ), ( d -> e ), ( g *-> h ), \+ i, not(j), forall(k(X), l(X)), ( m | n ).
s11(X, Y) :- f(X, a) = f(b, Y), g(1) = g(1.0), h(X) = k(Y), [] = '[]', "a" = "a", 1 = 1.
s12 :- once(a), ignore(b), time(c), call_cleanup(d, e), setup_call_cleanup(f, g, h), with_output_to(string(_), i), catch(j, _, k), catch_with_backtrace(l, _, m), call_with_depth_limit(n, 1, _), call_with_time_limit(1, o).
s13(X) :- X, call(X), call(call, X), otherwise, !, fail.
s14 :- false, a.
s15 :- ( fail ; a ; fail ), ( fail -> b ; c ), \+ (x = y).
'héllo wörld'('ünïcode', 'z\x10FFFF\', '', ' ').
s16(X) :- X = "text", Y = 'A', Y = f(X, _, _Z), [X|Y] = [1,2,3].
s17(A, B) :- A = B, B = A, A = A.
s18 :- m:(a, b), _:c, 1:d.
s19(X) :- X = f(X).
s20 :- forall(member(X, [1]), true), \+ true, ignore(true), once(true).
s21(P) :- call(P), call(P, _), call(m:P), call(_:P, 1).
s22 :- {a}, '[|]'(a, b), [a, b].
s23(X) :- X == f, X \== g, X @< h, var(X), nonvar(X), atom(X), X is 1 + 2, X =.. [_|_], functor(X, _, _).
s24 :- findall(X, (member(X, [1,2]), X > 1), _), findall(_, fail, L), L = [].
s25(D, V) :- V = D.get(k), X = _{a: 1, b: V}, p(X).
s26(X) :- X = point{y: 2, x: 1}.
s27(X) :- format("~@ and ~w", [X, y]), format('x~@', [g]), format(user_error, `~@`, [h]), X = [0'~, 0'@], Y = [a, 0'~|_], Y = '[]', Z = '[]'(1), Z = [].
s28(X) :- use_module(library(lists)), use_module(library(X)), ensure_loaded([library(a), [library(b)]]), load_files(library(c), []), reexport(foo), autoload(library(d), [e/1]).
s29(M, G) :- M:G, call(M:G, 1), call(M:foo(G), 2), M:h(G, 3).
s30(X, A, S, C, D, T, E) :- format(atom(A), "~w", [X]), format(string(S), '~a', X), format(codes(C), "x", []), format(chars(D, T), "~w", [X]), format(codes([0'a|E], []), "b", []), format(chars(f(X), T, x), "", []), format(foo(X), "", []), format(X, "", []), format(atom(a), "a", []).
s31(A, B, T, S) :- with_output_to(atom(A), write(x)), with_output_to(codes(B, T), write(y)), with_output_to(chars([0'a|B]), true), with_output_to(S, true), with_output_to(foo(A), true), format(atom(A), "~w"), format(codes(B, B), "", []).
s32(A, B, C, D, E) :- format("~a~w~d", [A, B, f(C, A)]), format(user_error, '~*c~t~20|~e~i~W~s', [D, 0'x, 1.0, E, B, [], [0'a]]), format([0'~, 0'd], [E]), format("~x", [A]), format("~d", [A, B]), format("~d", A), format("~`-t~:d~~~n~@", [B, C]), format([0'~, -1, 0'd], [D]), format("~", []), format(atom(A), "~e", [D]).
s33(A, B, T, S) :- format_time(atom(A), '%Y', 0), format_time(codes(B, T), "%d", 0, posix), normalize_space(string(S), " a  b "), normalize_space(chars([0'x|B], T), A), format_time(S, '%Y', 0).
