/*
** robdd: reduced ordered binary decision diagrams for program analysers.
** Every diagram is canonical: two handles denote the same Boolean function
** exactly when they are equal. Nodes live in libgc memory and are reclaimed
** by the collector once the host no longer references them.
*/
#ifndef ROBDD_ROBDD_H
#define ROBDD_ROBDD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZQ_ROBDD_API
#else
#define ZQ_ROBDD_API __attribute__((visibility("default")))
#endif

/*
** Handles and nodes.
** A handle is 0 (false), 1 (true) or the address of a node. Handles are
** plain values: copy them, compare them with ==, and keep every one you
** still need where libgc scans (stack, registers, static storage, collector
** memory). A handle held only in malloc'ed memory does not keep its diagram
** alive.
*/
typedef uintptr_t ZQ_ROBDD_ref;

#define ZQ_ROBDD_ZERO ((ZQ_ROBDD_ref)0)
#define ZQ_ROBDD_ONE ((ZQ_ROBDD_ref)1)

/* A decision node. var, then_child and else_child never change once the
   node is made; the two bucket links are hidden pointers (bitwise
   complements of node addresses, all ones for none) owned by the store. */
typedef struct ZQ_ROBDD_node {
  int32_t var;
  ZQ_ROBDD_ref then_child;
  ZQ_ROBDD_ref else_child;
  uintptr_t next_in_bucket;
  uintptr_t prev_in_bucket;
} ZQ_ROBDD_node;

/* Number of buckets of the unique table. */
#define ZQ_ROBDD_UNIQUE_TABLE_SIZE 65537

/*
** Variable sets over the variables 0 to 63. Variable v is an element when
** bit (v & 31) of word (v >> 5) is set; bits 32 to 63 of every word are
** always clear. Sets belong to the caller and are copied by assignment.
*/
#define ZQ_ROBDD_MAXVAR 64
#define ZQ_ROBDD_BITS_PER_WORD 32
#define ZQ_ROBDD_BITSET_WORDS (ZQ_ROBDD_MAXVAR / ZQ_ROBDD_BITS_PER_WORD)

typedef struct ZQ_ROBDD_bitset {
  uint64_t bits[ZQ_ROBDD_BITSET_WORDS];
} ZQ_ROBDD_bitset;

/* ---- Start-up and shut-down -------------------------------------------
** Start libgc first (GC_INIT()), then call ZQ_ROBDD_initRep() once before
** any other call, and ZQ_ROBDD_concludeRep() at the end. All calls that
** make nodes come from one thread at a time. */
ZQ_ROBDD_API void ZQ_ROBDD_initRep(void);
ZQ_ROBDD_API void ZQ_ROBDD_init_caches(void); /* no-op: there is no cache */
ZQ_ROBDD_API void ZQ_ROBDD_concludeRep(void); /* no-op */

/* ---- Node store ---------------------------------------------------------
** Nodes are made only by ZQ_ROBDD_make_node, so the collector (and the
** finaliser ZQ_ROBDD_remove_node) may run inside every call that can make
** a node. */

/* The unique node testing var with the given children; then_child itself
   when both children are equal. The caller guarantees that var is smaller
   than the top variable of each non-terminal child. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_make_node(int32_t var, ZQ_ROBDD_ref then_child,
                                             ZQ_ROBDD_ref else_child);
/* The diagram of the single variable v. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_variableRep(int32_t v);
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_trueVar(void);  /* ZQ_ROBDD_ONE */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_falseVar(void); /* ZQ_ROBDD_ZERO */
/* f itself; nothing is counted or allocated. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_copy(ZQ_ROBDD_ref f);
/* Does nothing: releasing a diagram is the collector's work. */
ZQ_ROBDD_API void ZQ_ROBDD_free_rep(ZQ_ROBDD_ref f);
/* 1 when f and g are the same handle, i.e. the same function; else 0. */
ZQ_ROBDD_API int ZQ_ROBDD_equiv(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g);
/* Nodes made since the program started, reclaimed ones included (not the
   nodes alive now, whatever the name says). The counter is unsigned 32-bit
   and wraps to 0 after 2^32 - 1. */
ZQ_ROBDD_API uint32_t ZQ_ROBDD_nodes_in_use(void);
/* 64: the number of variables (0 to 63) a variable set holds. */
ZQ_ROBDD_API int ZQ_ROBDD_max_variable(void);
/* The finaliser registered on every node: unlinks the node from its bucket
   chain. Called by the collector only, never by a host. */
ZQ_ROBDD_API void ZQ_ROBDD_remove_node(void *node, void *bucket);

/* ---- Boolean operations ---------------------------------------------------
** Operands are diagrams of this library and are not changed; results are
** canonical. No operation keeps a cache: the work grows with the number of
** paths through the operands. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_glb(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g); /* f and g */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_lub(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g); /* f or g */
/* (f and g) or (not f and h). */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_ite(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g, ZQ_ROBDD_ref h);
/* not f or g. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_implies(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g);
/* (v and f) or (not v and g), for v anywhere in the order (v < 0x7fffffff). */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_ite_var(int32_t v, ZQ_ROBDD_ref f, ZQ_ROBDD_ref g);
/* Exists v. f: the name notwithstanding, v is quantified away, not fixed. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_restrict(int32_t v, ZQ_ROBDD_ref f);
/* f with every variable greater than t existentially quantified. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_restrictThresh(int32_t t, ZQ_ROBDD_ref f);

/* ---- Analysis operations ----------------------------------------------------
** Variable arrays, renaming tables and position maps belong to the caller
** and are only read, except that ZQ_ROBDD_glb_array sorts its array. */

/* The conjunction of the array's variables; sorts the array ascending in
   place. A count of 0 or less is an empty array (true); repeats count once. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_glb_array(int32_t count, int32_t *array);
/* v <-> (conjunction of the array's elements other than v), built node by
   node. The array is strictly ascending; any other array is taken as the
   set of its elements. A count of 0 or less is an empty array. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_iff_conj_array(int32_t v, int32_t count,
                                                  const int32_t *array);
/* The same function as ZQ_ROBDD_iff_conj_array (it tests nothing), meant
   for arrays that do not hold v; an array that holds v gets the handle of
   ZQ_ROBDD_iff_conj_array too. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_testing_iff_conj_array(int32_t v, int32_t count,
                                                          const int32_t *array);
/* True when v is above the threshold; otherwise the constraint over the
   elements at or below it (elements above are left out, not projected). */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_restricted_iff_conj_array(int32_t v, int32_t count,
                                                             const int32_t *array,
                                                             int32_t threshold);
/* f and g with every variable above the threshold projected away; no node
   on such a variable is ever made. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_restricted_glb(int32_t threshold, ZQ_ROBDD_ref f,
                                                  ZQ_ROBDD_ref g);
/* restricted_glb(threshold, f, iff_conj_array(v, count, array)). */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_abstract_unify(ZQ_ROBDD_ref f, int32_t v, int32_t count,
                                                  const int32_t *array, int32_t threshold);
/* f with each variable x <= limit replaced by table[x] (-1: projected away)
   and every variable above the limit projected away. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_renameArray(ZQ_ROBDD_ref f, int32_t limit,
                                               const int32_t *table);
/* f with variable map[i] replaced by i for i = 1..count, every other
   variable projected away. map[i] is 0 to 63 (other entries name nothing
   and are passed over); map[0] is never read. */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_ref f, int32_t count,
                                                      const int32_t *map);
/* restricted_glb(threshold, context, renameArray(f, limit, table)). */
ZQ_ROBDD_API ZQ_ROBDD_ref ZQ_ROBDD_abstract_exit(ZQ_ROBDD_ref context, ZQ_ROBDD_ref f,
                                                 int32_t limit, const int32_t *table,
                                                 int32_t threshold);

/* ---- Variable sets ----------------------------------------------------------
** The cursor (var, word, mask) names variable var, word var >> 5 and bit
** (var & 31) alone. A search includes its start position; on success it
** writes the cursor and returns 1, otherwise it returns 0 and writes
** nothing. The element searches read only word and var & 31; the
** non-element searches also read mask and need a consistent cursor. A start
** word other than 0 and 1 (2 lies just after variable 63, -1 just before
** variable 0) finds nothing and reads no set word. Sets are only read. */
ZQ_ROBDD_API int ZQ_ROBDD_next_element(const ZQ_ROBDD_bitset *set, int32_t *var,
                                       int32_t *word, uint64_t *mask);
ZQ_ROBDD_API int ZQ_ROBDD_prev_element(const ZQ_ROBDD_bitset *set, int32_t *var,
                                       int32_t *word, uint64_t *mask);
ZQ_ROBDD_API int ZQ_ROBDD_next_nonelement(const ZQ_ROBDD_bitset *set, int32_t *var,
                                          int32_t *word, uint64_t *mask);
ZQ_ROBDD_API int ZQ_ROBDD_prev_nonelement(const ZQ_ROBDD_bitset *set, int32_t *var,
                                          int32_t *word, uint64_t *mask);
ZQ_ROBDD_API int ZQ_ROBDD_bitset_equal(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b);
ZQ_ROBDD_API int ZQ_ROBDD_bitset_disjoint(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b);
/* 1 when a is a subset of b. */
ZQ_ROBDD_API int ZQ_ROBDD_bitset_subset(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b);
ZQ_ROBDD_API int ZQ_ROBDD_bitset_empty(const ZQ_ROBDD_bitset *set);

/* Position of the lowest / highest set bit of a byte; entry 0 holds 255. */
ZQ_ROBDD_API extern const uint8_t ZQ_ROBDD_first_one_bit[256];
ZQ_ROBDD_API extern const uint8_t ZQ_ROBDD_last_one_bit[256];
/* The empty set, for the host. */
ZQ_ROBDD_API extern const ZQ_ROBDD_bitset ZQ_ROBDD_emptyset;

/* Membership helpers; v must be 0 to 63. They keep bits 32 to 63 clear. */
static inline void ZQ_ROBDD_bitset_add(ZQ_ROBDD_bitset *set, int32_t v) {
  set->bits[v >> 5] |= (uint64_t)1 << (v & 31);
}
static inline void ZQ_ROBDD_bitset_remove(ZQ_ROBDD_bitset *set, int32_t v) {
  set->bits[v >> 5] &= ~((uint64_t)1 << (v & 31)) & 0xffffffffu;
}
static inline int ZQ_ROBDD_bitset_member(const ZQ_ROBDD_bitset *set, int32_t v) {
  return (int)((set->bits[v >> 5] >> (v & 31)) & 1u);
}

/* ---- Entailment queries --------------------------------------------------------
** Read-only walks; no node is made. */

/* 1 when v is true in every model of f (always for false, never for true). */
ZQ_ROBDD_API int ZQ_ROBDD_var_entailed(ZQ_ROBDD_ref f, int32_t v);
/* The set of variables 0 to 63 that f entails, in a set owned by the
   library: the same address on every call, overwritten by the next call.
   Variables of f outside 0 to 63 are never reported. */
ZQ_ROBDD_API ZQ_ROBDD_bitset *ZQ_ROBDD_vars_entailed(ZQ_ROBDD_ref f);

#ifdef __cplusplus
}
#endif

#endif /* ROBDD_ROBDD_H */
