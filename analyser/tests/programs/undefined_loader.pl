% Its code loads a foreign library when it runs (as JPL's does).
:- module(undefined_foreign_loader, [setup/0]).

setup :- load_foreign_library(foreign(no_such_library)).
