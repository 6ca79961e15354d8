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
  nvars_ = p_.clauses[static_cast<size_t>(ci)].nvars;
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
  return b_.forget(f, static_cast<int>(unstable_->size()), unstable_->data(), nvars_ - 1);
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
        // Every goal projects above its own threshold, and the body's is
        // the last position's, arity - 1: the projection of the result
        // would only copy it (a walk of all its nodes).
        r = fit(r, 1);
        if (cl.body.thr > pr.arity - 1) r = thresh(pr.arity - 1, r);
        acc = join(acc, r);
      }
      if (static_cast<size_t>(pi) < asserted.size())
        for (const AssertedFact &a : asserted[pi]) acc = join(acc, asserted_fact(a, pr.arity));
      // Answers that a predicate combines (answer subsumption) are what
      // that predicate makes of them: no claim at those positions.
      for (const Predicate::Combiner &c : pr.combined) acc = b_.forget(acc, 1, &c.position, pr.arity - 1);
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
    if (B::is_terminal(g) || !seen_.set(B::key(g), 1)) continue;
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

// The constraint of a unification goal within a run, with the run's
// ground variables (ground_run) taken as true and the goal's own
// variables (those that no other goal has: a `_` or a fresh variable in a
// head's term) projected away from the constraint alone, which is exact,
// since nothing else holds them: v <-> (a1 ∧ ... ∧ ak) is true when v is
// its own or ground, and v -> (conjunction of the others) when some ai is
// its own. Described, not built: the run conjoins it onto what it has.
template <class B>
typename Analyser<B>::Constraint Analyser<B>::constraint(const Goal &g) {
  Constraint c;
  int v = g.vars[0];
  c.v = v;
  c.top = v;
  auto own = [&](int32_t x) { return std::binary_search(g.own.begin(), g.own.end(), x); };
  if (own(v) || is_ground_[static_cast<size_t>(v)]) return c;  // true
  int n = g.kind == Goal::Gnd ? 0 : static_cast<int>(g.vars.size()) - 1;
  const int32_t *a = n ? g.vars.data() + 1 : nullptr;
  kept_.clear();
  bool some_own = false;
  for (int i = 0; i < n; ++i) {
    int32_t x = a[i];
    if (x == v || is_ground_[static_cast<size_t>(x)]) continue;
    if (own(x)) {
      some_own = true;
      continue;
    }
    kept_.push_back(x);
    c.top = std::max(c.top, static_cast<int>(x));
  }
  if (some_own && kept_.empty()) return c;  // v -> true
  c.kind = some_own ? Constraint::Implies : Constraint::Iff;
  // Its paths: v <-> (m variables) has 2(m + 1); v -> (l variables below
  // v and u above) has 2l + u + 2.
  long below = std::lower_bound(kept_.begin(), kept_.end(), v) - kept_.begin();
  long above = static_cast<long>(kept_.size()) - below;
  c.paths = c.kind == Constraint::Iff ? 2 * (static_cast<uint64_t>(kept_.size()) + 1)
                                      : static_cast<uint64_t>(2 * below + above + 2);
  return c;
}

// The variables that the run's constraints alone make ground, marked in
// is_ground_ and listed ascending in run_ground_: the constraints are
// definite clauses (v <-> a1 ∧ ... ∧ ak is v -> ai for each i and
// a1 ∧ ... ∧ ak -> v, v = w both ways, v ground a fact), so these are
// their least model, found by propagation from the facts in time linear
// in the run. A goal's own variables take no part (their constraints are
// projected as in constraint()).
template <class B>
void Analyser<B>::ground_run(const std::vector<Goal> &kids, size_t from, size_t to) {
  run_ground_.clear();
  edges_.clear();
  watch_.clear();
  rules_.clear();
  if (is_ground_.size() < static_cast<size_t>(nvars_)) is_ground_.resize(static_cast<size_t>(nvars_), 0);
  size_t head = 0;
  auto mark = [&](int32_t x) {
    if (!is_ground_[static_cast<size_t>(x)]) {
      is_ground_[static_cast<size_t>(x)] = 1;
      run_ground_.push_back(x);
    }
  };
  for (size_t k = from; k < to; ++k) {
    const Goal &g = kids[k];
    auto own = [&](int32_t x) { return std::binary_search(g.own.begin(), g.own.end(), x); };
    int32_t v = g.vars[0];
    if (own(v)) continue;
    if (g.kind == Goal::Gnd) {
      mark(v);
      continue;
    }
    bool some_own = false;
    size_t first = edges_.size();
    for (size_t i = 1; i < g.vars.size(); ++i) {
      int32_t x = g.vars[i];
      if (x == v) continue;
      if (own(x)) {
        some_own = true;
        continue;
      }
      edges_.emplace_back(v, x);
      if (g.kind == Goal::Eq) edges_.emplace_back(x, v);
    }
    if (g.kind != Goal::Tm || some_own) continue;
    // a1 ∧ ... ∧ ak -> v: v is ground once its k others are.
    size_t others = edges_.size() - first;
    if (others == 0) {
      mark(v);
      continue;
    }
    int32_t rule = static_cast<int32_t>(rules_.size());
    rules_.push_back({v, static_cast<int32_t>(others)});
    for (size_t e = first; e < edges_.size(); ++e) watch_.emplace_back(edges_[e].second, rule);
  }
  if (run_ground_.empty()) return;
  std::sort(edges_.begin(), edges_.end());
  std::sort(watch_.begin(), watch_.end());
  while (head < run_ground_.size()) {
    int32_t x = run_ground_[head++];
    auto e = std::lower_bound(edges_.begin(), edges_.end(), std::make_pair(x, INT32_MIN));
    for (; e != edges_.end() && e->first == x; ++e) mark(e->second);
    auto w = std::lower_bound(watch_.begin(), watch_.end(), std::make_pair(x, INT32_MIN));
    for (; w != watch_.end() && w->first == x; ++w)
      if (--rules_[static_cast<size_t>(w->second)].left == 0) mark(rules_[static_cast<size_t>(w->second)].v);
  }
  std::sort(run_ground_.begin(), run_ground_.end());
}

// Goals from..to-1 of an And, all unifications, as one conjunction: the
// same function as one goal at a time (thresholds only fall along a
// body, and a variable projected early occurs in no later goal). The
// variables the run makes ground are conjoined with the state first, as
// one conjunction built in one pass, and every constraint is taken with
// them true (a fact of n constants is then a conjunction of n variables,
// and a chain from a constant, X1 = a, X2 = X1, ..., is nothing more).
// The other constraints are conjoined from the last up; one whose
// variables all lie at or above the top of the rest is placed onto it
// node by node, so a chain of unifications or a record of thousands of
// fields is linear instead of rebuilding the state once per goal. The
// constraints that the budget leaves out of the conjunction (the first
// ones) are evaluated one by one before it.
template <class B>
typename Analyser<B>::Ref Analyser<B>::unify_run(const std::vector<Goal> &kids, size_t from,
                                                 size_t to, Ref f) {
  bool fresh = B::is_one(f);  // then the largest variable of f is the largest ground one
  ground_run(kids, from, to);
  if (!run_ground_.empty()) {
    cube_ = run_ground_;
    Ref g = b_.conj(static_cast<int>(cube_.size()), cube_.data());
    fit2(f, g);
    f = b_.glb(f, g);
  }
  int largest = fresh && !run_ground_.empty() ? run_ground_.back() : -1;
  Ref all = b_.one(), ok = all;  // ok: the conjunction at the last check
  int all_top = -1, ok_top = -1;  // their largest variables
  uint64_t spent = 0, pf = budget_.paths(f);
  size_t k = to, ok_k = to, added = 0;
  for (; k > from; --k) {
    Constraint c = constraint(kids[k - 1]);
    if (c.kind != Constraint::True) {
      bool above = B::is_terminal(all) || c.top <= B::top(all);
      uint64_t est = saturating_product(c.paths, above ? 2 : budget_.paths(all));
      if (o_.budget > 0 && (est > o_.budget || spent > o_.budget - est)) break;
      spent += est;
      int n = static_cast<int>(kept_.size());
      bool imp = c.kind == Constraint::Implies;
      if (above) {
        all = b_.onto(c.v, n, kept_.data(), imp, all);
      } else {
        Ref built = imp ? b_.implies_conj(c.v, n, kept_.data()) : b_.iff(c.v, n, kept_.data());
        all = b_.glb(built, all);
      }
      all_top = std::max(all_top, c.top);
    }
    // The conjunction's paths, against the state's, at every power of
    // two of constraints and at the end (linear in all): past the budget,
    // back to the last check.
    ++added;
    if ((added & (added - 1)) == 0 || k - 1 == from) {
      if (o_.budget > 0 && saturating_product(pf, budget_.paths(all)) > o_.budget) {
        all = ok;
        all_top = ok_top;
        k = ok_k;
        break;
      }
      ok = all;
      ok_top = all_top;
      ok_k = k - 1;
    }
  }
  clear_ground();
  for (size_t i = from; i < k; ++i) {
    f = eval(kids[i], f);
    if (B::is_zero(f)) return f;
  }
  if (k == to) return f;
  for (size_t i = k + 1; i < to; ++i) count_goal();
  int thr = kids[to - 1].thr;
  // Nothing above the threshold in a state that was true before the run:
  // the conjunction alone, without the projection's copy.
  if (k == from && fresh && largest <= thr && all_top <= thr) {
    if (B::is_one(all)) return after_goal(f);
    if (B::is_one(f)) return after_goal(all);
  }
  fit2(f, all);
  return after_goal(restricted_glb(thr, f, all));
}

// Unmarks the run's ground variables.
template <class B>
void Analyser<B>::clear_ground() {
  for (int32_t x : run_ground_) is_ground_[static_cast<size_t>(x)] = 0;
  run_ground_.clear();
}

// The conjunction of the variables f entails, which f implies (so the
// state only loses precision), counted as a widening, for the budget or
// for the node count; the work spent on the state starts again.
template <class B>
typename Analyser<B>::Ref Analyser<B>::widen(const Ref &f, bool for_budget) {
  if (B::is_terminal(f)) return f;
  budget_.restart();
  if (is_cube(f)) return f;  // a conjunction of variables loses nothing
  Ref w = budget_.widen(f, b_);
  if (B::equal(w, f)) return f;  // a conjunction of variables loses nothing
  ++stats.widenings;
  if (for_budget) ++stats.budget_widenings;
  widened_now_ = true;
  return w;
}

// Whether f is a conjunction of variables: a chain of nodes whose
// else-children are false, down to true (a walk of its then-edges, which
// makes nothing).
template <class B>
bool Analyser<B>::is_cube(Ref f) {
  while (!B::is_terminal(f)) {
    if (!B::is_zero(B::lo(f))) return false;
    f = B::hi(f);
  }
  return B::is_one(f);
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
      return thresh(g.thr, fit(f, 1));
    case Goal::Fail:
      return b_.zero();
    case Goal::And:
      return conjunction(g, f);
    case Goal::Or: {
      Ref r = b_.zero();
      for (const Goal &k : g.kids) r = join(r, thresh(g.thr, fit(eval(k, f), 1)));
      return r;
    }
    case Goal::Ite: {
      Ref c = eval(g.kids[0], f);
      Ref t = B::is_zero(c) ? c : eval(g.kids[1], c);
      Ref e = eval(g.kids[2], f);
      return join(thresh(g.thr, fit(t, 1)), thresh(g.thr, fit(e, 1)));
    }
    case Goal::Eq:
      if (g.vars[0] == g.vars[1]) return after_goal(thresh(g.thr, fit(f, 1)));
      return after_goal(unify(fit(f, 4), g.vars[0], 1, &g.vars[1], g.thr));
    case Goal::Tm:
      // v <-> (conjunction of k variables) has k + 2 paths.
      return after_goal(unify(fit(f, g.vars.size() + 1), g.vars[0],
                                 static_cast<int>(g.vars.size()) - 1, g.vars.data() + 1, g.thr));
    case Goal::Gnd:
      return after_goal(unify(fit(f, 2), g.vars[0], 0, nullptr, g.thr));
    case Goal::Call:
      return call_goal(g, f);
    case Goal::CallN:
      if (hook_) hook_->at_call(g, f);
      return after_goal(thresh(g.thr, fit(f, 1)));
    case Goal::Out:  // binds only what the flow analysis follows
      return after_goal(thresh(g.thr, fit(f, 1)));
    case Goal::Not:
      // No binding survives; the goal is run only to see its calls.
      if (hook_) eval(g.kids[0], f);
      return thresh(g.thr, fit(f, 1));
    case Goal::Findall:
    case Goal::Bagof: {
      // Simple rule: when every answer grounds the template, the result
      // list is ground. The answers' bindings are not kept.
      Ref in = fit(eval(g.kids[0], f), 1);
      f = fit(f, 2);
      if (b_.var_entailed(in, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
      return after_goal(thresh(g.thr, f));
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
  return g.kids.empty() ? thresh(g.thr, fit(f, 1)) : f;
}

// A resolved call: identity when nothing is known of the callee, the
// copy_term/2 rule, else the exit from its summary or builtin row.
template <class B>
typename Analyser<B>::Ref Analyser<B>::call_goal(const Goal &g, Ref f) {
  if (hook_) hook_->at_call(g, f);
  ++stats.calls;
  int32_t c = g.callee;
  if (c == -1) return after_goal(thresh(g.thr, fit(f, 1)));
  if (c <= -2 && -2 - c == prep_.copy_term_row) {
    // copy_term(X, Y) and the others of kCopyRules: Y is ground when X is
    // ground at the call.
    f = fit(f, 2);
    if (b_.var_entailed(f, g.vars[0])) f = b_.glb(f, b_.var(g.vars[1]));
    return after_goal(thresh(g.thr, f));
  }
  return after_goal(call(f, c >= 0 ? summary[c] : builtin_[-2 - c], g));
}

// Exit from a call of summary s: the renaming walks s's paths, placing
// each argument (up to one pass over its arguments per path), then the
// conjunction pairs f's paths with the renamed summary's. A summary
// widened here is widened for this call only.
//
// Placing an argument costs a walk of what lies below it: nothing when the
// arguments ascend like the positions, a walk of everything placed so far
// when they do not (reversed, the renaming of a conjunction of n positions
// made n²/2 nodes). So a wide call whose arguments do not ascend takes the
// positions that s entails apart: their arguments are conjoined as one
// conjunction, built in one pass, and only the rest of s is renamed.
template <class B>
typename Analyser<B>::Ref Analyser<B>::call(Ref f, Ref s, const Goal &g) {
  fit2(f, s, g.vars.size());
  int n = static_cast<int>(g.vars.size());
  if (n >= kWideCall && !B::is_terminal(s) && !std::is_sorted(g.vars.begin(), g.vars.end())) {
    budget_.entailed(s, ground_);
    if (!ground_.empty())
      return b_.exit_ground(f, s, n, g.vars.data(), g.distinct, ground_, g.thr, g.site, nvars_ - 1);
  }
  return b_.exit(f, s, n, g.vars.data(), g.distinct, g.thr, g.site, nvars_ - 1);
}

template class Analyser<RobddBackend>;
template class Analyser<BuddyBackend>;

}  // namespace ground
