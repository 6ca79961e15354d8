// Definite freeness: the walk of a clause, its transfer functions, and the
// two fixpoints (freeness.h).
#include "freeness.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "builtins.h"
#include "clock.h"
#include "modes.h"
#include "undefined.h"

namespace ground {

namespace {

// The 0-based positions of a row of digits.
std::vector<int> row_positions(const char *digits) {
  std::vector<int> out;
  for (const char *c = digits; *c; ++c) out.push_back(*c - '1');
  return out;
}

}  // namespace

// A state of one clause: n variables and one more (index n) standing for
// global state.
struct Freeness::State {
  bool bottom = false;             // no run reaches this point
  std::vector<int32_t> up;         // n + 1: a union-find forest of the classes that may share
  std::vector<uint8_t> free;       // n: unbound in every run
  std::vector<const Goal *> made;  // n: the Tm goal that bound it while it was unbound

  int32_t find(int32_t v) {
    while (up[static_cast<size_t>(v)] != v) {
      int32_t p = up[static_cast<size_t>(v)];
      up[static_cast<size_t>(v)] = up[static_cast<size_t>(p)];
      v = p;
    }
    return v;
  }
  void unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) up[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }
  // A goal may bind v: every variable that may share with it may be bound.
  void touch(int32_t v) {
    int32_t r = find(v);
    for (size_t u = 0; u < free.size(); ++u)
      if (free[u] && find(static_cast<int32_t>(u)) == r) free[u] = 0;
  }
  static State join(State a, State b) {
    if (a.bottom) return b;
    if (b.bottom) return a;
    for (size_t v = 0; v < a.up.size(); ++v) a.unite(static_cast<int32_t>(v), b.find(static_cast<int32_t>(v)));
    for (size_t v = 0; v < a.free.size(); ++v) {
      a.free[v] = a.free[v] && b.free[v];
      if (a.made[v] != b.made[v]) a.made[v] = nullptr;
    }
    return a;
  }
};

// One walk of one clause.
struct Freeness::Walk {
  // Keeps: every argument unbound, each on its own (no raise ends the
  // walk: the arguments are not all unbound at once in any one call);
  // Calls: the arguments of call_free unbound; Any: none; Needs: argument
  // only unbound, the rest anything.
  enum Start { Keeps, Calls, Any, Needs };
  int32_t only = -1;
  Freeness &f;
  int32_t ci;
  const Clause &cl;
  Start start;
  Hook *hook;
  int32_t n = 0, global = 0;
  CallFreedom facts;
  bool raised = false;  // the last call ended the walk by raising

  Walk(Freeness &fr, int32_t c_i, Start st, Hook *h)
      : f(fr), ci(c_i), cl(fr.p_.clauses[static_cast<size_t>(c_i)]), start(st), hook(h) {
    n = cl.nvars;
    global = n;
  }

  State first() {
    State s;
    s.up.resize(static_cast<size_t>(n) + 1);
    for (int32_t v = 0; v <= n; ++v) s.up[static_cast<size_t>(v)] = v;
    s.free.assign(static_cast<size_t>(n), 1);
    s.made.assign(static_cast<size_t>(n), nullptr);
    const Predicate &pr = f.p_.preds[static_cast<size_t>(cl.pred)];
    for (int32_t i = 0; i < pr.arity && i < n; ++i) {
      bool fr = start == Keeps || (start == Needs && i == only) ||
                (start == Calls && (*f.walk_free_)[static_cast<size_t>(cl.pred)][static_cast<size_t>(i)]);
      if (fr) continue;
      // Arguments that are not known unbound may share with one another
      // and with what global state holds.
      s.free[static_cast<size_t>(i)] = 0;
      s.unite(i, global);
    }
    for (int32_t v : f.any_.unstable(ci))
      if (v >= 0 && v < n) s.free[static_cast<size_t>(v)] = 0;
    return s;
  }

  bool not_ground(State &s, int32_t v, int depth) {
    if (s.free[static_cast<size_t>(v)]) return true;
    const Goal *m = s.made[static_cast<size_t>(v)];
    if (!m || depth > 8) return false;
    for (size_t k = 1; k < m->vars.size(); ++k)
      if (m->vars[k] != v && not_ground(s, m->vars[k], depth + 1)) return true;
    return false;
  }

  // The facts of the arguments of g.
  void tell(State &s, const Goal &g, size_t from) {
    facts.args.assign(g.vars.size() - from, CallFreedom::Unknown);
    facts.raises = false;
    for (size_t k = from; k < g.vars.size(); ++k) {
      int32_t v = g.vars[k];
      facts.args[k - from] = s.free[static_cast<size_t>(v)] ? CallFreedom::Unbound
                             : not_ground(s, v, 0)          ? CallFreedom::NotGround
                                                            : CallFreedom::Unknown;
    }
  }

  // Whether argument k of g is an unbound variable that shares with no
  // other argument, nor with global state.
  bool unshared_free(State &s, const Goal &g, size_t k) {
    int32_t v = g.vars[k];
    if (!s.free[static_cast<size_t>(v)]) return false;
    int32_t r = s.find(v);
    if (r == s.find(global)) return false;
    for (size_t j = 0; j < g.vars.size(); ++j)
      if (j != k && s.find(g.vars[j]) == r) return false;
    return true;
  }

  State eval(const Goal &g, State s) {
    switch (g.kind) {
      case Goal::True:
        return s;
      case Goal::Fail:
        s.bottom = true;
        return s;
      case Goal::And:
        for (size_t i = 0; i < g.kids.size(); ++i) {
          const Goal &k = g.kids[i];
          if (k.kind == Goal::Not && i + 1 < g.kids.size()) {
            // A cleanup goal stands before the goal it cleans up after
            // (call_cleanup/2): it may run once that goal has bound what
            // it shares with it, so what the rest of the conjunction
            // mentions is not taken unbound there.
            State t = s;
            std::vector<uint8_t> hit(t.up.size(), 0);
            for (size_t j = i + 1; j < g.kids.size(); ++j) mark_roots(t, g.kids[j], hit);
            for (size_t u = 0; u < t.free.size(); ++u)
              if (t.free[u] && hit[static_cast<size_t>(t.find(static_cast<int32_t>(u)))]) t.free[u] = 0;
            eval(k.kids[0], std::move(t));
            linked(s, k.kids[0]);
            continue;
          }
          s = eval(k, std::move(s));
          if (s.bottom) break;
        }
        return s;
      case Goal::Or: {
        State r;
        r.bottom = true;
        for (const Goal &k : g.kids) r = State::join(std::move(r), eval(k, s));
        return r;
      }
      case Goal::Ite: {
        State c = eval(g.kids[0], s);
        State t = c.bottom ? std::move(c) : eval(g.kids[1], std::move(c));
        State e = eval(g.kids[2], std::move(s));
        return State::join(std::move(t), std::move(e));
      }
      case Goal::Eq:
        if (g.vars[0] != g.vars[1]) unify(s, g.vars[0], g.vars[1]);
        return s;
      case Goal::Tm:
        term(s, g);
        return s;
      case Goal::Gnd:
      case Goal::Out:
        s.touch(g.vars[0]);
        return s;
      case Goal::Call:
        return call(g, std::move(s));
      case Goal::CallN:
        tell(s, g, 0);
        if (hook) {
          facts.free_unshared.assign(g.vars.size(), false);
          for (size_t k = 0; k < g.vars.size(); ++k) facts.free_unshared[k] = unshared_free(s, g, k);
          hook->at_call(g, facts);
        }
        unknown(s, g, 0);
        return s;
      case Goal::Not: {
        // No binding survives, but what global state takes from the goal
        // does.
        eval(g.kids[0], s);
        linked(s, g.kids[0]);
        return s;
      }
      case Goal::Findall: {
        eval(g.kids[0], s);
        linked(s, g.kids[0]);
        s.touch(g.vars[1]);
        return s;
      }
      case Goal::Bagof: {
        // The goal's free variables keep their bindings (bagof/3, setof/3).
        State r = eval(g.kids[0], s);
        if (r.bottom) return r;
        linked(r, g.kids[0]);
        r.touch(g.vars[1]);
        return r;
      }
    }
    return s;
  }

  // x = y, two variables.
  void unify(State &s, int32_t x, int32_t y) {
    bool fx = s.free[static_cast<size_t>(x)], fy = s.free[static_cast<size_t>(y)];
    if (fx && fy) {  // aliased: both stay unbound
      s.unite(x, y);
      return;
    }
    if (fx || fy) {  // the unbound one takes the other's term
      int32_t u = fx ? x : y, b = fx ? y : x;
      s.touch(u);
      s.made[static_cast<size_t>(u)] = s.made[static_cast<size_t>(b)];
      s.unite(x, y);
      return;
    }
    s.touch(x);
    s.touch(y);
    s.unite(x, y);
    // Equal terms now: what one is made of, the other is.
    if (!s.made[static_cast<size_t>(x)]) s.made[static_cast<size_t>(x)] = s.made[static_cast<size_t>(y)];
    if (!s.made[static_cast<size_t>(y)]) s.made[static_cast<size_t>(y)] = s.made[static_cast<size_t>(x)];
  }

  // V = f(W1, ..., WL).
  void term(State &s, const Goal &g) {
    int32_t v = g.vars[0];
    bool inside = std::find(g.vars.begin() + 1, g.vars.end(), v) != g.vars.end();
    if (s.free[static_cast<size_t>(v)] && !inside) {
      // V (and what aliases it) is bound to the term; its variables are
      // not bound.
      s.touch(v);
      for (size_t k = 1; k < g.vars.size(); ++k) s.unite(v, g.vars[k]);
      s.made[static_cast<size_t>(v)] = &g;
      return;
    }
    for (int32_t w : g.vars) s.touch(w);
    for (size_t k = 1; k < g.vars.size(); ++k) s.unite(v, g.vars[k]);
    if (!s.made[static_cast<size_t>(v)]) s.made[static_cast<size_t>(v)] = &g;
  }

  // The classes of the variables of g, marked in hit.
  void mark_roots(State &s, const Goal &g, std::vector<uint8_t> &hit) {
    for (int32_t v : g.vars) hit[static_cast<size_t>(s.find(v))] = 1;
    for (const Goal &k : g.kids) mark_roots(s, k, hit);
  }

  // After a goal whose bindings do not survive: the variables of the
  // calls in it that may hand a term to global state (any call of a
  // predicate, of code not shown, of the global-state builtins) share with
  // it.
  void linked(State &s, const Goal &g) {
    if (g.kind == Goal::CallN || (g.kind == Goal::Call && !f.plain_builtin(g, cl.pred)))
      for (int32_t v : g.vars) s.unite(v, global);
    for (const Goal &k : g.kids) linked(s, k);
  }

  // Code that may do anything with what it is handed, and with global
  // state: every argument may be bound, and shares with global state.
  void unknown(State &s, const Goal &g, size_t from) {
    for (size_t k = from; k < g.vars.size(); ++k) s.unite(g.vars[k], global);
    s.touch(global);
  }

  State call(const Goal &g, State s) {
    int32_t c = g.callee;
    tell(s, g, 0);
    if (c >= 0) {
      if (hook) {
        facts.free_unshared.assign(g.vars.size(), false);
        for (size_t k = 0; k < g.vars.size(); ++k) facts.free_unshared[k] = unshared_free(s, g, k);
        hook->at_call(g, facts);
      }
      if (f.never_[static_cast<size_t>(c)]) {
        s.bottom = true;
        raised = f.erroneous[static_cast<size_t>(c)];
        return s;
      }
      // An argument passed unbound where every success of the callee needs
      // it bound: no success.
      if (start != Keeps && hook_needs(g, s)) {
        s.bottom = true;
        return s;
      }
      // An argument that the callee keeps unbound, passed unshared, stays
      // so; the others may be bound, and may end in global state.
      const std::vector<bool> &keep = f.keeps[static_cast<size_t>(c)];
      std::vector<int32_t> bound;
      for (size_t k = 0; k < g.vars.size(); ++k)
        if (!(k < keep.size() && keep[k] && unshared_free(s, g, k))) bound.push_back(g.vars[k]);
      for (int32_t v : bound) s.unite(v, global);
      s.touch(global);
      return s;
    }
    const Freeness::Builtin &b = f.builtin(g, cl.pred);
    facts.raises = b.row >= 0 && raises(s, g, b);
    facts.free_unshared.clear();
    if (hook) hook->at_call(g, facts);
    if (facts.raises && start != Keeps) {
      s.bottom = true;
      raised = true;
      return s;
    }
    if (b.never) {
      s.bottom = true;
      raised = b.throws;
      return s;
    }
    if (b.unknown) {
      unknown(s, g, 0);
      return s;
    }
    std::vector<int32_t> bound;
    for (size_t k = 0; k < g.vars.size(); ++k)
      if (std::find(b.keeps.begin(), b.keeps.end(), static_cast<int>(k)) == b.keeps.end())
        bound.push_back(g.vars[k]);
    for (int32_t v : bound) s.touch(v);
    for (size_t k = 1; k < bound.size(); ++k) s.unite(bound[0], bound[k]);
    if (b.links)
      for (int32_t v : g.vars) s.unite(v, global);
    if (!b.keeps.empty() && bound.empty()) return s;  // nothing of it may bind global state
    s.touch(global);
    return s;
  }

  bool hook_needs(const Goal &g, State &s) {
    const std::vector<bool> &need = f.needs[static_cast<size_t>(g.callee)];
    for (size_t k = 0; k < g.vars.size() && k < need.size(); ++k)
      if (need[k] && unshared_free(s, g, k)) return true;
    return false;
  }

  // Every alternative of the row misses an argument in every run. At a row
  // of kBindsFirst an argument that may share with another one is not
  // taken to miss: the call may bind the other first (flag(K, Old, Old+1)
  // binds Old before it evaluates Old+1); the facts of such arguments are
  // then Unknown.
  bool raises(State &s, const Goal &g, const Freeness::Builtin &b) {
    for (size_t k = 0; b.binds_first && k < g.vars.size(); ++k) {
      if (facts.args[k] == CallFreedom::Unknown) continue;
      int32_t r = s.find(g.vars[k]);
      for (size_t j = 0; j < g.vars.size(); ++j)
        if (j != k && s.find(g.vars[j]) == r) facts.args[k] = CallFreedom::Unknown;
    }
    const Requirement &need = instantiation_rows()[static_cast<size_t>(b.row)].need;
    for (const std::vector<int> &alt : need.alternatives) {
      bool misses = false;
      for (int i : alt) {
        bool only_unbound = std::find(b.unbound_only.begin(), b.unbound_only.end(), i) != b.unbound_only.end();
        uint8_t a = facts.args[static_cast<size_t>(i)];
        if (a == CallFreedom::Unbound || (!only_unbound && a == CallFreedom::NotGround)) misses = true;
      }
      if (!misses) return false;
    }
    return !need.alternatives.empty();
  }
};

Freeness::Freeness(const Program &p, const Prepared &prep, const Flow &any_call,
                   std::vector<bool> never_succeeds)
    : p_(p), prep_(prep), any_(any_call), never_(std::move(never_succeeds)),
      system_(p.find_atom("system")) {
  const std::vector<InstantiationRow> &rows = instantiation_rows();
  for (size_t k = 0; k < rows.size(); ++k) {
    int32_t a = p_.find_atom(rows[k].name);
    if (a >= 0) rows_[{a, rows[k].arity}] = static_cast<int>(k);
  }
  for (const KeepRow &r : kKeepsFree) {
    int32_t a = p_.find_atom(r.name);
    if (a >= 0) keep_rows_[{a, r.arity}] = row_positions(r.positions);
  }
  for (const KeepRow &r : kUnboundOnly) {
    int32_t a = p_.find_atom(r.name);
    if (a >= 0) unbound_only_[{a, r.arity}] = row_positions(r.positions);
  }
  for (const char *name : kGlobalLinks) {
    int32_t a = p_.find_atom(name);
    if (a >= 0) links_.insert(a);
  }
  keeps.assign(p_.preds.size(), {});
  needs.assign(p_.preds.size(), {});
  call_free.assign(p_.preds.size(), {});
  called.assign(p_.preds.size(), false);
  erroneous.assign(p_.preds.size(), false);
  for (size_t q = 0; q < p_.preds.size(); ++q) {
    size_t a = static_cast<size_t>(p_.preds[q].arity);
    // A dynamic predicate may have asserted clauses of any shape.
    keeps[q].assign(a, prep_.fixed[q] <= 0 && !p_.preds[q].dynamic);
    needs[q].assign(a, false);
    call_free[q].assign(a, true);
  }
}

// What the walk needs of a call that is not of a program predicate.
const Freeness::Builtin &Freeness::builtin(const Goal &g, int32_t pred) {
  auto it = builtins_.find(&g);
  if (it != builtins_.end()) return it->second;
  Builtin b;
  int32_t arity = static_cast<int32_t>(g.vars.size());
  std::pair<int32_t, int32_t> key{g.name, arity};
  Prepared::Origin o = prep_.origin(g.module, g.name, arity);
  bool system = o.kind == Prepared::Origin::Builtin || o.kind == Prepared::Origin::System;
  if (system) {
    auto r = p_.resolution.find(key);
    bool sys = r != p_.resolution.end() && r->second == system_ && system_ >= 0;
    auto row = rows_.find(key);
    if (sys && row != rows_.end()) b.row = row->second;
    auto k = keep_rows_.find(key);
    if (k != keep_rows_.end()) b.keeps = k->second;
    auto u = unbound_only_.find(key);
    if (u != unbound_only_.end()) b.unbound_only = u->second;
    b.links = links_.count(g.name) != 0;
    for (const BuiltinRow &r : kBindsFirst)
      if (r.arity == arity && p_.atom_name(g.name) == r.name) b.binds_first = true;
    // A system predicate that may call a goal it is given runs the
    // program's code.
    b.unknown = p_.system_meta.count(key) != 0;
    if (o.kind == Prepared::Origin::Builtin && o.index < Prepared::builtin_count() &&
        std::strcmp(kBuiltins[o.index].formula, "false") == 0) {
      b.never = true;
      std::string name = kBuiltins[o.index].name;
      b.throws = name != "halt" && name != "abort";  // throw/1 and the error throwers
    }
  } else if (o.kind == Prepared::Origin::Undefined && !p_.library_code(pred) &&
             !system_hook(p_, g.module, g.name, arity) && !grammar_body_call(p_, g.name, arity) &&
             any_.existence_error(g.module, g.name, arity)) {
    b.never = b.throws = true;  // an existence error
  } else {
    b.unknown = true;  // a library predicate not read, or one defined nowhere
  }
  return builtins_.emplace(&g, std::move(b)).first->second;
}

// A call of a system predicate whose every argument the walk knows.
bool Freeness::plain_builtin(const Goal &g, int32_t pred) {
  if (g.callee >= 0) return false;
  const Builtin &b = builtin(g, pred);
  return !b.unknown && !b.links;
}

bool Freeness::no_success(int32_t q) {
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  if (prep_.fixed[static_cast<size_t>(q)] > 0 || pr.dynamic || pr.clauses.empty()) return false;
  bool calls = called[static_cast<size_t>(q)];
  walk_free_ = &call_free;
  for (int32_t ci : pr.clauses) {
    Walk w(*this, ci, calls ? Walk::Calls : Walk::Any, nullptr);
    ++walks;
    if (!w.eval(w.cl.body, w.first()).bottom) return false;
  }
  return true;
}

bool Freeness::always_raises(int32_t q) {
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  if (erroneous[static_cast<size_t>(q)]) return true;
  if (!called[static_cast<size_t>(q)] || pr.clauses.empty() || pr.dynamic || prep_.fixed[static_cast<size_t>(q)] > 0)
    return false;
  for (int32_t ci : pr.clauses)
    if (!raises_first(ci, true)) return false;
  return true;
}

void Freeness::walk(int32_t ci, From from, Hook *hook) {
  walk_free_ = from == From::Program ? &call_free_program : &call_free;
  Walk w(*this, ci, from == From::Nothing ? Walk::Any : Walk::Calls, hook);
  ++walks;
  w.eval(w.cl.body, w.first());
}

void Freeness::solve_keeps() {
  double t0 = now_s();
  for (size_t k = 0; k < prep_.sccs.size(); ++k) {
    const std::vector<int32_t> &scc = prep_.sccs[k];
    bool changed = true;
    while (changed) {
      changed = false;
      for (int32_t q : scc) {
        const Predicate &pr = p_.preds[static_cast<size_t>(q)];
        if (prep_.fixed[static_cast<size_t>(q)] > 0 || pr.dynamic) continue;
        std::vector<bool> acc(static_cast<size_t>(pr.arity), true);
        for (int32_t ci : pr.clauses) {
          const Clause &cl = p_.clauses[static_cast<size_t>(ci)];
          Walk w(*this, ci, Walk::Keeps, nullptr);
          ++walks;
          State s = w.eval(cl.body, w.first());
          if (s.bottom) continue;
          int32_t g = s.find(w.global);
          for (int32_t i = 0; i < pr.arity; ++i) {
            if (!acc[static_cast<size_t>(i)]) continue;
            bool kept = i < cl.nvars && s.free[static_cast<size_t>(i)];
            int32_t r = kept ? s.find(i) : -1;
            kept = kept && r != g;
            for (int32_t j = 0; kept && j < pr.arity && j < cl.nvars; ++j)
              if (j != i && s.find(j) == r) kept = false;
            if (!kept) acc[static_cast<size_t>(i)] = false;
          }
        }
        // Answers that a predicate combines (answer subsumption) are what
        // that predicate makes of them.
        for (const Predicate::Combiner &c : pr.combined)
          if (c.position >= 0 && c.position < pr.arity) acc[static_cast<size_t>(c.position)] = false;
        if (acc != keeps[static_cast<size_t>(q)]) {
          keeps[static_cast<size_t>(q)] = acc;
          changed = true;
        }
      }
      if (!prep_.recursive[k]) break;
    }
  }
  seconds += now_s() - t0;
}

void Freeness::solve_needs() {
  double t0 = now_s();
  for (size_t k = 0; k < prep_.sccs.size(); ++k) {
    const std::vector<int32_t> &scc = prep_.sccs[k];
    // From every position needed down (a greatest fixpoint, as for keeps).
    for (int32_t q : scc) {
      const Predicate &pr = p_.preds[static_cast<size_t>(q)];
      if (prep_.fixed[static_cast<size_t>(q)] <= 0 && !pr.dynamic && !pr.clauses.empty())
        needs[static_cast<size_t>(q)].assign(static_cast<size_t>(pr.arity), true);
    }
    bool changed = true;
    while (changed) {
      changed = false;
      for (int32_t q : scc) {
        const Predicate &pr = p_.preds[static_cast<size_t>(q)];
        std::vector<bool> &need = needs[static_cast<size_t>(q)];
        for (int32_t i = 0; i < pr.arity; ++i) {
          if (!need[static_cast<size_t>(i)]) continue;
          bool none_succeeds = true;
          for (int32_t ci : pr.clauses) {
            Walk w(*this, ci, Walk::Needs, nullptr);
            w.only = i;
            ++walks;
            if (!w.eval(w.cl.body, w.first()).bottom) {
              none_succeeds = false;
              break;
            }
          }
          if (!none_succeeds) {
            need[static_cast<size_t>(i)] = false;
            changed = true;
          }
        }
      }
      if (!prep_.recursive[k]) break;
    }
  }
  // Erroneous: every clause raises before any goal that may fail; the
  // least fixpoint.
  bool grew = true;
  while (grew) {
    grew = false;
    for (size_t q = 0; q < p_.preds.size(); ++q) {
      const Predicate &pr = p_.preds[q];
      if (erroneous[q] || pr.clauses.empty() || pr.dynamic || prep_.fixed[q] > 0) continue;
      bool all = true;
      for (int32_t ci : pr.clauses) all = all && raises_first(ci, false);
      if (all) erroneous[q] = grew = true;
    }
  }
  seconds += now_s() - t0;
}

// Clause ci raises whenever it is called: its head has distinct variables
// for arguments, and its body binds only variables that are unbound there
// (which cannot fail) before a call that raises (throw/1, the system's
// error throwers, an existence error, a builtin called without what it
// needs, an erroneous predicate).
bool Freeness::raises_first(int32_t ci, bool from_calls) {
  walk_free_ = &call_free;
  Walk w(*this, ci, from_calls ? Walk::Calls : Walk::Any, nullptr);
  State s = w.first();
  std::vector<const Goal *> goals;
  if (w.cl.body.kind == Goal::And)
    for (const Goal &k : w.cl.body.kids) goals.push_back(&k);
  else
    goals.push_back(&w.cl.body);
  for (const Goal *g : goals) {
    bool safe = g->kind == Goal::True ||
                ((g->kind == Goal::Tm || g->kind == Goal::Gnd) && s.free[static_cast<size_t>(g->vars[0])]) ||
                (g->kind == Goal::Eq && (s.free[static_cast<size_t>(g->vars[0])] || s.free[static_cast<size_t>(g->vars[1])]));
    if (safe) {
      s = w.eval(*g, std::move(s));
      continue;
    }
    if (g->kind != Goal::Call) return false;
    w.raised = false;
    s = w.eval(*g, std::move(s));
    return s.bottom && w.raised;
  }
  return false;
}

void Freeness::solve_calls(const std::vector<Entry> &entries, const Flow &from_entries) {
  std::vector<std::pair<int32_t, std::vector<bool>>> seeds;
  for (const Entry &e : entries) seeds.emplace_back(e.pred, e.free);
  for (int32_t q : from_entries.forced()) seeds.emplace_back(q, std::vector<bool>());
  solve_calls_into(seeds, from_entries, call_free, called);
}

// Every call that the program's clauses make, from every predicate that
// a caller outside can name (with nothing unbound): every one but the
// private predicates of the given files' modules (not exported, public,
// multifile nor dynamic), whose calls are the program's own, and the
// entries.
void Freeness::solve_program_calls(const Flow &any_call, const std::vector<Entry> &entries) {
  std::vector<std::pair<int32_t, std::vector<bool>>> seeds;
  for (const Entry &e : entries) seeds.emplace_back(e.pred, std::vector<bool>());
  std::set<std::tuple<int32_t, int32_t, int32_t>> exported;
  for (auto &[m, list] : p_.exports)
    for (auto &[n, a] : list) exported.insert({m, n, a});
  int32_t user = p_.find_atom("user");
  for (size_t q = 0; q < p_.preds.size(); ++q) {
    const Predicate &pr = p_.preds[q];
    bool own = pr.given && pr.module != user && p_.given_modules.count(pr.module) && !pr.declared_public &&
               !pr.multifile && !pr.dynamic && !exported.count({pr.module, pr.name, pr.arity});
    if (!own) seeds.emplace_back(static_cast<int32_t>(q), std::vector<bool>());
  }
  for (int32_t q : any_call.forced()) seeds.emplace_back(q, std::vector<bool>());
  call_free_program.assign(p_.preds.size(), {});
  for (size_t q = 0; q < p_.preds.size(); ++q)
    call_free_program[q].assign(static_cast<size_t>(p_.preds[q].arity), true);
  called_program.assign(p_.preds.size(), false);
  solve_calls_into(seeds, any_call, call_free_program, called_program);
}

void Freeness::solve_calls_into(const std::vector<std::pair<int32_t, std::vector<bool>>> &seeds,
                                const Flow &from_entries, std::vector<std::vector<bool>> &call_free,
                                std::vector<bool> &called) {
  double t0 = now_s();
  from_ = &from_entries;
  walk_free_ = &call_free;
  std::deque<int32_t> queue;
  std::vector<bool> queued(p_.preds.size(), false);
  auto contribute = [&](int32_t q, const std::vector<bool> &c0) {
    // SWI-Prolog qualifies the meta arguments of a meta-predicate with the
    // caller's module: an unbound variable arrives as Module:Var there.
    // Which arguments those are is not read: none is taken unbound.
    const std::vector<bool> &c = p_.preds[static_cast<size_t>(q)].transparent ? none_ : c0;
    std::vector<bool> &cf = call_free[static_cast<size_t>(q)];
    bool changed = !called[static_cast<size_t>(q)];
    called[static_cast<size_t>(q)] = true;
    for (size_t i = 0; i < cf.size(); ++i)
      if (cf[i] && !(i < c.size() && c[i])) {
        cf[i] = false;
        changed = true;
      }
    if (changed && !queued[static_cast<size_t>(q)]) {
      queued[static_cast<size_t>(q)] = true;
      queue.push_back(q);
    }
  };
  const std::vector<bool> none;
  for (auto &[q, c] : seeds) contribute(q, c);
  // Contributions at the calls of one walk.
  struct Collect : Hook {
    Freeness &f;
    const std::function<void(int32_t, const std::vector<bool> &)> &give;
    const std::vector<bool> &none;
    Collect(Freeness &fr, const std::function<void(int32_t, const std::vector<bool> &)> &g,
            const std::vector<bool> &n)
        : f(fr), give(g), none(n) {}
    void at_call(const Goal &g, const CallFreedom &facts) override {
      if (g.kind == Goal::Call && g.callee >= 0) {
        give(g.callee, facts.free_unshared);
        return;
      }
      if (g.kind == Goal::Call && g.callee != -1) return;  // a builtin with a row
      size_t args = g.kind == Goal::CallN ? 1 : g.vars.size();
      for (size_t a = 0; a < args; ++a) {
        int extra = g.kind == Goal::CallN ? f.from_->extra(&g, 0) : 0;
        for (const std::vector<Flow::Target> *ts : f.from_->targets(&g, static_cast<int>(a)))
          for (const Flow::Target &t : *ts) {
            int m = f.p_.preds[static_cast<size_t>(t.pred)].arity;
            if (m < extra) continue;
            if (!t.precise || g.kind != Goal::CallN) {
              give(t.pred, none);
              continue;
            }
            // The extra arguments go to the last positions.
            std::vector<bool> c(static_cast<size_t>(m), false);
            for (int j = 0; j < extra; ++j)
              c[static_cast<size_t>(m - extra + j)] = facts.args[static_cast<size_t>(1 + j)] == CallFreedom::Unbound &&
                                                      unshared(facts, static_cast<size_t>(1 + j));
            give(t.pred, c);
          }
      }
    }
    static bool unshared(const CallFreedom &facts, size_t k) {
      return k < facts.free_unshared.size() && facts.free_unshared[k];
    }
  };
  std::function<void(int32_t, const std::vector<bool> &)> give = contribute;
  Collect collect(*this, give, none);
  while (!queue.empty()) {
    int32_t q = queue.front();
    queue.pop_front();
    queued[static_cast<size_t>(q)] = false;
    const Predicate &pr = p_.preds[static_cast<size_t>(q)];
    for (int32_t ci : pr.clauses) {
      if (pr.incomplete) {
        // Lost clauses may call what the others call, with anything.
        struct Lost : Hook {
          const std::function<void(int32_t, const std::vector<bool> &)> &give;
          const std::vector<bool> &none;
          Lost(const std::function<void(int32_t, const std::vector<bool> &)> &g, const std::vector<bool> &n)
              : give(g), none(n) {}
          void at_call(const Goal &g, const CallFreedom &) override {
            if (g.kind == Goal::Call && g.callee >= 0) give(g.callee, none);
          }
        } lost(give, none);
        Walk wl(*this, ci, Walk::Calls, &lost);
        ++walks;
        wl.eval(wl.cl.body, wl.first());
      }
      Walk w(*this, ci, Walk::Calls, &collect);
      ++walks;
      w.eval(w.cl.body, w.first());
    }
  }
  from_ = nullptr;
  walk_free_ = &this->call_free;
  seconds += now_s() - t0;
}

}  // namespace ground
