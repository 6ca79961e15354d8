// The success fixpoint's bodies, instantiated for the two backends.
#include "analysis.h"

#include <algorithm>
#include <string>

#include "builtins.h"
#include "clock.h"
#include "formula.h"

namespace ground {

namespace {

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

}  // namespace

template <class B>
Analyser<B>::Analyser(Program &p, Prepared &prep, B &b, const AnalysisOptions &o,
                      const Flow *flow)
    : p_(p), prep_(prep), b_(b), o_(o), flow_(flow), budget_(o.budget) {
  for (const BuiltinRow &row : kBuiltins) {
    Formula f;
    std::string err;
    parse_formula(row.formula, f, err);
    builtin_.push_back(build_formula(b_, f));
  }
}

template <class B>
void Analyser<B>::run() {
  double t0 = now_s();
  summary.assign(p_.preds.size(), b_.zero());
  widened.assign(p_.preds.size(), false);
  for (size_t i = 0; i < p_.preds.size(); ++i)
    if (prep_.fixed[i] > 0) summary[i] = b_.one();
  for (size_t s = 0; s < prep_.sccs.size(); ++s) {
    b_.hold_collections();
    solve(prep_.sccs[s], prep_.recursive[s]);
    b_.release_collections();
  }
  stats.largest_estimate = budget_.largest();
  stats.largest_run = budget_.largest_run();
  stats.fixpoint_s = now_s() - t0;
}

template <class B>
typename Analyser<B>::Ref Analyser<B>::walk(int32_t ci, const Ref &start, CallHook *hook) {
  hook_ = hook;
  budget_.restart();
  enter_clause(ci);
  Ref r = eval(p_.clauses[static_cast<size_t>(ci)].body, stable(start));
  hook_ = nullptr;
  unstable_ = nullptr;
  return r;
}

template <class B>
void Analyser<B>::enter_clause(int32_t ci) {
  unstable_ = flow_ ? &flow_->unstable(ci) : nullptr;
  if (unstable_ && unstable_->empty()) unstable_ = nullptr;
}

// A destructive change (setarg/3 and its kin) may make a term less
// instantiated at any time, in any branch (nb_setarg/3 outlives
// backtracking): the variables it may reach carry no claim anywhere in the
// clause.
template <class B>
typename Analyser<B>::Ref Analyser<B>::stable(Ref f) {
  if (!unstable_) return f;
  return b_.forget(f, static_cast<int>(unstable_->size()), unstable_->data());
}

template <class B>
void Analyser<B>::solve(const std::vector<int32_t> &scc, bool rec) {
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
      widened_now_ = false;
      for (int32_t ci : pr.clauses) {
        ++stats.clause_evals;
        Clause &cl = p_.clauses[ci];
        budget_.restart();
        enter_clause(ci);
        Ref r = eval(cl.body, b_.one());
        unstable_ = nullptr;
        r = b_.thresh(pr.arity - 1, fit(r, 1));
        acc = join(acc, r);
      }
      if (static_cast<size_t>(pi) < asserted.size())
        for (const AssertedFact &a : asserted[pi]) acc = join(acc, asserted_fact(a, pr.arity));
      // Answers that a predicate combines (answer subsumption) are what
      // that predicate makes of them: no claim at those positions.
      for (const Predicate::Combiner &c : pr.combined) acc = b_.forget(acc, 1, &c.position);
      if (widened_now_) widened[pi] = true;
      if (!B::equal(acc, summary[pi])) {
        summary[pi] = acc;
        changed = true;
      }
    }
    if (!rec) break;
  }
}

// What a fact asserted by a.call holds at the positions of a predicate of
// that arity: the state before the assert, walked with the summaries as
// they are, says whether its term is ground. A term of one argument is
// ground exactly when that argument is; one of more is ground when all of
// them are (which of its variables is which argument is not recorded), and
// a ground term's arguments are all ground.
template <class B>
typename Analyser<B>::Ref Analyser<B>::asserted_fact(const AssertedFact &a, int arity) {
  struct Before : CallHook {
    const Goal *want;
    B &b;
    Ref got;
    Before(const Goal *w, B &back) : want(w), b(back), got(back.zero()) {}
    void at_call(const Goal &g, const Ref &before) override {
      if (&g == want) got = b.lub(got, before);
    }
  } hook(a.call, b_);
  walk(a.clause, b_.one(), &hook);
  if (B::is_zero(hook.got)) return hook.got;
  Ref all = b_.one();
  for (int i = arity; i-- > 0;) all = b_.glb(b_.var(i), all);
  if (a.term->kind == Goal::Gnd) return all;
  int32_t t = a.call->vars[0];
  Ref proj = b_.project(hook.got, 1, &t, true, a.call->site, p_.clauses[static_cast<size_t>(a.clause)].nvars);
  if (arity == 1) return proj;
  return b_.var_entailed(proj, 0) ? all : b_.one();
}

// Paths' nodes of f counted as a tree, stopping past limit: a cheap upper
// bound of the node count that needs no visited set.
template <class B>
long Analyser<B>::tree_upto(const Ref &f, long limit, long n) {
  if (B::is_terminal(f) || n > limit) return n;
  n = tree_upto(B::hi(f), limit, n + 1);
  return tree_upto(B::lo(f), limit, n);
}

// Nodes of f, counted up to limit.
template <class B>
long Analyser<B>::size_upto(const Ref &f, long limit) {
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

// After every goal: forced collections on request, and an oversized state
// widened.
template <class B>
typename Analyser<B>::Ref Analyser<B>::after_goal(Ref f) {
  f = stable(f);
  count_goal();
  if (o_.widen_limit > 0 && !B::is_terminal(f) && size_upto(f, o_.widen_limit) > o_.widen_limit)
    return widen(f, false);
  return f;
}

template <class B>
void Analyser<B>::count_goal() {
  ++stats.goals;
  b_.tick();
  if (o_.gc_every > 0 && stats.goals % o_.gc_every == 0) {
    b_.collect();
    ++stats.forced_collections;
  }
}

template <class B>
bool Analyser<B>::is_unification(const Goal &g) {
  return g.kind == Goal::Gnd || g.kind == Goal::Tm ||
         (g.kind == Goal::Eq && g.vars[0] != g.vars[1]);
}

// The constraint of a unification goal, and its largest variable.
template <class B>
typename Analyser<B>::Ref Analyser<B>::constraint(const Goal &g, int &top) {
  int v = g.vars[0];
  int n = g.kind == Goal::Gnd ? 0 : static_cast<int>(g.vars.size()) - 1;
  const int32_t *a = n ? g.vars.data() + 1 : nullptr;
  top = v;
  for (int i = 0; i < n; ++i) top = std::max(top, static_cast<int>(a[i]));
  return b_.unify(b_.one(), v, n, a, top);
}

// Goals from..to-1 of an And, all unifications, as one conjunction: the
// same function as one goal at a time (thresholds only fall along a
// body, and a variable projected early occurs in no later goal). The
// constraints are conjoined from the last up; one whose variables all
// lie at or above the top of the rest costs a walk of its own paths
// only, so a chain of unifications or a fact with thousands of
// constants is linear instead of rebuilding the state once per goal.
// The constraints that the budget leaves out of the conjunction (the
// first ones) are evaluated one by one before it.
template <class B>
typename Analyser<B>::Ref Analyser<B>::unify_run(const std::vector<Goal> &kids, size_t from,
                                                 size_t to, Ref f) {
  Ref all = b_.one(), ok = all;  // ok: the conjunction at the last check
  uint64_t spent = 0, pf = budget_.paths(f);
  size_t k = to, ok_k = to, added = 0;
  for (; k > from; --k) {
    int top = 0;
    Ref c = constraint(kids[k - 1], top);
    bool above = B::is_terminal(all) || top <= B::top(all);
    uint64_t est = saturating_product(budget_.paths(c), above ? 2 : budget_.paths(all));
    if (o_.budget > 0 && (est > o_.budget || spent > o_.budget - est)) break;
    spent += est;
    all = b_.glb(c, all);
    // The conjunction's paths, against the state's, at every power of
    // two of constraints and at the end (linear in all): past the budget,
    // back to the last check.
    ++added;
    if ((added & (added - 1)) == 0 || k - 1 == from) {
      if (o_.budget > 0 && saturating_product(pf, budget_.paths(all)) > o_.budget) {
        all = ok;
        k = ok_k;
        break;
      }
      ok = all;
      ok_k = k - 1;
    }
  }
  for (size_t i = from; i < k; ++i) {
    f = eval(kids[i], f);
    if (B::is_zero(f)) return f;
  }
  if (k == to) return f;
  for (size_t i = k + 1; i < to; ++i) count_goal();
  fit2(f, all);
  return after_goal(b_.restricted_glb(kids[to - 1].thr, f, all));
}

// The conjunction of the variables f entails, which f implies (so the
// state only loses precision), counted as a widening, for the budget or
// for the node count; the work spent on the state starts again.
template <class B>
typename Analyser<B>::Ref Analyser<B>::widen(const Ref &f, bool for_budget) {
  if (B::is_terminal(f)) return f;
  budget_.restart();
  Ref w = budget_.widen(f, b_);
  if (B::equal(w, f)) return f;  // a conjunction of variables loses nothing
  ++stats.widenings;
  if (for_budget) ++stats.budget_widenings;
  widened_now_ = true;
  return w;
}

// f, widened first when a call on f and an operand of other paths would
// be over the budget.
template <class B>
typename Analyser<B>::Ref Analyser<B>::fit(Ref f, uint64_t other) {
  if (!budget_.over(budget_.paths(f), other)) return f;
  f = widen(f, true);
  budget_.over(budget_.paths(f), other);
  return f;
}

// Before a call on f and g (g a state, or a summary when local): f
// widened when the call would be over the budget, and g as well when
// that is not enough. extra: paths added to f's for the estimate.
template <class B>
void Analyser<B>::fit2(Ref &f, Ref &g, uint64_t extra) {
  uint64_t pg = budget_.paths(g);
  if (!budget_.over(budget_.paths(f) + extra, pg)) return;
  f = widen(f, true);
  if (!budget_.over(budget_.paths(f) + extra, pg)) return;
  g = widen(g, true);
  budget_.over(budget_.paths(f) + extra, budget_.paths(g));
}

template <class B>
typename Analyser<B>::Ref Analyser<B>::join(Ref f, Ref g) {
  fit2(f, g);
  return b_.lub(f, g);
}

template <class B>
typename Analyser<B>::Ref Analyser<B>::eval(const Goal &g, Ref f) {
  switch (g.kind) {
    case Goal::True:
      return b_.thresh(g.thr, fit(f, 1));
    case Goal::Fail:
      return b_.zero();
    case Goal::And:
      return conjunction(g, f);
    case Goal::Or: {
      Ref r = b_.zero();
      for (const Goal &k : g.kids) r = join(r, b_.thresh(g.thr, fit(eval(k, f), 1)));
      return r;
    }
    case Goal::Ite: {
      Ref c = eval(g.kids[0], f);
      Ref t = B::is_zero(c) ? c : eval(g.kids[1], c);
      Ref e = eval(g.kids[2], f);
      return join(b_.thresh(g.thr, fit(t, 1)), b_.thresh(g.thr, fit(e, 1)));
    }
    case Goal::Eq:
      if (g.vars[0] == g.vars[1]) return after_goal(b_.thresh(g.thr, fit(f, 1)));
      return after_goal(b_.unify(fit(f, 4), g.vars[0], 1, &g.vars[1], g.thr));
    case Goal::Tm:
      // v <-> (conjunction of k variables) has k + 2 paths.
      return after_goal(b_.unify(fit(f, g.vars.size() + 1), g.vars[0],
                                 static_cast<int>(g.vars.size()) - 1, g.vars.data() + 1, g.thr));
    case Goal::Gnd:
      return after_goal(b_.unify(fit(f, 2), g.vars[0], 0, nullptr, g.thr));
    case Goal::Call:
      return call_goal(g, f);
    case Goal::CallN:
      if (hook_) hook_->at_call(g, f);
      return after_goal(b_.thresh(g.thr, fit(f, 1)));
    case Goal::Out:  // binds only what the flow analysis follows
      return after_goal(b_.thresh(g.thr, fit(f, 1)));
    case Goal::Not:
      // No binding survives; the goal is run only to see its calls.
      if (hook_) eval(g.kids[0], f);
      return b_.thresh(g.thr, fit(f, 1));
    case Goal::Findall:
    case Goal::Bagof: {
      // Simple rule: when every answer grounds the template, the result
      // list is ground. The answers' bindings are not kept.
      Ref in = fit(eval(g.kids[0], f), 1);
      f = fit(f, 2);
      if (b_.var_entailed(in, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
      return after_goal(b_.thresh(g.thr, f));
    }
  }
  return f;
}

// G1, ..., Gn: a run of unification goals is conjoined as one
// constraint; stops early at false.
template <class B>
typename Analyser<B>::Ref Analyser<B>::conjunction(const Goal &g, Ref f) {
  for (size_t i = 0; i < g.kids.size(); ++i) {
    size_t j = i;
    while (j < g.kids.size() && is_unification(g.kids[j])) ++j;
    if (j - i > 1) {
      f = unify_run(g.kids, i, j, f);
      i = j - 1;
    } else {
      f = eval(g.kids[i], f);
    }
    if (B::is_zero(f)) return f;
  }
  return g.kids.empty() ? b_.thresh(g.thr, fit(f, 1)) : f;
}

// A resolved call: identity when nothing is known of the callee, the
// copy_term/2 rule, else the exit from its summary or builtin row.
template <class B>
typename Analyser<B>::Ref Analyser<B>::call_goal(const Goal &g, Ref f) {
  if (hook_) hook_->at_call(g, f);
  ++stats.calls;
  int32_t c = g.callee;
  if (c == -1) return after_goal(b_.thresh(g.thr, fit(f, 1)));
  if (c <= -2 && -2 - c == prep_.copy_term_row) {
    // copy_term(X, Y) and the others of kCopyRules: Y is ground when X is
    // ground at the call.
    f = fit(f, 2);
    if (b_.var_entailed(f, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
    return after_goal(b_.thresh(g.thr, f));
  }
  return after_goal(call(f, c >= 0 ? summary[c] : builtin_[-2 - c], g));
}

// Exit from a call of summary s: the renaming walks s's paths, placing
// each argument (up to one pass over its arguments per path), then the
// conjunction pairs f's paths with the renamed summary's. A summary
// widened here is widened for this call only.
template <class B>
typename Analyser<B>::Ref Analyser<B>::call(Ref f, Ref s, const Goal &g) {
  fit2(f, s, g.vars.size());
  return b_.exit(f, s, static_cast<int>(g.vars.size()), g.vars.data(), g.distinct, g.thr, g.site);
}

template class Analyser<RobddBackend>;
template class Analyser<BuddyBackend>;

}  // namespace ground
