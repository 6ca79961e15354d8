// Preparation: calls resolved as SWI-Prolog resolves them, clause
// variables renumbered with their projection thresholds, call graph and
// SCCs.
#include "prepare.h"

#include <algorithm>

#include "builtins.h"
#include "clock.h"
#include "scc.h"

namespace ground {

int Prepared::builtin_count() { return static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]); }

Resolver::Resolver(Program &p) : p_(p) {
  user_ = p.atom("user");
  system_ = p.atom("system");
  for (int i = 0; i < Prepared::builtin_count(); ++i)
    builtin_index_[{p.atom(kBuiltins[i].name), kBuiltins[i].arity}] = i;
  copy_term_row = Prepared::builtin_count();
  for (const char *name : kCopyRules) builtin_index_[{p.atom(name), 2}] = copy_term_row;
}

Prepared::Prepared(Program &p, bool closed) : p_(p), closed_(closed), res_(p) {
  double t0 = now_s();
  copy_term_row = res_.copy_term_row;

  fixed.assign(p_.preds.size(), -1);
  for (size_t i = 0; i < p_.preds.size(); ++i) {
    const Predicate &pr = p_.preds[i];
    if (pr.dynamic || pr.incomplete || (pr.multifile && !closed_) || pr.clauses.empty())
      fixed[i] = 1;
  }
  for (auto &cl : p_.clauses) prepare_clause(cl);
  call_graph({});
  seconds = now_s() - t0;
}

void Prepared::unfix(const std::vector<int32_t> &preds,
                     const std::vector<std::pair<int32_t, int32_t>> &needs) {
  if (preds.empty()) return;
  for (int32_t q : preds) fixed[static_cast<size_t>(q)] = -1;
  call_graph(needs);
}

// Calls under a negation do not feed the success pattern: no call-graph
// edge for them.
void Prepared::call_graph(const std::vector<std::pair<int32_t, int32_t>> &needs) {
  callees.assign(p_.preds.size(), {});
  std::vector<std::pair<const Goal *, bool>> todo;
  for (const Clause &cl : p_.clauses) {
    todo.assign(1, {&cl.body, false});
    while (!todo.empty()) {
      auto [g, negated] = todo.back();
      todo.pop_back();
      if (g->kind == Goal::Call && g->callee >= 0 && fixed[static_cast<size_t>(g->callee)] < 0 && !negated)
        callees[static_cast<size_t>(cl.pred)].push_back(g->callee);
      for (const Goal &k : g->kids) todo.push_back({&k, negated || g->kind == Goal::Not});
    }
  }
  for (auto [q, p] : needs) callees[static_cast<size_t>(q)].push_back(p);
  for (auto &v : callees) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  tarjan();
}

// The module that an import list of module makes name/arity come from, or
// -1 when no import covers it.
int32_t Resolver::imported_from(int32_t module, int32_t name, int32_t arity) const {
  auto covers = [&](const std::vector<std::pair<int32_t, int32_t>> &list) {
    for (auto &e : list)
      if (e.first == name && e.second == arity) return true;
    return false;
  };
  auto imp = p_.imports.find(module);
  if (imp == p_.imports.end()) return -1;
  for (const Import &im : imp->second) {
    if (!im.all) {
      if (covers(im.only)) return im.from;
      continue;
    }
    auto ex = p_.exports.find(im.from);
    if (ex != p_.exports.end() && covers(ex->second)) return im.from;
  }
  return -1;
}

// A call that the program does not define: a builtin row, another system
// predicate, an autoloadable library predicate (in the program or not), or
// nothing.
Resolver::Origin Resolver::outside(int32_t name, int32_t arity) const {
  auto r = p_.resolution.find({name, arity});
  int32_t target = r == p_.resolution.end() ? -1 : r->second;
  if (target == system_ || target < 0) {
    auto b = builtin_index_.find({name, arity});
    if (b != builtin_index_.end()) return {Origin::Builtin, b->second};
    return {target < 0 ? Origin::Undefined : Origin::System, -1};
  }
  int32_t q = p_.find_predicate(target, name, arity);
  return q >= 0 ? Origin{Origin::Program, q} : Origin{Origin::Library, target};
}

// Looked up as SWI-Prolog does: local definition, explicit imports, the
// user module (which every module inherits from) with what it imports,
// then system and autoloadable predicates.
Resolver::Origin Resolver::origin(int32_t module, int32_t name, int32_t arity) const {
  auto made = p_.made_names.find(name);
  if (made != p_.made_names.end() && p_.preds[static_cast<size_t>(made->second)].arity == arity)
    return {Origin::Program, made->second};
  int32_t q = p_.find_predicate(module, name, arity);
  if (q >= 0) return {Origin::Program, q};
  // An import under another name: the imported module's predicate.
  auto alias = p_.import_aliases.find({module, name, arity});
  if (alias != p_.import_aliases.end()) {
    auto [m, n] = alias->second;
    q = p_.find_predicate(m, n, arity);
    return q >= 0 ? Origin{Origin::Program, q} : Origin{Origin::Library, m};
  }
  int32_t from = imported_from(module, name, arity);
  if (from >= 0) {
    q = p_.find_predicate(from, name, arity);
    return q >= 0 ? Origin{Origin::Program, q} : Origin{Origin::Library, from};
  }
  if (module != user_) {
    q = p_.find_predicate(user_, name, arity);
    if (q >= 0) return {Origin::Program, q};
    // What user imports is seen in user too (a load file that is no module
    // imports the modules that the others call without importing them),
    // but for a system predicate (the system's boot files import their
    // modules into user: their exports are the system's predicates).
    from = imported_from(user_, name, arity);
    Origin::Kind sys = from >= 0 ? outside(name, arity).kind : Origin::Undefined;
    if (from >= 0 && sys != Origin::Builtin && sys != Origin::System) {
      q = p_.find_predicate(from, name, arity);
      return q >= 0 ? Origin{Origin::Program, q} : Origin{Origin::Library, from};
    }
  }
  return outside(name, arity);
}

// The callee of name/arity called in module: a predicate index, -2 - a
// builtin row, or -1 (nothing known: identity).
int32_t Prepared::resolve(int32_t module, int32_t name, int32_t arity) const {
  Origin o = origin(module, name, arity);
  if (o.kind == Origin::Program) return o.index;
  if (o.kind == Origin::Builtin) return -2 - o.index;
  return -1;
}

namespace {

struct Numbering {
  int32_t n;                      // head arity
  std::vector<int32_t> last;      // per old variable: last position, -1 unused
  std::vector<int32_t> newnum;
  std::vector<int32_t> live_after;  // index p + 1: non-head variables with last > p
  int32_t pos = -1;

  void occur(int32_t v) {
    if (last[v] < pos) last[v] = pos;
  }
  void walk1(Goal &g) {
    switch (g.kind) {
      case Goal::And:
      case Goal::Or:
      case Goal::Ite:
      case Goal::Not:
        for (auto &k : g.kids) walk1(k);
        break;
      case Goal::Findall:
      case Goal::Bagof:
        walk1(g.kids[0]);
        ++pos;
        for (int32_t v : g.vars) occur(v);
        break;
      default:
        ++pos;
        for (int32_t v : g.vars) occur(v);
        break;
    }
    g.thr = pos;
  }
  int32_t thr(int32_t p) const { return n - 1 + live_after[static_cast<size_t>(p + 1)]; }
};

}  // namespace

void Prepared::prepare_clause(Clause &cl) {
  const Predicate &pr = p_.preds[cl.pred];
  Numbering nb;
  nb.n = pr.arity;
  nb.last.assign(static_cast<size_t>(cl.nvars), -1);
  nb.walk1(cl.body);
  int32_t positions = nb.pos + 1;
  // Non-head variables in increasing order of last occurrence get the
  // numbers from the top down: the one that dies first gets the largest.
  std::vector<std::pair<int32_t, int32_t>> order;
  for (int32_t v = nb.n; v < cl.nvars; ++v)
    if (nb.last[v] >= 0) order.emplace_back(nb.last[v], v);
  std::sort(order.begin(), order.end());
  int32_t total = static_cast<int32_t>(order.size());
  nb.newnum.assign(static_cast<size_t>(cl.nvars), -1);
  for (int32_t v = 0; v < nb.n && v < cl.nvars; ++v) nb.newnum[v] = v;
  for (int32_t i = 0; i < total; ++i) nb.newnum[order[i].second] = nb.n + total - 1 - i;
  // live_after[p + 1] = total - #{v : last(v) <= p}
  nb.live_after.assign(static_cast<size_t>(positions) + 1, 0);
  {
    std::vector<int32_t> ending(static_cast<size_t>(positions) + 1, 0);
    for (auto &o : order) ending[static_cast<size_t>(o.first)]++;
    int32_t dead = 0;
    nb.live_after[0] = total;
    for (int32_t p = 0; p < positions; ++p) {
      dead += ending[static_cast<size_t>(p)];
      nb.live_after[static_cast<size_t>(p + 1)] = total - dead;
    }
  }
  cl.nvars = nb.n + total;
  // Second walk: renumber, thresholds, resolution.
  std::vector<Goal *> todo{&cl.body};
  while (!todo.empty()) {
    Goal *g = todo.back();
    todo.pop_back();
    for (auto &v : g->vars) v = nb.newnum[v];
    g->thr = nb.thr(g->thr);
    if (g->kind == Goal::Tm) {
      std::sort(g->vars.begin() + 1, g->vars.end());
      g->vars.erase(std::unique(g->vars.begin() + 1, g->vars.end()), g->vars.end());
    }
    if (g->kind == Goal::Call) {
      g->callee = g->copy ? -1 : resolve(g->module, g->name, static_cast<int32_t>(g->vars.size()));
      g->site = call_sites++;
      std::vector<int32_t> s(g->vars);
      std::sort(s.begin(), s.end());
      g->distinct = std::adjacent_find(s.begin(), s.end()) == s.end();
    } else if (g->kind == Goal::CallN) {
      g->site = call_sites++;
      std::vector<int32_t> s(g->vars);
      std::sort(s.begin(), s.end());
      g->distinct = std::adjacent_find(s.begin(), s.end()) == s.end();
    }
    for (auto &k : g->kids) todo.push_back(&k);
  }
}

void Prepared::tarjan() {
  std::vector<bool> skip(p_.preds.size());
  for (size_t i = 0; i < skip.size(); ++i) skip[i] = fixed[i] > 0;
  strongly_connected(callees, skip, sccs, recursive);
}

}  // namespace ground
