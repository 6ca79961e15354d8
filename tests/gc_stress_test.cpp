/*
** Collector stress: rounds that build diagrams with every kind of operation
** under frequent collections (a small free-space share, so collections and
** finalisers run inside the allocations of make_node, plus GC_gcollect() at
** random points), drop a part of them, collect, and rebuild them. After each
** phase: the unique table's chains are consistent, every live diagram still
** denotes its function and is found again by make_node, and no two live
** nodes denote the same function. Prints peak heap and the share of dropped
** nodes that was reclaimed, which must be most of them; the bound leaves
** room for what a few stale words keep, since the collector is conservative
** and one stale word keeps a whole diagram.
**
** ROBDD_STRESS_ROUNDS sets the number of rounds (default: the CI size, 30,
** or 10 in the sanitizer build); ROBDD_STRESS_OPS the operations per build
** phase (default 300).
*/
#include <gc/gc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "support.h"

#ifndef ROBDD_STRESS_DEFAULT_ROUNDS
#define ROBDD_STRESS_DEFAULT_ROUNDS 30
#endif

namespace {

/* Twelve variables spread over 0 .. 63, so that nodes land in many buckets. */
const std::vector<int32_t> VARS = {0, 3, 5, 8, 13, 21, 27, 34, 40, 47, 55, 63};
const size_t POOL = 48;

using tt::N;
using tt::terminal;

long env_or(const char *name, long fallback) {
  const char *e = getenv(name);
  return e ? std::max(1L, strtol(e, nullptr, 10)) : fallback;
}

/* Dead stack slots may hold stale handles; overwrite them before counting
   what a collection reclaims. */
__attribute__((noinline)) void clear_stack() {
  volatile char junk[32768];
  memset(const_cast<char *>(junk), 0, sizeof junk);
}

/* The truth table of every node reachable from the roots, as 4096-bit
   words over VARS; fails when two nodes have the same table. */
::testing::AssertionResult live_nodes_distinct(const tt::RefVec &roots, size_t *live) {
  using Bits = std::vector<uint64_t>;
  const size_t words = (size_t(1) << VARS.size()) / 64;
  std::unordered_map<ZQ_ROBDD_ref, Bits> table;
  std::map<Bits, ZQ_ROBDD_ref> owner;
  std::vector<Bits> var_bits(VARS.size(), Bits(words));
  for (size_t i = 0; i < VARS.size(); ++i)
    for (size_t r = 0; r < (size_t(1) << VARS.size()); ++r)
      if ((r >> i) & 1u)
        var_bits[i][r / 64] |= uint64_t(1) << (r % 64);
  std::function<const Bits &(ZQ_ROBDD_ref)> of = [&](ZQ_ROBDD_ref f) -> const Bits & {
    static const Bits zero(words, 0), one(words, ~uint64_t(0));
    if (terminal(f))
      return f == ZQ_ROBDD_ONE ? one : zero;
    auto it = table.find(f);
    if (it != table.end())
      return it->second;
    size_t i = std::find(VARS.begin(), VARS.end(), N(f)->var) - VARS.begin();
    Bits hi = of(N(f)->then_child), lo = of(N(f)->else_child), b(words);
    for (size_t w = 0; w < words; ++w)
      b[w] = (var_bits[i][w] & hi[w]) | (~var_bits[i][w] & lo[w]);
    return table.emplace(f, std::move(b)).first->second;
  };
  for (ZQ_ROBDD_ref f : roots)
    of(f);
  for (auto &[node, bits] : table)
    if (!owner.emplace(bits, node).second)
      return ::testing::AssertionFailure()
             << "two live nodes, on " << N(node)->var << " and " << N(owner[bits])->var
             << ", denote the same function";
  *live = table.size();
  return ::testing::AssertionSuccess();
}

struct Stress {
  std::mt19937_64 rng{20240601};
  tt::RefVec pool;
  std::vector<tt::Table> model;
  std::vector<std::shared_ptr<tt::Formula>> formula; // how to rebuild, or null
  size_t peak_heap = 0;
  long ops = 0, ops_with_finalisers = 0, removed_during_ops = 0;
  double dropped_total = 0, reclaimed_total = 0;
  size_t largest_dropped = 0; // nodes of the largest diagram dropped in a round

  Stress() : pool(POOL, ZQ_ROBDD_ONE), model(POOL, tt::Table(VARS, true)), formula(POOL) {}

  int32_t var() { return VARS[rng() % VARS.size()]; }
  size_t slot() { return rng() % POOL; }
  int32_t threshold() { return int32_t(rng() % 66) - 1; }

  std::vector<int32_t> ascending(size_t most) {
    std::set<int32_t> s;
    size_t k = rng() % (most + 1);
    while (s.size() < k)
      s.insert(var());
    return std::vector<int32_t>(s.begin(), s.end());
  }

  tt::Table exists_above(tt::Table t, int32_t threshold) {
    for (int32_t v : VARS)
      if (v > threshold)
        t = t.exists(v);
    return t;
  }

  tt::Table iff_conj(int32_t v, const std::vector<int32_t> &a) {
    tt::Table conj(VARS, true);
    for (int32_t x : a)
      if (x != v)
        conj = conj & tt::Table::variable(VARS, x);
    return ~(tt::Table::variable(VARS, v) ^ conj);
  }

  /* One random operation into a random slot, with its model. */
  void operation() {
    size_t d = slot(), a = slot(), b = slot(), c = slot();
    ZQ_ROBDD_ref f = pool[a], g = pool[b], r;
    tt::Table m(VARS);
    std::shared_ptr<tt::Formula> how;
    switch (rng() % 10) {
    case 0:
    case 1: how = tt::random_formula(VARS, 6, rng); r = how->build(); m = how->table(VARS); break;
    case 2: r = ZQ_ROBDD_glb(f, g); m = model[a] & model[b]; break;
    case 3: r = ZQ_ROBDD_lub(f, g); m = model[a] | model[b]; break;
    case 4:
      r = ZQ_ROBDD_ite(f, g, pool[c]);
      m = (model[a] & model[b]) | (~model[a] & model[c]);
      break;
    case 5: {
      int32_t v = var();
      r = ZQ_ROBDD_ite_var(v, f, g);
      tt::Table x = tt::Table::variable(VARS, v);
      m = (x & model[a]) | (~x & model[b]);
      break;
    }
    case 6: {
      int32_t v = var();
      r = ZQ_ROBDD_restrict(v, f);
      m = model[a].exists(v);
      break;
    }
    case 7: {
      int32_t t = threshold();
      r = ZQ_ROBDD_restricted_glb(t, f, g);
      m = exists_above(model[a] & model[b], t);
      break;
    }
    case 8: {
      int32_t v = var(), t = threshold();
      std::vector<int32_t> arr = ascending(4);
      r = ZQ_ROBDD_abstract_unify(f, v, int32_t(arr.size()), arr.data(), t);
      m = exists_above(model[a] & iff_conj(v, arr), t);
      break;
    }
    default: {
      // renaming by a permutation of VARS: the same function of new names
      std::vector<int32_t> perm = VARS;
      std::shuffle(perm.begin(), perm.end(), rng);
      std::vector<int32_t> table(64, -1);
      for (size_t i = 0; i < VARS.size(); ++i)
        table[VARS[i]] = perm[i];
      r = ZQ_ROBDD_renameArray(f, 63, table.data());
      m = tt::Table(VARS);
      for (uint64_t row = 0; row < m.rows(); ++row) {
        uint64_t src = 0;
        for (size_t i = 0; i < VARS.size(); ++i)
          if (m.value_of(row, perm[i]))
            src |= uint64_t(1) << i;
        m.set(row, model[a].at(src));
      }
    }
    }
    pool[d] = r;
    model[d] = m;
    formula[d] = how;
  }

  /* An operation, with a count of the nodes that finalisers unlinked while
     it ran (a node made during the call and gone after it, or an old one). */
  void timed_operation() {
    size_t before = tt::nodes_in_table();
    uint32_t made = ZQ_ROBDD_nodes_in_use();
    operation();
    made = ZQ_ROBDD_nodes_in_use() - made;
    size_t after = tt::nodes_in_table();
    if (after < before + made) {
      ++ops_with_finalisers;
      removed_during_ops += long(before + made - after);
    }
    ++ops;
  }

  void check_all(const char *phase) {
    SCOPED_TRACE(phase);
    peak_heap = std::max(peak_heap, GC_get_heap_size());
    ASSERT_TRUE(tt::unique_table_consistent());
    for (size_t i = 0; i < POOL; ++i) {
      ASSERT_TRUE(tt::is_canonical(pool[i])) << "slot " << i;
      ASSERT_EQ(tt::table_of(pool[i], VARS), model[i]) << "slot " << i;
      ASSERT_EQ(tt::bdd_of(model[i]), pool[i]) << "slot " << i << " is no longer in the table";
    }
    size_t live = 0;
    ASSERT_TRUE(live_nodes_distinct(pool, &live));
  }

  void round(long ops_per_round) {
    // build, with collections at random points
    for (long i = 0; i < ops_per_round; ++i) {
      if (i % 4 == 0) // the count walks the whole table: a sample suffices
        timed_operation();
      else
        operation(), ++ops;
      peak_heap = std::max(peak_heap, GC_get_heap_size());
      if (rng() % 16 == 0)
        GC_gcollect();
    }
    check_all("after building");
    if (::testing::Test::HasFatalFailure())
      return;

    // drop about half of the pool and collect fully
    std::vector<size_t> dropped;
    for (size_t i = 0; i < POOL; ++i)
      if (rng() % 2) {
        dropped.push_back(i);
        largest_dropped = std::max(largest_dropped, tt::node_count(pool[i]));
        pool[i] = ZQ_ROBDD_ONE;
      }
    clear_stack();
    size_t before = tt::nodes_in_table();
    size_t kept = 0;
    ASSERT_TRUE(live_nodes_distinct(pool, &kept));
    clear_stack();
    tt::collect_fully();
    size_t after = tt::nodes_in_table();
    EXPECT_GE(after, kept) << "live nodes left the table";
    if (before > kept) {
      dropped_total += double(before - kept);
      reclaimed_total += double(before - std::min(before, after));
    }
    // the dropped slots hold true now
    for (size_t i : dropped)
      model[i] = tt::Table(VARS, true), formula[i] = nullptr;
    check_all("after dropping");
    if (::testing::Test::HasFatalFailure())
      return;

    // rebuild what was dropped: formulas again where there is one, else by
    // fresh operations; the results must be canonical all the same
    for (size_t i : dropped) {
      if (formula[i]) {
        pool[i] = formula[i]->build();
      } else {
        auto how = tt::random_formula(VARS, 6, rng);
        pool[i] = how->build();
        model[i] = how->table(VARS);
        formula[i] = how;
      }
      peak_heap = std::max(peak_heap, GC_get_heap_size());
    }
    check_all("after rebuilding");
  }
};

TEST(CollectorStress, BuildDropRebuildUnderFrequentCollections) {
  // A small free-space share: the collector runs after little allocation,
  // so collections and finalisers run inside node allocation all the time.
  GC_set_free_space_divisor(40);
  long rounds = env_or("ROBDD_STRESS_ROUNDS", ROBDD_STRESS_DEFAULT_ROUNDS);
  long ops_per_round = env_or("ROBDD_STRESS_OPS", 300);
  GC_word collections = GC_get_gc_no();
  Stress s;
  for (long r = 0; r < rounds && !HasFatalFailure(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    s.round(ops_per_round);
  }
  GC_word ran = GC_get_gc_no() - collections;
  double share = s.dropped_total > 0 ? s.reclaimed_total / s.dropped_total : 1;
  printf("collector stress: %ld rounds, %ld operations, %lu collections; finalisers unlinked "
         "%ld nodes during %ld of the operations sampled; peak heap %zu KiB; reclaimed %.0f of %.0f dropped "
         "nodes (%.1f%%); largest dropped diagram %zu nodes\n",
         rounds, s.ops, (unsigned long)ran, s.removed_during_ops, s.ops_with_finalisers,
         s.peak_heap / 1024, s.reclaimed_total, s.dropped_total, 100 * share, s.largest_dropped);
  RecordProperty("peak_heap_bytes", std::to_string(s.peak_heap));
  RecordProperty("reclaimed_share", std::to_string(share));
  EXPECT_GT(s.ops_with_finalisers, 0) << "no finaliser ran during an operation";
  // A stale word keeps at most one dropped diagram with what it shares: at
  // least 90 % of the dropped nodes go, less what four stale words could keep.
  double allowed = 0.1 * s.dropped_total + 4.0 * double(s.largest_dropped);
  EXPECT_LE(s.dropped_total - s.reclaimed_total, allowed)
      << "most dropped nodes should be reclaimed";
}

} // namespace
