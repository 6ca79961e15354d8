% A load file that is no module: what it imports, user sees, and so does
% every module (und calls helper/1 without importing it).
:- use_module(undefined_lib).
:- use_module(undefined).
