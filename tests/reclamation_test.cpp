/*
** Reclamation by the collector: dropped diagrams leave the unique table,
** live ones stay, the node counter never goes down, and a node that a
** collection found unreachable is never handed out again. The collector is
** conservative, so a stale word can keep any one node alive: every check
** here is on many nodes at once, with a bound that stale words cannot
** break, never on one particular node.
*/
#include <gc/gc.h>

#include <algorithm>
#include <cstdio>

#include "support.h"

namespace {

const int32_t CHAINS = 500, DEPTH = 20; // 10,000 nodes
const int32_t CHAIN_BASE = 10000;       // variables CHAIN_BASE .. + 100 * CHAINS

/* Makes CHAINS chains of DEPTH nodes each, over variables of their own,
   and keeps none of them. */
__attribute__((noinline)) void make_dropped_chains() {
  for (int32_t c = 0; c < CHAINS; ++c) {
    ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
    for (int32_t v = DEPTH; v >= 1; --v)
      f = ZQ_ROBDD_make_node(CHAIN_BASE + 100 * c + v, f, ZQ_ROBDD_ZERO);
  }
}

/* Makes the single-variable nodes of first .. first + n - 1 in a frame of
   their own and returns only their hidden addresses. */
__attribute__((noinline)) std::vector<uintptr_t> make_hidden(int32_t first, int n) {
  std::vector<uintptr_t> hidden;
  for (int i = 0; i < n; ++i)
    hidden.push_back(GC_HIDE_POINTER(ZQ_ROBDD_variableRep(first + i)));
  return hidden;
}

bool linked(int32_t v, uintptr_t hidden) {
  auto c = tt::chain(tt::bucket_index(v, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO));
  return std::find(c.begin(), c.end(), hidden) != c.end();
}

} // namespace

/*
** 10,000 nodes in 500 chains of 20, made and dropped in a frame that has
** returned: after the stack is scrubbed and the collector has run until it
** reclaims nothing more, at least 90 % of them have left the table. A stale
** word keeps at most one chain. The chains are made with the collector held
** off: with collections while they were being made, the collector's own
** records of finalisers already run kept about 70 % of them in the table in
** one run of sixteen under ASan, and such runs are about the collector, not
** about the store.
*/
TEST(Reclamation, DroppedDiagramsAreReclaimedAfterCollection) {
  tt::collect_fully();
  const int32_t hi = CHAIN_BASE + 100 * CHAINS;
  ASSERT_EQ(tt::nodes_in_table(CHAIN_BASE, hi), 0u);
  uint32_t made = ZQ_ROBDD_nodes_in_use();
  GC_disable();
  make_dropped_chains();
  GC_enable();
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - made, uint32_t(CHAINS * DEPTH));
  EXPECT_EQ(tt::nodes_in_table(CHAIN_BASE, hi), size_t(CHAINS * DEPTH));
  tt::scrub_stack();
  tt::collect_fully();
  size_t left = tt::nodes_in_table(CHAIN_BASE, hi);
  printf("reclamation: %zu of %d dropped nodes left in the table\n", left, CHAINS * DEPTH);
  EXPECT_LE(left, size_t(CHAINS * DEPTH / 10)) << "of " << CHAINS * DEPTH << " dropped nodes";
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* Makes DEEP_CHAINS chains of DEEP_LEVELS nodes each, over variables of
   their own from DEEP_BASE, and keeps none of them. */
const int32_t DEEP_CHAINS = 50, DEEP_LEVELS = 400; // 20,000 nodes
const int32_t DEEP_BASE = 3000000;

__attribute__((noinline)) void make_dropped_deep_chains() {
  for (int32_t c = 0; c < DEEP_CHAINS; ++c) {
    ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
    for (int32_t v = DEEP_LEVELS; v >= 1; --v)
      f = ZQ_ROBDD_make_node(DEEP_BASE + 1000 * c + v, f, ZQ_ROBDD_ZERO);
  }
}

/*
** The depth of a dropped diagram does not slow its reclamation: 50 chains
** of 400 levels, made and dropped, have left the table after three
** collections (at least 90 % of their nodes; a stale word keeps at most a
** chain or two). With finalisers that run parents before children, three
** collections took three levels off each chain, under 1 % of the nodes,
** and a long run kept nearly all it had dropped.
*/
TEST(Reclamation, DeepDroppedDiagramsLeaveTheTableInAFewCollections) {
  tt::collect_fully();
  const int32_t hi = DEEP_BASE + 1000 * DEEP_CHAINS;
  ASSERT_EQ(tt::nodes_in_table(DEEP_BASE, hi), 0u);
  GC_disable();
  make_dropped_deep_chains();
  GC_enable();
  const size_t made = size_t(DEEP_CHAINS) * DEEP_LEVELS;
  ASSERT_EQ(tt::nodes_in_table(DEEP_BASE, hi), made);
  tt::scrub_stack();
  for (int round = 0; round < 3; ++round) {
    GC_gcollect();
    GC_invoke_finalizers();
  }
  size_t left = tt::nodes_in_table(DEEP_BASE, hi);
  printf("reclamation: %zu of %zu nodes of dropped %d-level chains left after 3 collections\n",
         left, made, DEEP_LEVELS);
  EXPECT_LE(left, made / 10) << "of " << made << " dropped nodes";
  EXPECT_TRUE(tt::unique_table_consistent());
}

TEST(Reclamation, LiveDiagramSurvivesCollections) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
  for (int32_t v = 50; v >= 0; --v)
    f = ZQ_ROBDD_make_node(v, f, v % 2 ? ZQ_ROBDD_ONE : ZQ_ROBDD_ZERO);
  tt::scrub_stack();
  tt::collect_fully();
  tt::collect_fully();
  EXPECT_TRUE(tt::is_canonical(f));
  EXPECT_EQ(tt::node_count(f), 51u);
  ZQ_ROBDD_ref g = ZQ_ROBDD_ONE;
  uint32_t made = ZQ_ROBDD_nodes_in_use();
  for (int32_t v = 50; v >= 0; --v)
    g = ZQ_ROBDD_make_node(v, g, v % 2 ? ZQ_ROBDD_ONE : ZQ_ROBDD_ZERO);
  EXPECT_EQ(g, f);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), made);
}

/*
** A node that a collection found unreachable but whose finaliser has not
** run yet must not be handed out by a lookup: the finaliser would then
** unlink a node in use, and the next request for the triple would make a
** second node for the same function. Finalisation on demand keeps the
** finalisers pending after the collection, which opens exactly that window
** for 1,000 dropped nodes at once; at least 90 % of them must be found
** unreachable and so be made anew.
*/
TEST(Reclamation, PendingFinaliserNeverHandsOutADeadNode) {
  const int32_t first = 900000;
  const int count = 1000;
  GC_set_finalize_on_demand(1);
  std::vector<uintptr_t> hidden = make_hidden(first, count);
  tt::scrub_stack();
  GC_gcollect();
  ASSERT_TRUE(GC_should_invoke_finalizers()) << "no node became finalisable";
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  tt::RefVec again;
  for (int i = 0; i < count; ++i)
    again.push_back(ZQ_ROBDD_variableRep(first + i));
  uint32_t remade = ZQ_ROBDD_nodes_in_use() - before;
  GC_invoke_finalizers();
  GC_set_finalize_on_demand(0);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(ZQ_ROBDD_variableRep(first + i), again[i]) << "second node for variable " << i;
    ASSERT_TRUE(linked(first + i, GC_HIDE_POINTER(again[i]))) << "variable " << i;
  }
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - before, remade) << "a node was made twice";
  printf("pending finalisers: %u of %d dropped triples made anew\n", remade, count);
  EXPECT_GE(remade, uint32_t(count * 9 / 10)) << "of " << count << " dropped nodes";
  EXPECT_TRUE(tt::unique_table_consistent());
}

/*
** The counter counts nodes made: 1,000 dropped nodes, at least 90 % of them
** reclaimed, leave it where it was; making the 1,000 triples again counts
** exactly the reclaimed ones again and finds the others. The collector is
** held off while the reclaimed nodes are counted and remade, so that the
** two agree.
*/
TEST(NodeCounter, CountsNodesMadeNotNodesAlive) {
  EXPECT_EQ(tt::initial_node_count, 0u);
  const int32_t first = 123456;
  const int count = 1000;
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  std::vector<uintptr_t> hidden = make_hidden(first, count);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + count);
  tt::scrub_stack();
  tt::collect_fully();
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + count) << "the counter went down";
  GC_disable();
  uint32_t reclaimed = 0;
  for (int i = 0; i < count; ++i)
    reclaimed += !linked(first + i, hidden[i]);
  for (int i = 0; i < count; ++i) {
    bool survived = linked(first + i, hidden[i]);
    ZQ_ROBDD_ref f = ZQ_ROBDD_variableRep(first + i);
    if (survived) {
      EXPECT_EQ(GC_HIDE_POINTER(f), hidden[i]) << "variable " << i;
    }
  }
  GC_enable();
  printf("node counter: %u of %d dropped nodes reclaimed\n", reclaimed, count);
  EXPECT_GE(reclaimed, uint32_t(count * 9 / 10)) << "of " << count << " dropped nodes";
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + count + reclaimed);
}
