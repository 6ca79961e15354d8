:- module(reader_fd_ops, [
    declare_fd_ops/0
]).

/** <module> Operators of the finite-domain libraries of other systems

GNU Prolog's whole table, then those of SWI-Prolog's and SICStus' libraries
that take no name GNU Prolog uses for an operator of the same class
(--fd-ops).
*/

:- use_module(library(apply)).
:- use_module(library(lists)).

%!  declare_fd_ops is det.
%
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
