/*
** Analysis operations: constraint builders from variable arrays, restricted
** conjunction, abstract unification, renaming and abstract exit. The
** builders make their diagrams node by node in one linear pass (after a
** sort, for an array out of order); the rest
** compose the Boolean operations. Every node still comes from make_node, so
** the collector may run inside every call; partial results live in locals.
*/
#include <gc/gc.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

using robdd_internal::cofactors;
using robdd_internal::is_terminal;
using robdd_internal::node_of;
using robdd_internal::top_var;

/* ---- Constraint builders ------------------------------------------------ */

/*
** Ascending comparator for qsort over int32 variable numbers. It returns the
** sign of the difference (-1, 0 or 1) rather than the difference itself, so
** numbers of any distance compare without overflow.
*/
static int ZQ_ROBDD_intcompare(const void *a, const void *b) {
  int32_t x = *static_cast<const int32_t *>(a);
  int32_t y = *static_cast<const int32_t *>(b);
  return (x > y) - (x < y);
}

/* Whether array[0 .. count-1] never decreases (repeats allowed). */
static bool non_decreasing(int32_t count, const int32_t *array) {
  for (int32_t i = 1; i < count; ++i)
    if (array[i - 1] > array[i])
      return false;
  return true;
}

namespace {

/*
** The distinct elements of a variable array, from the largest down: the
** order in which the builders make their nodes. On an array that never
** decreases it reads each entry once from the end, passing over repeats; on
** any other array it finds each next element by a scan for the largest
** element below the last one handed out (elements above bound are then left
** out), so the builders see the sorted, repeat-free array without a copy.
** The scan costs one pass per element: the builders use it only when they
** cannot have the memory for a sorted copy.
*/
struct Descent {
  const int32_t *array;
  int32_t count;
  bool sorted;
  int32_t bound;
  int32_t index;
  bool started = false;
  int32_t last = 0;

  Descent(int32_t n, const int32_t *a, bool is_sorted, int32_t upper)
      : array(a), count(n > 0 ? n : 0), sorted(is_sorted), bound(upper), index(count - 1) {}

  bool next(int32_t *x) {
    if (sorted) {
      while (index >= 0) {
        int32_t e = array[index--];
        if (!started || e != last)
          return yield(e, x);
      }
      return false;
    }
    bool found = false;
    int32_t best = 0;
    for (int32_t i = 0; i < count; ++i) {
      int32_t e = array[i];
      if (e <= bound && (!started || e < last) && (!found || e > best)) {
        best = e;
        found = true;
      }
    }
    return found && yield(best, x);
  }

 private:
  bool yield(int32_t e, int32_t *x) {
    started = true;
    last = e;
    *x = e;
    return true;
  }
};

} // namespace

/*
** The constraint v <-> (conjunction of the elements other than v), made in
** one pass from the largest element down. Upper phase: the conjunction chain
** and the negation chain of the elements above v grow side by side; an
** element equal to v is passed over; the middle node tests v over the two
** chains; lower phase: each element below v gets a node whose then-child is
** the result so far and whose else-child is the one shared not-v node.
*/
static ZQ_ROBDD_ref iff_conj(int32_t v, Descent &elements) {
  ZQ_ROBDD_ref conj = ZQ_ROBDD_ONE, neg = ZQ_ROBDD_ZERO;
  int32_t x = 0;
  bool more = elements.next(&x);
  while (more && x > v) {
    conj = ZQ_ROBDD_make_node(x, conj, ZQ_ROBDD_ZERO);
    neg = ZQ_ROBDD_make_node(x, neg, ZQ_ROBDD_ONE);
    more = elements.next(&x);
  }
  if (more && x == v)
    more = elements.next(&x);
  ZQ_ROBDD_ref result = ZQ_ROBDD_make_node(v, conj, neg);
  if (more) {
    ZQ_ROBDD_ref not_v = ZQ_ROBDD_make_node(v, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE);
    do
      result = ZQ_ROBDD_make_node(x, result, not_v);
    while (elements.next(&x));
  }
  return result;
}

/* Elements an out-of-order array may have for the copy on the stack. */
static const int32_t kStackCopy = 256;

/*
** The constraint over the array's elements at or below bound, the array
** taken as the set of its elements when it is out of order. Such an array
** is copied, sorted and cut at the bound, so the build stays linear after
** the sort, however long the array; the copy lives on the stack for short
** arrays and in collector memory without pointers for long ones (the
** collector never scans it). Without that memory the elements are found by
** the scan, with the same result.
*/
static ZQ_ROBDD_ref iff_conj_of_array(int32_t v, int32_t count, const int32_t *array,
                                      int32_t bound) {
  if (non_decreasing(count, array)) {
    Descent elements(count, array, true, bound);
    return iff_conj(v, elements);
  }
  int32_t local[kStackCopy];
  int32_t *copy = count <= kStackCopy
                      ? local
                      : static_cast<int32_t *>(GC_MALLOC_ATOMIC(sizeof(int32_t) * static_cast<size_t>(count)));
  if (copy == nullptr) {
    Descent elements(count, array, false, bound);
    return iff_conj(v, elements);
  }
  memcpy(copy, array, sizeof(int32_t) * static_cast<size_t>(count));
  qsort(copy, static_cast<size_t>(count), sizeof *copy, ZQ_ROBDD_intcompare);
  int32_t kept = count;
  while (kept > 0 && copy[kept - 1] > bound)
    --kept;
  Descent elements(kept, copy, true, bound);
  ZQ_ROBDD_ref result = iff_conj(v, elements);
  if (copy != local)
    GC_FREE(copy);
  return result;
}

/*
** The conjunction of the array's variables. Sorts the caller's array in
** place (ascending) and makes one node per distinct element, from the last
** up. A count of 0 or less is an empty array: the result is true and the
** array is not touched. Repeated variables count once, so the result is
** always the canonical conjunction chain.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_glb_array(int32_t count, int32_t *array) {
  if (count > 1)
    qsort(array, static_cast<size_t>(count), sizeof *array, ZQ_ROBDD_intcompare);
  Descent elements(count, array, true, INT32_MAX);
  ZQ_ROBDD_ref result = ZQ_ROBDD_ONE;
  int32_t x = 0;
  while (elements.next(&x))
    result = ZQ_ROBDD_make_node(x, result, ZQ_ROBDD_ZERO);
  return result;
}

/*
** v <-> (conjunction of the array's elements other than v), made node by
** node in one pass over a strictly ascending array; the array is only read
** and a count of 0 or less is an empty array. An array that breaks the
** order is taken as the set of its elements: a first pass of comparisons
** finds the break, a sorted copy is made, and the nodes then made are
** exactly those of the sorted array without repeats, so the result is
** canonical in every case.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_iff_conj_array(int32_t v, int32_t count,
                                                const int32_t *array) {
  return iff_conj_of_array(v, count, array, INT32_MAX);
}

/*
** The entry point for arrays that do not hold v: the same construction and
** the same handle as ZQ_ROBDD_iff_conj_array. An array that does hold v
** gets that handle too, the canonical v <-> (conjunction of the other
** elements), since a node on v above the middle node would be unordered.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_testing_iff_conj_array(int32_t v, int32_t count,
                                                        const int32_t *array) {
  return iff_conj_of_array(v, count, array, INT32_MAX);
}

/*
** True when v is above the threshold (the array is not read). Otherwise the
** trailing elements above the threshold are dropped from the count and the
** constraint is built over the rest: those elements are left out of the
** conjunction, not projected away. An array out of order is again taken as
** a set, and then every element above the threshold is left out.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_restricted_iff_conj_array(int32_t v, int32_t count,
                                                           const int32_t *array,
                                                           int32_t threshold) {
  if (v > threshold)
    return ZQ_ROBDD_ONE;
  while (count > 0 && array[count - 1] > threshold)
    --count;
  return iff_conj_of_array(v, count, array, threshold);
}

/* ---- Restricted conjunction and abstract unification -------------------- */

/*
** Whether f and g have a common model. Makes no node: the then-pair is
** tried first and the else-pair only when the then-pair has none.
*/
static int ZQ_ROBDD_exists_glb(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  /* false shares no model; true shares every model of the other, which is
     not false here */
  if (f == ZQ_ROBDD_ZERO || g == ZQ_ROBDD_ZERO)
    return 0;
  if (f == ZQ_ROBDD_ONE || g == ZQ_ROBDD_ONE)
    return 1;
  int32_t top = top_var(f) < top_var(g) ? top_var(f) : top_var(g);
  ZQ_ROBDD_ref f1, f0, g1, g0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  return ZQ_ROBDD_exists_glb(f1, g1) || ZQ_ROBDD_exists_glb(f0, g0);
}

/*
** f and g with every variable above the threshold existentially quantified:
** the same handle as restrictThresh(threshold, glb(f, g)). A pair whose
** smaller top variable lies above the threshold is answered by a
** satisfiability test, so no node on such a variable is ever made. The
** else-pair is solved first.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_restricted_glb(int32_t threshold, ZQ_ROBDD_ref f,
                                                ZQ_ROBDD_ref g) {
  /* 0 and g is 0, 1 and g is g projected; then the same for a terminal g */
  if (is_terminal(f))
    return f == ZQ_ROBDD_ZERO ? ZQ_ROBDD_ZERO : ZQ_ROBDD_restrictThresh(threshold, g);
  if (is_terminal(g))
    return g == ZQ_ROBDD_ZERO ? ZQ_ROBDD_ZERO : ZQ_ROBDD_restrictThresh(threshold, f);
  int32_t top = top_var(f) < top_var(g) ? top_var(f) : top_var(g);
  ZQ_ROBDD_ref f1, f0, g1, g0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  if (top > threshold)
    return ZQ_ROBDD_exists_glb(f1, g1) || ZQ_ROBDD_exists_glb(f0, g0) ? ZQ_ROBDD_ONE
                                                                      : ZQ_ROBDD_ZERO;
  ZQ_ROBDD_ref lo = ZQ_ROBDD_restricted_glb(threshold, f0, g0);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_restricted_glb(threshold, f1, g1);
  return ZQ_ROBDD_make_node(top, hi, lo);
}

/*
** Abstract unification: f conjoined with v <-> (conjunction of the array's
** elements other than v), every variable above the threshold projected away.
** The whole constraint is built first, elements above the threshold
** included, and the projection is left to the restricted conjunction.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_abstract_unify(ZQ_ROBDD_ref f, int32_t v, int32_t count,
                                                const int32_t *array, int32_t threshold) {
  ZQ_ROBDD_ref constraint = ZQ_ROBDD_iff_conj_array(v, count, array);
  return ZQ_ROBDD_restricted_glb(threshold, f, constraint);
}

/* ---- Renaming and abstract exit ----------------------------------------- */

/*
** Renaming through a table whose entries are read only for variables from
** lowest to limit; a variable below lowest counts as an entry of -1. The
** else-child is renamed first.
*/
static ZQ_ROBDD_ref rename_rec(ZQ_ROBDD_ref f, int32_t lowest, int32_t limit,
                               const int32_t *table) {
  /* a terminal stays; a node above the limit quantifies to true */
  if (is_terminal(f))
    return f;
  const ZQ_ROBDD_node *n = node_of(f);
  if (n->var > limit)
    return ZQ_ROBDD_ONE;
  int32_t target = n->var < lowest ? -1 : table[n->var];
  ZQ_ROBDD_ref lo = rename_rec(n->else_child, lowest, limit, table);
  ZQ_ROBDD_ref hi = rename_rec(n->then_child, lowest, limit, table);
  /* rebuild: merge a projected variable, place a renamed one */
  if (target == -1)
    return ZQ_ROBDD_lub(hi, lo);
  return ZQ_ROBDD_ite_var(target, hi, lo);
}

/*
** f with every variable x up to the limit replaced by table[x], or projected
** away where table[x] is -1, and every variable above the limit projected
** away. The targets may come in any order and may repeat: each is placed
** by ite_var, so the result is the canonical diagram of the substitution.
** The caller supplies an entry for every variable of f from 0 to the limit
** (variables of f at or below the limit are non-negative).
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_renameArray(ZQ_ROBDD_ref f, int32_t limit,
                                             const int32_t *table) {
  return rename_rec(f, INT32_MIN, limit, table);
}

/*
** f with variable map[i] replaced by variable i for i = 1 .. count and every
** other variable projected away; map[0] is never read. The inverse table is
** a local array of one entry per variable 0 to 63, filled with -1 by the
** library itself; when map names a variable twice the last position wins.
** A map entry outside 0 to 63 names no variable the table can hold and is
** passed over, so nothing is ever written outside the table; a variable of
** f below 0 is likewise unnamed and projected away without a lookup.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_ref f, int32_t count,
                                                    const int32_t *map) {
  int32_t inverse[ZQ_ROBDD_MAXVAR];
  for (int32_t &entry : inverse)
    entry = -1;
  int32_t largest = -1;
  for (int32_t i = 1; i <= count; ++i) {
    int32_t x = map[i];
    if (x < 0 || x >= ZQ_ROBDD_MAXVAR)
      continue;
    inverse[x] = i;
    if (x > largest)
      largest = x;
  }
  return rename_rec(f, 0, largest, inverse);
}

/*
** Abstract procedure exit: f renamed through the table up to the limit, then
** conjoined with the context, every variable above the threshold projected
** away.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_abstract_exit(ZQ_ROBDD_ref context, ZQ_ROBDD_ref f,
                                               int32_t limit, const int32_t *table,
                                               int32_t threshold) {
  ZQ_ROBDD_ref renamed = ZQ_ROBDD_renameArray(f, limit, table);
  return ZQ_ROBDD_restricted_glb(threshold, context, renamed);
}
