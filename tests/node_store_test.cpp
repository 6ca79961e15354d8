/* Node store: make_node, the unique table's buckets and chains, the node
   counter, reclamation through the finaliser, and the handle operations. */
#include <gc/gc.h>

#include <algorithm>
#include <cstring>

#include "support.h"
#include "robdd/internal.h"

namespace {

const uintptr_t HIDDEN_NULL = ~uintptr_t(0);

const ZQ_ROBDD_node *N(ZQ_ROBDD_ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f); }

/* Hidden addresses of the chain of one bucket, head first. */
std::vector<uintptr_t> chain(uint32_t bucket) {
  std::vector<uintptr_t> links;
  for (uintptr_t link = tt::bucket_value(bucket); link != 0 && link != HIDDEN_NULL;
       link = N(reinterpret_cast<ZQ_ROBDD_ref>(GC_REVEAL_POINTER(link)))->next_in_bucket)
    links.push_back(link);
  return links;
}

bool in_chain(uint32_t bucket, uintptr_t hidden) {
  auto c = chain(bucket);
  return std::find(c.begin(), c.end(), hidden) != c.end();
}

/* Overwrites dead stack slots, so that the conservative scan does not find
   stale copies of handles the test has dropped. */
__attribute__((noinline)) void clear_stack() {
  volatile char junk[16384];
  memset(const_cast<char *>(junk), 0, sizeof junk);
}

/* Makes the single-variable node of v in a frame of its own and returns
   only its hidden address. */
__attribute__((noinline)) uintptr_t make_hidden(int32_t v) {
  return GC_HIDE_POINTER(ZQ_ROBDD_variableRep(v));
}

void collect() {
  clear_stack();
  tt::collect_fully();
}

} // namespace

TEST(MakeNode, EqualChildrenGiveTheChildAndMakeNothing) {
  ZQ_ROBDD_ref x = ZQ_ROBDD_variableRep(3);
  const ZQ_ROBDD_ref cases[] = {ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, x};
  for (ZQ_ROBDD_ref f : cases)
    for (int32_t v : {-5, 0, 1, 2, 1000, INT32_MAX - 1}) {
      uint32_t before = ZQ_ROBDD_nodes_in_use();
      EXPECT_EQ(ZQ_ROBDD_make_node(v, f, f), f);
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
    }
}

TEST(MakeNode, OneNodePerTriple) {
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  ZQ_ROBDD_ref a = ZQ_ROBDD_make_node(7, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  ZQ_ROBDD_ref b = ZQ_ROBDD_make_node(7, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + 1);
  EXPECT_EQ(ZQ_ROBDD_variableRep(7), a);
  ZQ_ROBDD_ref n = ZQ_ROBDD_make_node(7, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE);
  EXPECT_NE(n, a);
  EXPECT_EQ(N(a)->var, 7);
  EXPECT_EQ(N(a)->then_child, ZQ_ROBDD_ONE);
  EXPECT_EQ(N(a)->else_child, ZQ_ROBDD_ZERO);
  EXPECT_EQ(N(n)->then_child, ZQ_ROBDD_ZERO);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + 2);
}

TEST(MakeNode, BucketIndexesOfTheDocumentedExamples) {
  struct Case {
    int32_t var;
    ZQ_ROBDD_ref then_child, else_child;
    uint32_t bucket;
  } cases[] = {
      {0, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO, 1},      {5, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO, 6},
      {3, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, 5},      {-1, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO, 0},
      {-3, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO, 65536}, {65536, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.var);
    EXPECT_EQ(tt::bucket_index(c.var, c.then_child, c.else_child), c.bucket);
    ZQ_ROBDD_ref n = ZQ_ROBDD_make_node(c.var, c.then_child, c.else_child);
    EXPECT_TRUE(in_chain(c.bucket, GC_HIDE_POINTER(n)));
  }
  // A node's bucket also depends on its children's addresses.
  ZQ_ROBDD_ref x = ZQ_ROBDD_variableRep(9);
  ZQ_ROBDD_ref n = ZQ_ROBDD_make_node(4, x, ZQ_ROBDD_ZERO);
  EXPECT_TRUE(in_chain(tt::bucket_index(4, x, ZQ_ROBDD_ZERO), GC_HIDE_POINTER(n)));
  EXPECT_TRUE(tt::unique_table_consistent());
}

TEST(MakeNode, NewestNodeHeadsItsChainAndAllAreFound) {
  // Variables 65537 apart with the same children share a bucket.
  const int32_t base = 200;
  const uint32_t bucket = tt::bucket_index(base, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  tt::RefVec made;
  for (int i = 0; i < 5; ++i) {
    made.push_back(ZQ_ROBDD_variableRep(base + i * 65537));
    EXPECT_EQ(tt::bucket_value(bucket), GC_HIDE_POINTER(made.back()));
  }
  auto c = chain(bucket);
  ASSERT_EQ(c.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(c[i], GC_HIDE_POINTER(made[4 - i]));
  EXPECT_EQ(N(made[4])->prev_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(made[0])->next_in_bucket, HIDDEN_NULL);
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ZQ_ROBDD_variableRep(base + i * 65537), made[i]);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
}

/* Reclaiming the head, a middle node and the last node of one chain leaves
   the others findable and the links consistent. */
TEST(Reclamation, UnlinksHeadMiddleAndLastOfAChain) {
  const int32_t base = 300;
  const uint32_t bucket = tt::bucket_index(base, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  // Chain, head first: v4 v3 v2 v1 v0. Drop v4 (head), v2 (middle), v0 (last).
  uintptr_t hidden[5];
  for (int i = 0; i < 5; ++i)
    hidden[i] = make_hidden(base + i * 65537);
  tt::RefVec kept;
  kept.push_back(reinterpret_cast<ZQ_ROBDD_ref>(GC_REVEAL_POINTER(hidden[1])));
  kept.push_back(reinterpret_cast<ZQ_ROBDD_ref>(GC_REVEAL_POINTER(hidden[3])));
  collect();
  auto c = chain(bucket);
  ASSERT_EQ(c.size(), 2u) << "dropped nodes were not reclaimed";
  EXPECT_EQ(c[0], hidden[3]);
  EXPECT_EQ(c[1], hidden[1]);
  EXPECT_EQ(N(kept[1])->prev_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(kept[1])->next_in_bucket, hidden[1]);
  EXPECT_EQ(N(kept[0])->prev_in_bucket, hidden[3]);
  EXPECT_EQ(N(kept[0])->next_in_bucket, HIDDEN_NULL);
  EXPECT_TRUE(tt::unique_table_consistent());
  // The survivors are still found; the dropped triples get new nodes.
  EXPECT_EQ(ZQ_ROBDD_variableRep(base + 1 * 65537), kept[0]);
  EXPECT_EQ(ZQ_ROBDD_variableRep(base + 3 * 65537), kept[1]);
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  ZQ_ROBDD_ref again = ZQ_ROBDD_variableRep(base);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + 1);
  EXPECT_EQ(tt::bucket_value(bucket), GC_HIDE_POINTER(again));
  EXPECT_TRUE(tt::unique_table_consistent());
}

TEST(Reclamation, LastNodeOfABucketLeavesAllOnes) {
  const int32_t v = 777777;
  const uint32_t bucket = tt::bucket_index(v, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  ASSERT_EQ(tt::bucket_value(bucket), 0u) << "bucket used by another test";
  uintptr_t hidden = make_hidden(v);
  EXPECT_EQ(tt::bucket_value(bucket), hidden);
  collect();
  EXPECT_EQ(tt::bucket_value(bucket), HIDDEN_NULL);
  ZQ_ROBDD_ref again = ZQ_ROBDD_variableRep(v);
  EXPECT_EQ(N(again)->next_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(again)->prev_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(tt::bucket_value(bucket), GC_HIDE_POINTER(again));
}

/* Makes 500 independent chains of 20 nodes each and keeps none of them. */
__attribute__((noinline)) static void make_dropped_chains() {
  for (int32_t c = 0; c < 500; ++c) {
    ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
    for (int32_t v = 20; v >= 1; --v)
      f = ZQ_ROBDD_make_node(10000 + 100 * c + v, f, ZQ_ROBDD_ZERO);
  }
}

TEST(Reclamation, DroppedDiagramsAreReclaimedAfterCollection) {
  collect();
  size_t before = tt::nodes_in_table();
  uint32_t made = ZQ_ROBDD_nodes_in_use();
  make_dropped_chains();
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), made + 10000);
  collect();
  // Stale words seen by the conservative scan may keep a few chains alive
  // (in a tiny heap, stale contents of freed records do too); the bulk of
  // what was dropped must go.
  EXPECT_LE(tt::nodes_in_table(), before + 500);
  EXPECT_TRUE(tt::unique_table_consistent());
}

TEST(Reclamation, LiveDiagramSurvivesCollections) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
  for (int32_t v = 50; v >= 0; --v)
    f = ZQ_ROBDD_make_node(v, f, v % 2 ? ZQ_ROBDD_ONE : ZQ_ROBDD_ZERO);
  collect();
  collect();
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
** finalisers pending after the collection, which opens exactly that window.
*/
TEST(Reclamation, PendingFinaliserNeverHandsOutADeadNode) {
  GC_set_finalize_on_demand(1);
  const int count = 200;
  std::vector<uintptr_t> hidden;
  for (int i = 0; i < count; ++i)
    hidden.push_back(make_hidden(900000 + i));
  clear_stack();
  GC_gcollect();
  ASSERT_TRUE(GC_should_invoke_finalizers()) << "no node became finalisable";
  tt::RefVec again;
  for (int i = 0; i < count; ++i)
    again.push_back(ZQ_ROBDD_variableRep(900000 + i));
  GC_invoke_finalizers();
  GC_set_finalize_on_demand(0);
  int reused = 0;
  for (int i = 0; i < count; ++i) {
    reused += GC_HIDE_POINTER(again[i]) == hidden[i];
    EXPECT_EQ(ZQ_ROBDD_variableRep(900000 + i), again[i]) << "second node for variable " << i;
    EXPECT_TRUE(in_chain(tt::bucket_index(900000 + i, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO),
                         GC_HIDE_POINTER(again[i])));
  }
  // Only nodes the conservative scan still saw as live may come back.
  EXPECT_LT(reused, count);
  EXPECT_TRUE(tt::unique_table_consistent());
}

TEST(NodeCounter, CountsNodesMadeNotNodesAlive) {
  EXPECT_EQ(tt::initial_node_count, 0u);
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  uintptr_t h = make_hidden(123456);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + 1);
  collect();
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + 1);
  bool reclaimed = !in_chain(tt::bucket_index(123456, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO), h);
  EXPECT_TRUE(reclaimed);
  ZQ_ROBDD_variableRep(123456);  // made again after reclamation: counted again
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before + (reclaimed ? 2 : 1));
}

TEST(NodeCounter, WrapsWithoutUndefinedBehaviour) {
  uint32_t saved = ZQ_ROBDD_nodes_in_use();
  robdd_test::set_node_count(UINT32_MAX);
  ZQ_ROBDD_make_node(424242, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), 0u);
  robdd_test::set_node_count(saved + 1);
}

TEST(Handles, ConstantsCopyReleaseAndIdentity) {
  EXPECT_EQ(ZQ_ROBDD_trueVar(), ZQ_ROBDD_ONE);
  EXPECT_EQ(ZQ_ROBDD_falseVar(), ZQ_ROBDD_ZERO);
  EXPECT_EQ(ZQ_ROBDD_equiv(ZQ_ROBDD_trueVar(), ZQ_ROBDD_falseVar()), 0);
  ZQ_ROBDD_ref f = ZQ_ROBDD_glb(ZQ_ROBDD_variableRep(1), ZQ_ROBDD_variableRep(2));
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  ZQ_ROBDD_ref c = ZQ_ROBDD_copy(f);
  EXPECT_EQ(c, f);
  EXPECT_EQ(ZQ_ROBDD_equiv(f, c), 1);
  ZQ_ROBDD_free_rep(c);
  collect();
  EXPECT_TRUE(tt::is_canonical(f));
  EXPECT_EQ(ZQ_ROBDD_glb(ZQ_ROBDD_variableRep(2), ZQ_ROBDD_variableRep(1)), f);
  EXPECT_GE(ZQ_ROBDD_nodes_in_use(), before);
  EXPECT_EQ(ZQ_ROBDD_max_variable(), 64);
}
