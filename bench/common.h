/*
** Shared pieces of the benchmarks: this library and BuDDy behind one
** adapter interface, random formulas from fixed seeds built identically in
** both, and the batch protocol. Handles of this library that live on the
** heap sit in collector-scanned vectors (GcVec); BuDDy's sit in bdd objects,
** which hold its reference counts.
*/
#ifndef ROBDD_BENCH_COMMON_H
#define ROBDD_BENCH_COMMON_H

#include <bdd.h>
#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <gc/gc_allocator.h>

#include <cstdint>
#include <string>
#include <vector>

#include "robdd/robdd.h"

namespace bench {

using GcVec = std::vector<ZQ_ROBDD_ref, traceable_allocator<ZQ_ROBDD_ref>>;

/* Number of BuDDy variables declared at start-up (bdd_setvarnum). */
constexpr int kBuddyVars = 512;

/* Set by main from the command line. */
extern bool quick;
/* Bytes that bdd_init took from malloc (node table and caches). */
extern double buddy_init_bytes;

/* A small, portable generator: the same sequence on every platform, so both
   libraries always get the same inputs. */
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool coin() { return next() & 1u; }

 private:
  uint64_t s_;
};

/* A formula as a tree of and/or over literals, stored flat; node 0 is the
   root. */
struct Formula {
  struct Node {
    char op; /* 'l' literal, '&', '|' */
    int var;
    bool neg;
    int a, b;
  };
  std::vector<Node> nodes;
};

/* A random and/or tree with the given number of literal leaves over the
   variables base .. base + nvars - 1. */
Formula random_formula(Rng &rng, int nvars, int leaves, int base = 0);

/* Overwrites 64 KiB of the stack below the caller. */
__attribute__((noinline)) inline void scrub_stack() {
  volatile char junk[65536];
  for (size_t i = 0; i < sizeof junk; i += 64)
    junk[i] = 0;
  asm volatile("" : : "r"(junk) : "memory");
}

struct Ours {
  using R = ZQ_ROBDD_ref;
  using Vec = GcVec;
  static const char *name() { return "ours"; }
  static R one() { return ZQ_ROBDD_ONE; }
  static R zero() { return ZQ_ROBDD_ZERO; }
  static R var(int v) { return ZQ_ROBDD_variableRep(v); }
  static R nvar(int v) { return ZQ_ROBDD_make_node(v, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  static R and_(R a, R b) { return ZQ_ROBDD_glb(a, b); }
  static R or_(R a, R b) { return ZQ_ROBDD_lub(a, b); }
  static R not_(R a) { return ZQ_ROBDD_ite(a, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }
  static R iff(R a, R b) { return ZQ_ROBDD_ite(a, b, not_(b)); }
  /* The node (v, t, e), v below every variable of t and e. */
  static R node(int v, R t, R e) { return ZQ_ROBDD_make_node(v, t, e); }
  /* Untimed clean-up between batches: collections until the last batch's
     nodes are all reclaimed, so that the next batch makes its nodes instead
     of finding them. The stack below is overwritten first: a stale copy of
     a result's handle in a dead frame kept a whole wide result, and the
     next batch found its nodes. Finalisers are run on demand during the
     clean-up only, to count them; no library call runs meanwhile. */
  static void clean() {
    scrub_stack();
    GC_set_finalize_on_demand(1);
    for (int round = 0; round < 1000; ++round) {
      GC_gcollect();
      if (GC_invoke_finalizers() == 0)
        break;
    }
    GC_set_finalize_on_demand(0);
  }
  /* Nodes made so far (a running count). */
  static double made() { return static_cast<double>(ZQ_ROBDD_nodes_in_use()); }
  static double heap_bytes() { return static_cast<double>(GC_get_heap_size()); }
  static bool same(R a, R b) { return a == b; }
};

struct Buddy {
  using R = bdd;
  using Vec = std::vector<bdd>;
  static const char *name() { return "buddy"; }
  static R one() { return bddtrue; }
  static R zero() { return bddfalse; }
  static R var(int v) { return bdd_ithvar(v); }
  static R nvar(int v) { return bdd_nithvar(v); }
  static R and_(const R &a, const R &b) { return a & b; }
  static R or_(const R &a, const R &b) { return a | b; }
  static R not_(const R &a) { return !a; }
  static R iff(const R &a, const R &b) { return bdd_biimp(a, b); }
  /* BuDDy has no public node constructor; ite on a variable above both
     children is its cheapest way to find or make the node (v, t, e). */
  static R node(int v, const R &t, const R &e) { return bdd_ite(bdd_ithvar(v), t, e); }
  /* Untimed clean-up between batches: a garbage collection, which also
     empties BuDDy's operation caches so that every batch starts cold. */
  static void clean() { bdd_gbc(); }
  /* Live nodes (BuDDy counts no nodes made); batches start after a
     collection, so the growth over a batch is the nodes it made. */
  static double made() { return static_cast<double>(bdd_getnodenum()); }
  static double heap_bytes() { return static_cast<double>(bdd_getallocnum()) * 20.0; }
  static bool same(const R &a, const R &b) { return a == b; }
};

template <class L> typename L::R build_node(const Formula &f, int i) {
  const Formula::Node &n = f.nodes[static_cast<size_t>(i)];
  if (n.op == 'l')
    return n.neg ? L::nvar(n.var) : L::var(n.var);
  typename L::R a = build_node<L>(f, n.a);
  typename L::R b = build_node<L>(f, n.b);
  return n.op == '&' ? L::and_(a, b) : L::or_(a, b);
}

template <class L> typename L::R build(const Formula &f) { return build_node<L>(f, 0); }

/*
** Runs the benchmark loop: each iteration runs one batch of `ops`
** operations (timed), then the library's clean-up (untimed). Reports the
** operations per batch, the nodes made per operation and the heap size.
*/
template <class L, class Batch> void run_batches(benchmark::State &st, double ops, Batch &&batch) {
  L::clean();
  double made = 0;
  for (auto _ : st) {
    double before = L::made();
    batch();
    made += L::made() - before;
    st.PauseTiming();
    L::clean();
    st.ResumeTiming();
  }
  st.counters["ops"] = ops;
  st.counters["nodes_per_op"] = made / (ops * static_cast<double>(st.iterations()));
  st.counters["heap_MB"] = L::heap_bytes() / 1e6;
}

/* Registers W::run<Ours> and W::run<Buddy> as workload/op/size/ours and
   .../buddy, with the given arguments. */
template <class W, class... Args>
std::vector<benchmark::internal::Benchmark *> add_pair(const std::string &name, Args... args) {
  std::vector<benchmark::internal::Benchmark *> b;
  b.push_back(benchmark::RegisterBenchmark(
      (name + "/ours").c_str(), [=](benchmark::State &st) { W::template run<Ours>(st, args...); }));
  b.push_back(benchmark::RegisterBenchmark(
      (name + "/buddy").c_str(), [=](benchmark::State &st) { W::template run<Buddy>(st, args...); }));
  for (auto *x : b)
    x->Unit(benchmark::kMicrosecond);
  return b;
}

void register_node_store();
void register_generic();
void register_analysis();
void register_scaling();
void register_wide();

} // namespace bench

#endif
