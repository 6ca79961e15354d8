/*
** Node store workloads: finding an existing node, making a new one, churn
** (make, drop, collect) and the memory taken per live node. A background
** pool of live nodes fills the unique table to a chosen size, since chain
** lengths grow with the live nodes.
*/
#include "common.h"

namespace bench {
namespace {

/* A pool of `count` triples over the variables 1 to 63, built bottom-up
   (variable 63 first), whose children are earlier entries or terminals.
   Entry i of the triple list names its children by index into the pool
   (0 and 1 are the terminals). */
struct PoolSpec {
  struct Triple {
    int var, t, e;
  };
  std::vector<Triple> triples;
};

PoolSpec pool_spec(int count, uint64_t seed) {
  Rng rng(seed);
  PoolSpec p;
  int per = count / 63 + 1;
  int made = 2; /* indices 0 and 1 are the terminals */
  for (int v = 63; v >= 1 && static_cast<int>(p.triples.size()) < count; --v) {
    int level_start = made;
    for (int k = 0; k < per && static_cast<int>(p.triples.size()) < count; ++k) {
      int t = rng.below(level_start), e = rng.below(level_start);
      if (t == e)
        e = (e + 1) % level_start;
      p.triples.push_back({v, t, e});
      ++made;
    }
  }
  return p;
}

template <class L> typename L::Vec build_pool(const PoolSpec &p) {
  typename L::Vec refs;
  refs.reserve(p.triples.size() + 2);
  refs.push_back(L::zero());
  refs.push_back(L::one());
  for (const PoolSpec::Triple &x : p.triples)
    refs.push_back(L::node(x.var, refs[static_cast<size_t>(x.t)], refs[static_cast<size_t>(x.e)]));
  return refs;
}

/* Pairs (t, e) of distinct pool entries for new nodes on variable 0. */
std::vector<std::pair<int, int>> fresh_pairs(int pool, int count, uint64_t seed) {
  Rng rng(seed);
  std::vector<std::pair<int, int>> pairs;
  pairs.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int t = 2 + rng.below(pool), e = 2 + rng.below(pool);
    if (t == e)
      e = 2 + (e - 1) % pool;
    pairs.push_back({t, e});
  }
  return pairs;
}

constexpr int kBatch = 4096;

/* make_node for triples that already have a node. */
struct Hit {
  template <class L> static void run(benchmark::State &st, int live) {
    PoolSpec p = pool_spec(live, 11);
    typename L::Vec refs = build_pool<L>(p);
    Rng rng(12);
    std::vector<int> picks;
    for (int i = 0; i < kBatch; ++i)
      picks.push_back(rng.below(static_cast<int>(p.triples.size())));
    run_batches<L>(st, kBatch, [&] {
      for (int i : picks) {
        const PoolSpec::Triple &x = p.triples[static_cast<size_t>(i)];
        typename L::R r =
            L::node(x.var, refs[static_cast<size_t>(x.t)], refs[static_cast<size_t>(x.e)]);
        benchmark::DoNotOptimize(r);
      }
    });
  }
};

/* make_node for triples that have no node yet (variable 0 over two pool
   entries); the nodes are dropped and reclaimed between batches. */
struct Miss {
  template <class L> static void run(benchmark::State &st, int live) {
    PoolSpec p = pool_spec(live, 11);
    typename L::Vec refs = build_pool<L>(p);
    auto pairs = fresh_pairs(static_cast<int>(p.triples.size()), kBatch, 13);
    run_batches<L>(st, kBatch, [&] {
      for (auto &pr : pairs) {
        typename L::R r =
            L::node(0, refs[static_cast<size_t>(pr.first)], refs[static_cast<size_t>(pr.second)]);
        benchmark::DoNotOptimize(r);
      }
    });
  }
};

template <class L> void collect_all();
template <> void collect_all<Ours>() { Ours::clean(); }
template <> void collect_all<Buddy>() { bdd_gbc(); }

/* Churn: make new nodes, drop them, and collect until they are gone, all
   timed; reported as nodes per second. */
struct Churn {
  template <class L> static void run(benchmark::State &st, int live) {
    PoolSpec p = pool_spec(live, 11);
    typename L::Vec refs = build_pool<L>(p);
    const int batch = 65536;
    auto pairs = fresh_pairs(static_cast<int>(p.triples.size()), batch, 14);
    collect_all<L>();
    double made = 0;
    for (auto _ : st) {
      double before = L::made();
      for (auto &pr : pairs) {
        typename L::R r =
            L::node(0, refs[static_cast<size_t>(pr.first)], refs[static_cast<size_t>(pr.second)]);
        benchmark::DoNotOptimize(r);
      }
      made += L::made() - before;
      collect_all<L>();
    }
    st.counters["ops"] = batch;
    st.counters["nodes_per_op"] = made / (batch * static_cast<double>(st.iterations()));
    st.counters["nodes_per_s"] =
        benchmark::Counter(batch * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["heap_MB"] = L::heap_bytes() / 1e6;
  }
};

/* Bytes per live node: this library from libgc's figures while a pool is
   built (node records plus their finaliser records); BuDDy from the bytes
   that bdd_init took for its node table and caches, per node slot. Not a
   timing. */
struct Memory {
  template <class L> static void run(benchmark::State &st, int live);
};

double gc_bytes_in_use() {
  collect_all<Ours>();
  return static_cast<double>(GC_get_heap_size() - GC_get_free_bytes() - GC_get_unmapped_bytes());
}

template <> void Memory::run<Ours>(benchmark::State &st, int live) {
  double heap = 0, alloc = 0, nodes = 0;
  for (auto _ : st) {
    PoolSpec p = pool_spec(live, 21);
    GcVec refs;
    refs.reserve(p.triples.size() + 2);
    double before = gc_bytes_in_use();
    double total0 = static_cast<double>(GC_get_total_bytes());
    double made0 = Ours::made();
    refs.push_back(ZQ_ROBDD_ZERO);
    refs.push_back(ZQ_ROBDD_ONE);
    for (const PoolSpec::Triple &x : p.triples)
      refs.push_back(ZQ_ROBDD_make_node(x.var, refs[static_cast<size_t>(x.t)],
                                        refs[static_cast<size_t>(x.e)]));
    nodes = Ours::made() - made0;
    alloc = static_cast<double>(GC_get_total_bytes()) - total0;
    heap = gc_bytes_in_use() - before;
    benchmark::DoNotOptimize(refs.data());
  }
  st.counters["ops"] = 1;
  st.counters["live_nodes"] = nodes;
  /* bytes the collector handed out while the nodes were made: node records,
     finaliser records and the growth of the collector's finaliser table */
  st.counters["bytes_per_node"] = alloc / nodes;
  /* growth of the heap in use, after collections, per live node */
  st.counters["heap_bytes_per_node"] = heap / nodes;
  st.counters["heap_MB"] = Ours::heap_bytes() / 1e6;
}

template <> void Memory::run<Buddy>(benchmark::State &st, int live) {
  double nodes = 0;
  for (auto _ : st) {
    bdd_gbc();
    double before = bdd_getnodenum();
    PoolSpec p = pool_spec(live, 21);
    Buddy::Vec refs = build_pool<Buddy>(p);
    nodes = bdd_getnodenum() - before;
  }
  st.counters["ops"] = 1;
  st.counters["live_nodes"] = nodes;
  st.counters["bytes_per_node"] = buddy_init_bytes / bdd_getallocnum();
  st.counters["heap_MB"] = Buddy::heap_bytes() / 1e6;
}

} // namespace

void register_node_store() {
  std::vector<int> sizes = quick ? std::vector<int>{32768} : std::vector<int>{32768, 262144};
  for (int live : sizes) {
    std::string n = std::to_string(live);
    add_pair<Hit>("node_store/make_node_hit/" + n, live);
    add_pair<Miss>("node_store/make_node_miss/" + n, live);
    add_pair<Churn>("node_store/churn/" + n, live);
  }
  for (auto *b : add_pair<Memory>("node_store/bytes_per_live_node/200000", 200000))
    b->Iterations(1);
}

} // namespace bench
