// The call-pattern walk's bodies, instantiated for the two backends.
#include "call_patterns.h"

#include <algorithm>

#include "clock.h"
#include "scc.h"

namespace ground {

namespace {

// Predicates that SWI-Prolog itself calls (in whatever module defines them).
struct SystemHook {
  const char *name;
  int arity;
};
static const SystemHook kSystemHooks[] = {
    {"term_expansion", 2},   {"term_expansion", 4},   {"goal_expansion", 2},
    {"goal_expansion", 4},   {"attr_unify_hook", 2},  {"attribute_goals", 3},
    {"attr_portray_hook", 2}, {"portray", 1},         {"message_hook", 3},
    {"prolog_load_file", 2}, {"exception", 3},        {"prolog_exception_hook", 4},
    {"prolog_exception_hook", 5}, {"message_property", 2},
};

// System predicates that hand out the clauses of any predicate (whose data
// may then be called, without the predicate ever being called).
static const SystemHook kClauseReaders[] = {
    {"clause", 2}, {"clause", 3}, {"nth_clause", 3}, {"$clause", 4},
};

}  // namespace

template <class B>
CallPatterns<B>::CallPatterns(Program &p, Analyser<B> &an, B &b)
    : p_(p), an_(an), b_(b), system_(p.atom("system")) {}

template <class B>
void CallPatterns<B>::run(const std::vector<Entry> &entries) {
  double t0 = now_s();
  call.assign(p_.preds.size(), b_.zero());
  done_.assign(p_.preds.size(), b_.zero());
  graph();
  for (const Entry &e : entries) {
    join(e.pred, pattern(e));
    if (p_.preds[e.pred].dynamic) meta_reached();
  }
  force_outside();
  do sweep();
  while (dirty());
  stats.reached = 0;
  for (const Ref &c : call) stats.reached += !B::is_zero(c);
  stats.seconds = now_s() - t0;
}

// Every call of a program predicate is an edge, whatever the callee's
// success summary is (fixed or computed); each clause's callees and
// whether it has a meta-call are kept for the walks.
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
      if (meta_goal(*g)) clause_meta_[ci] = true;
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
  by_name_.clear();
  for (size_t i = 0; i < p_.preds.size(); ++i)
    by_name_[p_.preds[i].name].push_back(static_cast<int32_t>(i));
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
void CallPatterns<B>::force(int32_t q) {
  if (B::is_one(call[q])) return;
  call[q] = b_.one();
  ++stats.forced;
}

// Called from outside the clauses: dynamic and multifile predicates (code
// outside the given files may call them), names in directives that run
// goals, and the hooks that the system calls.
template <class B>
void CallPatterns<B>::force_outside() {
  std::set<std::pair<int32_t, int32_t>> system;
  for (const SystemHook &h : kSystemHooks) system.insert({p_.atom(h.name), h.arity});
  for (size_t i = 0; i < p_.preds.size(); ++i) {
    const Predicate &pr = p_.preds[i];
    if (pr.dynamic || pr.multifile || p_.hook_names.count(pr.name) ||
        system.count({pr.name, pr.arity}))
      force(static_cast<int32_t>(i));
  }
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
  // Lost clauses could have called anything.
  if (pr.incomplete) {
    meta_reached();
    for (int32_t c : succ_[q]) force(c);
  }
  for (int32_t ci : pr.clauses) {
    const Clause &cl = p_.clauses[ci];
    for (int32_t a : cl.data_names)
      if (names_seen_.insert(a).second) names_new_.push_back(a);
    if (meta_reached_) force_names();
    if (!worth_walking(static_cast<size_t>(ci))) continue;
    ++stats.clause_evals;
    nvars_ = cl.nvars;
    an_.walk(cl.body, call[q], this);
  }
}

// A walk can tell nothing new when every callee is called with anything
// already and the clause has no meta-call that matters yet.
template <class B>
bool CallPatterns<B>::worth_walking(size_t ci) const {
  if (clause_meta_[ci] && !meta_reached_) return true;
  for (int32_t q : clause_callees_[ci])
    if (!B::is_one(call[q])) return true;
  return false;
}

template <class B>
bool CallPatterns<B>::meta_goal(const Goal &g) const {
  if (g.kind == Goal::CallN) return true;
  if (g.kind != Goal::Call) return false;
  return (g.callee == -1 && !plain_system(g)) || (g.callee >= 0 && p_.preds[g.callee].dynamic);
}

template <class B>
void CallPatterns<B>::at_call(const Goal &g, const Ref &before) {
  if (B::is_zero(before)) return;
  if (g.kind == Goal::CallN || (g.callee == -1 && !plain_system(g))) {
    if (g.kind == Goal::Call && clause_reader(g)) every_clause_read();
    meta_reached();  // an unknown goal, or a predicate outside the program
    return;
  }
  if (g.callee < 0) return;  // a builtin
  // Clauses asserted at run time run goals built from data.
  if (p_.preds[g.callee].dynamic) meta_reached();
  if (B::is_one(call[g.callee])) return;  // called with anything already
  ++stats.call_sites;
  join(g.callee, b_.project(before, static_cast<int>(g.vars.size()), g.vars.data(), g.distinct,
                            g.site, nvars_));
}

template <class B>
bool CallPatterns<B>::clause_reader(const Goal &g) const {
  for (const SystemHook &h : kClauseReaders)
    if (static_cast<int>(g.vars.size()) == h.arity && p_.atom_name(g.name) == h.name) return true;
  return false;
}

// The data of every clause may reach a meta-call once clauses are read.
template <class B>
void CallPatterns<B>::every_clause_read() {
  if (clauses_read_) return;
  clauses_read_ = true;
  for (const Clause &cl : p_.clauses)
    for (int32_t a : cl.data_names)
      if (names_seen_.insert(a).second) names_new_.push_back(a);
}

// A system predicate that calls no goal it is given.
template <class B>
bool CallPatterns<B>::plain_system(const Goal &g) const {
  std::pair<int32_t, int32_t> key{g.name, static_cast<int32_t>(g.vars.size())};
  auto r = p_.resolution.find(key);
  return r != p_.resolution.end() && r->second == system_ && !p_.system_meta.count(key);
}

// Once a meta-call is reachable, every predicate whose name occurs as
// data in a reached clause may be its target.
template <class B>
void CallPatterns<B>::meta_reached() {
  meta_reached_ = true;
  force_names();
}

template <class B>
void CallPatterns<B>::force_names() {
  for (int32_t a : names_new_) {
    auto it = by_name_.find(a);
    if (it != by_name_.end())
      for (int32_t q : it->second) force(q);
  }
  names_new_.clear();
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
