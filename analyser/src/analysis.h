// Bottom-up Pos success-pattern analysis, SCC by SCC to a fixpoint, on
// either backend B (backend_robdd.h lists the operations a backend
// provides); analysis.cpp holds the bodies, compiled for both backends.
#ifndef GROUNDNESS_ANALYSIS_H
#define GROUNDNESS_ANALYSIS_H

#include <cstdint>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"
#include "budget.h"
#include "flow.h"
#include "options.h"
#include "prepare.h"
#include "program.h"

namespace ground {

// Calls of at least this many arguments whose variables do not ascend are
// exited, and projected for their call patterns, through the positions
// their operand entails: renaming places each argument with a walk of
// what lies below it, nothing when the arguments ascend like the
// positions, everything placed so far when they do not.
constexpr int kWideCall = 64;

struct Stats {
  long sccs = 0, largest_scc = 0, iterations = 0, clause_evals = 0, widenings = 0;
  long budget_widenings = 0;  // of those, widenings to keep a call within the budget
  uint64_t largest_estimate = 0;  // the largest work estimate of a call
  uint64_t largest_run = 0;  // the largest sum of estimates of one clause between widenings
  long goals = 0, calls = 0, forced_collections = 0;
  double fixpoint_s = 0;
};

// A fact the program asserts: an assert of clause `clause` whose term the
// unification `term` before it bound.
struct AssertedFact {
  int32_t clause;
  const Goal *call, *term;
};

template <class B>
class Analyser {
 public:
  using Ref = typename B::Ref;
  // flow, when given, tells which variables a destructive change may reach.
  Analyser(Program &p, Prepared &prep, B &b, const AnalysisOptions &o,
           const Flow *flow = nullptr);

  void run();

  uint64_t budget_limit() const { return budget_.limit(); }

  typename B::RefVec summary;
  std::vector<bool> widened;  // per predicate: a state of its clauses was widened
  // Per dynamic predicate computed from its clauses: the facts the program
  // asserts into it.
  std::vector<std::vector<AssertedFact>> asserted;
  Stats stats;

  // Told the state before every call and meta-call that a walk reaches.
  struct CallHook {
    virtual ~CallHook() = default;
    virtual void at_call(const Goal &g, const Ref &before) = 0;
  };
  // The state after clause ci's body from start, with hook told about every
  // call on the way, calls inside negated goals included; the summaries are
  // read only.
  Ref walk(int32_t ci, const Ref &start, CallHook *hook);

 private:
  void solve(const std::vector<int32_t> &scc, bool rec);
  Ref asserted_fact(const AssertedFact &a, int arity);
  long tree_upto(const Ref &f, long limit, long n);
  long size_upto(const Ref &f, long limit);
  void enter_clause(int32_t ci);
  Ref stable(Ref f);
  Ref after_goal(Ref f);
  void count_goal();
  static bool is_unification(const Goal &g);
  // A unification's constraint within a run, as unify_run conjoins it:
  // true, v <-> (conjunction of kept_) or v -> (conjunction of kept_);
  // top is its largest variable and paths its number of paths.
  struct Constraint {
    enum Kind { True, Iff, Implies } kind = True;
    int v = 0, top = 0;
    uint64_t paths = 1;
  };
  Constraint constraint(const Goal &g);
  void ground_run(const std::vector<Goal> &kids, size_t from, size_t to);
  void clear_ground();
  Ref unify_run(const std::vector<Goal> &kids, size_t from, size_t to, Ref f);
  Ref widen(const Ref &f, bool for_budget);
  static bool is_cube(Ref f);
  Ref fit(Ref f, uint64_t other);
  void fit2(Ref &f, Ref &g, uint64_t extra = 0);
  Ref join(Ref f, Ref g);
  Ref eval(const Goal &g, Ref f);
  Ref conjunction(const Goal &g, Ref f);
  Ref call_goal(const Goal &g, Ref f);
  Ref call(Ref f, Ref s, const Goal &g);
  // The backend's projections, told that no operand holds a variable
  // above the clause's largest (BuDDy's quantification sets are cut
  // there).
  Ref thresh(int t, const Ref &f) { return b_.thresh(t, f, nvars_ - 1); }
  Ref restricted_glb(int t, const Ref &f, const Ref &g) { return b_.restricted_glb(t, f, g, nvars_ - 1); }
  Ref unify(const Ref &f, int v, int n, const int32_t *a, int t) {
    return b_.unify(f, v, n, a, t, nvars_ - 1);
  }

  Program &p_;
  Prepared &prep_;
  B &b_;
  const AnalysisOptions &o_;
  const Flow *flow_;
  const std::vector<int32_t> *unstable_ = nullptr;  // of the clause being evaluated
  Budget<B> budget_;
  bool widened_now_ = false;
  typename B::RefVec builtin_;
  typename B::RefVec stack_;
  NodeMap seen_;
  std::vector<int32_t> ground_;  // the positions a summary entails, for a wide call
  std::vector<int32_t> kept_;    // a constraint's variables that are not its goal's own
  // The run's ground variables: marks per clause variable, the list, and
  // the propagation's implications (from, to), rules (v once `left` more
  // variables are ground) and their watches (variable, rule).
  std::vector<char> is_ground_;
  std::vector<int32_t> run_ground_, cube_;
  std::vector<std::pair<int32_t, int32_t>> edges_, watch_;
  struct Rule {
    int32_t v, left;
  };
  std::vector<Rule> rules_;
  int32_t nvars_ = 0;  // of the clause being evaluated
  CallHook *hook_ = nullptr;

};

extern template class Analyser<RobddBackend>;
extern template class Analyser<BuddyBackend>;

}  // namespace ground

#endif
