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

namespace ground {

namespace {

// The positions of a conjunction of variables; false for any other shape.
bool conjunction(const Formula &f, std::vector<int> &out) {
  if (f.op == Formula::Var) {
    out.push_back(f.var);
    return true;
  }
  if (f.op != Formula::And) return false;
  for (const Formula &k : f.kids)
    if (!conjunction(k, out)) return false;
  return true;
}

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
  static const std::vector<InstantiationRow> rows = [] {
    std::vector<InstantiationRow> r;
    for (const BuiltinRow &row : kInstantiation) {
      Formula f;
      std::string err;
      InstantiationRow ir{row.name, row.arity, {}};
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
}

template <class B>
void ModeCheck<B>::run(const CallPatterns<B> &cp) {
  double t0 = now_s();
  if (!documented_.empty() || !builtin_.empty())
    for (size_t q = 0; q < p_.preds.size(); ++q) {
      if (B::is_zero(cp.call[q])) continue;
      for (int32_t ci : p_.preds[q].clauses) {
        const Clause &cl = p_.clauses[ci];
        if (cl.file < 0 || !p_.files[cl.file].given) continue;
        clause_ = ci;
        an_.walk(ci, cp.call[q], this);
      }
    }
  clause_ = -1;
  // A clone's calls are its predicate's, at the same lines; a lambda's are
  // those of the predicate whose clause writes it: each warning once.
  std::vector<Warning> all;
  all.swap(warnings);
  std::set<std::tuple<int32_t, int64_t, int32_t, int32_t, int32_t, int, int32_t, bool>> seen;
  for (Warning &w : all) {
    w.caller = own_predicate(p_, w.caller);
    if (w.callee >= 0) w.callee = own_predicate(p_, w.callee);
    if (seen.emplace(w.source, w.line, w.caller, w.callee, w.builtin, w.argument, w.mode_line,
                     w.fits_none).second)
      warnings.push_back(w);
  }
  seconds = now_s() - t0;
}

template <class B>
const Requirement *ModeCheck<B>::requirement(const Goal &g) {
  if (g.callee >= 0) {
    auto it = documented_.find(g.callee);
    return it == documented_.end() ? nullptr : &it->second;
  }
  std::pair<int32_t, int32_t> key{g.name, static_cast<int32_t>(g.vars.size())};
  auto r = p_.resolution.find(key);
  if (r == p_.resolution.end() || r->second != system_ || system_ < 0) return nullptr;
  auto b = builtin_.find(key);
  return b == builtin_.end() ? nullptr : &instantiation_rows()[b->second].need;
}

template <class B>
void ModeCheck<B>::at_call(const Goal &g, const Ref &before) {
  if (g.kind != Goal::Call || B::is_zero(before)) return;
  const Requirement *need = requirement(g);
  if (!need) return;
  ++sites;
  // The state must entail the disjunction of the alternatives.
  Ref any = b_.zero();
  for (const std::vector<int> &alt : need->alternatives) {
    Ref c = b_.one();
    for (int i : alt) c = b_.glb(c, b_.var(g.vars[i]));
    any = b_.lub(any, c);
  }
  if (B::is_one(b_.implies(before, any))) return;
  const Clause &cl = p_.clauses[clause_];
  Warning w;
  w.source = cl.source >= 0 ? cl.source : -1;
  w.line = g.line >= 0 ? g.line : cl.line;
  w.caller = cl.pred;
  if (g.callee >= 0)
    w.callee = g.callee;
  else
    w.builtin = static_cast<int32_t>(builtin_.at({g.name, static_cast<int32_t>(g.vars.size())}));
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
  warnings.push_back(w);
}

template class ModeCheck<RobddBackend>;
template class ModeCheck<BuddyBackend>;

}  // namespace ground
