// Bottom-up Pos success-pattern analysis, SCC by SCC to a fixpoint, for
// any backend B (see backend_robdd.h for the operations it provides).
#ifndef GROUNDNESS_ANALYSIS_H
#define GROUNDNESS_ANALYSIS_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "builtins.h"
#include "formula.h"
#include "prepare.h"
#include "program.h"

namespace ground {

struct Options {
  bool closed = false;
  int widen_limit = 2000;  // nodes of a clause state before widening
  long gc_every = 0;       // force a collection after every N goals (0: never)
};

struct Stats {
  long sccs = 0, largest_scc = 0, iterations = 0, clause_evals = 0, widenings = 0;
  long goals = 0, calls = 0, forced_collections = 0;
  double prepare_s = 0, fixpoint_s = 0;
};

// Builds the diagram of a formula over argument positions.
template <class B>
typename B::Ref build_formula(B &b, const Formula &f) {
  switch (f.op) {
    case Formula::Const:
      return f.value ? b.one() : b.zero();
    case Formula::Var:
      return b.var(f.var);
    case Formula::Not:
      return b.negate(build_formula(b, f.kids[0]));
    case Formula::And: {
      typename B::Ref r = b.one();
      for (auto &k : f.kids) r = b.glb(r, build_formula(b, k));
      return r;
    }
    case Formula::Or: {
      typename B::Ref r = b.zero();
      for (auto &k : f.kids) r = b.lub(r, build_formula(b, k));
      return r;
    }
    case Formula::Imp:
      return b.implies(build_formula(b, f.kids[0]), build_formula(b, f.kids[1]));
    case Formula::Iff: {
      typename B::Ref x = build_formula(b, f.kids[0]), y = build_formula(b, f.kids[1]);
      return b.glb(b.implies(x, y), b.implies(y, x));
    }
  }
  return b.one();
}

template <class B>
class Analyser {
 public:
  using Ref = typename B::Ref;
  Analyser(Program &p, Prepared &prep, B &b, const Options &o)
      : p_(p), prep_(prep), b_(b), o_(o) {
    for (const BuiltinRow &row : kBuiltins) {
      Formula f;
      std::string err;
      parse_formula(row.formula, f, err);
      builtin_.push_back(build_formula(b_, f));
    }
  }

  void run() {
    auto t0 = std::chrono::steady_clock::now();
    summary.assign(p_.preds.size(), b_.zero());
    for (size_t i = 0; i < p_.preds.size(); ++i)
      if (prep_.fixed[i] > 0) summary[i] = b_.one();
    for (size_t s = 0; s < prep_.sccs.size(); ++s) {
      b_.hold_collections();
      solve(prep_.sccs[s], prep_.recursive[s]);
      b_.release_collections();
    }
    stats.fixpoint_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  typename B::RefVec summary;
  Stats stats;

  // Told the state before every call and meta-call that a walk reaches.
  struct CallHook {
    virtual ~CallHook() = default;
    virtual void at_call(const Goal &g, const Ref &before) = 0;
  };
  // The state after body from start, with hook told about every call on the
  // way, calls inside negated goals included; the summaries are read only.
  Ref walk(const Goal &body, const Ref &start, CallHook *hook) {
    hook_ = hook;
    Ref r = eval(body, start);
    hook_ = nullptr;
    return r;
  }

 private:
  void solve(const std::vector<int32_t> &scc, bool rec) {
    ++stats.sccs;
    stats.largest_scc = std::max<long>(stats.largest_scc, static_cast<long>(scc.size()));
    bool changed = true;
    while (changed) {
      changed = false;
      ++stats.iterations;
      for (int32_t pi : scc) {
        if (prep_.fixed[pi] > 0) continue;
        const Predicate &pr = p_.preds[pi];
        Ref acc = summary[pi];
        for (int32_t ci : pr.clauses) {
          ++stats.clause_evals;
          Clause &cl = p_.clauses[ci];
          Ref r = eval(cl.body, b_.one());
          r = b_.thresh(pr.arity - 1, r);
          acc = b_.lub(acc, r);
        }
        if (!B::equal(acc, summary[pi])) {
          summary[pi] = acc;
          changed = true;
        }
      }
      if (!rec) break;
    }
  }

  // Paths' nodes of f counted as a tree, stopping past limit: a cheap upper
  // bound of the node count that needs no visited set.
  long tree_upto(const Ref &f, long limit, long n) {
    if (B::is_terminal(f) || n > limit) return n;
    n = tree_upto(B::hi(f), limit, n + 1);
    return tree_upto(B::lo(f), limit, n);
  }

  // Nodes of f, counted up to limit.
  long size_upto(const Ref &f, long limit) {
    if (tree_upto(f, limit, 0) <= limit) return 0;
    seen_.clear();
    stack_.clear();
    stack_.push_back(f);
    long n = 0;
    while (!stack_.empty()) {
      Ref g = stack_.back();
      stack_.pop_back();
      if (B::is_terminal(g) || !seen_.insert(B::key(g)).second) continue;
      if (++n > limit) break;
      stack_.push_back(B::hi(g));
      stack_.push_back(B::lo(g));
    }
    stack_.clear();
    return n;
  }

  void support(const Ref &f, std::vector<int> &vars) {
    seen_.clear();
    stack_.clear();
    stack_.push_back(f);
    while (!stack_.empty()) {
      Ref g = stack_.back();
      stack_.pop_back();
      if (B::is_terminal(g) || !seen_.insert(B::key(g)).second) continue;
      vars.push_back(B::top(g));
      stack_.push_back(B::hi(g));
      stack_.push_back(B::lo(g));
    }
    stack_.clear();
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  }

  // After every goal: forced collections on request, widening of oversized
  // states to the conjunction of the variables they entail (sound: f
  // implies it).
  Ref after_goal(Ref f) {
    ++stats.goals;
    b_.tick();
    if (o_.gc_every > 0 && stats.goals % o_.gc_every == 0) {
      b_.collect();
      ++stats.forced_collections;
    }
    if (o_.widen_limit > 0 && !B::is_terminal(f) && size_upto(f, o_.widen_limit) > o_.widen_limit) {
      ++stats.widenings;
      std::vector<int> vars;
      support(f, vars);
      Ref w = b_.one();
      for (int v : vars)
        if (b_.var_entailed(f, v)) w = b_.glb(w, b_.var(v));
      return w;
    }
    return f;
  }

  Ref eval(const Goal &g, Ref f) {
    switch (g.kind) {
      case Goal::True:
        return b_.thresh(g.thr, f);
      case Goal::Fail:
        return b_.zero();
      case Goal::And: {
        for (const Goal &k : g.kids) {
          f = eval(k, f);
          if (B::is_zero(f)) return f;
        }
        return g.kids.empty() ? b_.thresh(g.thr, f) : f;
      }
      case Goal::Or: {
        Ref r = b_.zero();
        for (const Goal &k : g.kids) r = b_.lub(r, b_.thresh(g.thr, eval(k, f)));
        return r;
      }
      case Goal::Ite: {
        Ref c = eval(g.kids[0], f);
        Ref t = B::is_zero(c) ? c : eval(g.kids[1], c);
        Ref e = eval(g.kids[2], f);
        return b_.lub(b_.thresh(g.thr, t), b_.thresh(g.thr, e));
      }
      case Goal::Eq:
        if (g.vars[0] == g.vars[1]) return after_goal(b_.thresh(g.thr, f));
        return after_goal(b_.unify(f, g.vars[0], 1, &g.vars[1], g.thr));
      case Goal::Tm:
        return after_goal(b_.unify(f, g.vars[0], static_cast<int>(g.vars.size()) - 1,
                                   g.vars.data() + 1, g.thr));
      case Goal::Gnd:
        return after_goal(b_.unify(f, g.vars[0], 0, nullptr, g.thr));
      case Goal::Call: {
        if (hook_) hook_->at_call(g, f);
        ++stats.calls;
        int32_t c = g.callee;
        if (c == -1) return after_goal(b_.thresh(g.thr, f));
        if (c <= -2 && -2 - c == prep_.copy_term_row) {
          // copy_term(X, Y): Y is ground when X is ground at the call.
          if (b_.var_entailed(f, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
          return after_goal(b_.thresh(g.thr, f));
        }
        const Ref &s = c >= 0 ? summary[c] : builtin_[-2 - c];
        return after_goal(b_.exit(f, s, static_cast<int>(g.vars.size()), g.vars.data(),
                                  g.distinct, g.thr, g.site));
      }
      case Goal::CallN:
        if (hook_) hook_->at_call(g, f);
        return after_goal(b_.thresh(g.thr, f));
      case Goal::Not:
        // No binding survives; the goal is run only to see its calls.
        if (hook_) eval(g.kids[0], f);
        return b_.thresh(g.thr, f);
      case Goal::Findall:
      case Goal::Bagof: {
        // Simple rule: when every answer grounds the template, the result
        // list is ground. The answers' bindings are not kept.
        Ref in = eval(g.kids[0], f);
        if (b_.var_entailed(in, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
        return after_goal(b_.thresh(g.thr, f));
      }
    }
    return f;
  }

  Program &p_;
  Prepared &prep_;
  B &b_;
  const Options &o_;
  typename B::RefVec builtin_;
  typename B::RefVec stack_;
  std::unordered_set<uintptr_t> seen_;
  CallHook *hook_ = nullptr;
};

}  // namespace ground

#endif
