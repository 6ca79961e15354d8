% Clauses read with clause/2 hand their data to the reader: hidden/0 is
% named only in the fact tbl(hidden), which no one calls, and is called
% once peek/1 (entered with any head) has read that fact. The goal is a
% part of the head the entry hands in, which may be any term: every
% predicate may be called.
peek(H) :- clause(H, true), arg(1, H, G), call(G).
tbl(hidden).
hidden.
other.
