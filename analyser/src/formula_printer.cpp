// The formula printer's bodies, instantiated for the two backends.
#include "formula_printer.h"

#include <algorithm>

namespace ground {

// The variables f entails are prime implicates of their own, and f is
// their conjunction with the rest of f (those variables projected away),
// which holds none of them: its prime implicates are the others. So the
// recursion runs on the rest alone; on f itself it carried the entailed
// variables below each level through every level (quadratic in a wide
// summary: 2.4 s and 680 MB for two facts of arity 10,000). More than
// kMaxPrimes in all are written as the Shannon expansion, as before.
template <class B>
std::string FormulaPrinter<B>::print(const Ref &f) {
  if (B::is_one(f)) return "true";
  if (B::is_zero(f)) return "false";
  if (is_cube(f)) return cube_text(f);
  walks_.entailed(f, units_);
  Ref rest = units_.empty() ? f
                            : b_.forget(f, static_cast<int>(units_.size()), units_.data(), largest(f));
  memo_.clear();
  keep_.clear();
  std::vector<CnfClause> primes;
  bool ok = prime_implicates(rest, primes, 0);
  memo_.clear();
  keep_.clear();
  if (!ok || primes.size() + units_.size() > kMaxPrimes) return shannon(f);
  for (int v : units_) primes.push_back(CnfClause{{v}, {}});
  std::sort(primes.begin(), primes.end());
  primes.erase(std::unique(primes.begin(), primes.end()), primes.end());
  return group(primes);
}

// The largest variable of f (not terminal), by a walk of its nodes.
template <class B>
int FormulaPrinter<B>::largest(const Ref &f) {
  seen_.clear();
  stack_.clear();
  stack_.push_back(f);
  int top = B::top(f);
  while (!stack_.empty()) {
    Ref g = stack_.back();
    stack_.pop_back();
    if (B::is_terminal(g) || !seen_.set(B::key(g), 1)) continue;
    top = std::max(top, B::top(g));
    stack_.push_back(B::hi(g));
    stack_.push_back(B::lo(g));
  }
  stack_.clear();
  return top;
}

// Prime implicates by the recursion PI(f) = PI(f0 ∨ f1) ∪ {x ∨ c : c ∈
// PI(f0) \ P} ∪ {¬x ∨ c : c ∈ PI(f1) \ P}, with P = PI(f0 ∨ f1).
template <class B>
bool FormulaPrinter<B>::prime_implicates(const Ref &f, std::vector<CnfClause> &out, int depth) {
  if (B::is_one(f)) {
    out.clear();
    return true;
  }
  if (B::is_zero(f)) {
    out.assign(1, CnfClause{});
    return true;
  }
  auto k = B::key(f);
  auto it = memo_.find(k);
  if (it != memo_.end()) {
    out = it->second;
    return true;
  }
  if (is_cube(f)) {  // its variables, without a level each
    out.clear();
    for (Ref g = f; !B::is_terminal(g); g = B::hi(g)) out.push_back(CnfClause{{B::top(g)}, {}});
    return out.size() <= kMaxPrimes;
  }
  int x = B::top(f);
  Ref f1 = B::hi(f), f0 = B::lo(f);
  Ref both = b_.lub(f0, f1);
  std::vector<CnfClause> p, p0, p1;
  if (!prime_implicates(both, p, depth + 1) || !prime_implicates(f0, p0, depth + 1) ||
      !prime_implicates(f1, p1, depth + 1))
    return false;
  std::sort(p.begin(), p.end());
  out = p;
  for (auto &c : p0)
    if (!std::binary_search(p.begin(), p.end(), c)) {
      CnfClause d = c;
      d.pos.insert(std::lower_bound(d.pos.begin(), d.pos.end(), x), x);
      out.push_back(d);
    }
  for (auto &c : p1)
    if (!std::binary_search(p.begin(), p.end(), c)) {
      CnfClause d = c;
      d.neg.insert(std::lower_bound(d.neg.begin(), d.neg.end(), x), x);
      out.push_back(d);
    }
  if (out.size() > kMaxPrimes) return false;
  memo_.emplace(k, out);
  keep_.push_back(f);  // the key stays this diagram's while the memo lives
  return true;
}

// The diagrams of a clause and of a group, built from their last variable
// up, so that each literal goes above the rest (literal by literal from
// the first, each went below all the others: quadratic in a wide clause).
template <class B>
typename FormulaPrinter<B>::Ref FormulaPrinter<B>::clause_ref(const CnfClause &c) {
  Ref r = b_.zero();
  size_t p = c.pos.size(), n = c.neg.size();
  while (p > 0 || n > 0) {
    if (n == 0 || (p > 0 && c.pos[p - 1] > c.neg[n - 1]))
      r = b_.lub(b_.var(c.pos[--p]), r);
    else
      r = b_.lub(b_.nvar(c.neg[--n]), r);
  }
  return r;
}

template <class B>
typename FormulaPrinter<B>::Ref FormulaPrinter<B>::group_ref(const Group &g) {
  if (g.kind != Group::Iff) return clause_ref(g.c);
  Ref conj = b_.one();
  for (size_t i = g.c.neg.size(); i-- > 0;) conj = b_.glb(b_.var(g.c.neg[i]), conj);
  Ref y = b_.var(g.c.pos[0]);
  return b_.glb(b_.implies(conj, y), b_.implies(y, conj));
}

// The readable conjunction of the prime implicates.
template <class B>
std::string FormulaPrinter<B>::group(const std::vector<CnfClause> &primes) {
  std::vector<Group> groups = equivalences(primes);
  std::vector<bool> keep = not_implied(groups);
  std::vector<std::string> parts;
  for (size_t i = 0; i < groups.size(); ++i)
    if (keep[i]) parts.push_back(text(groups[i]));
  if (parts.size() == 1) return parts[0];
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " ∧ ";
    bool atomic = parts[i].find(' ') == std::string::npos;
    out += atomic ? parts[i] : "(" + parts[i] + ")";
  }
  return out;
}

// The prime implicates (sorted) as groups: y ← x1 ∧ ... ∧ xk with every
// xi ← y also prime is the equivalence y ↔ x1 ∧ ... ∧ xk; the others
// stay units and clauses. Sorted by rank, then size.
template <class B>
std::vector<typename FormulaPrinter<B>::Group> FormulaPrinter<B>::equivalences(
    const std::vector<CnfClause> &primes) {
  std::vector<Group> groups;
  std::vector<bool> covered(primes.size(), false);
  auto find = [&](const CnfClause &c) -> long {
    auto it = std::lower_bound(primes.begin(), primes.end(), c);
    return it != primes.end() && *it == c ? it - primes.begin() : -1;
  };
  for (size_t i = 0; i < primes.size(); ++i) {
    const CnfClause &c = primes[i];
    if (c.pos.size() != 1 || c.neg.empty()) continue;
    int y = c.pos[0];
    std::vector<long> parts{static_cast<long>(i)};
    bool ok = true;
    for (int x : c.neg) {
      long j = find(CnfClause{{x}, {y}});
      if (j < 0) {
        ok = false;
        break;
      }
      parts.push_back(j);
    }
    if (!ok) continue;
    // A1 ↔ A2 is found twice (once from each side); keep the first.
    if (c.neg.size() == 1 && c.neg[0] > y) continue;
    groups.push_back({Group::Iff, c});
    for (long j : parts) covered[j] = true;
  }
  for (size_t i = 0; i < primes.size(); ++i)
    if (!covered[i])
      groups.push_back(
          {primes[i].neg.empty() && primes[i].pos.size() == 1 ? Group::Unit : Group::Clause,
           primes[i]});
  std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
    if (a.rank() != b.rank()) return a.rank() < b.rank();
    if (a.size() != b.size()) return a.size() < b.size();
    if (a.kind != b.kind) return a.kind == Group::Iff;
    return a.c < b.c;
  });
  return groups;
}

// Drops every group that the others imply, the last ones first. A unit
// is never implied by the others, and no other prime implicate shares
// its variable (it would be subsumed or resolve to a smaller one), so
// units are neither tested nor conjoined. The test costs a quadratic
// number of conjunctions: past kMaxTested other groups they all stay
// (the text is then longer but still exact).
template <class B>
std::vector<bool> FormulaPrinter<B>::not_implied(const std::vector<Group> &groups) {
  std::vector<bool> keep(groups.size(), true);
  size_t first = 0;
  while (first < groups.size() && groups[first].kind == Group::Unit) ++first;
  if (groups.size() - first > kMaxTested) return keep;
  typename B::RefVec refs;
  for (size_t j = first; j < groups.size(); ++j) refs.push_back(group_ref(groups[j]));
  for (size_t i = groups.size(); i-- > first;) {
    Ref rest = b_.one();
    for (size_t j = first; j < groups.size(); ++j)
      if (j != i && keep[j]) rest = b_.glb(rest, refs[j - first]);
    if (B::is_one(b_.implies(rest, refs[i - first]))) keep[i] = false;
  }
  return keep;
}

template <class B>
std::string FormulaPrinter<B>::list(const std::vector<int> &vs, const char *op) {
  if (vs.size() == 1) return name(vs[0]);
  std::string s = "(";
  for (size_t i = 0; i < vs.size(); ++i) {
    if (i) s += op;
    s += name(vs[i]);
  }
  return s + ")";
}

template <class B>
std::string FormulaPrinter<B>::text(const Group &g) {
  const CnfClause &c = g.c;
  switch (g.kind) {
    case Group::Unit:
      return name(c.pos[0]);
    case Group::Iff:
      return list(c.neg, " ∧ ") + " ↔ " + name(c.pos[0]);
    case Group::Clause:
      break;
  }
  if (c.neg.empty()) {
    std::string s = list(c.pos, " ∨ ");
    return c.pos.size() > 1 ? s.substr(1, s.size() - 2) : s;
  }
  if (c.pos.empty()) return "¬" + list(c.neg, " ∧ ");
  return list(c.neg, " ∧ ") + " → " + list(c.pos, " ∨ ");
}

// A conjunction of variables: its prime implicates are its variables, so
// the text is theirs in ascending order, written directly (the general
// path copies the implicates once per level: quadratic on thousands).
template <class B>
bool FormulaPrinter<B>::is_cube(Ref f) {
  while (!B::is_terminal(f)) {
    if (!B::is_zero(B::lo(f))) return false;
    f = B::hi(f);
  }
  return B::is_one(f);
}

template <class B>
std::string FormulaPrinter<B>::cube_text(Ref f) {
  std::string out;
  for (; !B::is_terminal(f); f = B::hi(f)) out += (out.empty() ? "" : " ∧ ") + name(B::top(f));
  return out;
}

// Fallback for functions with too many prime implicates: the Shannon
// expansion, exact but not compact, written into one string (each level
// copying the text below it was quadratic in the depth).
template <class B>
std::string FormulaPrinter<B>::shannon(const Ref &f) {
  std::string out;
  shannon_into(f, out);
  return out;
}

template <class B>
void FormulaPrinter<B>::shannon_into(const Ref &f, std::string &out) {
  if (B::is_one(f)) {
    out += "true";
    return;
  }
  if (B::is_zero(f)) {
    out += "false";
    return;
  }
  std::string x = name(B::top(f));
  Ref h = B::hi(f), l = B::lo(f);
  out += "((";
  out += x;
  out += " ∧ ";
  shannon_into(h, out);
  out += ") ∨ (¬";
  out += x;
  out += " ∧ ";
  shannon_into(l, out);
  out += "))";
}

template class FormulaPrinter<RobddBackend>;
template class FormulaPrinter<BuddyBackend>;

}  // namespace ground
