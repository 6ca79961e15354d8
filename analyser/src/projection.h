// The state before a call projected onto the call's arguments and renamed
// into the callee's argument positions, for each backend. Exact: every
// variable other than the arguments is quantified away, and an argument
// that repeats a variable is tied to the position where it first occurs.
#ifndef GROUNDNESS_PROJECTION_H
#define GROUNDNESS_PROJECTION_H

#include <cstdint>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"

namespace ground {

template <class B>
class Projector;

template <>
class Projector<RobddBackend> {
 public:
  using Ref = RobddBackend::Ref;
  explicit Projector(RobddBackend & /*b*/) {}

  // f (over clause variables 0..nvars-1) as a formula over positions
  // 0..n-1, position i standing for args[i]. site is unused here.
  Ref project(Ref f, int n, const int32_t *args, bool distinct, int /*site*/, int nvars) {
    if (RobddBackend::is_zero(f) || (distinct && RobddBackend::is_one(f))) return f;
    if (distinct && small(n, args)) return by_position_map(f, n, args);
    return by_table(f, n, args, nvars);
  }

 private:
  static bool small(int n, const int32_t *args) {
    for (int i = 0; i < n; ++i)
      if (args[i] < 0 || args[i] > 63) return false;
    return true;
  }

  // Distinct arguments among variables 0..63: the library's reverse
  // renaming through a 1-based position map, then positions 1..n moved
  // down to 0..n-1.
  Ref by_position_map(Ref f, int n, const int32_t *args) {
    map_.assign(static_cast<size_t>(n) + 1, 0);
    shift_.assign(static_cast<size_t>(n) + 1, -1);
    for (int i = 0; i < n; ++i) {
      map_[static_cast<size_t>(i) + 1] = args[i];
      shift_[static_cast<size_t>(i) + 1] = i;
    }
    Ref r = ZQ_ROBDD_reverseRenameArray(f, n, map_.data());
    return ZQ_ROBDD_renameArray(r, n, shift_.data());
  }

  // Any arguments: a renaming table over every clause variable (the first
  // position of each argument variable, -1 for the rest, which are
  // projected away), then each repeated position made equal to the first.
  Ref by_table(Ref f, int n, const int32_t *args, int nvars) {
    table_.assign(static_cast<size_t>(nvars), -1);
    for (int i = n; i-- > 0;) table_[static_cast<size_t>(args[i])] = i;
    Ref r = ZQ_ROBDD_renameArray(f, nvars - 1, table_.data());
    for (int i = 0; i < n; ++i) {
      int32_t first = table_[static_cast<size_t>(args[i])];
      if (first != i) r = ZQ_ROBDD_glb(r, ZQ_ROBDD_iff_conj_array(i, 1, &first));
    }
    return r;
  }

  std::vector<int32_t> map_, shift_, table_;
};

template <>
class Projector<BuddyBackend> {
 public:
  using Ref = BuddyBackend::Ref;
  explicit Projector(BuddyBackend & /*b*/) {}
  ~Projector();
  Projector(const Projector &) = delete;
  Projector &operator=(const Projector &) = delete;

  // As above, through bdd_exist and bdd_replace; one renaming pair per call
  // site, kept across fixpoint iterations.
  Ref project(const Ref &f, int n, const int32_t *args, bool distinct, int site, int nvars);

 private:
  std::vector<bddPair *> pairs_;  // per call site
  std::vector<bddPair *> made_;   // in the order made
  std::vector<int32_t> first_;
  std::vector<int> drop_;
};

}  // namespace ground

#endif
