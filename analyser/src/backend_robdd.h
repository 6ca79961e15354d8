// The analysis backend on this library. Handles are plain values; the
// analyser keeps them on the stack or in RefVec, which libgc scans.
#ifndef GROUNDNESS_BACKEND_ROBDD_H
#define GROUNDNESS_BACKEND_ROBDD_H

#include <gc/gc.h>
#include <gc/gc_allocator.h>

#include <cstdint>
#include <vector>

#include "robdd/robdd.h"

namespace ground {

class RobddBackend {
 public:
  using Ref = ZQ_ROBDD_ref;
  using RefVec = std::vector<Ref, traceable_allocator<Ref>>;
  static constexpr const char *name = "robdd";

  // libgc is started by main (GC_INIT) before this constructor runs.
  explicit RobddBackend(int /*nvars*/) { ZQ_ROBDD_initRep(); }
  ~RobddBackend() { ZQ_ROBDD_concludeRep(); }
  RobddBackend(const RobddBackend &) = delete;
  RobddBackend &operator=(const RobddBackend &) = delete;

  // The library's node store takes any variable number.
  void ensure_vars(int /*n*/) {}

  Ref one() const { return ZQ_ROBDD_trueVar(); }
  Ref zero() const { return ZQ_ROBDD_falseVar(); }
  Ref var(int v) const { return ZQ_ROBDD_variableRep(v); }
  Ref nvar(int v) const { return ZQ_ROBDD_ite(ZQ_ROBDD_variableRep(v), ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  Ref glb(Ref f, Ref g) const { return ZQ_ROBDD_glb(f, g); }
  Ref lub(Ref f, Ref g) const { return ZQ_ROBDD_lub(f, g); }
  Ref implies(Ref f, Ref g) const { return ZQ_ROBDD_implies(f, g); }
  Ref negate(Ref f) const { return ZQ_ROBDD_ite(f, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  // f with v := 1.
  Ref cofactor1(int v, Ref f) const {
    return ZQ_ROBDD_restrict(v, ZQ_ROBDD_glb(f, ZQ_ROBDD_variableRep(v)));
  }
  Ref thresh(int t, Ref f) const { return ZQ_ROBDD_restrictThresh(t, f); }
  // f with the n variables of vs quantified away.
  Ref forget(Ref f, int n, const int32_t *vs) const {
    for (int i = 0; i < n; ++i) f = ZQ_ROBDD_restrict(vs[i], f);
    return f;
  }
  Ref restricted_glb(int t, Ref f, Ref g) const { return ZQ_ROBDD_restricted_glb(t, f, g); }
  // f ∧ (v ↔ ∧ a), projected above t; a strictly ascending.
  Ref unify(Ref f, int v, int n, const int32_t *a, int t) const {
    return ZQ_ROBDD_abstract_unify(f, v, n, a, t);
  }
  // The conjunction of the variables of a (sorted in place).
  Ref conj(int n, int32_t *a) const { return ZQ_ROBDD_glb_array(n, a); }
  // ctx ∧ s[i := table[i]] for i = 0..arity-1, projected above t. site is
  // the call site's number, unused here.
  Ref exit(Ref ctx, Ref s, int arity, const int32_t *table, bool /*distinct*/, int t,
           int /*site*/) {
    return ZQ_ROBDD_abstract_exit(ctx, s, arity - 1, table, t);
  }
  bool var_entailed(Ref f, int v) const { return ZQ_ROBDD_var_entailed(f, v) != 0; }
  // Entailed argument positions of a summary over 0..n-1 (n <= 64).
  uint64_t entailed(Ref f, int n) const {
    ZQ_ROBDD_bitset set = *ZQ_ROBDD_vars_entailed(f);  // copied at once: static result
    uint64_t out = 0;
    int32_t var = 0, word = 0;
    uint64_t mask = 1;
    while (var < n && ZQ_ROBDD_next_element(&set, &var, &word, &mask)) {
      if (var >= n) break;
      out |= uint64_t(1) << var;
      if (var == 63) break;
      ++var;
      word = var >> 5;
      mask = uint64_t(1) << (var & 31);
    }
    return out;
  }
  static bool equal(Ref f, Ref g) { return ZQ_ROBDD_equiv(f, g) != 0; }

  // Node view.
  static bool is_zero(Ref f) { return f == ZQ_ROBDD_ZERO; }
  static bool is_one(Ref f) { return f == ZQ_ROBDD_ONE; }
  static bool is_terminal(Ref f) { return f <= ZQ_ROBDD_ONE; }
  static int top(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->var; }
  static Ref hi(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->then_child; }
  static Ref lo(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->else_child; }
  static uintptr_t key(Ref f) { return f; }

  uint64_t nodes_made() const { return ZQ_ROBDD_nodes_in_use(); }
  // A forced collection, also while collections are held.
  void collect() {
    if (held_) GC_enable();
    GC_gcollect();
    if (held_) GC_disable();
  }
  static size_t heap_bytes() { return GC_get_heap_size(); }

  // The analyser holds collections while it solves one SCC and lets the
  // collector run between SCCs. Every node carries a finaliser, and libgc
  // collects before each attempt to grow its finaliser table: with a few
  // thousand live nodes that meant a collection every 2,000 nodes made,
  // half of the fixpoint's time. Held, the table grows instead. A long SCC
  // still collects after every kHeldNodes nodes made, which bounds the
  // heap it can add.
  void hold_collections() {
    GC_disable();
    held_ = true;
    held_since_ = ZQ_ROBDD_nodes_in_use();
  }
  void release_collections() {
    held_ = false;
    GC_enable();
  }
  // Called after every goal.
  void tick() {
    if (held_ && ZQ_ROBDD_nodes_in_use() - held_since_ > kHeldNodes) {
      collect();
      held_since_ = ZQ_ROBDD_nodes_in_use();
    }
  }

 private:
  static constexpr uint32_t kHeldNodes = 1u << 20;  // about 48 MiB of nodes
  bool held_ = false;
  uint32_t held_since_ = 0;
};

}  // namespace ground

#endif
