// The mode check's walk, instantiated for the two backends, and the
// requirements of the builtins' table.
#include "modes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "builtins.h"
#include "clock.h"
#include "formula.h"
#include "specialise.h"
#include "undefined.h"

namespace ground {

namespace {

// The positions of a conjunction of variables; false for any other shape.
bool conjunction(const Formula &f, std::vector<int> &out) {
  // Positions are appended in the order written, and nested Ands flatten through the recursion. A
  // constant, a negation or an Or makes the whole call fail, possibly with some positions already
  // in out.
  if (f.op == Formula::Var) {
    out.push_back(f.var);
    return true;
  }
  if (f.op != Formula::And) return false;
  for (const Formula &k : f.kids)
    if (!conjunction(k, out)) return false;
  return true;
}

// Splits a disjunction into one position list per operand: A1 ∨ (A2 ∧ A3) gives {0} and {1, 2}. An
// Or below an And is refused, because conjunction does not accept it.
bool alternatives(const Formula &f, std::vector<std::vector<int>> &out) {
  if (f.op == Formula::Or) {
    for (const Formula &k : f.kids)
      if (!alternatives(k, out)) return false;
    return true;
  }
  out.emplace_back();
  return conjunction(f, out.back());
}

}  // namespace

const std::vector<InstantiationRow> &instantiation_rows() {
  // Built once, on the first call, and unchanged afterwards. Other code here keeps indices and
  // pointers into this vector, so its rows must stay in place.
  static const std::vector<InstantiationRow> rows = [] {
    std::vector<InstantiationRow> r;
    for (const BuiltinRow &row : kInstantiation) {
      Formula f;
      std::string err;
      InstantiationRow ir{row.name, row.arity, {}};
      // A row must both parse and be a disjunction of conjunctions of variables; anything else
      // ends the program at once.
      if (!parse_formula(row.formula, f, err) || !alternatives(f, ir.need.alternatives)) {
        std::fprintf(stderr, "robdd-ground: bad instantiation row %s/%d\n", row.name, row.arity);
        std::abort();
      }
      r.push_back(std::move(ir));
    }
    return r;
  }();
  return rows;
}

template <class B>
ModeCheck<B>::ModeCheck(const Program &p, Analyser<B> &an, B &b)
    : p_(p), an_(an), b_(b), system_(p.find_atom("system")) {
  // A predicate needs something only when every mode line has a ++ or a
  // + with a ground type.
  for (size_t q = 0; q < p_.preds.size(); ++q) {
    const Predicate &pr = p_.preds[q];
    if (pr.documented.empty()) continue;
    Requirement r;
    for (int32_t k : pr.documented) {
      std::vector<int> alt;
      const ModeLine &m = p_.mode_lines[k];
      for (size_t i = 0; i < m.modes.size(); ++i)
        if (m.ground_at_call(i)) alt.push_back(static_cast<int>(i));
      if (alt.empty()) {
        r.alternatives.clear();
        break;
      }
      r.alternatives.push_back(alt);
      r.lines.push_back(k);
    }
    if (!r.alternatives.empty()) documented_[static_cast<int32_t>(q)] = r;
  }
  const std::vector<InstantiationRow> &rows = instantiation_rows();
  for (size_t k = 0; k < rows.size(); ++k) {
    int32_t a = p_.find_atom(rows[k].name);
    if (a >= 0) builtin_[{a, rows[k].arity}] = static_cast<int>(k);
  }
  for (const KeepRow &r : kUnboundOnly) {
    int32_t a = p_.find_atom(r.name);
    if (a < 0) continue;
    std::vector<int> &v = unbound_only_[{a, r.arity}];
    for (const char *c = r.positions; *c; ++c) v.push_back(*c - '1');
  }
}

template <class B>
void ModeCheck<B>::run(const CallPatterns<B> &cp, Freeness &fr, int call_sites) {
  double t0 = now_s();
  facts_.assign(static_cast<size_t>(call_sites), CallFreedom());
  stamp_.assign(static_cast<size_t>(call_sites), 0);
  if (!documented_.empty() || !builtin_.empty())
    for (size_t q = 0; q < p_.preds.size(); ++q) {
      bool reached = !B::is_zero(cp.call[q]);
      // Every call of it follows a call that raises: nothing to check.
      if (reached && !fr.called[q]) continue;
      for (int32_t ci : p_.preds[q].clauses) {
        const Clause &cl = p_.clauses[ci];
        if (cl.file < 0 || !p_.files[cl.file].given || expected_fault(p_, cl)) continue;
        clause_ = ci;
        ++walk_;
        if (reached) {
          storing_ = true;
          fr.walk(ci, Freeness::From::Entries, this);
          an_.walk(ci, cp.call[q], this);
        } else {
          // Not reached from the entries: what raises in every call the
          // program itself makes, or whatever the call.
          storing_ = false;
          fr.walk(ci, fr.called_program[q] ? Freeness::From::Program : Freeness::From::Nothing, this);
        }
      }
    }
  clause_ = -1;
  // A clone's calls are its predicate's, at the same lines; a lambda's are
  // those of the predicate whose clause writes it: each warning once.
  // A call that one walk finds a definite fault is no note from another.
  std::vector<Warning> all;
  all.swap(warnings);
  using Key = std::tuple<int32_t, int64_t, int32_t, int32_t, int32_t>;
  std::set<Key> definite;
  for (Warning &w : all) {
    w.caller = own_predicate(p_, w.caller);
    if (w.callee >= 0) w.callee = own_predicate(p_, w.callee);
    if (w.definite) definite.emplace(w.source, w.line, w.caller, w.callee, w.builtin);
  }
  std::set<std::tuple<int32_t, int64_t, int32_t, int32_t, int32_t, int, int32_t, bool, bool>> seen;
  for (Warning &w : all) {
    if (!w.definite && definite.count(Key(w.source, w.line, w.caller, w.callee, w.builtin))) continue;
    if (seen.emplace(w.source, w.line, w.caller, w.callee, w.builtin, w.argument, w.mode_line,
                     w.fits_none, w.definite).second)
      warnings.push_back(w);
  }
  seconds = now_s() - t0;
}

template <class B>
const Requirement *ModeCheck<B>::requirement(const Goal &g) {
  // A goal with a callee is judged by its mode lines alone and never falls back to the builtin
  // table, even when it has no documented requirement.
  if (g.callee >= 0) {
    auto it = documented_.find(g.callee);
    return it == documented_.end() ? nullptr : &it->second;
  }
  std::pair<int32_t, int32_t> key{g.name, static_cast<int32_t>(g.vars.size())};
  auto r = p_.resolution.find(key);
  // A table row applies only if the program resolves this name and arity to system; the same name
  // resolved elsewhere gets no requirement.
  if (r == p_.resolution.end() || r->second != system_ || system_ < 0) return nullptr;
  auto b = builtin_.find(key);
  return b == builtin_.end() ? nullptr : &instantiation_rows()[b->second].need;
}

template <class B>
Warning ModeCheck<B>::at(const Goal &g) const {
  const Clause &cl = p_.clauses[clause_];
  Warning w;
  w.source = cl.source >= 0 ? cl.source : -1;
  w.line = g.line >= 0 ? g.line : cl.line;
  w.caller = cl.pred;
  if (g.callee >= 0)
    w.callee = g.callee;
  else
    w.builtin = static_cast<int32_t>(builtin_.at({g.name, static_cast<int32_t>(g.vars.size())}));
  return w;
}

// A definite fault: a builtin that raises in every run, or a callee whose
// every mode line needs an argument that is not ground in any run; the
// warning names, for each alternative, the first such argument.
template <class B>
bool ModeCheck<B>::definite(const Goal &g, const CallFreedom &f, const Requirement &need) {
  if (g.callee < 0 && !f.raises) return false;
  std::pair<int32_t, int32_t> key{g.name, static_cast<int32_t>(g.vars.size())};
  auto only = g.callee < 0 ? unbound_only_.find(key) : unbound_only_.end();
  auto counts = [&](int i) {
    uint8_t a = f.args[static_cast<size_t>(i)];
    if (a == CallFreedom::Unbound) return true;
    if (a != CallFreedom::NotGround) return false;
    return only == unbound_only_.end() ||
           std::find(only->second.begin(), only->second.end(), i) == only->second.end();
  };
  Warning w = at(g);
  w.definite = true;
  for (size_t a = 0; a < need.alternatives.size(); ++a) {
    int miss = -1;
    for (int i : need.alternatives[a])
      if (counts(i)) {
        miss = i;
        break;
      }
    if (miss < 0) return false;  // this alternative may be met
    if (w.mode_line < 0 && !need.lines.empty()) w.mode_line = need.lines[a];
    bool seen = false;
    for (const Warning::Missing &m : w.missing) seen = seen || m.argument == miss + 1;
    if (!seen) w.missing.push_back({miss + 1, f.args[static_cast<size_t>(miss)] == CallFreedom::Unbound});
  }
  if (w.missing.empty()) return false;
  std::sort(w.missing.begin(), w.missing.end(),
            [](const Warning::Missing &x, const Warning::Missing &y) { return x.argument < y.argument; });
  w.argument = w.missing[0].argument;
  w.fits_none = need.alternatives.size() > 1;
  warnings.push_back(w);
  return true;
}

template <class B>
void ModeCheck<B>::at_call(const Goal &g, const CallFreedom &f) {
  if (storing_) {
    if (g.site >= 0) {
      facts_[static_cast<size_t>(g.site)] = f;
      stamp_[static_cast<size_t>(g.site)] = walk_;
    }
    return;
  }
  if (g.kind != Goal::Call) return;
  const Requirement *need = requirement(g);
  if (!need) return;
  ++sites;
  definite(g, f, *need);
}

template <class B>
void ModeCheck<B>::at_call(const Goal &g, const Ref &before) {
  if (g.kind != Goal::Call || B::is_zero(before)) return;
  // Every run that would reach it raised before.
  if (g.site < 0 || stamp_[static_cast<size_t>(g.site)] != walk_) return;
  const Requirement *need = requirement(g);
  if (!need) return;
  ++sites;
  if (definite(g, facts_[static_cast<size_t>(g.site)], *need)) return;
  // The state must entail the disjunction of the alternatives.
  Ref any = b_.zero();
  for (const std::vector<int> &alt : need->alternatives) {
    Ref c = b_.one();
    for (int i : alt) c = b_.glb(c, b_.var(g.vars[i]));
    any = b_.lub(any, c);
  }
  if (B::is_one(b_.implies(before, any))) return;
  Warning w = at(g);
  auto ground = [&](int i) { return b_.var_entailed(before, g.vars[i]); };
  auto line_of = [&](size_t alt) { return need->lines.empty() ? -1 : need->lines[alt]; };
  // The arguments that every alternative needs, one warning each.
  bool any_common = false;
  for (int i : need->alternatives[0]) {
    bool common = true;
    for (size_t a = 1; a < need->alternatives.size(); ++a)
      if (std::find(need->alternatives[a].begin(), need->alternatives[a].end(), i) ==
          need->alternatives[a].end())
        common = false;
    if (!common || ground(i)) continue;
    any_common = true;
    w.argument = i + 1;
    w.mode_line = line_of(0);
    warnings.push_back(w);
  }
  if (any_common) return;
  // Else the alternative that misses fewest arguments, at its first.
  size_t best = 0, best_missing = SIZE_MAX;
  int first = -1;
  for (size_t a = 0; a < need->alternatives.size(); ++a) {
    size_t missing = 0;
    int f = -1;
    for (int i : need->alternatives[a])
      if (!ground(i)) {
        ++missing;
        if (f < 0) f = i;
      }
    if (f >= 0 && missing < best_missing) {
      best = a;
      best_missing = missing;
      first = f;
    }
  }
  if (first < 0) return;  // every alternative is met one by one, but not their disjunction
  w.argument = first + 1;
  w.mode_line = line_of(best);
  w.fits_none = true;
  // The inputs that would do: every argument that some alternative misses.
  for (const std::vector<int> &alt : need->alternatives)
    for (int i : alt)
      if (!ground(i) && std::none_of(w.missing.begin(), w.missing.end(),
                                     [&](const Warning::Missing &m) { return m.argument == i + 1; }))
        w.missing.push_back({i + 1, false});
  std::sort(w.missing.begin(), w.missing.end(),
            [](const Warning::Missing &x, const Warning::Missing &y) { return x.argument < y.argument; });
  warnings.push_back(w);
}

template class ModeCheck<RobddBackend>;
template class ModeCheck<BuddyBackend>;

}  // namespace ground
