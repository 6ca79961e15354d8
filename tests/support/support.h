/*
** Test support shared by every test of the library: a truth-table model of
** Boolean functions over a few variables, a random formula generator, an
** evaluator that walks a diagram's nodes, and structural checkers for
** canonicity and for the unique table.
**
** Handles kept on the heap must live in GC-traced memory (RefVec), or the
** collector will reclaim their diagrams under the test's feet.
*/
#ifndef ROBDD_TESTS_SUPPORT_H
#define ROBDD_TESTS_SUPPORT_H

#include <gc/gc_allocator.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "robdd/robdd.h"

namespace tt {

/* The node of a non-terminal handle, whose fields the tests read. */
inline const ZQ_ROBDD_node *N(ZQ_ROBDD_ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f); }
/* Whether f is one of the two terminals. */
inline bool terminal(ZQ_ROBDD_ref f) { return f <= ZQ_ROBDD_ONE; }
/* The diagram of the single variable v. */
inline ZQ_ROBDD_ref var(int32_t v) { return ZQ_ROBDD_variableRep(v); }

/* ZQ_ROBDD_nodes_in_use() when the test program started. */
extern uint32_t initial_node_count;

using RefVec = std::vector<ZQ_ROBDD_ref, traceable_allocator<ZQ_ROBDD_ref>>;

/* A Boolean function over an ascending list of at most 20 variable numbers
   (any int32 values). Row r assigns vars[i] the value of bit i of r. */
class Table {
 public:
  explicit Table(std::vector<int32_t> vars, bool value = false);
  static Table variable(const std::vector<int32_t> &vars, int32_t v);
  static Table random(const std::vector<int32_t> &vars, std::mt19937_64 &rng);

  const std::vector<int32_t> &vars() const { return vars_; }
  uint64_t rows() const { return uint64_t(1) << vars_.size(); }
  bool at(uint64_t row) const { return (bits_[row >> 6] >> (row & 63)) & 1u; }
  void set(uint64_t row, bool value);
  /* The value that row gives variable v (v must be one of vars()). */
  bool value_of(uint64_t row, int32_t v) const;
  int index_of(int32_t v) const; /* -1 when v is not among vars() */

  Table operator&(const Table &o) const;
  Table operator|(const Table &o) const;
  Table operator^(const Table &o) const;
  Table operator~() const;
  bool operator==(const Table &o) const { return vars_ == o.vars_ && bits_ == o.bits_; }
  bool operator!=(const Table &o) const { return !(*this == o); }

  /* Exists v: each row ORed with the row that differs only in v. */
  Table exists(int32_t v) const;
  /* Replace variable v by the constant value (cofactor), kept over vars(). */
  Table cofactor(int32_t v, bool value) const;
  /* True in every model: f entails v. */
  bool entails(int32_t v) const;
  bool is_false() const;
  bool is_true() const;
  uint64_t count() const;
  std::string to_string() const;

 private:
  std::vector<int32_t> vars_;
  std::vector<uint64_t> bits_;
};

/* Evaluates f under the assignment by walking its nodes from the root. */
bool eval(ZQ_ROBDD_ref f, const std::function<bool(int32_t)> &value_of);

/* The table of f over vars, by evaluating every row. A variable of f that is
   not among vars makes the test fail. */
Table table_of(ZQ_ROBDD_ref f, const std::vector<int32_t> &vars);

/* The canonical diagram of a table, built by Shannon expansion straight
   through ZQ_ROBDD_make_node: an oracle independent of the operations. */
ZQ_ROBDD_ref bdd_of(const Table &t);

/* The negation of f, by swapping its terminals through make_node. */
ZQ_ROBDD_ref negate(ZQ_ROBDD_ref f);

/* A random formula over vars: constants, variables, not, and, or, xor, iff. */
struct Formula {
  enum Kind { False, True, Var, Not, And, Or, Xor, Iff } kind;
  int32_t var = 0;
  std::shared_ptr<Formula> a, b;

  Table table(const std::vector<int32_t> &vars) const;
  /* The diagram through ZQ_ROBDD_glb, ZQ_ROBDD_lub and negate(). */
  ZQ_ROBDD_ref build() const;
  std::string to_string() const;
};
std::shared_ptr<Formula> random_formula(const std::vector<int32_t> &vars, int depth,
                                        std::mt19937_64 &rng);

/* Every node reachable from f is reduced (children differ) and ordered
   (each non-terminal child tests a larger variable). */
::testing::AssertionResult is_canonical(ZQ_ROBDD_ref f);

/* Number of distinct nodes reachable from f (terminals not counted). */
size_t node_count(ZQ_ROBDD_ref f);
/* The variables that occur in f, ascending. */
std::vector<int32_t> support(ZQ_ROBDD_ref f);

/* Walks the whole unique table: every chain's links are consistent both
   ways, every node sits in the bucket its triple indexes, no triple occurs
   twice, and every bucket is 0, all ones or a hidden head. Only in the
   test build of the library. */
::testing::AssertionResult unique_table_consistent();
/* Live nodes now linked in the unique table. */
size_t nodes_in_table();
/* Nodes now linked in the unique table whose variable lies in [lo, hi). */
size_t nodes_in_table(int32_t lo, int32_t hi);
/* The hidden addresses of the chain of one bucket, head first. */
std::vector<uintptr_t> chain(uint32_t index);
/* The first variable v >= from whose single-variable node (v, 1, 0) falls
   into a bucket that has never held a node. */
int32_t var_of_unused_bucket(int32_t from);
/* The bucket index of a triple, computed from the documented formula. */
uint32_t bucket_index(int32_t var, ZQ_ROBDD_ref then_child, ZQ_ROBDD_ref else_child);
/* The raw value of a bucket. */
uintptr_t bucket_value(uint32_t index);

/* Overwrites 64 KiB of the stack below the caller, so that the
   conservative scan finds no stale copies of handles in dead frames. */
void scrub_stack();

/* Forces full collections until finalisers have run and settled. */
void collect_fully();

} // namespace tt

#endif
