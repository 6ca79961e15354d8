/* Node store: make_node, the unique table's buckets and chains, the
   finaliser's unlinking (run by the test itself, on records of its own and
   on nodes of the table), the node counter and the handle operations. */
#include <gc/gc.h>

#include <algorithm>

#include "support.h"
#include "robdd/internal.h"

namespace {

const uintptr_t HIDDEN_NULL = ~uintptr_t(0);

using tt::N;

bool in_chain(uint32_t bucket, uintptr_t hidden) {
  auto c = tt::chain(bucket);
  return std::find(c.begin(), c.end(), hidden) != c.end();
}

uintptr_t hide(const ZQ_ROBDD_node *n) { return GC_HIDE_POINTER(n); }

/* What the collector holds for one node: its finaliser and client data. */
struct Registration {
  GC_finalization_proc fn = nullptr;
  void *data = nullptr;
};

/* Takes the collector's finaliser off a node, so that the test can run it
   once itself, and returns what was registered. */
Registration take_finaliser(ZQ_ROBDD_ref f) {
  Registration r;
  GC_register_finalizer(reinterpret_cast<void *>(f), nullptr, nullptr, &r.fn, &r.data);
  return r;
}

/* The record's fields, compared whole. */
bool same_record(const ZQ_ROBDD_node &a, const ZQ_ROBDD_node &b) {
  return a.var == b.var && a.then_child == b.then_child && a.else_child == b.else_child &&
         a.next_in_bucket == b.next_in_bucket && a.prev_in_bucket == b.prev_in_bucket;
}

/*
** Records of the test's own, linked into a bucket of the test's own the way
** make_node links new nodes: record 0 first, so the last record heads the
** chain. The model is the chain as indexes, head first.
*/
struct OwnChain {
  std::vector<ZQ_ROBDD_node> records; // never reallocated once built
  uintptr_t bucket = HIDDEN_NULL;
  std::vector<size_t> model;

  explicit OwnChain(size_t n) : records(n) {
    for (size_t i = 0; i < n; ++i) {
      ZQ_ROBDD_node &r = records[i];
      r.var = int32_t(10 + i);
      r.then_child = ZQ_ROBDD_ONE;
      r.else_child = ZQ_ROBDD_ZERO;
      r.next_in_bucket = bucket;
      r.prev_in_bucket = HIDDEN_NULL;
      if (bucket != HIDDEN_NULL)
        records[i - 1].prev_in_bucket = hide(&r);
      bucket = hide(&r);
      model.insert(model.begin(), i);
    }
  }

  /* The bucket and both links of every record still in the chain agree
     with the model. */
  ::testing::AssertionResult matches_model() const {
    uintptr_t want = model.empty() ? HIDDEN_NULL : hide(&records[model[0]]);
    if (bucket != want)
      return ::testing::AssertionFailure() << "bucket holds " << std::hex << bucket;
    for (size_t k = 0; k < model.size(); ++k) {
      const ZQ_ROBDD_node &r = records[model[k]];
      uintptr_t prev = k == 0 ? HIDDEN_NULL : hide(&records[model[k - 1]]);
      uintptr_t next = k + 1 == model.size() ? HIDDEN_NULL : hide(&records[model[k + 1]]);
      if (r.prev_in_bucket != prev || r.next_in_bucket != next)
        return ::testing::AssertionFailure() << "record " << model[k] << " at place " << k
                                             << " has wrong links";
    }
    return ::testing::AssertionSuccess();
  }

  /* Runs the finaliser on record i as the collector would. */
  void remove(size_t i) {
    ZQ_ROBDD_remove_node(&records[i], &bucket);
    model.erase(std::find(model.begin(), model.end(), i));
  }
};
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
  const int32_t base = tt::var_of_unused_bucket(200);
  const uint32_t bucket = tt::bucket_index(base, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  tt::RefVec made;
  for (int i = 0; i < 5; ++i) {
    made.push_back(ZQ_ROBDD_variableRep(base + i * 65537));
    EXPECT_EQ(tt::bucket_value(bucket), GC_HIDE_POINTER(made.back()));
  }
  auto c = tt::chain(bucket);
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

/*
** The finaliser on records of the test's own: every chain of one to five
** records, every order of removal. After each removal the bucket and the
** links of the records left agree with the model, the removed record keeps
** its fields, and the node counter stays where it was.
*/
TEST(Finaliser, UnlinksEveryRecordOfAChainInEveryOrder) {
  uint32_t count = ZQ_ROBDD_nodes_in_use();
  int orders = 0;
  for (size_t n = 1; n <= 5; ++n) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
      order[i] = i;
    do {
      SCOPED_TRACE(::testing::Message() << "removal order " << ::testing::PrintToString(order));
      OwnChain c(n);
      ASSERT_TRUE(c.matches_model());
      for (size_t i : order) {
        ZQ_ROBDD_node before = c.records[i];
        c.remove(i);
        EXPECT_TRUE(same_record(c.records[i], before)) << "record " << i << " changed";
        ASSERT_TRUE(c.matches_model()) << "after removing record " << i;
      }
      EXPECT_EQ(c.bucket, HIDDEN_NULL) << "an emptied bucket holds the hidden null";
      ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
  }
  EXPECT_EQ(orders, 1 + 2 + 6 + 24 + 120);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), count) << "the finaliser changed the node counter";
}

/* Every node that make_node makes carries ZQ_ROBDD_remove_node with the
   address of the bucket its triple indexes. */
TEST(Finaliser, MakeNodeRegistersItWithTheNodesBucket) {
  ZQ_ROBDD_ref x = ZQ_ROBDD_variableRep(810001), y = ZQ_ROBDD_variableRep(810002);
  const struct {
    int32_t var;
    ZQ_ROBDD_ref then_child, else_child;
  } cases[] = {
      {810000, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO}, {810000, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE},
      {810000, x, ZQ_ROBDD_ZERO},            {810000, ZQ_ROBDD_ONE, y},
      {810000, x, y},                        {-810000, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO},
  };
  const uintptr_t *table = robdd_test::unique_table();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.var);
    ZQ_ROBDD_ref n = ZQ_ROBDD_make_node(c.var, c.then_child, c.else_child);
    Registration r = take_finaliser(n);
    EXPECT_EQ(r.fn, &ZQ_ROBDD_remove_node);
    EXPECT_EQ(r.data, table + tt::bucket_index(c.var, c.then_child, c.else_child));
    GC_register_finalizer(reinterpret_cast<void *>(n), r.fn, r.data, nullptr, nullptr);
  }
}

/*
** The finaliser on nodes of the unique table, run as the collector runs it
** (with the finaliser taken off first, so that it runs once): taking out
** the head, a middle node and the last node of a chain leaves the others
** linked and found, and the triples taken out get new nodes.
*/
TEST(Finaliser, UnlinksHeadMiddleAndLastOfAChainInTheTable) {
  // Variables 65537 apart with the same children share a bucket.
  const int32_t base = tt::var_of_unused_bucket(300);
  const uint32_t bucket = tt::bucket_index(base, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  ZQ_ROBDD_ref made[5];
  for (int i = 0; i < 5; ++i)
    made[i] = ZQ_ROBDD_variableRep(base + i * 65537);
  std::vector<uintptr_t> model = tt::chain(bucket); // v4 v3 v2 v1 v0
  ASSERT_EQ(model.size(), 5u);
  for (int i : {4, 2, 0}) { // head, middle, last
    SCOPED_TRACE(i);
    uint32_t count = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_node before = *N(made[i]);
    Registration r = take_finaliser(made[i]);
    ASSERT_EQ(r.data, robdd_test::unique_table() + bucket);
    r.fn(reinterpret_cast<void *>(made[i]), r.data);
    model.erase(std::find(model.begin(), model.end(), hide(N(made[i]))));
    EXPECT_EQ(tt::chain(bucket), model);
    EXPECT_TRUE(same_record(*N(made[i]), before));
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), count);
    EXPECT_TRUE(tt::unique_table_consistent());
  }
  EXPECT_EQ(N(made[3])->prev_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(made[3])->next_in_bucket, hide(N(made[1])));
  EXPECT_EQ(N(made[1])->prev_in_bucket, hide(N(made[3])));
  EXPECT_EQ(N(made[1])->next_in_bucket, HIDDEN_NULL);
  uint32_t count = ZQ_ROBDD_nodes_in_use();
  EXPECT_EQ(ZQ_ROBDD_variableRep(base + 1 * 65537), made[1]);
  EXPECT_EQ(ZQ_ROBDD_variableRep(base + 3 * 65537), made[3]);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), count);
  for (int i : {0, 2, 4}) {
    ZQ_ROBDD_ref again = ZQ_ROBDD_variableRep(base + i * 65537);
    EXPECT_NE(again, made[i]);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), ++count) << "no new node for variable " << i;
    EXPECT_EQ(tt::bucket_value(bucket), hide(N(again)));
  }
  EXPECT_EQ(tt::chain(bucket).size(), 5u);
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* The last node of a bucket going leaves the hidden null there, not 0. */
TEST(Finaliser, LastNodeOfABucketLeavesAllOnes) {
  const int32_t v = tt::var_of_unused_bucket(777777);
  const uint32_t bucket = tt::bucket_index(v, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  ZQ_ROBDD_ref n = ZQ_ROBDD_variableRep(v);
  EXPECT_EQ(tt::bucket_value(bucket), hide(N(n)));
  EXPECT_EQ(N(n)->next_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(n)->prev_in_bucket, HIDDEN_NULL);
  uint32_t count = ZQ_ROBDD_nodes_in_use();
  Registration r = take_finaliser(n);
  ASSERT_EQ(r.data, robdd_test::unique_table() + bucket);
  r.fn(reinterpret_cast<void *>(n), r.data);
  EXPECT_EQ(tt::bucket_value(bucket), HIDDEN_NULL);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), count);
  ZQ_ROBDD_ref again = ZQ_ROBDD_variableRep(v);
  EXPECT_NE(again, n);
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), count + 1);
  EXPECT_EQ(N(again)->next_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(N(again)->prev_in_bucket, HIDDEN_NULL);
  EXPECT_EQ(tt::bucket_value(bucket), hide(N(again)));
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
  EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before) << "copy or free_rep made a node";
  tt::collect_fully();
  EXPECT_TRUE(tt::is_canonical(f));
  EXPECT_EQ(ZQ_ROBDD_glb(ZQ_ROBDD_variableRep(2), ZQ_ROBDD_variableRep(1)), f);
  // f keeps its root and the node of x2 alive; only the node of x1 may
  // have been reclaimed and made again.
  EXPECT_LE(ZQ_ROBDD_nodes_in_use(), before + 1) << "a node of the kept f was made twice";
  EXPECT_EQ(ZQ_ROBDD_max_variable(), 64);
}
