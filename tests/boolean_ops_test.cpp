/* Boolean operations against the truth-table model: function, canonicity,
   and the shapes and identities of the documented small cases. */
#include <gc/gc.h>

#include "support.h"

namespace {

using tt::N;
using tt::var;

/* Variable lists the random cases run over: small, negative, far apart. */
const std::vector<std::vector<int32_t>> kVarSets = {
    {0, 1, 2, 3, 4, 5},
    {-7, -1, 0, 31, 32, 63},
    {-2147483647, -65537, 2, 65537, 1000000, 2147483646},
};

} // namespace

TEST(GlbLub, TerminalRules) {
  ZQ_ROBDD_ref x = var(4);
  const ZQ_ROBDD_ref operands[] = {ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, x};
  for (ZQ_ROBDD_ref g : operands) {
    SCOPED_TRACE(g);
    EXPECT_EQ(ZQ_ROBDD_glb(ZQ_ROBDD_ZERO, g), ZQ_ROBDD_ZERO);
    EXPECT_EQ(ZQ_ROBDD_glb(g, ZQ_ROBDD_ZERO), ZQ_ROBDD_ZERO);
    EXPECT_EQ(ZQ_ROBDD_glb(ZQ_ROBDD_ONE, g), g);
    EXPECT_EQ(ZQ_ROBDD_glb(g, ZQ_ROBDD_ONE), g);
    EXPECT_EQ(ZQ_ROBDD_lub(ZQ_ROBDD_ONE, g), ZQ_ROBDD_ONE);
    EXPECT_EQ(ZQ_ROBDD_lub(g, ZQ_ROBDD_ONE), ZQ_ROBDD_ONE);
    EXPECT_EQ(ZQ_ROBDD_lub(ZQ_ROBDD_ZERO, g), g);
    EXPECT_EQ(ZQ_ROBDD_lub(g, ZQ_ROBDD_ZERO), g);
  }
}

TEST(GlbLub, EqualOperandsGiveTheOperandAndMakeNothing) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 50; ++i) {
    ZQ_ROBDD_ref f = tt::bdd_of(tt::Table::random({0, 1, 2, 3, 4}, rng));
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_glb(f, f), f);
    EXPECT_EQ(ZQ_ROBDD_lub(f, f), f);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
  }
}

TEST(GlbLub, VariableAgainstItsNegation) {
  ZQ_ROBDD_ref x = var(6);
  ZQ_ROBDD_ref y = ZQ_ROBDD_make_node(6, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE);
  EXPECT_EQ(ZQ_ROBDD_glb(x, y), ZQ_ROBDD_ZERO);
  EXPECT_EQ(ZQ_ROBDD_lub(x, y), ZQ_ROBDD_ONE);
}

TEST(GlbLub, ShapesOfTwoVariables) {
  ZQ_ROBDD_ref x2 = var(2), x5 = var(5);
  ZQ_ROBDD_ref both = ZQ_ROBDD_glb(x2, x5);
  EXPECT_EQ(N(both)->var, 2);
  EXPECT_EQ(N(both)->then_child, x5);
  EXPECT_EQ(N(both)->else_child, ZQ_ROBDD_ZERO);
  ZQ_ROBDD_ref either = ZQ_ROBDD_lub(x2, x5);
  EXPECT_EQ(N(either)->var, 2);
  EXPECT_EQ(N(either)->then_child, ZQ_ROBDD_ONE);
  EXPECT_EQ(N(either)->else_child, x5);
  EXPECT_EQ(ZQ_ROBDD_glb(x5, x2), both);
  EXPECT_EQ(ZQ_ROBDD_lub(x5, x2), either);
}

TEST(GlbLub, VariablesCompareSigned) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_glb(var(0), var(-1));
  EXPECT_EQ(N(f)->var, -1);
  EXPECT_EQ(N(f)->then_child, var(0));
  EXPECT_TRUE(tt::is_canonical(f));
}

/* Random operands over several variable lists: the result has the model's
   table, is canonical, is the handle of the independently built diagram,
   and does not depend on the order of the operands. */
TEST(GlbLub, RandomOperandsAgainstTheModel) {
  std::mt19937_64 rng(20261218);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 300; ++i) {
      tt::Table a = tt::Table::random(vars, rng), b = tt::Table::random(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(a), g = tt::bdd_of(b);
      ZQ_ROBDD_ref c = ZQ_ROBDD_glb(f, g), d = ZQ_ROBDD_lub(f, g);
      ASSERT_EQ(tt::table_of(c, vars), a & b) << a.to_string() << " & " << b.to_string();
      ASSERT_EQ(tt::table_of(d, vars), a | b) << a.to_string() << " | " << b.to_string();
      ASSERT_EQ(c, tt::bdd_of(a & b));
      ASSERT_EQ(d, tt::bdd_of(a | b));
      ASSERT_TRUE(tt::is_canonical(c));
      ASSERT_TRUE(tt::is_canonical(d));
      ASSERT_EQ(ZQ_ROBDD_glb(g, f), c);
      ASSERT_EQ(ZQ_ROBDD_lub(g, f), d);
    }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* Random formulas built through glb and lub: equal tables give equal
   handles, also across collections that reclaim the intermediate nodes. */
TEST(GlbLub, RandomFormulasAreCanonicalAcrossCollections) {
  std::mt19937_64 rng(7);
  const std::vector<int32_t> vars = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 400; ++i) {
    auto formula = tt::random_formula(vars, 5, rng);
    ZQ_ROBDD_ref f = formula->build();
    tt::Table t = formula->table(vars);
    ASSERT_EQ(tt::table_of(f, vars), t) << formula->to_string();
    ASSERT_EQ(f, tt::bdd_of(t)) << formula->to_string();
    if (i % 25 == 0) {
      GC_gcollect();
      ASSERT_EQ(f, tt::bdd_of(t));
      ASSERT_TRUE(tt::unique_table_consistent());
    }
  }
}

/* Without explicit collections: the heap fills with dropped intermediate
   nodes, so collections and finalisers run inside the allocations of
   make_node. Results must stay canonical and the table consistent. */
TEST(GlbLub, CollectionsInsideNodeAllocation) {
  std::mt19937_64 rng(99);
  const std::vector<int32_t> vars = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  GC_word collections = GC_get_gc_no();
  for (int i = 0; i < 3000; ++i) {
    auto formula = tt::random_formula(vars, 6, rng);
    ZQ_ROBDD_ref f = formula->build();
    ASSERT_EQ(f, tt::bdd_of(formula->table(vars))) << formula->to_string();
  }
  EXPECT_GT(GC_get_gc_no(), collections) << "no collection ran during the loop";
  EXPECT_TRUE(tt::unique_table_consistent());
}
