:- module(reader_options, [
    opt/1,
    set_option/1
]).
/** <module> The options of the run

The options are set once, from the command line and from what the reader
could load, before any file is read; every part of the reader looks them
up with opt/1:

  - fd_ops: other systems' finite-domain operators are declared (--fd-ops)
  - follow: the files a file imports are asked for too (--follow)
  - serve: the files come one request a line on standard input (--serve)
  - modes: mode lines and source lines are written (--modes)
  - clauses_lib(Path): where the C++ clause normaliser is (--clauses-lib)
  - lib: the C++ library is loaded (records written and encoded, kinds of
    files told by it)
  - fast: its clause normaliser normalises the clauses
*/

:- dynamic option/1.

%!  opt(?Option) is nondet.
%
%   Option is an option of the run.
opt(O) :- option(O).

%!  set_option(+Option) is det.
%
%   Adds an option, before any file is read.
set_option(O) :- assertz(option(O)).
