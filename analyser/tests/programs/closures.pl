% Closures keep their patterns: a meta-predicate called with a closure
% that the caller writes succeeds with that closure's pattern, not with
% that of every closure (each construct, and two closures side by side).
:- use_module(closures_m).

conv(S, A) :- atom_string(A, S).
keep(X, X).
add(X, S0, S) :- S is S0 + X.
gen(X) :- member(X, [a, b]).
small(X) :- X < 10.

% library(apply): maplist/2..5, foldl/4..6, include/3, exclude/3,
% partition/4; a closure with carried arguments binds them only when it is
% called (plus(N) on an empty list leaves N alone).
sc(L, R) :- maplist(conv, L, R).
allatoms(L) :- maplist(atom, L).
addall(N, L, R) :- maplist(plus(N), L, R).
m4(A, B, C) :- maplist(atomic_list_concat, A, B, C).
m5(A, B, C, D) :- maplist(sub_atom(hello), A, B, C, D).
sum(L, S) :- foldl(add, L, 0, S).
f6(A, B, S) :- foldl(pairsum, A, B, 0, S).
pairsum(X, Y, S0, S) :- S is S0 + X * Y.
atoms(L, As) :- include(atom, L, As).
nonatoms(L, Rs) :- exclude(atom, L, Rs).
split(L, As, Os) :- partition(atom, L, As, Os).
two(L1, L2, R1, R2) :- maplist(conv, L1, R1), maplist(keep, L2, R2).

% call/N of a closure bound in the clause, plain and qualified.
cn(X, Y) :- G = conv(X), call(G, Y).
cq(X, Y) :- G = user:conv(X), call(G, Y).
ca(X) :- G = atom, H = G, call(H, X).

% A meta-predicate of the program, with and without meta_predicate.
apply2(G, X, Y) :- call(G, X, Y).
ua(X, Y) :- apply2(conv, X, Y).
ub(X, Y) :- apply2(keep, X, Y).
:- meta_predicate all(1, ?).
all(G, L) :- forall(member(X, L), call(G, X)).
chk(L) :- all(small, L).

% findall/3 and aggregate_all/3 through a closure.
fi(G, L) :- findall(X, call(G, X), L).
fl(L) :- fi(gen, L).
bagall(G, L) :- aggregate_all(bag(X), call(G, X), L).
bl(L) :- bagall(gen, L).
cnt(L, N) :- G = member(_, L), aggregate_all(count, G, N).

% yall lambdas: parameters and free variables are shared, the other
% variables are copied (or compiled away) at each call.
ya(L, R) :- maplist([X, Y]>>atom_string(Y, X), L, R).
yf(P, L, R) :- maplist({P}/[X, Y]>>atom_concat(P, X, Y), L, R).
yg(P, L) :- maplist([X]>>(X = P), L).
yl(L) :- maplist([X]>>(X = a), L).
yc(A, B) :- call([X, Y]>>atom_length(X, Y), A, B).
yn(LL) :- maplist([L]>>maplist([X]>>atom(X), L), LL).
ys(L, S) :- foldl([X, A0, A]>>(A is A0 + X), L, 0, S).
yp(Ps) :- maplist([K-V]>>(atom(K), V = K), Ps).
% Free/Closure: the closure is called with the extra arguments.
yq(P, L, R) :- maplist({P}/atom_concat(P), L, R).
yd(P, X, Y) :- call({P}/atom_concat(P), X, Y).

% Closures of a module: resolved in the module that qualifies them.
um(L, R) :- closures_m:run(L, R).
uq(L, R) :- maplist(closures_m:twice, L, R).

% A closure's argument that is a term, and a lambda's variable that is no
% parameter and carries a goal (its copy calls small/1).
nb(X, Y) :- G = keep(f(X)), call(G, Y).
lg(L) :- G = small, maplist([X]>>call(G, X), L).
