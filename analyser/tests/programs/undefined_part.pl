% Clauses that undefined.pl loads into its own module with load_files/2.
part_of_und(_).
