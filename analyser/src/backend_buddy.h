// The analysis backend on BuDDy, through its generic operations, with the
// same variable numbering as the library backend (BuDDy's order is never
// changed: level v is variable v). Handles are BuDDy's C++ bdd objects,
// which count their references.
#ifndef GROUNDNESS_BACKEND_BUDDY_H
#define GROUNDNESS_BACKEND_BUDDY_H

#include <bdd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ground {

// BuDDy's renaming pairs, one per call site and use, kept so that BuDDy's
// replace cache hits across fixpoint iterations.
class PairCache {
 public:
  enum Use { Exit, Projection };
  PairCache() = default;
  ~PairCache() { clear(); }
  PairCache(const PairCache &) = delete;
  PairCache &operator=(const PairCache &) = delete;

  // The pair of site for use; fresh tells that it was just made and is
  // still to be filled in. A pair holds an entry per level: past
  // kEntries entries in all, every pair is freed and each site makes its
  // own again (thousands of call sites held 8 GB in a program with one
  // clause of 100,000 variables).
  bddPair *at(Use use, int site, bool &fresh);
  // Frees every pair.
  void clear();
  void set_levels(int levels) { levels_ = static_cast<size_t>(levels); }

 private:
  static constexpr size_t kEntries = size_t(1) << 25;  // 128 MB of BuDDy's entries
  std::vector<bddPair *> by_site_[2];
  std::vector<bddPair *> made_;  // the pairs in the order they were made
  size_t levels_ = 0;
};

class BuddyBackend {
 public:
  using Ref = bdd;
  using RefVec = std::vector<bdd>;
  static constexpr const char *name = "buddy";

  explicit BuddyBackend(int nvars);
  ~BuddyBackend();
  BuddyBackend(const BuddyBackend &) = delete;
  BuddyBackend &operator=(const BuddyBackend &) = delete;

  Ref one() const { return bddtrue; }
  Ref zero() const { return bddfalse; }
  Ref var(int v) const { return bdd_ithvarpp(v); }
  Ref nvar(int v) const { return bdd_nithvarpp(v); }
  Ref glb(const Ref &f, const Ref &g) const { return f & g; }
  Ref lub(const Ref &f, const Ref &g) const { return f | g; }
  Ref implies(const Ref &f, const Ref &g) const { return bdd_imp(f, g); }
  Ref negate(const Ref &f) const { return !f; }
  // The projections take top, a variable above which no operand holds
  // one (the clause's largest; -1: unknown): BuDDy reads a quantification
  // set one variable at a time on every call, so the set of the variables
  // above t stops at top (all of them up to the last level made a wide
  // clause anywhere in the program cost every goal of every clause that
  // much).
  Ref thresh(int t, const Ref &f, int top = -1) {
    bdd s = above(t, top);
    return is_one(s) ? f : bdd_exist(f, s);
  }
  // f with the n variables of vs quantified away (top unused; BuDDy's set
  // is made from the variables in ascending order, which it conjoins from
  // the last).
  Ref forget(const Ref &f, int n, const int32_t *vs, int /*top*/) {
    if (n == 0 || is_terminal(f)) return f;
    forget_.assign(vs, vs + n);
    std::sort(forget_.begin(), forget_.end());
    return bdd_exist(f, bdd_makesetpp(forget_.data(), n));
  }
  Ref restricted_glb(int t, const Ref &f, const Ref &g, int top = -1) { return and_above(f, g, t, top); }
  Ref unify(const Ref &f, int v, int n, const int32_t *a, int t, int top = -1);
  Ref conj(int n, int32_t *a);
  // v ↔ ∧ a and v → ∧ a (a ascending; for implies_conj without v).
  Ref iff(int v, int n, const int32_t *a) { return bdd_biimp(bdd_ithvarpp(v), cube(n, a, v)); }
  Ref implies_conj(int v, int n, int32_t *a) { return bdd_imp(bdd_ithvarpp(v), cube(n, a, -1)); }
  // As RobddBackend::onto, through BuDDy's conjunction.
  Ref onto(int v, int n, int32_t *a, bool implies, const Ref &tail) {
    return (implies ? implies_conj(v, n, a) : iff(v, n, a)) & tail;
  }
  Ref exit(const Ref &ctx, const Ref &s, int arity, const int32_t *table, bool distinct, int t,
           int site, int top = -1);
  // As RobddBackend::exit_ground, through bdd_exist and the call site's pair.
  Ref exit_ground(const Ref &ctx, const Ref &s, int arity, const int32_t *table, bool distinct,
                  const std::vector<int32_t> &ground, int t, int site, int top = -1);
  // As RobddBackend::project, through bdd_exist and bdd_replace.
  Ref project(const Ref &f, int n, const int32_t *args, bool distinct, int site, int nvars);
  // As RobddBackend::project_ground, through bdd_exist and the site's pair.
  Ref project_ground(const Ref &f, int n, const int32_t *args, bool distinct,
                     const std::vector<int32_t> &ground, int site, int nvars);
  bool var_entailed(const Ref &f, int v) const {
    return bdd_restrict(f, bdd_nithvarpp(v)) == bddfalse;
  }
  static bool equal(const Ref &f, const Ref &g) { return f == g; }

  static bool is_zero(const Ref &f) { return f == bddfalse; }
  static bool is_one(const Ref &f) { return f == bddtrue; }
  static bool is_terminal(const Ref &f) { return f == bddfalse || f == bddtrue; }
  static int top(const Ref &f) { return bdd_var(f); }
  static Ref hi(const Ref &f) { return bdd_high(f); }
  static Ref lo(const Ref &f) { return bdd_low(f); }
  static uintptr_t key(const Ref &f) { return static_cast<uintptr_t>(f.id()); }

  // Live nodes of BuDDy's table.
  static constexpr const char *node_count_label = "live";
  uint64_t node_count() const;
  // The BuDDy error met during the analysis, if any (empty: none).
  std::string failure() const;
  void collect() {}
  // BuDDy manages its own node table; nothing to hold.
  void hold_collections() {}
  void release_collections() {}
  void tick() {}
  static size_t heap_bytes();

  // Set by the error hook: the last BuDDy error, 0 if none.
  static int last_error;

 private:
  // The variables above t, up to top (-1: to the last level).
  Ref above(int t, int top);
  Ref and_above(const Ref &f, const Ref &g, int t, int top) {
    bdd s = above(t, top);
    return is_one(s) ? f & g : bdd_appex(f, g, bddop_and, s);
  }
  Ref cube(int n, const int32_t *a, int skip);
  Ref renamed(const Ref &s, int arity, const int32_t *table, bool distinct, int site);
  Ref rebuilt(const Ref &s, const int32_t *table);
  Ref rebuild(const Ref &s, const int32_t *table);
  // A pair holds an entry per level, and BuDDy makes each one in time
  // linear in the levels: with more levels than this (a clause of
  // thousands of variables somewhere in the program), a renaming rebuilds
  // its operand node by node instead of making a pair per call site.
  static constexpr int kPairLevels = 4096;
  std::unordered_map<int, bdd> rebuilt_;

  // above_[t + 1] = conjunction of the variables greater than t; cut_[top]
  // [j] = conjunction of the variables top - j + 1 .. top, made as needed
  // (cut_entries_ of them in all, all dropped past kCutEntries).
  std::vector<bdd> above_;
  std::unordered_map<int, std::vector<bdd>> cut_;
  size_t cut_entries_ = 0;
  static constexpr size_t kCutEntries = size_t(1) << 22;
  int levels_ = 0;
  PairCache pairs_;
  std::vector<int> scratch_;
  std::vector<int32_t> targets_;  // exit_ground's conjunction
  std::vector<int> forget_;       // forget's variables, ascending
  std::vector<int32_t> first_;  // the projection's first position of each variable
};

}  // namespace ground

#endif
