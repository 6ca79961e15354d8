/* Analysis operations against the truth-table model: the exact node shapes
   of the array builders, restricted conjunction and abstract unification
   against their definitions, renaming as substitution, and the behaviour
   chosen for arrays, maps and counts outside the documented ranges. */
#include <gc/gc.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <set>

#include "robdd/internal.h"
#include "support.h"

namespace {

using tt::N;
using tt::terminal;
using tt::var;
ZQ_ROBDD_ref not_var(int32_t v) { return ZQ_ROBDD_make_node(v, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE); }

/* A base for variable numbers that no earlier case has used, so that every
   node of a case is new and the node counter shows exactly what was made. */
int32_t fresh_base() {
  static int32_t next = 1000000;
  next += 1000;
  return next;
}

std::vector<int32_t> shifted(std::vector<int32_t> xs, int32_t by) {
  for (int32_t &x : xs)
    x += by;
  return xs;
}

/* The sorted elements without repeats. */
std::vector<int32_t> as_set(std::vector<int32_t> xs) {
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  return xs;
}

/* The set's elements above / below v. */
std::vector<int32_t> above(const std::vector<int32_t> &xs, int32_t v) {
  std::vector<int32_t> r;
  for (int32_t x : as_set(xs))
    if (x > v)
      r.push_back(x);
  return r;
}
std::vector<int32_t> below(const std::vector<int32_t> &xs, int32_t v) {
  std::vector<int32_t> r;
  for (int32_t x : as_set(xs))
    if (x < v)
      r.push_back(x);
  return r;
}

/* Walks a chain node by node: a node on each of vars in turn whose
   else-child is else_side; the last then-child is last. */
::testing::AssertionResult is_chain(ZQ_ROBDD_ref f, const std::vector<int32_t> &vars,
                                    ZQ_ROBDD_ref else_side, ZQ_ROBDD_ref last) {
  for (int32_t x : vars) {
    if (terminal(f))
      return ::testing::AssertionFailure() << "chain ends before variable " << x;
    if (N(f)->var != x)
      return ::testing::AssertionFailure() << "node on " << N(f)->var << ", want " << x;
    if (N(f)->else_child != else_side)
      return ::testing::AssertionFailure() << "node on " << x << " has another else-child";
    f = N(f)->then_child;
  }
  if (f != last)
    return ::testing::AssertionFailure() << "chain does not end in the expected diagram";
  return ::testing::AssertionSuccess();
}

/* The documented shape of v <-> (conjunction of xs other than v): the lower
   chain with the one shared not-v node as every else-child, the middle node
   over the conjunction and negation chains of the elements above v, and no
   not-v node below the root when no element lies below v. */
::testing::AssertionResult has_iff_shape(ZQ_ROBDD_ref f, int32_t v,
                                         const std::vector<int32_t> &xs) {
  std::vector<int32_t> lo = below(xs, v), hi = above(xs, v);
  ZQ_ROBDD_ref middle = f;
  if (!lo.empty()) {
    ZQ_ROBDD_ref nv = f;
    for (size_t i = 0; i < lo.size(); ++i)
      nv = terminal(nv) ? nv : N(nv)->then_child;
    middle = nv;
    auto lower = is_chain(f, lo, not_var(v), middle);
    if (!lower)
      return lower << " (lower chain)";
    const ZQ_ROBDD_node *n = N(not_var(v));
    if (n->then_child != ZQ_ROBDD_ZERO || n->else_child != ZQ_ROBDD_ONE)
      return ::testing::AssertionFailure() << "not-v node misshapen";
  }
  if (terminal(middle) || N(middle)->var != v)
    return ::testing::AssertionFailure() << "no middle node on " << v;
  auto conj = is_chain(N(middle)->then_child, hi, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE);
  if (!conj)
    return conj << " (conjunction chain)";
  auto neg = is_chain(N(middle)->else_child, hi, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
  if (!neg)
    return neg << " (negation chain)";
  return ::testing::AssertionSuccess();
}

/* Nodes made for v <-> conjunction when every node is new. */
uint32_t iff_nodes(int32_t v, const std::vector<int32_t> &xs) {
  size_t lo = below(xs, v).size(), hi = above(xs, v).size();
  return uint32_t(2 * hi + 1 + (lo ? lo + 1 : 0));
}

/* Model of v <-> (conjunction of xs other than v) over vars. */
tt::Table iff_model(const std::vector<int32_t> &vars, int32_t v, const std::vector<int32_t> &xs) {
  tt::Table conj(vars, true);
  for (int32_t x : xs)
    if (x != v)
      conj = conj & tt::Table::variable(vars, x);
  return ~(tt::Table::variable(vars, v) ^ conj);
}

/* Every variable above t projected away. */
tt::Table project_above(tt::Table t, int32_t threshold) {
  for (int32_t x : std::vector<int32_t>(t.vars()))
    if (x > threshold)
      t = t.exists(x);
  return t;
}

/* A random subset of vars, ascending. */
std::vector<int32_t> random_subset(const std::vector<int32_t> &vars, std::mt19937_64 &rng) {
  std::vector<int32_t> r;
  for (int32_t x : vars)
    if (rng() % 2)
      r.push_back(x);
  return r;
}

/* The substitution model of renaming: the function over targets whose value
   at an assignment a is whether some row b of f agrees with a on every
   renamed variable (b(x) = a(table[x])); projected variables are free. */
tt::Table rename_model(const tt::Table &f, int32_t limit, const std::map<int32_t, int32_t> &table,
                       const std::vector<int32_t> &targets) {
  tt::Table r(targets);
  const auto &src = f.vars();
  for (uint64_t a = 0; a < r.rows(); ++a) {
    bool any = false;
    for (uint64_t b = 0; b < f.rows() && !any; ++b) {
      if (!f.at(b))
        continue;
      bool agrees = true;
      for (int32_t x : src) {
        auto it = table.find(x);
        if (x > limit || it == table.end() || it->second == -1)
          continue;
        if (f.value_of(b, x) != r.value_of(a, it->second))
          agrees = false;
      }
      any = agrees;
    }
    r.set(a, any);
  }
  return r;
}

/* The node addresses now in the unique table. */
std::set<uintptr_t> table_nodes() {
  std::set<uintptr_t> nodes;
  const uintptr_t *table = robdd_test::unique_table();
  for (uint32_t b = 0; b < ZQ_ROBDD_UNIQUE_TABLE_SIZE; ++b)
    for (uintptr_t link = table[b]; link != 0 && link != ~uintptr_t(0);
         link = N(uintptr_t(GC_REVEAL_POINTER(link)))->next_in_bucket)
      nodes.insert(uintptr_t(GC_REVEAL_POINTER(link)));
  return nodes;
}

const std::vector<std::vector<int32_t>> kVarSets = {
    {0, 1, 2, 3, 4, 5},
    {-7, -1, 0, 31, 32, 63},
    {-2147483647, -65537, 2, 65537, 1000000, 2147483646},
};

/* Thresholds below, at, between and above the variables of vars. */
std::vector<int32_t> thresholds_for(const std::vector<int32_t> &vars) {
  std::vector<int32_t> ts = {INT32_MIN, INT32_MAX};
  for (int32_t x : vars) {
    ts.push_back(x);
    ts.push_back(x - 1);
    if (x < INT32_MAX)
      ts.push_back(x + 1);
  }
  return as_set(ts);
}

} // namespace

/* ---- Conjunction of an array ------------------------------------------- */

TEST(GlbArray, ChainOfTheSortedArray) {
  struct Case {
    std::vector<int32_t> input;
  } cases[] = {
      {{}},
      {{7}},
      {{5, 1, 3}},
      {{1, 3, 5}},
      {{0, -1}},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {{2147483646, -2147483647, 0, INT32_MIN}}, /* differences overflow 32 bits */
      {{INT32_MAX, INT32_MIN}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    std::vector<int32_t> a = c.input, sorted = c.input;
    std::sort(sorted.begin(), sorted.end());
    ZQ_ROBDD_ref f = ZQ_ROBDD_glb_array(int32_t(a.size()), a.data());
    EXPECT_EQ(a, sorted) << "the caller's array is sorted in place";
    EXPECT_TRUE(is_chain(f, sorted, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE));
    EXPECT_TRUE(tt::is_canonical(f));
  }
  int32_t one[] = {7};
  EXPECT_EQ(ZQ_ROBDD_glb_array(1, one), var(7));
  EXPECT_EQ(ZQ_ROBDD_glb_array(0, nullptr), ZQ_ROBDD_ONE);
}

TEST(GlbArray, MakesOneNodePerElement) {
  const std::vector<std::vector<int32_t>> inputs = {{}, {4}, {3, 0, 2}, {5, 4, 3, 2, 1, 0, 6, 7}};
  for (const auto &input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    std::vector<int32_t> a = shifted(input, fresh_base());
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref f = ZQ_ROBDD_glb_array(int32_t(a.size()), a.data());
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - before, a.size());
    before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_glb_array(int32_t(a.size()), a.data()), f);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before) << "a second build finds every node";
  }
}

/* Repeated variables count once: the result is the canonical chain of the
   distinct elements, with one node each. */
TEST(GlbArray, RepeatedVariablesGiveTheCanonicalConjunction) {
  const std::vector<std::vector<int32_t>> inputs = {
      {1, 1}, {3, 1, 3, 1, 2}, {5, 5, 5}, {0, -1, 0, -1, INT32_MIN, INT32_MIN}};
  for (const auto &input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    int32_t base = input[0] >= 0 ? fresh_base() : 0;
    std::vector<int32_t> a = shifted(input, base), distinct = as_set(a);
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref f = ZQ_ROBDD_glb_array(int32_t(a.size()), a.data());
    if (base) {
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - before, distinct.size());
    }
    EXPECT_TRUE(is_chain(f, distinct, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE));
    EXPECT_TRUE(tt::is_canonical(f));
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  }
}

/* A negative count is an empty array: true, and the array is not touched. */
TEST(GlbArray, NegativeCountIsAnEmptyArray) {
  for (int32_t count : {-1, -3, -1000000, INT32_MIN}) {
    SCOPED_TRACE(count);
    int32_t a[] = {3, 1, 2};
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_glb_array(count, a), ZQ_ROBDD_ONE);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
    EXPECT_EQ(std::vector<int32_t>(a, a + 3), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(ZQ_ROBDD_glb_array(count, nullptr), ZQ_ROBDD_ONE);
  }
}

TEST(GlbArray, RandomArraysAgainstTheModel) {
  std::mt19937_64 rng(41);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 200; ++i) {
      std::vector<int32_t> a;
      for (size_t n = rng() % 9; n > 0; --n)
        a.push_back(vars[rng() % vars.size()]);
      tt::Table want(vars, true);
      for (int32_t x : a)
        want = want & tt::Table::variable(vars, x);
      ZQ_ROBDD_ref f = ZQ_ROBDD_glb_array(int32_t(a.size()), a.data());
      ASSERT_EQ(tt::table_of(f, vars), want) << ::testing::PrintToString(a);
      ASSERT_EQ(f, tt::bdd_of(want));
    }
}

/* ---- The iff builders ---------------------------------------------------- */

struct IffCase {
  int32_t v;
  std::vector<int32_t> xs; /* strictly ascending */
};

const IffCase kIffShapes[] = {
    {3, {}},
    {3, {3}},
    {1, {2, 5}},        /* all above v: middle node only */
    {5, {1, 2}},        /* all below v: single-variable middle node */
    {3, {1, 5}},
    {3, {1, 3, 5}},     /* v in the array takes no part */
    {0, {-4, -1, 2, 7, 9}},
    {-1, {-3, -2}},
    {10, {0, 1, 2, 3, 4, 5, 11, 12, 13}},
    {INT32_MIN, {INT32_MIN, 0, INT32_MAX}},
    {INT32_MAX, {INT32_MIN, 0}},
};

TEST(IffConjArray, NodeShapes) {
  for (const IffCase &c : kIffShapes) {
    SCOPED_TRACE(::testing::Message() << "v=" << c.v << " " << ::testing::PrintToString(c.xs));
    ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(c.v, int32_t(c.xs.size()), c.xs.data());
    EXPECT_TRUE(has_iff_shape(f, c.v, c.xs));
    EXPECT_TRUE(tt::is_canonical(f));
  }
}

TEST(IffConjArray, SmallCases) {
  const int32_t v3[] = {3}, with_v[] = {1, 3, 5}, without_v[] = {1, 5};
  EXPECT_EQ(ZQ_ROBDD_iff_conj_array(3, 0, nullptr), var(3));
  EXPECT_EQ(ZQ_ROBDD_iff_conj_array(3, -2, v3), var(3));
  EXPECT_EQ(ZQ_ROBDD_iff_conj_array(3, 1, v3), var(3));
  EXPECT_EQ(ZQ_ROBDD_iff_conj_array(3, 3, with_v), ZQ_ROBDD_iff_conj_array(3, 2, without_v));
  /* with every element above v, no not-v node exists below the root */
  const int32_t up[] = {2, 5};
  ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(1, 2, up);
  EXPECT_EQ(N(f)->var, 1);
  EXPECT_EQ(N(f)->then_child, ZQ_ROBDD_glb(var(2), var(5)));
  EXPECT_EQ(N(f)->else_child, tt::negate(ZQ_ROBDD_glb(var(2), var(5))));
}

/* With fresh variables every node is new, so the counter shows the exact
   number made: two per element above v, the middle node, and the not-v
   node plus one per element below v. */
TEST(IffConjArray, NodesMadePerElement) {
  for (const IffCase &c : kIffShapes) {
    if (c.v < -100 || c.v > 100 || (!c.xs.empty() && (c.xs[0] < -100 || c.xs.back() > 100)))
      continue;
    int32_t base = fresh_base();
    int32_t v = c.v + base;
    std::vector<int32_t> xs = shifted(c.xs, base);
    SCOPED_TRACE(::testing::Message() << "v=" << v << " " << ::testing::PrintToString(xs));
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
    uint32_t made = ZQ_ROBDD_nodes_in_use() - before;
    EXPECT_EQ(made, iff_nodes(v, xs));
    EXPECT_LE(made, 2 * xs.size() + 2);
    EXPECT_TRUE(has_iff_shape(f, v, xs));
  }
}

/* Every ascending array over 0..5 and every v in -1..6: the model's
   function, the handle of the independently built diagram, and the same
   handle from the testing entry point (the array holding v or not). */
TEST(IffConjArray, ExhaustiveAgainstTheModel) {
  const std::vector<int32_t> vars = {-1, 0, 1, 2, 3, 4, 5, 6};
  for (uint32_t mask = 0; mask < 64; ++mask) {
    std::vector<int32_t> xs;
    for (int32_t x = 0; x < 6; ++x)
      if (mask >> x & 1)
        xs.push_back(x);
    for (int32_t v = -1; v <= 6; ++v) {
      SCOPED_TRACE(::testing::Message() << "v=" << v << " " << ::testing::PrintToString(xs));
      tt::Table want = iff_model(vars, v, xs);
      ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
      ASSERT_EQ(tt::table_of(f, vars), want);
      ASSERT_EQ(f, tt::bdd_of(want));
      ASSERT_TRUE(has_iff_shape(f, v, xs));
      ASSERT_EQ(ZQ_ROBDD_testing_iff_conj_array(v, int32_t(xs.size()), xs.data()), f);
    }
  }
}

/* The testing entry point given an array that holds v: the same canonical
   handle as ZQ_ROBDD_iff_conj_array, v <-> (conjunction of the others). */
TEST(TestingIffConjArray, ArrayHoldingVGivesTheIffConjHandle) {
  const IffCase cases[] = {{3, {3}}, {3, {1, 3}}, {3, {3, 5}}, {3, {1, 2, 3, 4, 5}}, {0, {-1, 0}}};
  const std::vector<int32_t> vars = {-1, 0, 1, 2, 3, 4, 5};
  for (const IffCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "v=" << c.v << " " << ::testing::PrintToString(c.xs));
    ZQ_ROBDD_ref f = ZQ_ROBDD_testing_iff_conj_array(c.v, int32_t(c.xs.size()), c.xs.data());
    EXPECT_TRUE(tt::is_canonical(f));
    EXPECT_EQ(f, ZQ_ROBDD_iff_conj_array(c.v, int32_t(c.xs.size()), c.xs.data()));
    EXPECT_EQ(tt::table_of(f, vars), iff_model(vars, c.v, c.xs));
    EXPECT_TRUE(has_iff_shape(f, c.v, c.xs));
  }
}

/* An array out of ascending order, or with repeats, is taken as the set of
   its elements by all three builders: the result is the handle for the
   sorted array without repeats, made with exactly its nodes and no others,
   and the caller's array is left as it was. */
TEST(IffBuilders, ArrayOutOfOrderIsTakenAsASet) {
  const IffCase cases[] = {
      {3, {5, 1}},        {3, {2, 2}},         {3, {5, 3, 1, 3}},      {0, {9, -1, 4, -1}},
      {4, {7, 6, 5}},     {4, {3, 2, 1}},      {2, {2, 2, 2}},         {1, {0, 5, 2, 8, 3, 0}},
      {6, {6, 1, 6, 7}},  {0, {1, 0}},
  };
  using Builder = ZQ_ROBDD_ref (*)(int32_t, int32_t, const int32_t *);
  const std::pair<const char *, Builder> builders[] = {
      {"iff_conj_array", ZQ_ROBDD_iff_conj_array},
      {"testing_iff_conj_array", ZQ_ROBDD_testing_iff_conj_array},
      {"restricted_iff_conj_array", [](int32_t v, int32_t n, const int32_t *a) {
         return ZQ_ROBDD_restricted_iff_conj_array(v, n, a, INT32_MAX);
       }}};
  for (const auto &builder : builders)
    for (const IffCase &c : cases) {
      int32_t base = fresh_base();
      int32_t v = c.v + base;
      std::vector<int32_t> xs = shifted(c.xs, base), copy = xs, set = as_set(xs);
      SCOPED_TRACE(::testing::Message() << builder.first << " v=" << v << " "
                                        << ::testing::PrintToString(xs));
      uint32_t before = ZQ_ROBDD_nodes_in_use();
      ZQ_ROBDD_ref f = builder.second(v, int32_t(xs.size()), xs.data());
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - before, iff_nodes(v, xs));
      EXPECT_TRUE(tt::is_canonical(f));
      EXPECT_TRUE(has_iff_shape(f, v, xs));
      EXPECT_EQ(f, ZQ_ROBDD_iff_conj_array(v, int32_t(set.size()), set.data()));
      EXPECT_EQ(xs, copy);
    }
}

TEST(IffBuilders, RandomUnorderedArraysAgainstTheModel) {
  std::mt19937_64 rng(5);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 300; ++i) {
      std::vector<int32_t> xs;
      for (size_t n = rng() % 8; n > 0; --n)
        xs.push_back(vars[rng() % vars.size()]);
      int32_t v = vars[rng() % vars.size()];
      std::vector<int32_t> ts = thresholds_for(vars);
      int32_t t = ts[rng() % ts.size()];
      SCOPED_TRACE(::testing::Message() << "v=" << v << " t=" << t << " "
                                        << ::testing::PrintToString(xs));
      tt::Table want = iff_model(vars, v, xs);
      ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
      ASSERT_EQ(tt::table_of(f, vars), want);
      ASSERT_EQ(f, tt::bdd_of(want));
      ASSERT_EQ(ZQ_ROBDD_testing_iff_conj_array(v, int32_t(xs.size()), xs.data()), f);
      std::vector<int32_t> kept;
      for (int32_t x : xs)
        if (x <= t)
          kept.push_back(x);
      ZQ_ROBDD_ref r = ZQ_ROBDD_restricted_iff_conj_array(v, int32_t(xs.size()), xs.data(), t);
      ASSERT_EQ(r, v > t ? ZQ_ROBDD_ONE : tt::bdd_of(iff_model(vars, v, kept)));
    }
}

/*
** Long arrays out of order, around the length whose sorted copy no longer
** fits on the builders' stack and far past it: reversed, or shuffled with
** repeats and with v among the elements. Each builder gives the handle of
** the strictly ascending array of the same elements (cut at the threshold
** for the restricted form), makes exactly the nodes of a new constraint,
** and leaves the array as it was. Built by a scan per element, the longest
** took minutes; a sorted copy makes it linear after the sort.
*/
TEST(IffBuilders, LongArraysOutOfOrderAreTakenAsASet) {
  std::mt19937_64 rng(29);
  int32_t base = 100000000;
  for (int32_t n : {255, 256, 257, 1000, 200000}) {
    for (int shape = 0; shape < 2; ++shape) {
      base += 1000000;
      std::vector<int32_t> xs;
      for (int32_t i = n; i >= 1; --i)
        xs.push_back(base + i);
      int32_t v = base + n / 3;
      if (shape == 1) {
        for (int32_t i = 0; i < n / 10; ++i)
          xs.push_back(base + 1 + int32_t(rng() % uint64_t(n)));
        std::shuffle(xs.begin(), xs.end(), rng);
      }
      const std::vector<int32_t> copy = xs, set = as_set(xs);
      SCOPED_TRACE(::testing::Message() << "n=" << n << (shape ? " shuffled" : " reversed"));
      uint32_t before = ZQ_ROBDD_nodes_in_use();
      ZQ_ROBDD_ref f = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use() - before, iff_nodes(v, set));
      EXPECT_EQ(f, ZQ_ROBDD_iff_conj_array(v, int32_t(set.size()), set.data()));
      EXPECT_TRUE(has_iff_shape(f, v, set));
      EXPECT_EQ(ZQ_ROBDD_testing_iff_conj_array(v, int32_t(xs.size()), xs.data()), f);
      int32_t t = base + n / 2;
      std::vector<int32_t> kept;
      for (int32_t x : set)
        if (x <= t)
          kept.push_back(x);
      EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(v, int32_t(xs.size()), xs.data(), t),
                ZQ_ROBDD_iff_conj_array(v, int32_t(kept.size()), kept.data()));
      EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(base + n, int32_t(xs.size()), xs.data(), t),
                ZQ_ROBDD_ONE);
      EXPECT_EQ(xs, copy);
    }
  }
}

TEST(RestrictedIffConjArray, SmallCases) {
  const int32_t a[] = {2, 5};
  ZQ_ROBDD_ref iff12 = ZQ_ROBDD_lub(ZQ_ROBDD_glb(var(1), var(2)),
                                    ZQ_ROBDD_glb(not_var(1), not_var(2)));
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(1, 2, a, 3), iff12);
  /* v above the threshold: true, and the array is not read */
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(4, 5, nullptr, 3), ZQ_ROBDD_ONE);
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(4, 0, nullptr, 3), ZQ_ROBDD_ONE);
  /* v at the threshold stays */
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(3, 0, nullptr, 3), var(3));
  EXPECT_NE(ZQ_ROBDD_restricted_iff_conj_array(3, 2, a, 3), ZQ_ROBDD_ONE);
  /* every element above the threshold: the single variable v */
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(1, 2, a, 1), var(1));
  EXPECT_EQ(ZQ_ROBDD_restricted_iff_conj_array(-5, 2, a, -1), var(-5));
}

/* Every ascending array over 0..5, every v and threshold in -1..6: true when
   v is above the threshold, else v <-> (conjunction of the elements at or
   below the threshold other than v), in the documented shape. */
TEST(RestrictedIffConjArray, ExhaustiveAgainstTheModel) {
  const std::vector<int32_t> vars = {-1, 0, 1, 2, 3, 4, 5, 6};
  for (uint32_t mask = 0; mask < 64; ++mask) {
    std::vector<int32_t> xs;
    for (int32_t x = 0; x < 6; ++x)
      if (mask >> x & 1)
        xs.push_back(x);
    for (int32_t v = -1; v <= 6; ++v)
      for (int32_t t = -1; t <= 6; ++t) {
        std::vector<int32_t> kept;
        for (int32_t x : xs)
          if (x <= t)
            kept.push_back(x);
        ZQ_ROBDD_ref f = ZQ_ROBDD_restricted_iff_conj_array(v, int32_t(xs.size()), xs.data(), t);
        if (v > t) {
          ASSERT_EQ(f, ZQ_ROBDD_ONE);
          continue;
        }
        ASSERT_EQ(f, tt::bdd_of(iff_model(vars, v, kept)));
        ASSERT_TRUE(has_iff_shape(f, v, kept));
      }
  }
}

/* ---- Restricted conjunction ---------------------------------------------- */

TEST(RestrictedGlb, TerminalRules) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_glb(var(1), var(5));
  for (int32_t t : {-1, 1, 3, 5, 9}) {
    SCOPED_TRACE(t);
    for (ZQ_ROBDD_ref g : {ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, f}) {
      EXPECT_EQ(ZQ_ROBDD_restricted_glb(t, ZQ_ROBDD_ZERO, g), ZQ_ROBDD_ZERO);
      EXPECT_EQ(ZQ_ROBDD_restricted_glb(t, g, ZQ_ROBDD_ZERO), ZQ_ROBDD_ZERO);
      EXPECT_EQ(ZQ_ROBDD_restricted_glb(t, ZQ_ROBDD_ONE, g), ZQ_ROBDD_restrictThresh(t, g));
      EXPECT_EQ(ZQ_ROBDD_restricted_glb(t, g, ZQ_ROBDD_ONE), ZQ_ROBDD_restrictThresh(t, g));
    }
  }
}

TEST(RestrictedGlb, SmallCases) {
  struct Case {
    const char *name;
    ZQ_ROBDD_ref f, g;
    int32_t t;
    ZQ_ROBDD_ref want;
  } cases[] = {
      {"conflict above the threshold", ZQ_ROBDD_glb(var(1), var(5)), not_var(5), 3, ZQ_ROBDD_ZERO},
      {"x5 and x2 at 3", var(5), var(2), 3, var(2)},
      {"threshold above all", var(5), var(2), 5, ZQ_ROBDD_glb(var(5), var(2))},
      {"threshold below all, satisfiable", var(5), var(2), -1, ZQ_ROBDD_ONE},
      {"threshold below all, unsatisfiable", var(5), not_var(5), -1, ZQ_ROBDD_ZERO},
      {"x1 and (x1 -> x4) at 1", var(1), ZQ_ROBDD_implies(var(1), var(4)), 1, var(1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZQ_ROBDD_restricted_glb(c.t, c.f, c.g), c.want);
    EXPECT_EQ(ZQ_ROBDD_restricted_glb(c.t, c.g, c.f), c.want);
  }
}

/* Random operands and thresholds below, at, between and above their
   variables: the same handle as restrictThresh of glb, and the model's
   conjunction with every variable above the threshold projected away. */
TEST(RestrictedGlb, SameHandleAsRestrictThreshOfGlb) {
  std::mt19937_64 rng(99);
  for (const auto &vars : kVarSets) {
    std::vector<int32_t> ts = thresholds_for(vars);
    for (int i = 0; i < 400; ++i) {
      tt::Table a = tt::Table::random(vars, rng), b = tt::Table::random(vars, rng);
      if (i % 4 == 0) /* sparse operands reach the unsatisfiable pairs */
        a = a & tt::Table::random(vars, rng) & tt::Table::random(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(a), g = tt::bdd_of(b);
      int32_t t = ts[rng() % ts.size()];
      SCOPED_TRACE(::testing::Message() << "t=" << t << " " << a.to_string() << " "
                                        << b.to_string());
      ZQ_ROBDD_ref r = ZQ_ROBDD_restricted_glb(t, f, g);
      ASSERT_EQ(r, ZQ_ROBDD_restrictThresh(t, ZQ_ROBDD_glb(f, g)));
      ASSERT_EQ(tt::table_of(r, vars), project_above(a & b, t));
      ASSERT_EQ(ZQ_ROBDD_restricted_glb(t, g, f), r);
    }
  }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* With the collector held off, the nodes that appear in the unique table
   during a restricted conjunction all test variables at or below the
   threshold, while the plain conjunction of the same operands would have
   made nodes above it in many of the cases. */
TEST(RestrictedGlb, MakesNoNodeAboveTheThreshold) {
  std::mt19937_64 rng(3);
  int base = fresh_base();
  std::vector<int32_t> vars;
  for (int32_t x = 0; x < 7; ++x)
    vars.push_back(base + x);
  int nontrivial = 0;
  for (int i = 0; i < 40; ++i) {
    /* operands over fresh variables whose conjunction has not been made */
    tt::Table a = tt::Table::random(vars, rng), b = tt::Table::random(vars, rng);
    ZQ_ROBDD_ref f = tt::bdd_of(a), g = tt::bdd_of(b);
    int32_t t = base + int32_t(rng() % 8) - 1;
    SCOPED_TRACE(::testing::Message() << "t=" << t);
    GC_disable();
    std::set<uintptr_t> before = table_nodes();
    uint32_t count_before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref r = ZQ_ROBDD_restricted_glb(t, f, g);
    std::set<uintptr_t> after = table_nodes();
    uint32_t made = ZQ_ROBDD_nodes_in_use() - count_before;
    GC_enable();
    size_t fresh = 0;
    for (uintptr_t n : after)
      if (!before.count(n)) {
        ++fresh;
        EXPECT_LE(N(n)->var, t) << "node made above the threshold";
      }
    EXPECT_EQ(fresh, made);
    uint32_t glb_before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref full = ZQ_ROBDD_glb(f, g);
    std::vector<int32_t> sup = tt::support(full);
    if (ZQ_ROBDD_nodes_in_use() > glb_before && !sup.empty() && sup.back() > t)
      ++nontrivial;
    ASSERT_EQ(r, ZQ_ROBDD_restrictThresh(t, full));
  }
  EXPECT_GT(nontrivial, 10);
}

/* ---- Abstract unification ----------------------------------------------- */

TEST(AbstractUnify, ImplicationVersusEquivalence) {
  const int32_t a[] = {2, 5};
  ZQ_ROBDD_ref unified = ZQ_ROBDD_abstract_unify(ZQ_ROBDD_ONE, 1, 2, a, 3);
  EXPECT_EQ(unified, ZQ_ROBDD_implies(var(1), var(2)));
  EXPECT_EQ(N(unified)->var, 1);
  EXPECT_EQ(N(unified)->then_child, var(2));
  EXPECT_EQ(N(unified)->else_child, ZQ_ROBDD_ONE);
  ZQ_ROBDD_ref restricted = ZQ_ROBDD_restricted_iff_conj_array(1, 2, a, 3);
  EXPECT_EQ(N(restricted)->then_child, var(2));
  EXPECT_EQ(N(restricted)->else_child, not_var(2));
  EXPECT_NE(unified, restricted);
}

TEST(AbstractUnify, ArrayHoldingVGivesTheSameHandle) {
  const int32_t with_v[] = {0, 2, 3, 5}, without_v[] = {0, 2, 5};
  ZQ_ROBDD_ref f = ZQ_ROBDD_lub(var(0), ZQ_ROBDD_glb(var(3), var(4)));
  for (int32_t t : {-1, 0, 2, 3, 4, 6})
    EXPECT_EQ(ZQ_ROBDD_abstract_unify(f, 3, 4, with_v, t),
              ZQ_ROBDD_abstract_unify(f, 3, 3, without_v, t))
        << t;
}

/* Random diagrams, variables, ascending arrays and thresholds: the
   definition through restricted_glb and iff_conj_array, and the model. */
TEST(AbstractUnify, AgainstTheDefinitionAndTheModel) {
  std::mt19937_64 rng(17);
  for (const auto &vars : kVarSets) {
    std::vector<int32_t> ts = thresholds_for(vars);
    for (int i = 0; i < 300; ++i) {
      tt::Table a = tt::Table::random(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(a);
      int32_t v = vars[rng() % vars.size()];
      std::vector<int32_t> xs = random_subset(vars, rng);
      int32_t t = ts[rng() % ts.size()];
      SCOPED_TRACE(::testing::Message() << "v=" << v << " t=" << t << " "
                                        << ::testing::PrintToString(xs));
      ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_unify(f, v, int32_t(xs.size()), xs.data(), t);
      ZQ_ROBDD_ref c = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
      ASSERT_EQ(r, ZQ_ROBDD_restricted_glb(t, f, c));
      ASSERT_EQ(r, tt::bdd_of(project_above(a & iff_model(vars, v, xs), t)));
    }
  }
}

/* The projection happens during the conjunction. With the collector held
   off, the constraint and the renamed diagram are made first; abstract
   unification and abstract exit then find all of their nodes (and those of
   the renaming's intermediate steps) in the table, so every node that they
   add comes from the restricted conjunction and tests a variable at or
   below the threshold. */
TEST(AbstractUnify, ProjectsDuringTheConjunction) {
  std::mt19937_64 rng(61);
  int32_t base = fresh_base();
  std::vector<int32_t> vars;
  for (int32_t x = 0; x < 7; ++x)
    vars.push_back(base + x);
  int32_t table[7];
  for (int32_t x = 0; x < 7; ++x)
    table[x] = base + (x * 3) % 7;
  for (int i = 0; i < 30; ++i) {
    ZQ_ROBDD_ref f = tt::bdd_of(tt::Table::random(vars, rng));
    ZQ_ROBDD_ref g = tt::bdd_of(tt::Table::random(std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}, rng));
    int32_t v = vars[rng() % vars.size()], t = base + int32_t(rng() % 6);
    std::vector<int32_t> xs = random_subset(vars, rng);
    SCOPED_TRACE(::testing::Message() << "v=" << v << " t=" << t);
    GC_disable();
    ZQ_ROBDD_ref c = ZQ_ROBDD_iff_conj_array(v, int32_t(xs.size()), xs.data());
    ZQ_ROBDD_ref renamed = ZQ_ROBDD_renameArray(g, 6, table);
    std::set<uintptr_t> before = table_nodes();
    ZQ_ROBDD_ref unified = ZQ_ROBDD_abstract_unify(f, v, int32_t(xs.size()), xs.data(), t);
    ZQ_ROBDD_ref exited = ZQ_ROBDD_abstract_exit(f, g, 6, table, t);
    std::set<uintptr_t> after = table_nodes();
    for (uintptr_t n : after) {
      if (!before.count(n)) {
        EXPECT_LE(N(n)->var, t) << "node made above the threshold";
      }
    }
    GC_enable();
    ASSERT_EQ(unified, ZQ_ROBDD_restricted_glb(t, f, c));
    ASSERT_EQ(exited, ZQ_ROBDD_restricted_glb(t, f, renamed));
  }
}

/* ---- Renaming ----------------------------------------------------------- */

TEST(RenameArray, SmallCases) {
  ZQ_ROBDD_ref x1x2 = ZQ_ROBDD_glb(var(1), var(2));
  ZQ_ROBDD_ref x1nx2 = ZQ_ROBDD_glb(var(1), not_var(2));
  const int32_t project1[] = {0, -1, 2}, swap[] = {0, 2, 1}, merge[] = {0, 5, 5};
  struct Case {
    const char *name;
    ZQ_ROBDD_ref f;
    int32_t limit;
    const int32_t *table;
    ZQ_ROBDD_ref want;
  } cases[] = {
      {"zero, no table", ZQ_ROBDD_ZERO, 10, nullptr, ZQ_ROBDD_ZERO},
      {"one, no table", ZQ_ROBDD_ONE, 10, nullptr, ZQ_ROBDD_ONE},
      {"limit below the top", x1x2, 0, nullptr, ZQ_ROBDD_ONE},
      {"project x1", x1x2, 2, project1, var(2)},
      {"project x1, limit 0", x1x2, 0, project1, ZQ_ROBDD_ONE},
      {"project x1, limit 1", x1x2, 1, project1, ZQ_ROBDD_ONE},
      {"swap", x1nx2, 2, swap, ZQ_ROBDD_glb(not_var(1), var(2))},
      {"two onto one", x1nx2, 2, merge, ZQ_ROBDD_ZERO},
      {"two onto one, agreeing", x1x2, 2, merge, var(5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZQ_ROBDD_renameArray(c.f, c.limit, c.table), c.want);
  }
  ZQ_ROBDD_ref swapped = ZQ_ROBDD_renameArray(x1nx2, 2, swap);
  EXPECT_EQ(N(swapped)->var, 1);
  EXPECT_EQ(N(swapped)->then_child, ZQ_ROBDD_ZERO);
  EXPECT_EQ(N(swapped)->else_child, var(2));
}

TEST(RenameArray, IdentityTableReturnsTheSameHandle) {
  std::mt19937_64 rng(8);
  int32_t identity[64];
  for (int32_t x = 0; x < 64; ++x)
    identity[x] = x;
  const std::vector<int32_t> vars = {0, 3, 17, 31, 32, 63};
  for (int i = 0; i < 100; ++i) {
    ZQ_ROBDD_ref f = tt::bdd_of(tt::Table::random(vars, rng));
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_renameArray(f, 63, identity), f);
    EXPECT_EQ(ZQ_ROBDD_renameArray(f, INT32_MAX, identity), f);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
  }
}

/* Random diagrams over 0..5, random tables (targets in any order, shared
   targets, -1 entries, far and negative targets) and limits: the
   substitution model, canonicity, and the independently built diagram. */
TEST(RenameArray, SubstitutionAgainstTheModel) {
  std::mt19937_64 rng(23);
  const std::vector<int32_t> src = {0, 1, 2, 3, 4, 5};
  const int32_t target_pool[] = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 40, -9};
  for (int i = 0; i < 1500; ++i) {
    tt::Table a = tt::Table::random(src, rng);
    if (i % 3 == 0)
      a = a & tt::Table::random(src, rng);
    ZQ_ROBDD_ref f = tt::bdd_of(a);
    int32_t table[6];
    std::map<int32_t, int32_t> model;
    for (int32_t x = 0; x < 6; ++x)
      model[x] = table[x] = target_pool[rng() % std::size(target_pool)];
    if (i % 5 == 0) /* many onto one */
      for (int32_t x = 0; x < 6; ++x)
        if (table[x] != -1)
          model[x] = table[x] = 3;
    int32_t limit = int32_t(rng() % 8) - 1;
    std::vector<int32_t> targets;
    for (int32_t x = 0; x <= std::min(limit, 5); ++x)
      if (table[x] != -1)
        targets.push_back(table[x]);
    targets = as_set(targets);
    SCOPED_TRACE(::testing::Message() << "limit=" << limit << " table="
                                      << ::testing::PrintToString(std::vector<int32_t>(
                                             table, table + 6))
                                      << " " << a.to_string());
    tt::Table want = rename_model(a, limit, model, targets);
    ZQ_ROBDD_ref r = ZQ_ROBDD_renameArray(f, limit, table);
    ASSERT_EQ(tt::table_of(r, targets), want);
    ASSERT_EQ(r, tt::bdd_of(want));
    ASSERT_TRUE(tt::is_canonical(r));
    if (i % 300 == 0) {
      tt::collect_fully();
      ASSERT_EQ(ZQ_ROBDD_renameArray(f, limit, table), tt::bdd_of(want));
      ASSERT_TRUE(tt::unique_table_consistent());
    }
  }
}

/* ---- Reverse renaming ------------------------------------------------------ */

TEST(ReverseRenameArray, SmallCases) {
  ZQ_ROBDD_ref x3x5 = ZQ_ROBDD_glb(var(3), var(5));
  const int32_t map73[] = {35, 7, 3}, map33[] = {35, 3, 3}, map35[] = {-1, 3, 5};
  struct Case {
    const char *name;
    ZQ_ROBDD_ref f;
    int32_t count;
    const int32_t *map;
    ZQ_ROBDD_ref want;
  } cases[] = {
      {"count 0, zero", ZQ_ROBDD_ZERO, 0, nullptr, ZQ_ROBDD_ZERO},
      {"count 0, one", ZQ_ROBDD_ONE, 0, nullptr, ZQ_ROBDD_ONE},
      {"count 0, node", x3x5, 0, nullptr, ZQ_ROBDD_ONE},
      {"negative count, node", x3x5, -4, nullptr, ZQ_ROBDD_ONE},
      {"7 and 3", x3x5, 2, map73, var(2)},
      {"3 twice: the last position wins", var(3), 2, map33, var(2)},
      {"3 twice, with 5 unnamed", x3x5, 2, map33, var(2)},
      {"3 and 5", x3x5, 2, map35, ZQ_ROBDD_glb(var(1), var(2))},
      {"map[0] is not read", var(35), 2, map73, ZQ_ROBDD_ONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(c.f, c.count, c.map), c.want);
  }
  EXPECT_EQ(tt::support(ZQ_ROBDD_reverseRenameArray(x3x5, 2, map33)),
            std::vector<int32_t>{2});
}

/* A map entry outside 0..63 names no variable and is passed over, so
   nothing is written outside the 64-entry table (AddressSanitizer watches
   the stack); a variable of f below 0 is unnamed and projected away. */
TEST(ReverseRenameArray, OutOfRangeEntriesAndVariablesAreUnnamed) {
  const int32_t bad[] = {-1, 64, 65, 1000, -64, INT32_MIN, INT32_MAX};
  /* x3 and x63 and (x5 or x7): 5 and 7 are unnamed and go */
  ZQ_ROBDD_ref f = ZQ_ROBDD_glb(ZQ_ROBDD_glb(var(3), var(63)), ZQ_ROBDD_lub(var(5), var(7)));
  for (int32_t b : bad) {
    SCOPED_TRACE(b);
    const int32_t map[] = {0, b, 3, b, 63, b};
    const int32_t good[] = {0, 40, 3, 40, 63, 40}; /* 40 does not occur in f */
    EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(f, 5, map), ZQ_ROBDD_reverseRenameArray(f, 5, good));
    EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(f, 5, map), ZQ_ROBDD_glb(var(2), var(4)));
    const int32_t only_bad[] = {0, b, b};
    EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(f, 2, only_bad), ZQ_ROBDD_ONE);
  }
  const int32_t map2[] = {0, 2};
  EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_glb(var(-3), var(2)), 1, map2), var(1));
  EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_glb(var(-3), not_var(-1)), 1, map2),
            ZQ_ROBDD_ONE);
  EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_glb(var(-3), not_var(-3)), 1, map2),
            ZQ_ROBDD_ZERO);
  EXPECT_EQ(ZQ_ROBDD_reverseRenameArray(ZQ_ROBDD_glb(var(2), var(64)), 1, map2), var(1));
}

/* Random diagrams over variables of 0..63 and random position maps (repeats
   included): renaming through the inverse table, the last position of a
   variable winning, against the substitution model. */
TEST(ReverseRenameArray, ThroughPositionMapsAgainstTheModel) {
  std::mt19937_64 rng(31);
  const std::vector<int32_t> src = {0, 3, 7, 31, 32, 63};
  const int32_t pool[] = {0, 3, 7, 31, 32, 63, 5, 12};
  for (int i = 0; i < 600; ++i) {
    tt::Table a = tt::Table::random(src, rng);
    ZQ_ROBDD_ref f = tt::bdd_of(a);
    int32_t count = int32_t(rng() % 7);
    std::vector<int32_t> map(size_t(count) + 1);
    map[0] = pool[rng() % std::size(pool)];
    for (int32_t p = 1; p <= count; ++p)
      map[size_t(p)] = pool[rng() % std::size(pool)];
    std::map<int32_t, int32_t> inverse;
    std::vector<int32_t> targets;
    for (int32_t p = 1; p <= count; ++p) {
      inverse[map[size_t(p)]] = p;
      targets.push_back(p);
    }
    SCOPED_TRACE(::testing::PrintToString(map) + " " + a.to_string());
    tt::Table want = rename_model(a, INT32_MAX, inverse, targets);
    ZQ_ROBDD_ref r = ZQ_ROBDD_reverseRenameArray(f, count, map.data());
    ASSERT_EQ(tt::table_of(r, targets), want);
    ASSERT_EQ(r, tt::bdd_of(want));
    int32_t table[64], largest = -1;
    std::fill(std::begin(table), std::end(table), -1);
    for (auto [x, p] : inverse) {
      table[x] = p;
      largest = std::max(largest, x);
    }
    ASSERT_EQ(r, ZQ_ROBDD_renameArray(f, largest, table));
  }
}

/* With distinct map entries, renaming back through the map itself gives f
   with every variable that the map does not name projected away. */
TEST(ReverseRenameArray, RoundTrip) {
  std::mt19937_64 rng(37);
  const std::vector<int32_t> src = {1, 4, 9, 30, 33, 62};
  for (int i = 0; i < 400; ++i) {
    tt::Table a = tt::Table::random(src, rng);
    ZQ_ROBDD_ref f = tt::bdd_of(a);
    std::vector<int32_t> pool = src;
    pool.push_back(20);
    std::shuffle(pool.begin(), pool.end(), rng);
    int32_t count = int32_t(rng() % 8);
    std::vector<int32_t> map = {-1};
    map.insert(map.end(), pool.begin(), pool.begin() + count);
    tt::Table want = a;
    for (int32_t x : src)
      if (std::find(map.begin() + 1, map.end(), x) == map.end())
        want = want.exists(x);
    SCOPED_TRACE(::testing::PrintToString(map) + " " + a.to_string());
    ZQ_ROBDD_ref there = ZQ_ROBDD_reverseRenameArray(f, count, map.data());
    ZQ_ROBDD_ref back = ZQ_ROBDD_renameArray(there, count, map.data());
    ASSERT_EQ(back, tt::bdd_of(want));
  }
}

/* ---- Abstract exit -------------------------------------------------------- */

TEST(AbstractExit, ContextOneIsRestrictThreshOfTheRenaming) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_lub(ZQ_ROBDD_glb(var(0), var(2)), not_var(1));
  const int32_t table[] = {4, 1, 6};
  for (int32_t t : {-1, 1, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(ZQ_ROBDD_abstract_exit(ZQ_ROBDD_ONE, f, 2, table, t),
              ZQ_ROBDD_restrictThresh(t, ZQ_ROBDD_renameArray(f, 2, table)));
  }
}

/* Random contexts, diagrams, tables, limits and thresholds: the definition
   and the model (rename, conjoin, project above the threshold). */
TEST(AbstractExit, AgainstTheDefinitionAndTheModel) {
  std::mt19937_64 rng(43);
  const std::vector<int32_t> src = {0, 1, 2, 3, 4, 5}, all = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 600; ++i) {
    tt::Table a = tt::Table::random(src, rng), ctx = tt::Table::random(all, rng);
    ZQ_ROBDD_ref f = tt::bdd_of(a), context = tt::bdd_of(ctx);
    int32_t table[6];
    std::map<int32_t, int32_t> model;
    for (int32_t x = 0; x < 6; ++x)
      model[x] = table[x] = int32_t(rng() % 9) - 1;
    int32_t limit = int32_t(rng() % 8) - 1, t = int32_t(rng() % 10) - 1;
    SCOPED_TRACE(::testing::Message() << "limit=" << limit << " t=" << t);
    ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_exit(context, f, limit, table, t);
    ZQ_ROBDD_ref renamed = ZQ_ROBDD_renameArray(f, limit, table);
    ASSERT_EQ(r, ZQ_ROBDD_restricted_glb(t, context, renamed));
    ASSERT_EQ(r, tt::bdd_of(project_above(ctx & rename_model(a, limit, model, all), t)));
  }
}
