// The library backend's call projection.
#include "backend_robdd.h"

namespace ground {

namespace {

bool small(int n, const int32_t *args) {
  for (int i = 0; i < n; ++i)
    if (args[i] < 0 || args[i] > 63) return false;
  return true;
}

}  // namespace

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

}  // namespace ground
