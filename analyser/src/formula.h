// Formulas over argument positions A1..An as the analyser writes them: a
// parser (for builtin rows, expect files and tests) and evaluation on an
// assignment. formula_printer.h writes a diagram as such a formula.
#ifndef GROUNDNESS_FORMULA_H
#define GROUNDNESS_FORMULA_H

#include <string>
#include <vector>

namespace ground {

struct Formula {
  enum Op { Const, Var, Not, And, Or, Imp, Iff } op = Const;
  bool value = false;  // Const
  int var = 0;         // Var: 0-based position (A1 is 0)
  std::vector<Formula> kids;

  bool eval(const std::vector<bool> &a) const;
  int max_var() const;  // -1 when there is no variable
};

// Parses "true", "false", "A1", "¬", "∧", "∨", "→", "↔" and parentheses
// (ASCII also: ~ /\ \/ -> <->). Returns false with a message on error.
bool parse_formula(const std::string &text, Formula &out, std::string &err);

}  // namespace ground

#endif
