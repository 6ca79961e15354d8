// The library backend's call projection.
#include "backend_robdd.h"

#include <algorithm>

namespace ground {

namespace {

bool small(int n, const int32_t *args) {
  for (int i = 0; i < n; ++i)
    if (args[i] < 0 || args[i] > 63) return false;
  return true;
}

}  // namespace

// The constraint's own shape (iff_conj_array's: the elements above v as a
// conjunction chain and, for v <-> ..., a negation chain, the node on v
// over them, then each element below v over the shared not-v node), with
// each true leaf replaced by tail. The largest variable x of the
// constraint may be the top of tail: a true leaf reached with x true is
// then tail's then-child, with x false its else-child.
RobddBackend::Ref RobddBackend::onto(int v, int n, const int32_t *a, bool implies,
                                     Ref tail) const {
  int x = n > 0 && a[n - 1] > v ? a[n - 1] : v;
  Ref t1 = tail, t0 = tail;  // tail with x true, with x false
  if (!is_terminal(tail) && top(tail) == x) {
    t1 = hi(tail);
    t0 = lo(tail);
  }
  int i = n;
  Ref conj = t1, neg = ZQ_ROBDD_ZERO;
  if (i > 0 && a[i - 1] > v) {  // the largest element, x
    --i;
    conj = ZQ_ROBDD_make_node(x, t1, ZQ_ROBDD_ZERO);
    neg = ZQ_ROBDD_make_node(x, ZQ_ROBDD_ZERO, t0);
    for (; i > 0 && a[i - 1] > v; --i) {
      conj = ZQ_ROBDD_make_node(a[i - 1], conj, ZQ_ROBDD_ZERO);
      neg = ZQ_ROBDD_make_node(a[i - 1], neg, tail);
    }
  }
  bool v_is_x = x == v;
  // v false: for v -> ..., anything else; for v <-> ..., the elements above
  // v not all true (neg), or, with none above v, false.
  Ref v_false = implies ? (v_is_x ? t0 : tail) : neg;
  Ref result = ZQ_ROBDD_make_node(v, conj, v_false);
  if (i > 0) {
    Ref not_v = ZQ_ROBDD_make_node(v, ZQ_ROBDD_ZERO, v_is_x ? t0 : tail);
    for (; i > 0; --i) result = ZQ_ROBDD_make_node(a[i - 1], result, not_v);
  }
  return result;
}

RobddBackend::Ref RobddBackend::exit_ground(Ref ctx, Ref s, int arity, const int32_t *table,
                                            bool /*distinct*/, const std::vector<int32_t> &ground,
                                            int t, int /*site*/, int /*top*/) {
  exit_table_.assign(table, table + arity);
  cube_.clear();
  for (int32_t p : ground) {
    cube_.push_back(table[p]);
    exit_table_[static_cast<size_t>(p)] = -1;
  }
  Ref rest = ZQ_ROBDD_renameArray(s, arity - 1, exit_table_.data());
  Ref cube = ZQ_ROBDD_glb_array(static_cast<int32_t>(cube_.size()), cube_.data());
  return ZQ_ROBDD_restricted_glb(t, ctx, ZQ_ROBDD_glb(cube, rest));
}

RobddBackend::Ref RobddBackend::project(Ref f, int n, const int32_t *args, bool distinct,
                                        int /*site*/, int nvars) {
  if (is_zero(f) || (distinct && is_one(f))) return f;
  if (distinct && small(n, args)) return project_by_position_map(f, n, args);
  return project_by_table(f, n, args, nvars);
}

// Distinct arguments among variables 0..63: the library's reverse renaming
// through a 1-based position map, then positions 1..n moved down to
// 0..n-1.
RobddBackend::Ref RobddBackend::project_by_position_map(Ref f, int n, const int32_t *args) {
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
// position of each argument variable, -1 for the rest, which are projected
// away), then each repeated position made equal to the first.
RobddBackend::Ref RobddBackend::project_by_table(Ref f, int n, const int32_t *args, int nvars) {
  table_.assign(static_cast<size_t>(nvars), -1);
  for (int i = n; i-- > 0;) table_[static_cast<size_t>(args[i])] = i;
  Ref r = ZQ_ROBDD_renameArray(f, nvars - 1, table_.data());
  for (int i = 0; i < n; ++i) {
    int32_t first = table_[static_cast<size_t>(args[i])];
    if (first != i) r = ZQ_ROBDD_glb(r, ZQ_ROBDD_iff_conj_array(i, 1, &first));
  }
  return r;
}

RobddBackend::Ref RobddBackend::project_ground(Ref f, int n, const int32_t *args, bool /*distinct*/,
                                               const std::vector<int32_t> &ground, int /*site*/,
                                               int nvars) {
  table_.assign(static_cast<size_t>(nvars), -1);
  for (int i = n; i-- > 0;) table_[static_cast<size_t>(args[i])] = i;
  cube_.clear();
  for (int i = 0; i < n; ++i)
    if (std::binary_search(ground.begin(), ground.end(), args[i])) cube_.push_back(i);
  for (int32_t x : ground)
    if (x < nvars) table_[static_cast<size_t>(x)] = -1;
  Ref r = ZQ_ROBDD_renameArray(f, nvars - 1, table_.data());
  for (int i = 0; i < n; ++i) {
    int32_t first = table_[static_cast<size_t>(args[i])];
    if (first >= 0 && first != i) r = ZQ_ROBDD_glb(r, ZQ_ROBDD_iff_conj_array(i, 1, &first));
  }
  return ZQ_ROBDD_glb(ZQ_ROBDD_glb_array(static_cast<int32_t>(cube_.size()), cube_.data()), r);
}

}  // namespace ground
