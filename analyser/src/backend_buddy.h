// The analysis backend on BuDDy, through its generic operations, with the
// same variable numbering as the library backend (BuDDy's order is never
// changed: level v is variable v). Handles are BuDDy's C++ bdd objects,
// which count their references.
#ifndef GROUNDNESS_BACKEND_BUDDY_H
#define GROUNDNESS_BACKEND_BUDDY_H

#include <bdd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ground {

class BuddyBackend {
 public:
  using Ref = bdd;
  using RefVec = std::vector<bdd>;
  static constexpr const char *name = "buddy";

  explicit BuddyBackend(int nvars);
  ~BuddyBackend();
  BuddyBackend(const BuddyBackend &) = delete;
  BuddyBackend &operator=(const BuddyBackend &) = delete;

  // Makes variables 0..n-1 available.
  void ensure_vars(int n);

  Ref one() const { return bddtrue; }
  Ref zero() const { return bddfalse; }
  Ref var(int v) const { return bdd_ithvarpp(v); }
  Ref nvar(int v) const { return bdd_nithvarpp(v); }
  Ref glb(const Ref &f, const Ref &g) const { return f & g; }
  Ref lub(const Ref &f, const Ref &g) const { return f | g; }
  Ref implies(const Ref &f, const Ref &g) const { return bdd_imp(f, g); }
  Ref negate(const Ref &f) const { return !f; }
  Ref cofactor1(int v, const Ref &f) const { return bdd_restrict(f, bdd_ithvarpp(v)); }
  Ref thresh(int t, const Ref &f) const { return bdd_exist(f, above(t)); }
  // f with the n variables of vs quantified away.
  Ref forget(const Ref &f, int n, const int32_t *vs) const {
    if (n == 0 || is_terminal(f)) return f;
    return bdd_exist(f, bdd_makesetpp(const_cast<int *>(vs), n));
  }
  Ref restricted_glb(int t, const Ref &f, const Ref &g) const {
    return bdd_appex(f, g, bddop_and, above(t));
  }
  Ref unify(const Ref &f, int v, int n, const int32_t *a, int t);
  Ref conj(int n, int32_t *a);
  Ref exit(const Ref &ctx, const Ref &s, int arity, const int32_t *table, bool distinct, int t,
           int site);
  bool var_entailed(const Ref &f, int v) const {
    return bdd_restrict(f, bdd_nithvarpp(v)) == bddfalse;
  }
  uint64_t entailed(const Ref &f, int n) const {
    uint64_t out = 0;
    for (int v = 0; v < n && v < 64; ++v)
      if (var_entailed(f, v)) out |= uint64_t(1) << v;
    return out;
  }
  static bool equal(const Ref &f, const Ref &g) { return f == g; }

  static bool is_zero(const Ref &f) { return f == bddfalse; }
  static bool is_one(const Ref &f) { return f == bddtrue; }
  static bool is_terminal(const Ref &f) { return f == bddfalse || f == bddtrue; }
  static int top(const Ref &f) { return bdd_var(f); }
  static Ref hi(const Ref &f) { return bdd_high(f); }
  static Ref lo(const Ref &f) { return bdd_low(f); }
  static uintptr_t key(const Ref &f) { return static_cast<uintptr_t>(f.id()); }

  uint64_t nodes_made() const;
  void collect() {}
  // BuDDy manages its own node table; nothing to hold.
  void hold_collections() {}
  void release_collections() {}
  void tick() {}
  static size_t heap_bytes();

  // Set by the error hook: the last BuDDy error, 0 if none.
  static int last_error;

 private:
  const Ref &above(int t) const { return above_[static_cast<size_t>(t + 1)]; }
  Ref cube(int n, const int32_t *a, int skip);

  int nvars_ = 0;
  // above_[t + 1] = conjunction of the variables greater than t.
  std::vector<bdd> above_;
  // One renaming pair per call site, kept so that BuDDy's replace cache
  // hits across fixpoint iterations.
  std::vector<bddPair *> pairs_;
  std::vector<bddPair *> made_;  // the pairs in the order they were made
  std::vector<int> scratch_;
};

}  // namespace ground

#endif
