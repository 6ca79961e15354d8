// Prints the analyser's table of system predicates that raise an
// instantiation error unless some arguments are ground, one Prolog fact a
// row: row(Name, Arity, Alternatives), each alternative the list of the
// 1-based positions that it needs ground. instantiation.pl checks the rows
// against SWI-Prolog.
#include <cstdio>
#include <string>

#include "modes.h"

int main() {
  for (const ground::InstantiationRow &r : ground::instantiation_rows()) {
    std::string name;
    for (char c : r.name) {
      if (c == '\'' || c == '\\') name += '\\';
      name += c;
    }
    std::printf("row('%s', %d, [", name.c_str(), r.arity);
    for (size_t a = 0; a < r.need.alternatives.size(); ++a) {
      std::printf("%s[", a ? "," : "");
      for (size_t k = 0; k < r.need.alternatives[a].size(); ++k)
        std::printf("%s%d", k ? "," : "", r.need.alternatives[a][k] + 1);
      std::printf("]");
    }
    std::printf("]).\n");
  }
  return 0;
}
