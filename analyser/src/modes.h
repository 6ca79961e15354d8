// Documented modes checked at every call (--check-modes): the clauses of
// the given files that the entries reach are walked once more, each from
// its predicate's call pattern, and every call whose state does not
// entail what the callee needs is a warning. A program predicate needs the
// ++ arguments of one of its PlDoc mode lines ground, and its + arguments
// whose type has only ground values (+Name:atom); a system predicate of
// builtins.h's kInstantiation table the arguments of one of its row's
// conjunctions. Also the modes inferred from the call and success patterns
// (--modes).
#ifndef GROUNDNESS_MODES_H
#define GROUNDNESS_MODES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "call_patterns.h"
#include "freeness.h"
#include "program.h"

namespace ground {

// What a callee needs ground at a call: one of the alternatives, each a set
// of 0-based positions. For a program predicate, line[k] is the mode line
// (Program::mode_lines) of alternative k.
struct Requirement {
  std::vector<std::vector<int>> alternatives;
  std::vector<int32_t> lines;
};

// The rows of kInstantiation as requirements, in table order, with their
// names and arities; a row whose formula is no disjunction of conjunctions
// of positions is a fault of the table and stops the program.
struct InstantiationRow {
  std::string name;
  int arity;
  Requirement need;
};
const std::vector<InstantiationRow> &instantiation_rows();

// One warning: the call at line of source (Program::sources), made by
// caller, of callee (a predicate) or of builtin (a row of
// instantiation_rows()), with argument (1-based) possibly not ground.
// fits_none: no argument is needed by every alternative, and the call fits
// none of them (argument is then the first one missing from the
// alternative that misses fewest).
//
// definite: every run that reaches the call raises there (a builtin) or
// passes the callee an argument against every one of its mode lines; the
// arguments of missing (1-based) are then, one for each alternative, an
// unbound variable (unbound true) or a term that is not ground, in every
// run. Otherwise argument is only not provably ground.
struct Warning {
  int32_t source = -1;
  int64_t line = 0;
  int32_t caller = -1;
  int32_t callee = -1, builtin = -1;
  int argument = 0;
  int32_t mode_line = -1;  // the mode line whose ++ (or typed +) the argument is, for a callee
  bool fits_none = false;
  bool definite = false;
  struct Missing {
    int argument;
    bool unbound;
  };
  std::vector<Missing> missing;
};

template <class B>
class ModeCheck : private Analyser<B>::CallHook, private Freeness::Hook {
 public:
  using Ref = typename B::Ref;
  ModeCheck(const Program &p, Analyser<B> &an, B &b);

  // The reached clauses of the given files walked from their call
  // patterns, and the others from nothing known (definite faults only);
  // fr: definite freeness, solved for the calls.
  void run(const CallPatterns<B> &cp, Freeness &fr, int call_sites);

  std::vector<Warning> warnings;  // in the order of the walk
  long sites = 0;                 // calls checked
  double seconds = 0;

 private:
  void at_call(const Goal &g, const Ref &before) override;
  void at_call(const Goal &g, const CallFreedom &f) override;
  const Requirement *requirement(const Goal &g);
  bool definite(const Goal &g, const CallFreedom &f, const Requirement &need);
  Warning at(const Goal &g) const;

  const Program &p_;
  Analyser<B> &an_;
  B &b_;
  int32_t system_;
  std::map<int32_t, Requirement> documented_;  // per predicate, those with ++ (or typed +) in every line
  std::map<std::pair<int32_t, int32_t>, int> builtin_;  // (name, arity) -> row
  std::map<std::pair<int32_t, int32_t>, std::vector<int>> unbound_only_;  // kUnboundOnly
  int32_t clause_ = -1;                                 // the clause being walked
  // The freeness facts before each call of the clause being walked, by
  // site; stamp: the walk that set them (an older one: no run reaches it).
  std::vector<CallFreedom> facts_;
  std::vector<long> stamp_;
  long walk_ = 0;
  bool storing_ = false;  // the freeness walk stores facts; otherwise it checks
};

extern template class ModeCheck<RobddBackend>;
extern template class ModeCheck<BuddyBackend>;

}  // namespace ground

#endif
