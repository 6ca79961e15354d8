// The call-pattern walk's bodies, instantiated for the two backends.
#include "call_patterns.h"

#include <algorithm>

#include "clock.h"
#include "scc.h"

namespace ground {

template <class B>
CallPatterns<B>::CallPatterns(Program &p, Prepared &prep, Analyser<B> &an, B &b)
    : p_(p), prep_(prep), an_(an), b_(b) {}

template <class B>
void CallPatterns<B>::run(const std::vector<Entry> &entries, const Flow &flow) {
  double t0 = now_s();
  flow_ = &flow;
  call.assign(p_.preds.size(), b_.zero());
  done_.assign(p_.preds.size(), b_.zero());
  cause.assign(p_.preds.size(), std::string());
  graph();
  for (const Entry &e : entries) join(e.pred, pattern(e));
  for (int32_t q : flow.forced()) force(q, flow.cause(q));
  do sweep();
  while (dirty());
  stats.reached = 0;
  for (const Ref &c : call) stats.reached += !B::is_zero(c);
  stats.seconds = now_s() - t0;
  flow_ = nullptr;
}

template <class B>
void CallPatterns<B>::fold_clones() {
  for (size_t c = 0; c < p_.preds.size(); ++c) {
    const Predicate &pr = p_.preds[c];
    if (!pr.made || pr.clone_of < 0 || B::is_zero(call[c])) continue;
    int n = p_.preds[static_cast<size_t>(pr.clone_of)].arity;
    bool was_one = B::is_one(call[pr.clone_of]);
    join(pr.clone_of, n > 0 ? b_.thresh(n - 1, call[c]) : b_.one());
    // Called with anything for a closure: the clone's cause is its own.
    if (!was_one && B::is_one(call[pr.clone_of]) && !cause[c].empty()) cause[pr.clone_of] = cause[c];
  }
  stats.reached = 0;
  for (size_t q = 0; q < p_.preds.size(); ++q) stats.reached += !p_.preds[q].made && !B::is_zero(call[q]);
}

// Every call of a program predicate is an edge, whatever the callee's
// success summary is (fixed or computed), and so is every predicate that a
// goal term of the clause reaches; each clause's callees and whether it
// calls goal terms are kept for the walks.
template <class B>
void CallPatterns<B>::graph() {
  std::vector<std::vector<int32_t>> &succ = succ_;
  succ.assign(p_.preds.size(), {});
  clause_callees_.assign(p_.clauses.size(), {});
  clause_meta_.assign(p_.clauses.size(), false);
  std::vector<const Goal *> todo;
  for (size_t ci = 0; ci < p_.clauses.size(); ++ci) {
    const Clause &cl = p_.clauses[ci];
    std::vector<int32_t> &mine = clause_callees_[ci];
    todo.assign(1, &cl.body);
    while (!todo.empty()) {
      const Goal *g = todo.back();
      todo.pop_back();
      if (g->kind == Goal::Call && g->callee >= 0) mine.push_back(g->callee);
      if (g->kind == Goal::Call || g->kind == Goal::CallN)
        for (size_t a = 0; a < g->vars.size(); ++a)
          for (const std::vector<Flow::Target> *ts : flow_->targets(g, static_cast<int>(a))) {
            clause_meta_[ci] = true;
            if (!flow_->outside(g, static_cast<int>(a)))
              for (const Flow::Target &t : *ts) mine.push_back(t.pred);
          }
      for (const Goal &k : g->kids) todo.push_back(&k);
    }
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    succ[cl.pred].insert(succ[cl.pred].end(), mine.begin(), mine.end());
  }
  for (auto &v : succ) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  strongly_connected(succ, std::vector<bool>(p_.preds.size(), false), sccs_, recursive_);
}

template <class B>
typename CallPatterns<B>::Ref CallPatterns<B>::pattern(const Entry &e) {
  Ref r = b_.one();
  for (size_t i = 0; i < e.ground.size(); ++i)
    if (e.ground[i]) r = b_.glb(r, b_.var(static_cast<int>(i)));
  return r;
}

template <class B>
void CallPatterns<B>::join(int32_t q, const Ref &f) {
  Ref g = b_.lub(call[q], f);
  if (!B::equal(g, call[q])) call[q] = g;
}

template <class B>
void CallPatterns<B>::force(int32_t q, const std::string &why) {
  if (B::is_one(call[q])) return;
  call[q] = b_.one();
  cause[q] = why;
  ++stats.forced;
}

// Callers first: Tarjan gives callees first.
template <class B>
void CallPatterns<B>::sweep() {
  ++stats.sweeps;
  for (size_t k = sccs_.size(); k-- > 0;) solve(sccs_[k]);
}

// Re-walks every member whose pattern grew since its last walk, until
// none did; the collector runs between SCCs, as in the fixpoint.
template <class B>
void CallPatterns<B>::solve(const std::vector<int32_t> &scc) {
  bool any = false;
  for (int32_t q : scc) any = any || !B::equal(call[q], done_[q]);
  if (!any) return;
  b_.hold_collections();
  bool again = true;
  while (again) {
    again = false;
    for (int32_t q : scc) {
      if (B::equal(call[q], done_[q])) continue;
      done_[q] = call[q];
      walk(q);
      again = true;
    }
  }
  b_.release_collections();
}

template <class B>
void CallPatterns<B>::walk(int32_t q) {
  const Predicate &pr = p_.preds[q];
  // Lost clauses could have called anything (flow then calls everything
  // with anything).
  if (pr.incomplete)
    for (int32_t c : succ_[q])
      force(c, "lost clauses of " + p_.atom_name(pr.module) + ":" + p_.atom_name(pr.name) + "/" +
                   std::to_string(pr.arity) + " may call it");
  for (int32_t ci : pr.clauses) {
    if (!worth_walking(static_cast<size_t>(ci))) continue;
    ++stats.clause_evals;
    nvars_ = p_.clauses[ci].nvars;
    an_.walk(ci, call[q], this);
  }
}

// A walk can tell nothing new when every callee is called with anything
// already and the clause calls no goal term.
template <class B>
bool CallPatterns<B>::worth_walking(size_t ci) const {
  if (clause_meta_[ci]) return true;
  for (int32_t q : clause_callees_[ci])
    if (!B::is_one(call[q])) return true;
  return false;
}

template <class B>
void CallPatterns<B>::at_call(const Goal &g, const Ref &before) {
  if (B::is_zero(before)) return;
  if (g.kind == Goal::CallN) {
    goal_term(g, 0, before);
    return;
  }
  if (g.callee == -1) {  // a system predicate's goal arguments
    for (size_t a = 0; a < g.vars.size(); ++a) goal_term(g, static_cast<int>(a), before);
    return;
  }
  if (g.callee < 0) return;  // a builtin
  if (B::is_one(call[g.callee])) return;  // called with anything already
  ++stats.call_sites;
  join(g.callee, project(g, before));
}

// before projected onto the call's arguments. A wide call whose arguments
// do not ascend takes the arguments that before makes ground apart (see
// kWideCall): their positions are conjoined as one conjunction, and only
// the rest is renamed.
template <class B>
typename CallPatterns<B>::Ref CallPatterns<B>::project(const Goal &g, const Ref &before) {
  int n = static_cast<int>(g.vars.size());
  if (n >= kWideCall && !B::is_terminal(before) &&
      !std::is_sorted(g.vars.begin(), g.vars.end())) {
    walks_.entailed(before, ground_);
    if (!ground_.empty())
      return b_.project_ground(before, n, g.vars.data(), g.distinct, ground_, g.site, nvars_);
  }
  return b_.project(before, n, g.vars.data(), g.distinct, g.site, nvars_);
}

// The goal term g.vars[arg] called with the state before: each predicate
// it reaches gets, at the positions that are parts of the goal term,
// groundness when the term is ground, and at the call's extra arguments
// their projection.
template <class B>
void CallPatterns<B>::goal_term(const Goal &g, int arg, const Ref &before) {
  int extra = flow_->extra(&g, arg);
  Ref proj = b_.zero();
  bool have = false;
  for (const std::vector<Flow::Target> *ts : flow_->targets(&g, arg))
  for (const Flow::Target &t : *ts) {
    int m = p_.preds[t.pred].arity;
    if (m < extra || B::is_one(call[t.pred])) continue;
    if (!t.precise) {
      force(t.pred, flow_->cause(t.pred));
      continue;
    }
    ++stats.call_sites;
    if (!have) {
      proj = g.kind == Goal::CallN
                 ? project(g, before)
                 : (b_.var_entailed(before, g.vars[static_cast<size_t>(arg)]) ? b_.var(0) : b_.one());
      have = true;
    }
    // A system predicate's own extra arguments are unknown here.
    join(t.pred, g.kind == Goal::CallN ? reached_pattern(proj, extra, m, g.site)
                                       : parts_pattern(proj, extra, m));
  }
}

// From proj over (goal term, extra arguments) to the positions of a
// predicate of arity m: the extra arguments go to the last positions, and
// the goal term, when ground, grounds the others.
template <class B>
typename CallPatterns<B>::Ref CallPatterns<B>::reached_pattern(const Ref &proj, int extra, int m,
                                                                int site) {
  table_.assign(static_cast<size_t>(extra) + 1, 0);
  table_[0] = m;
  for (int j = 0; j < extra; ++j) table_[static_cast<size_t>(j) + 1] = m - extra + j;
  Ref r = b_.exit(b_.one(), proj, extra + 1, table_.data(), true, m, meta_site(site, m));
  if (m > extra) {
    Ref parts = b_.one();
    for (int i = m - extra; i-- > 0;) parts = b_.glb(b_.var(i), parts);
    r = b_.glb(r, b_.implies(b_.var(m), parts));
  }
  return b_.thresh(m - 1, r);
}

// proj over the goal term alone (position 0) to the positions of a
// predicate of arity m whose last extra arguments are unknown.
template <class B>
typename CallPatterns<B>::Ref CallPatterns<B>::parts_pattern(const Ref &proj, int extra, int m) {
  if (B::is_one(proj)) return proj;
  Ref r = b_.one();
  for (int i = m - extra; i-- > 0;) r = b_.glb(b_.var(i), r);
  return r;
}

// A renaming number of its own for each (site, arity).
template <class B>
int CallPatterns<B>::meta_site(int site, int m) {
  auto it = meta_sites_.find({site, m});
  if (it != meta_sites_.end()) return it->second;
  int id = prep_.call_sites + static_cast<int>(meta_sites_.size());
  meta_sites_.emplace(std::make_pair(site, m), id);
  return id;
}

// Some pattern grew after its predicate's last walk (forced from below).
template <class B>
bool CallPatterns<B>::dirty() const {
  for (size_t i = 0; i < call.size(); ++i)
    if (!B::equal(call[i], done_[i])) return true;
  return false;
}

template class CallPatterns<RobddBackend>;
template class CallPatterns<BuddyBackend>;

}  // namespace ground
