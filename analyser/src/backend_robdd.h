// The analysis backend on this library. Handles are plain values; the
// analyser keeps them on the stack or in RefVec, which libgc scans.
#ifndef GROUNDNESS_BACKEND_ROBDD_H
#define GROUNDNESS_BACKEND_ROBDD_H

#include <gc/gc.h>
#include <gc/gc_allocator.h>

#include <cstdint>
#include <string>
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

  Ref one() const { return ZQ_ROBDD_trueVar(); }
  Ref zero() const { return ZQ_ROBDD_falseVar(); }
  Ref var(int v) const { return ZQ_ROBDD_variableRep(v); }
  Ref nvar(int v) const { return ZQ_ROBDD_ite(ZQ_ROBDD_variableRep(v), ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  Ref glb(Ref f, Ref g) const { return ZQ_ROBDD_glb(f, g); }
  Ref lub(Ref f, Ref g) const { return ZQ_ROBDD_lub(f, g); }
  Ref implies(Ref f, Ref g) const { return ZQ_ROBDD_implies(f, g); }
  Ref negate(Ref f) const { return ZQ_ROBDD_ite(f, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  // f with every variable above t projected away. Most projections in a
  // clause have nothing to do (three in four on SWI-Prolog's library):
  // a walk of the nodes the projection would visit finds that first, and
  // f comes back without the projection's copy of every node.
  // top: no variable of f lies above it (-1: unknown); unused here, as in
  // the operations below that take it.
  Ref thresh(int t, Ref f, int /*top*/ = -1) const {
    return above(f, t) ? ZQ_ROBDD_restrictThresh(t, f) : f;
  }
  // f with the n variables of vs quantified away; no variable of f lies
  // above top. A few one at a time; more in one renaming that keeps every
  // other variable where it is (one walk of f's paths, where a
  // quantification per variable walks them once each).
  Ref forget(Ref f, int n, const int32_t *vs, int top) {
    if (n <= 2 || is_terminal(f)) {
      for (int i = 0; i < n; ++i) f = ZQ_ROBDD_restrict(vs[i], f);
      return f;
    }
    forget_.resize(static_cast<size_t>(top) + 1);
    for (int v = 0; v <= top; ++v) forget_[static_cast<size_t>(v)] = v;
    for (int i = 0; i < n; ++i)
      if (vs[i] >= 0 && vs[i] <= top) forget_[static_cast<size_t>(vs[i])] = -1;
    return ZQ_ROBDD_renameArray(f, top, forget_.data());
  }
  Ref restricted_glb(int t, Ref f, Ref g, int /*top*/ = -1) const {
    if (is_one(f)) return thresh(t, g);
    if (is_one(g)) return thresh(t, f);
    return ZQ_ROBDD_restricted_glb(t, f, g);
  }
  // f ∧ (v ↔ ∧ a), projected above t; a strictly ascending.
  Ref unify(Ref f, int v, int n, const int32_t *a, int t, int /*top*/ = -1) const {
    return ZQ_ROBDD_abstract_unify(f, v, n, a, t);
  }
  // The conjunction of the variables of a (sorted in place).
  Ref conj(int n, int32_t *a) const { return ZQ_ROBDD_glb_array(n, a); }
  // v ↔ ∧ a, built in one pass; a strictly ascending.
  Ref iff(int v, int n, const int32_t *a) const { return ZQ_ROBDD_iff_conj_array(v, n, a); }
  // v → ∧ a (a ascending, without v, sorted in place): the conjunction,
  // then v placed above it, walking only its nodes above v.
  Ref implies_conj(int v, int n, int32_t *a) const {
    return ZQ_ROBDD_ite_var(v, ZQ_ROBDD_glb_array(n, a), ZQ_ROBDD_ONE);
  }
  // (v ↔ ∧ a) ∧ tail, or (v → ∧ a) ∧ tail when implies, for a strictly
  // ascending without v and every variable of the constraint at or above
  // the top of tail: made node by node onto tail, as many nodes as the
  // constraint alone has (the constraint is never made).
  Ref onto(int v, int n, const int32_t *a, bool implies, Ref tail) const;
  // ctx ∧ s[i := table[i]] for i = 0..arity-1, projected above t. site is
  // the call site's number, unused here.
  Ref exit(Ref ctx, Ref s, int arity, const int32_t *table, bool /*distinct*/, int t,
           int /*site*/, int /*top*/ = -1) {
    if (is_terminal(s)) return is_zero(s) ? s : thresh(t, ctx);
    return ZQ_ROBDD_abstract_exit(ctx, s, arity - 1, table, t);
  }
  // exit(ctx, s, ...) for an s that entails the positions of ground
  // (ascending): the conjunction of their arguments, built in one pass,
  // conjoined with the rest of s renamed (those positions projected away,
  // which costs the renaming nothing).
  Ref exit_ground(Ref ctx, Ref s, int arity, const int32_t *table, bool distinct,
                  const std::vector<int32_t> &ground, int t, int site, int top = -1);
  // f (over clause variables 0..nvars-1) projected onto the arguments of a
  // call and renamed into the callee's positions: a formula over positions
  // 0..n-1, position i standing for args[i]. Exact: every other variable is
  // quantified away, and a repeated argument is tied to the position where
  // it first occurs. site is the call site's number, unused here.
  Ref project(Ref f, int n, const int32_t *args, bool distinct, int site, int nvars);
  // project(f, ...) for an f that entails the variables of ground
  // (ascending): the positions of those arguments conjoined as one
  // conjunction, built in one pass, and the rest of f renamed (those
  // variables projected away, which costs the renaming nothing).
  Ref project_ground(Ref f, int n, const int32_t *args, bool distinct,
                     const std::vector<int32_t> &ground, int site, int nvars);
  bool var_entailed(Ref f, int v) const { return ZQ_ROBDD_var_entailed(f, v) != 0; }
  static bool equal(Ref f, Ref g) { return ZQ_ROBDD_equiv(f, g) != 0; }

  // Node view.
  static bool is_zero(Ref f) { return f == ZQ_ROBDD_ZERO; }
  static bool is_one(Ref f) { return f == ZQ_ROBDD_ONE; }
  static bool is_terminal(Ref f) { return f <= ZQ_ROBDD_ONE; }
  static int top(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->var; }
  static Ref hi(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->then_child; }
  static Ref lo(Ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f)->else_child; }
  static uintptr_t key(Ref f) { return f; }
  // Whether a node of f on a variable above t is reachable.
  static bool above(Ref f, int t) {
    if (is_terminal(f)) return false;
    return top(f) > t || above(hi(f), t) || above(lo(f), t);
  }

  // Nodes made since start-up, reclaimed ones included.
  static constexpr const char *node_count_label = "made";
  uint64_t node_count() const { return ZQ_ROBDD_nodes_in_use(); }
  // Why the analysis went wrong inside the backend; empty: it did not.
  std::string failure() const { return std::string(); }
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
  // half of the fixpoint's time. Held, the table grows instead. Whatever
  // the SCCs, a collection runs once kHeldNodes nodes were made since the
  // last one, after the goal that passed the count or at the end of the
  // SCC, which bounds the heap that held collections can add: released
  // between SCCs, the collector found no occasion to run in a sequence of
  // SCCs that each made fewer (forty wide predicates left 1.3 million
  // dropped nodes and a heap of 186 MB after one collection in all).
  void hold_collections() {
    GC_disable();
    held_ = true;
  }
  void release_collections() {
    tick();
    held_ = false;
    GC_enable();
  }
  // Called after every goal.
  void tick() {
    if (held_ && ZQ_ROBDD_nodes_in_use() - collected_at_ > kHeldNodes) {
      collect();
      collected_at_ = ZQ_ROBDD_nodes_in_use();
    }
  }

 private:
  Ref project_by_position_map(Ref f, int n, const int32_t *args);
  Ref project_by_table(Ref f, int n, const int32_t *args, int nvars);

  static constexpr uint32_t kHeldNodes = 1u << 18;  // about 12 MiB of nodes
  bool held_ = false;
  uint32_t collected_at_ = 0;  // nodes made at the last forced collection
  std::vector<int32_t> map_, shift_, table_;  // the projection's tables
  std::vector<int32_t> exit_table_, cube_;    // exit_ground's table and conjunction
  std::vector<int32_t> forget_;               // forget's renaming
};

}  // namespace ground

#endif
