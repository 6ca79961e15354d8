:- module(undefined_lib, [helper/1]).
helper(x).
