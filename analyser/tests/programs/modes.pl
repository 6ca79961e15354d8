% Documented modes: the exported predicates' mode lines are the entries,
% each call is checked against its callee's mode lines and against the
% builtins that raise instantiation errors, and the modes are inferred.
% modes.expect lists the diagnostics (by line) and the inferred modes.
:- module(shop, [bill/2, report/1, tag/2, greet//1]).

%!  bill(++Items:list, -Sum:number) is det.
%
%   The sum of the prices of Items.

bill(Items, Sum) :-
    sum_prices(Items, 0, Sum).

% Called with anything once report/1 passes a list that may not be
% ground: the call of price/2 then warns too.
sum_prices([], S, S).
sum_prices([I|Is], S0, S) :-
    price(I, P),
    S1 is S0 + P,
    sum_prices(Is, S1, S).

%!  price(++Item, -Price) is semidet.

price(apple, 3).
price(pear, 4).

%!  report(+Items) is det.
%
%   +Items is not ++: price/2 in forall/2 and bill/2 may get a list that
%   is not ground, and so may is/2 and price/2 in findall/3. Sum > 10 and
%   the calls after bill/2 are fine: it grounds Items and Sum.

report(Items) :-
    forall(in(I, Items),
           price(I, _)),
    bill(Items,
          Sum),
    (   Sum > 10
    ->  Extra is Sum - 10
    ;   Extra is Bonus
    ),
    findall(P, price(_, P), Ps),
    \+ in(Extra, Ps).

in(X, [X|_]).
in(X, [_|Xs]) :- in(X, Xs).

/** tag(++Code, -Name) is det.
 *  tag(-Code, ++Name) is det.
 *
 *  Either argument ground: so is one of atom_codes/2's, and the call
 *  needs no more.
 */

tag(Code, Name) :-
    atom_codes(Name, Code).

%!  greet(++Who)// is det.
%
%   tag(_, Who) fits tag/2's second mode line; label(X, Y) fits none of
%   label/2's, and label/2 is then called with anything: its call of
%   atom_string/2 warns too.

greet(Who) -->
    [hello],
    { tag(_, Who),
      label(X, Y) },
    [X, Y].

%!  label(++Key, -Text) is det.
%!  label(-Key, ++Text) is det.

label(K, T) :- atom_string(K, T).

% Not exported: no entry reaches it, and price(_, X) is wrong whatever.
%!  untold(++X) is det.
untold(X) :- price(_, X), atom_length(X, _).
