// Formulas over argument positions A1..An as the analyser prints them:
// a parser (for builtin rows, expect files and tests), evaluation on an
// assignment, and the readable printing of a diagram as a conjunction of
// its prime implicates grouped into equivalences.
#ifndef GROUNDNESS_FORMULA_H
#define GROUNDNESS_FORMULA_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ground {

struct Formula {
  enum Op { Const, Var, Not, And, Or, Imp, Iff } op = Const;
  bool value = false;  // Const
  int var = 0;         // Var: 0-based position (A1 is 0)
  std::vector<Formula> kids;

  bool eval(const std::vector<bool> &a) const;
  int max_var() const;  // -1 when there is no variable
};

// Parses "true", "false", "A1", "¬", "∧", "∨", "→", "↔" and parentheses
// (ASCII also: ~ /\ \/ -> <->). Returns false with a message on error.
bool parse_formula(const std::string &text, Formula &out, std::string &err);

// A clause of a CNF: positive and negative variable lists, ascending.
struct CnfClause {
  std::vector<int> pos, neg;
  bool operator<(const CnfClause &o) const {
    size_t a = pos.size() + neg.size(), b = o.pos.size() + o.neg.size();
    if (a != b) return a < b;
    if (neg != o.neg) return neg < o.neg;
    return pos < o.pos;
  }
  bool operator==(const CnfClause &o) const { return pos == o.pos && neg == o.neg; }
};

// Diagram access the printer needs, for any backend B:
//   B::is_zero(f), B::is_one(f), B::top(f), B::hi(f), B::lo(f), B::key(f)
//   b.lub(f, g), b.glb(f, g), b.implies(f, g), b.var(v), b.nvar(v)
template <class B>
class FormulaPrinter {
 public:
  using Ref = typename B::Ref;
  explicit FormulaPrinter(B &b) : b_(b) {}

  // Exact readable text of f (variables are argument positions 0..).
  std::string print(const Ref &f) {
    if (B::is_one(f)) return "true";
    if (B::is_zero(f)) return "false";
    if (is_cube(f)) return cube_text(f);
    memo_.clear();
    keep_.clear();
    std::vector<CnfClause> primes;
    bool ok = prime_implicates(f, primes, 0);
    memo_.clear();
    keep_.clear();
    if (!ok) return shannon(f);
    std::sort(primes.begin(), primes.end());
    primes.erase(std::unique(primes.begin(), primes.end()), primes.end());
    return group(primes);
  }

 private:
  static constexpr size_t kMaxPrimes = 4096;
  static constexpr size_t kMaxTested = 256;

  struct Group {
    enum Kind { Unit, Iff, Clause } kind;
    CnfClause c;       // Unit/Clause; Iff: neg = the conjunction, pos = {y}
    int rank() const { return kind == Unit ? 0 : 1; }
    size_t size() const { return c.pos.size() + c.neg.size(); }
  };

  // Prime implicates by the recursion PI(f) = PI(f0 ∨ f1) ∪ {x ∨ c : c ∈
  // PI(f0) \ P} ∪ {¬x ∨ c : c ∈ PI(f1) \ P}, with P = PI(f0 ∨ f1).
  bool prime_implicates(const Ref &f, std::vector<CnfClause> &out, int depth) {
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

  Ref clause_ref(const CnfClause &c) {
    Ref r = b_.zero();
    for (int v : c.pos) r = b_.lub(r, b_.var(v));
    for (int v : c.neg) r = b_.lub(r, b_.nvar(v));
    return r;
  }
  Ref group_ref(const Group &g) {
    if (g.kind != Group::Iff) return clause_ref(g.c);
    Ref conj = b_.one();
    for (int v : g.c.neg) conj = b_.glb(conj, b_.var(v));
    Ref y = b_.var(g.c.pos[0]);
    return b_.glb(b_.implies(conj, y), b_.implies(y, conj));
  }

  // The readable conjunction of the prime implicates.
  std::string group(const std::vector<CnfClause> &primes) {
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
  std::vector<Group> equivalences(const std::vector<CnfClause> &primes) {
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
        groups.push_back({primes[i].neg.empty() && primes[i].pos.size() == 1 ? Group::Unit
                                                                              : Group::Clause,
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
  std::vector<bool> not_implied(const std::vector<Group> &groups) {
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

  static std::string name(int v) { return "A" + std::to_string(v + 1); }
  static std::string list(const std::vector<int> &vs, const char *op) {
    if (vs.size() == 1) return name(vs[0]);
    std::string s = "(";
    for (size_t i = 0; i < vs.size(); ++i) {
      if (i) s += op;
      s += name(vs[i]);
    }
    return s + ")";
  }
  static std::string text(const Group &g) {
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
  static bool is_cube(Ref f) {
    while (!B::is_terminal(f)) {
      if (!B::is_zero(B::lo(f))) return false;
      f = B::hi(f);
    }
    return B::is_one(f);
  }
  static std::string cube_text(Ref f) {
    std::string out;
    for (; !B::is_terminal(f); f = B::hi(f)) out += (out.empty() ? "" : " ∧ ") + name(B::top(f));
    return out;
  }

  // Fallback for functions with too many prime implicates: the Shannon
  // expansion, exact but not compact.
  std::string shannon(const Ref &f) {
    if (B::is_one(f)) return "true";
    if (B::is_zero(f)) return "false";
    std::string x = name(B::top(f));
    Ref h = B::hi(f), l = B::lo(f);
    return "((" + x + " ∧ " + shannon(h) + ") ∨ (¬" + x + " ∧ " + shannon(l) + "))";
  }

  B &b_;
  std::unordered_map<uintptr_t, std::vector<CnfClause>> memo_;
  typename B::RefVec keep_;
};

}  // namespace ground

#endif
