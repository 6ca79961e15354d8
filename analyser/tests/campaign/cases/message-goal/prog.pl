% Goals that a message's format string runs for ~@: print_message/2 runs
% them, and debug/3 through the message system (bar/1 and baz/1 were claimed
% never called).
:- module(message_goal, [t/1, u/1]).
t(X) :- print_message(error, format("~w ~@", [X, bar(X)])).
u(X) :- debug(message_goal), debug(message_goal, 'x ~@', [baz(X)]).
bar(X) :- atom(X).
baz(_).
