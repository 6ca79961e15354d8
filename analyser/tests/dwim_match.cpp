// Prints, for each line "A B" of standard input (two atoms as text), "A B
// yes" or "A B no" after the analyser's dwim_match (undefined.h), for
// dwim_pairs.pl to compare with SWI-Prolog's own dwim_match/2.
#include <iostream>
#include <string>

#include "undefined.h"

int main() {
  std::string a, b;
  while (std::cin >> a >> b) std::cout << a << ' ' << b << (ground::dwim_match(a, b) ? " yes\n" : " no\n");
  return 0;
}
