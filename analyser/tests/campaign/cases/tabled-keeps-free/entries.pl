% campaign seed 11, program 2674
% Claimed that a success keeps the second argument unbound, which a lattice
% of answer subsumption combines (joina/3 binds it).
files(['c2674_a.pl']).
entry(c2674_a, a2, [], [[], [], []]).
