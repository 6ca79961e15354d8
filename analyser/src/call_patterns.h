// Call patterns: for every predicate, a Pos formula over its argument
// positions that holds at every call of it reachable from the entries.
// The state at a call site is the caller's call pattern run through the
// goals before it with the success summaries (Pos is condensing), projected
// onto the call's arguments; a callee's pattern is the disjunction of its
// entries and of its call sites. Solved SCC by SCC from the callers down.
// A goal term called reaches what flow (flow.h) says it can, with the
// groundness the state gives its parts and extra arguments; what the walk
// cannot follow is called with anything (true).
#ifndef GROUNDNESS_CALL_PATTERNS_H
#define GROUNDNESS_CALL_PATTERNS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "entries.h"
#include "flow.h"

namespace ground {

struct CallStats {
  long sweeps = 0, clause_evals = 0, call_sites = 0, forced = 0, reached = 0;
  double seconds = 0;
};

template <class B>
class CallPatterns : private Analyser<B>::CallHook {
 public:
  using Ref = typename B::Ref;
  CallPatterns(Program &p, Prepared &prep, Analyser<B> &an, B &b);

  // flow: run from the entries and the hooks.
  void run(const std::vector<Entry> &entries, const Flow &flow);
  // Each clone's pattern, on its predicate's positions, joined into its
  // predicate's (specialise.h); reached counts the program's own.
  void fold_clones();

  typename B::RefVec call;  // per predicate, over its positions 0..arity-1
  // Per predicate called with anything for a reason other than its calls'
  // states (a hook, a goal term from outside, code not shown): why.
  std::vector<std::string> cause;
  CallStats stats;

 private:
  void graph();
  Ref pattern(const Entry &e);
  void join(int32_t q, const Ref &f);
  void force(int32_t q, const std::string &why);
  void sweep();
  void solve(const std::vector<int32_t> &scc);
  void walk(int32_t q);
  bool worth_walking(size_t ci) const;
  void at_call(const Goal &g, const Ref &before) override;
  void goal_term(const Goal &g, int arg, const Ref &before);
  Ref project(const Goal &g, const Ref &before);
  Ref reached_pattern(const Ref &proj, int extra, int m, int site);
  Ref parts_pattern(const Ref &proj, int extra, int m);
  int meta_site(int site, int m);
  bool dirty() const;

  Program &p_;
  Prepared &prep_;
  Analyser<B> &an_;
  B &b_;
  const Flow *flow_ = nullptr;
  typename B::RefVec done_;  // the pattern each predicate was last walked with
  std::vector<std::vector<int32_t>> succ_, sccs_, clause_callees_;
  std::vector<bool> clause_meta_;
  std::vector<bool> recursive_;
  std::vector<int32_t> table_, ground_;
  Budget<B> walks_{0};  // its host walks: the variables a state entails
  std::map<std::pair<int, int>, int> meta_sites_;
  int nvars_ = 0;
};

extern template class CallPatterns<RobddBackend>;
extern template class CallPatterns<BuddyBackend>;

}  // namespace ground

#endif
