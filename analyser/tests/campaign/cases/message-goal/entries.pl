files(['prog.pl']).
entry(message_goal, t, ['_'], [[a], [_]]).
entry(message_goal, u, ['_'], [[a], [_]]).
