// Call patterns: for every predicate, a Pos formula over its argument
// positions that holds at every call of it reachable from the entries.
// The state at a call site is the caller's call pattern run through the
// goals before it with the success summaries (Pos is condensing), projected
// onto the call's arguments; a callee's pattern is the disjunction of its
// entries and of its call sites. Solved SCC by SCC from the callers down.
// What the walk cannot follow is called with anything (true).
#ifndef GROUNDNESS_CALL_PATTERNS_H
#define GROUNDNESS_CALL_PATTERNS_H

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "analysis.h"
#include "entries.h"

namespace ground {

struct CallStats {
  long sweeps = 0, clause_evals = 0, call_sites = 0, forced = 0, reached = 0;
  double seconds = 0;
};

template <class B>
class CallPatterns : private Analyser<B>::CallHook {
 public:
  using Ref = typename B::Ref;
  CallPatterns(Program &p, Analyser<B> &an, B &b);

  void run(const std::vector<Entry> &entries);

  typename B::RefVec call;  // per predicate, over its positions 0..arity-1
  CallStats stats;

 private:
  void graph();
  Ref pattern(const Entry &e);
  void join(int32_t q, const Ref &f);
  void force(int32_t q);
  void force_outside();
  void sweep();
  void solve(const std::vector<int32_t> &scc);
  void walk(int32_t q);
  bool worth_walking(size_t ci) const;
  bool meta_goal(const Goal &g) const;
  void at_call(const Goal &g, const Ref &before) override;
  bool clause_reader(const Goal &g) const;
  void every_clause_read();
  bool plain_system(const Goal &g) const;
  void meta_reached();
  void force_names();
  bool dirty() const;

  Program &p_;
  Analyser<B> &an_;
  B &b_;
  typename B::RefVec done_;  // the pattern each predicate was last walked with
  std::vector<std::vector<int32_t>> succ_, sccs_, clause_callees_;
  std::vector<bool> clause_meta_;
  std::vector<bool> recursive_;
  std::set<int32_t> names_seen_;
  std::unordered_map<int32_t, std::vector<int32_t>> by_name_;  // predicates of each name
  std::vector<int32_t> names_new_;  // seen, not yet forced
  bool meta_reached_ = false, clauses_read_ = false;
  int32_t system_;
  int nvars_ = 0;
};

extern template class CallPatterns<RobddBackend>;
extern template class CallPatterns<BuddyBackend>;

}  // namespace ground

#endif
