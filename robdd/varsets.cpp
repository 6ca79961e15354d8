/*
** Variable sets over the variables 0 to 63 and the entailment queries.
** A set is two words of 32 element bits each (bits 32 to 63 always clear);
** the searches and predicates only read their sets and write nothing but
** the caller's cursor. The one library-owned set is tmp_bitset, the answer
** of ZQ_ROBDD_vars_entailed, overwritten by each of its calls.
*/
#include "internal.h"

using robdd_internal::is_terminal;
using robdd_internal::node_of;

namespace {
/* The element bits of a set word. */
constexpr uint64_t kElementBits = 0xffffffffu;
} // namespace

/* Position of the lowest set bit of a byte; entry 0 (no bit) holds 255. */
extern "C" const uint8_t ZQ_ROBDD_first_one_bit[256] = {
    255, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    7, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    6, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    5, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
    4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
};

/* Position of the highest set bit of a byte; entry 0 (no bit) holds 255. */
extern "C" const uint8_t ZQ_ROBDD_last_one_bit[256] = {
    255, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
};

/* The empty set, for the host; the library never reads it. */
extern "C" const ZQ_ROBDD_bitset ZQ_ROBDD_emptyset = {{0, 0}};

/* A cursor word the searches look into. Word 2 (just after variable 63)
   and word -1 (just before variable 0) name no word of the set, and no other
   value does either: a search from them finds nothing and reads nothing. */
static inline bool is_set_word(int32_t w) { return w == 0 || w == 1; }

/* The element bits of word w from bit k upward, and from bit k downward. */
static inline uint64_t bits_from(uint64_t word, int32_t k) {
  return word & (kElementBits << k) & kElementBits;
}
static inline uint64_t bits_upto(uint64_t word, int32_t k) {
  return word & ((uint64_t(2) << k) - 1);
}

/* Lowest set bit of a nonzero word whose bits 32 to 63 are clear: the first
   nonzero byte from byte 0 upward, looked up in ZQ_ROBDD_first_one_bit. */
static inline int32_t lowest_bit(uint64_t a) {
  assert(a != 0 && (a & ~kElementBits) == 0);
  int32_t byte = 0;
  while (byte < 3 && ((a >> (8 * byte)) & 0xffu) == 0)
    ++byte;
  return 8 * byte + ZQ_ROBDD_first_one_bit[(a >> (8 * byte)) & 0xffu];
}

/* Highest set bit of such a word: the first nonzero byte from byte 3
   downward, looked up in ZQ_ROBDD_last_one_bit. */
static inline int32_t highest_bit(uint64_t a) {
  assert(a != 0 && (a & ~kElementBits) == 0);
  int32_t byte = 3;
  while (byte > 0 && ((a >> (8 * byte)) & 0xffu) == 0)
    --byte;
  return 8 * byte + ZQ_ROBDD_last_one_bit[(a >> (8 * byte)) & 0xffu];
}

/* Moves the cursor to bit p of word w. */
static inline void place(int32_t w, int32_t p, int32_t *var, int32_t *word, uint64_t *mask) {
  *var = 32 * w + p;
  *word = w;
  *mask = uint64_t(1) << p;
}

/*
** The smallest element at or after bit (var & 31) of word `word`. On
** success writes the cursor and returns 1; otherwise returns 0 and writes
** nothing. Reads word and var, never mask.
*/
extern "C" int ZQ_ROBDD_next_element(const ZQ_ROBDD_bitset *set, int32_t *var, int32_t *word,
                                     uint64_t *mask) {
  int32_t w = *word;
  if (!is_set_word(w))
    return 0;
  uint64_t a = bits_from(set->bits[w], *var & 31);
  while (a == 0) {
    if (++w > 1)
      return 0;
    a = set->bits[w] & kElementBits;
  }
  place(w, lowest_bit(a), var, word, mask);
  return 1;
}

/*
** The largest element at or before bit (var & 31) of word `word`; the
** cursor is written as by ZQ_ROBDD_next_element.
*/
extern "C" int ZQ_ROBDD_prev_element(const ZQ_ROBDD_bitset *set, int32_t *var, int32_t *word,
                                     uint64_t *mask) {
  int32_t w = *word;
  if (!is_set_word(w))
    return 0;
  uint64_t a = bits_upto(set->bits[w], *var & 31);
  while (a == 0) {
    if (--w < 0)
      return 0;
    a = set->bits[w] & kElementBits;
  }
  place(w, highest_bit(a), var, word, mask);
  return 1;
}

/*
** The smallest non-element at or after the cursor, up to 63. Full words are
** skipped by one comparison each; the scan steps bit by bit from mask (or
** from bit 0 of the first word that is not full), moving var in step, so
** the cursor must be consistent. Writes nothing when there is none.
*/
extern "C" int ZQ_ROBDD_next_nonelement(const ZQ_ROBDD_bitset *set, int32_t *var,
                                        int32_t *word, uint64_t *mask) {
  int32_t w = *word;
  if (!is_set_word(w))
    return 0;
  /* unsigned, so that an inconsistent cursor cannot overflow var */
  uint32_t v = uint32_t(*var);
  uint64_t m = *mask;
  uint64_t from_k = bits_from(kElementBits, int32_t(v & 31));
  if ((set->bits[w] & from_k) == from_k) {
    do {
      if (++w > 1)
        return 0;
    } while ((set->bits[w] & kElementBits) == kElementBits);
    v = uint32_t(32 * w);
    m = 1;
  }
  while ((set->bits[w] & m) != 0) {
    ++v;
    m <<= 1;
  }
  *var = int32_t(v);
  *word = w;
  *mask = m;
  return 1;
}

/*
** The largest non-element at or before the cursor, down to 0; otherwise as
** ZQ_ROBDD_next_nonelement.
*/
extern "C" int ZQ_ROBDD_prev_nonelement(const ZQ_ROBDD_bitset *set, int32_t *var,
                                        int32_t *word, uint64_t *mask) {
  int32_t w = *word;
  if (!is_set_word(w))
    return 0;
  uint32_t v = uint32_t(*var);
  uint64_t m = *mask;
  uint64_t upto_k = bits_upto(kElementBits, int32_t(v & 31));
  if ((set->bits[w] & upto_k) == upto_k) {
    do {
      if (--w < 0)
        return 0;
    } while ((set->bits[w] & kElementBits) == kElementBits);
    v = uint32_t(32 * w + 31);
    m = uint64_t(1) << 31;
  }
  while ((set->bits[w] & m) != 0) {
    --v;
    m >>= 1;
  }
  *var = int32_t(v);
  *word = w;
  *mask = m;
  return 1;
}

/* The predicates look at word 0, then word 1, and stop at the first word
   that decides. */

/* 1 when both words of a equal those of b. */
extern "C" int ZQ_ROBDD_bitset_equal(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b) {
  if (a->bits[0] != b->bits[0])
    return 0;
  return a->bits[1] == b->bits[1];
}

/* 1 when a and b share no element. */
extern "C" int ZQ_ROBDD_bitset_disjoint(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b) {
  if ((a->bits[0] & b->bits[0]) != 0)
    return 0;
  return (a->bits[1] & b->bits[1]) == 0;
}

/* 1 when every element of a is one of b. */
extern "C" int ZQ_ROBDD_bitset_subset(const ZQ_ROBDD_bitset *a, const ZQ_ROBDD_bitset *b) {
  if ((a->bits[0] | b->bits[0]) != b->bits[0])
    return 0;
  return (a->bits[1] | b->bits[1]) == b->bits[1];
}

/* 1 when the set has no element. */
extern "C" int ZQ_ROBDD_bitset_empty(const ZQ_ROBDD_bitset *set) {
  if (set->bits[0] != 0)
    return 0;
  return set->bits[1] == 0;
}

/*
** 1 when v is true in every model of f: always for false, never for true,
** for any variable number. A read-only walk that visits the then-child
** first and the else-child only when the then-child entails v; it goes no
** deeper than the nodes on variables below v.
*/
extern "C" int ZQ_ROBDD_var_entailed(ZQ_ROBDD_ref f, int32_t v) {
  for (;;) {
    /* terminal rules: false entails everything, true nothing */
    if (is_terminal(f))
      return f == ZQ_ROBDD_ZERO;
    const ZQ_ROBDD_node *n = node_of(f);
    /* v tested here: entailed when no model has it false */
    if (n->var == v)
      return n->else_child == ZQ_ROBDD_ZERO;
    /* v cannot occur below: the node has a model with v false */
    if (n->var > v)
      return 0;
    /* v below: entailed when both children entail it */
    if (!ZQ_ROBDD_var_entailed(n->then_child, v))
      return 0;
    f = n->else_child;
  }
}

/*
** The set of variables 0 to 63 that f entails, left in tmp_bitset, whose
** address is returned: the same on every call, and the next call (at any
** level of the recursion) overwrites it. Every path is walked, then-child
** first, with no memo. A node whose variable lies outside 0 to 63 adds
** nothing of its own (no set can hold that variable), so nothing outside
** tmp_bitset is ever written; the variables 0 to 63 are answered exactly.
*/
extern "C" ZQ_ROBDD_bitset *ZQ_ROBDD_vars_entailed(ZQ_ROBDD_ref f) {
  static ZQ_ROBDD_bitset tmp_bitset;
  /* terminal rules: false entails every variable, true none */
  if (f == ZQ_ROBDD_ZERO) {
    tmp_bitset.bits[0] = kElementBits;
    tmp_bitset.bits[1] = kElementBits;
    return &tmp_bitset;
  }
  if (f == ZQ_ROBDD_ONE) {
    tmp_bitset.bits[0] = 0;
    tmp_bitset.bits[1] = 0;
    return &tmp_bitset;
  }
  /* the then-child's answer, copied out before the else-child's call */
  const ZQ_ROBDD_node *n = node_of(f);
  const ZQ_ROBDD_bitset then_set = *ZQ_ROBDD_vars_entailed(n->then_child);
  ZQ_ROBDD_vars_entailed(n->else_child);
  /* entailed on both sides */
  tmp_bitset.bits[0] &= then_set.bits[0];
  tmp_bitset.bits[1] &= then_set.bits[1];
  /* the node's own variable, when no model has it false */
  int32_t x = n->var;
  if (n->else_child == ZQ_ROBDD_ZERO && x >= 0 && x < ZQ_ROBDD_MAXVAR)
    tmp_bitset.bits[x >> 5] |= uint64_t(1) << (x & 31);
  return &tmp_bitset;
}
