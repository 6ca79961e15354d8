// The readable printing of a diagram over argument positions as a
// conjunction of its prime implicates, with equivalences grouped: exact,
// and parseable back by parse_formula (formula.h).
#ifndef GROUNDNESS_FORMULA_PRINTER_H
#define GROUNDNESS_FORMULA_PRINTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"
#include "budget.h"

namespace ground {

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
  std::string print(const Ref &f);

 private:
  static constexpr size_t kMaxPrimes = 4096;
  static constexpr size_t kMaxTested = 256;

  struct Group {
    enum Kind { Unit, Iff, Clause } kind;
    CnfClause c;  // Unit/Clause; Iff: neg = the conjunction, pos = {y}
    int rank() const { return kind == Unit ? 0 : 1; }
    size_t size() const { return c.pos.size() + c.neg.size(); }
  };
  bool prime_implicates(const Ref &f, std::vector<CnfClause> &out, int depth);
  Ref clause_ref(const CnfClause &c);
  Ref group_ref(const Group &g);
  std::string group(const std::vector<CnfClause> &primes);
  std::vector<Group> equivalences(const std::vector<CnfClause> &primes);
  std::vector<bool> not_implied(const std::vector<Group> &groups);

  static std::string name(int v) { return "A" + std::to_string(v + 1); }
  static std::string list(const std::vector<int> &vs, const char *op);
  static std::string text(const Group &g);
  static bool is_cube(Ref f);
  static std::string cube_text(Ref f);
  std::string shannon(const Ref &f);
  void shannon_into(const Ref &f, std::string &out);
  int largest(const Ref &f);

  B &b_;
  std::unordered_map<uintptr_t, std::vector<CnfClause>> memo_;
  typename B::RefVec keep_;
  Budget<B> walks_{0};       // its host walk: the variables f entails
  std::vector<int32_t> units_;
  NodeMap seen_;
  typename B::RefVec stack_;
};

extern template class FormulaPrinter<RobddBackend>;
extern template class FormulaPrinter<BuddyBackend>;

}  // namespace ground

#endif
