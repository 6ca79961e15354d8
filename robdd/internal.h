/*
** Helpers shared by the library's modules; never installed.
** Everything here has internal linkage (static inline), so the library
** exports exactly the names of its public header.
*/
#ifndef ROBDD_INTERNAL_H
#define ROBDD_INTERNAL_H

#include <cassert>
#include <cstdint>

#include "robdd.h"

namespace robdd_internal {

/* A handle is terminal exactly when, read unsigned, it is at most 1. */
static inline bool is_terminal(ZQ_ROBDD_ref f) { return f <= ZQ_ROBDD_ONE; }

static inline const ZQ_ROBDD_node *node_of(ZQ_ROBDD_ref f) {
  assert(!is_terminal(f));
  return reinterpret_cast<const ZQ_ROBDD_node *>(f);
}

static inline int32_t top_var(ZQ_ROBDD_ref f) { return node_of(f)->var; }

/* The position of an operand in the variable order: its top variable, or
   the largest 32-bit value for a terminal, which lies beyond every
   variable. */
static inline int32_t position(ZQ_ROBDD_ref f) {
  return is_terminal(f) ? INT32_MAX : node_of(f)->var;
}

/* The cofactors of f on variable x: its children when its root tests x,
   f itself otherwise (always f itself for a terminal). */
static inline void cofactors(ZQ_ROBDD_ref f, int32_t x, ZQ_ROBDD_ref *hi, ZQ_ROBDD_ref *lo) {
  if (!is_terminal(f) && node_of(f)->var == x) {
    *hi = node_of(f)->then_child;
    *lo = node_of(f)->else_child;
  } else {
    *hi = f;
    *lo = f;
  }
}

} // namespace robdd_internal

#ifdef ROBDD_TESTING
/* Test-only views into the node store, compiled only into the library
   variant that the unit tests link. */
namespace robdd_test {
const uintptr_t *unique_table();
void set_node_count(uint32_t n);
} // namespace robdd_test
#endif

#endif /* ROBDD_INTERNAL_H */
