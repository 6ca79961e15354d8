/* If-then-else, implication, if-then-else on a variable and quantification
   against the truth-table model: function, canonicity, the identities the
   operations promise as identities of handles, the shapes of small cases,
   what is (not) made and what is (not) visited. */
#include <gc/gc.h>

#include <algorithm>
#include <climits>
#include <set>

#include "support.h"

namespace {

using tt::Table;

const ZQ_ROBDD_ref ZERO = ZQ_ROBDD_ZERO, ONE = ZQ_ROBDD_ONE;

using tt::N;
using tt::var;
ZQ_ROBDD_ref node(int32_t v, ZQ_ROBDD_ref hi, ZQ_ROBDD_ref lo) {
  return ZQ_ROBDD_make_node(v, hi, lo);
}
ZQ_ROBDD_ref nvar(int32_t v) { return node(v, ZERO, ONE); }

/* Variable lists the random cases run over: small, negative, far apart,
   and the extremes of the 32-bit range. */
const std::vector<std::vector<int32_t>> kVarSets = {
    {0, 1, 2, 3, 4, 5},
    {-7, -1, 0, 31, 32, 63},
    {-9, -4, 3, 8, 20},
    {INT32_MIN, -65537, 2, 65537, 1000000, INT32_MAX - 1},
};

std::vector<int32_t> with(std::vector<int32_t> vars, int32_t v) {
  if (std::find(vars.begin(), vars.end(), v) == vars.end()) {
    vars.push_back(v);
    std::sort(vars.begin(), vars.end());
  }
  return vars;
}

/* Numbers to try as v or t for a variable list: each of its variables, one
   between each neighbouring pair that has room, one before and one after
   (where the 32-bit range has room; ite_var excludes INT32_MAX). */
std::vector<int32_t> probes(const std::vector<int32_t> &vars, bool allow_max) {
  std::vector<int32_t> out(vars);
  if (vars.front() > INT32_MIN)
    out.push_back(int32_t(std::max<int64_t>(INT32_MIN, int64_t(vars.front()) - 3)));
  for (size_t i = 1; i < vars.size(); ++i)
    if (int64_t(vars[i]) - vars[i - 1] > 1)
      out.push_back(int32_t((int64_t(vars[i]) + vars[i - 1]) / 2));
  if (vars.back() < INT32_MAX - 1)
    out.push_back(vars.back() + 1);
  if (allow_max)
    out.push_back(INT32_MAX);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

/* A random function over a random subset of vars (sometimes none, giving a
   terminal), so that the operands of one case interleave in the order. */
ZQ_ROBDD_ref random_operand(const std::vector<int32_t> &vars, std::mt19937_64 &rng) {
  std::vector<int32_t> some;
  for (int32_t v : vars)
    if (rng() % 3 != 0)
      some.push_back(v);
  if (rng() % 10 == 0)
    some.clear();
  return tt::bdd_of(Table::random(some, rng));
}

/* Walks a and b in parallel: the same shape, except that where a has the
   handle stand_in, b must have the handle opaque. */
::testing::AssertionResult same_shape_with(ZQ_ROBDD_ref a, ZQ_ROBDD_ref b, ZQ_ROBDD_ref stand_in,
                                           ZQ_ROBDD_ref opaque) {
  if (a == stand_in)
    return b == opaque ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "the opaque operand was taken apart";
  if (a <= ONE || b <= ONE)
    return a == b ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "terminal " << a << " vs " << b;
  if (N(a)->var != N(b)->var)
    return ::testing::AssertionFailure() << "var " << N(a)->var << " vs " << N(b)->var;
  auto hi = same_shape_with(N(a)->then_child, N(b)->then_child, stand_in, opaque);
  if (!hi)
    return hi;
  return same_shape_with(N(a)->else_child, N(b)->else_child, stand_in, opaque);
}

/*
** Records that look like nodes but are not in the unique table, for
** showing what an operation does not look into. kTrap tests a variable
** below every other one, so any result built from it is visibly wrong;
** kBeyond* test variables 10 and 20 and have only kTrap below them.
*/
ZQ_ROBDD_node kTrap = {INT32_MIN, ZQ_ROBDD_ZERO, ZQ_ROBDD_ONE, 0, 0};
ZQ_ROBDD_node kBeyond10 = {10, reinterpret_cast<ZQ_ROBDD_ref>(&kTrap),
                           reinterpret_cast<ZQ_ROBDD_ref>(&kTrap), 0, 0};
ZQ_ROBDD_node kBeyond20 = {20, reinterpret_cast<ZQ_ROBDD_ref>(&kTrap), ZQ_ROBDD_ONE, 0, 0};
ZQ_ROBDD_ref beyond10() { return reinterpret_cast<ZQ_ROBDD_ref>(&kBeyond10); }
ZQ_ROBDD_ref beyond20() { return reinterpret_cast<ZQ_ROBDD_ref>(&kBeyond20); }

} // namespace

/* ---- If-then-else and implication ----------------------------------------- */

TEST(Ite, TerminalRulesGiveTheOperandAndMakeNothing) {
  ZQ_ROBDD_ref x4 = var(4), x12 = ZQ_ROBDD_glb(var(1), var(2)), x = var(-3);
  const ZQ_ROBDD_ref operands[] = {ZERO, ONE, x4, x12, x};
  for (ZQ_ROBDD_ref f : operands)
    for (ZQ_ROBDD_ref g : operands)
      for (ZQ_ROBDD_ref h : operands) {
        SCOPED_TRACE(::testing::Message() << f << " " << g << " " << h);
        uint32_t before = ZQ_ROBDD_nodes_in_use();
        EXPECT_EQ(ZQ_ROBDD_ite(ONE, g, h), g);
        EXPECT_EQ(ZQ_ROBDD_ite(ZERO, g, h), h);
        EXPECT_EQ(ZQ_ROBDD_ite(f, ONE, ZERO), f);
        EXPECT_EQ(ZQ_ROBDD_ite(f, g, g), g);
        EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
      }
}

TEST(Ite, SpecialFormsResolvedByTheRecursion) {
  std::mt19937_64 rng(3);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 40; ++i) {
      ZQ_ROBDD_ref f = random_operand(vars, rng);
      SCOPED_TRACE(tt::table_of(f, vars).to_string());
      ZQ_ROBDD_ref n = ZQ_ROBDD_ite(f, ZERO, ONE);
      EXPECT_EQ(n, tt::negate(f));
      EXPECT_EQ(ZQ_ROBDD_ite(f, f, ZERO), f);
      EXPECT_EQ(ZQ_ROBDD_ite(f, ONE, f), f);
      EXPECT_EQ(ZQ_ROBDD_ite(f, f, ONE), ONE);
      EXPECT_EQ(ZQ_ROBDD_ite(f, ZERO, f), ZERO);
      EXPECT_EQ(ZQ_ROBDD_ite(f, f, n), ONE);
    }
}

TEST(Ite, ShapesOfSmallCases) {
  // The negation of a single variable is the node with swapped terminals.
  for (int32_t v : {INT32_MIN, -1, 0, 7, INT32_MAX - 1}) {
    ZQ_ROBDD_ref n = ZQ_ROBDD_ite(var(v), ZERO, ONE);
    EXPECT_EQ(N(n)->var, v);
    EXPECT_EQ(N(n)->then_child, ZERO);
    EXPECT_EQ(N(n)->else_child, ONE);
  }
  // f on 3, g on 1, h on 2: the split takes the smallest of the three.
  ZQ_ROBDD_ref r = ZQ_ROBDD_ite(var(3), var(1), var(2));
  EXPECT_EQ(N(r)->var, 1);
  Table x1 = Table::variable({1, 2, 3}, 1), x2 = Table::variable({1, 2, 3}, 2),
        x3 = Table::variable({1, 2, 3}, 3);
  EXPECT_EQ(tt::table_of(r, {1, 2, 3}), (x3 & x1) | (~x3 & x2));
  EXPECT_EQ(r, node(1, node(2, ONE, var(3)), node(2, nvar(3), ZERO)));
  // Signed order: -1 is tested before 0 and 1.
  ZQ_ROBDD_ref s = ZQ_ROBDD_ite(var(1), var(0), var(-1));
  EXPECT_EQ(N(s)->var, -1);
  EXPECT_TRUE(tt::is_canonical(s));
}

TEST(Implies, TerminalAndSpecialCases) {
  ZQ_ROBDD_ref x12 = ZQ_ROBDD_lub(var(1), var(2));
  const ZQ_ROBDD_ref operands[] = {ZERO, ONE, var(4), x12, var(-3)};
  for (ZQ_ROBDD_ref f : operands) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ZQ_ROBDD_implies(ZERO, f), ONE);
    EXPECT_EQ(ZQ_ROBDD_implies(f, ONE), ONE);
    EXPECT_EQ(ZQ_ROBDD_implies(f, f), ONE);
    EXPECT_EQ(ZQ_ROBDD_implies(ONE, f), f);
    EXPECT_EQ(ZQ_ROBDD_implies(f, ZERO), tt::negate(f));
  }
}

/* Random operands: the model's function, canonicity, the handle of the
   independently built diagram, and ite as the same handle as the
   disjunction of glb(f, g) and glb(not f, h). */
TEST(Ite, RandomOperandsAgainstTheModel) {
  std::mt19937_64 rng(20261219);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 300; ++i) {
      ZQ_ROBDD_ref f = random_operand(vars, rng), g = random_operand(vars, rng),
                   h = random_operand(vars, rng);
      Table a = tt::table_of(f, vars), b = tt::table_of(g, vars), c = tt::table_of(h, vars);
      SCOPED_TRACE(a.to_string() + " ? " + b.to_string() + " : " + c.to_string());
      ZQ_ROBDD_ref r = ZQ_ROBDD_ite(f, g, h);
      Table want = (a & b) | (~a & c);
      ASSERT_EQ(tt::table_of(r, vars), want);
      ASSERT_TRUE(tt::is_canonical(r));
      ASSERT_EQ(r, tt::bdd_of(want));
      ZQ_ROBDD_ref n = ZQ_ROBDD_ite(f, ZERO, ONE);
      ASSERT_EQ(r, ZQ_ROBDD_lub(ZQ_ROBDD_glb(f, g), ZQ_ROBDD_glb(n, h)));

      ZQ_ROBDD_ref imp = ZQ_ROBDD_implies(f, g);
      ASSERT_EQ(tt::table_of(imp, vars), ~a | b);
      ASSERT_TRUE(tt::is_canonical(imp));
      ASSERT_EQ(imp, ZQ_ROBDD_lub(n, g));
    }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* ---- If-then-else on a variable ------------------------------------------- */

TEST(IteVar, BeforeEveryVariableIsOneNewRoot) {
  ZQ_ROBDD_ref x3 = var(3), x45 = ZQ_ROBDD_glb(var(4), var(5));
  struct Case {
    int32_t v;
    ZQ_ROBDD_ref f, g;
  } cases[] = {
      {1, x3, x45}, {2, x45, x3}, {-10, ZERO, x3}, {INT32_MIN, x45, ONE},
      {0, ONE, ZERO}, {0, ZERO, ONE}, {2, x3, x3}, {INT32_MAX - 1, ONE, ONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.v);
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    ZQ_ROBDD_ref r = ZQ_ROBDD_ite_var(c.v, c.f, c.g);
    if (c.f == c.g) {  // f itself: nothing is made
      EXPECT_EQ(r, c.f);
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
    } else {
      EXPECT_EQ(N(r)->var, c.v);
      EXPECT_EQ(N(r)->then_child, c.f);
      EXPECT_EQ(N(r)->else_child, c.g);
      EXPECT_LE(ZQ_ROBDD_nodes_in_use(), before + 1);
    }
  }
}

TEST(IteVar, OfTheTerminalsIsTheVariable) {
  for (int32_t v : {INT32_MIN, -65537, -1, 0, 5, 63, 1000000, INT32_MAX - 1}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ZQ_ROBDD_ite_var(v, ONE, ZERO), var(v));
    EXPECT_EQ(ZQ_ROBDD_ite_var(v, ZERO, ONE), nvar(v));
    EXPECT_EQ(ZQ_ROBDD_ite_var(v, ONE, ONE), ONE);
    EXPECT_EQ(ZQ_ROBDD_ite_var(v, ZERO, ZERO), ZERO);
  }
}

/* ite_var(v, f, f) is f for v anywhere, also when f tests v, and the
   recursion meets only f's own nodes, so nothing is made. */
TEST(IteVar, EqualOperandsGiveTheOperandAndMakeNothing) {
  std::mt19937_64 rng(11);
  for (const auto &vars : kVarSets)
    for (int32_t v : probes(vars, false))
      for (int i = 0; i < 10; ++i) {
        ZQ_ROBDD_ref f = random_operand(vars, rng);
        SCOPED_TRACE(::testing::Message() << "v=" << v << " " << tt::table_of(f, vars).to_string());
        uint32_t before = ZQ_ROBDD_nodes_in_use();
        EXPECT_EQ(ZQ_ROBDD_ite_var(v, f, f), f);
        EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
      }
}

TEST(IteVar, ShapesOfSmallCases) {
  ZQ_ROBDD_ref x1 = var(1), x2 = var(2), x3 = var(3), x5 = var(5);
  ZQ_ROBDD_ref x1_and_x2 = ZQ_ROBDD_glb(x1, x2), x1_or_x2 = ZQ_ROBDD_lub(x1, x2);
  ZQ_ROBDD_ref x2_xor_x3 = node(2, nvar(3), x3);  // root on 2, children on 3
  ZQ_ROBDD_ref x2_or_x5 = ZQ_ROBDD_lub(x2, x5);   // (2, ONE, x5)
  struct Case {
    const char *what;
    int32_t v;
    ZQ_ROBDD_ref f, g, want;
  } cases[] = {
      // v after both: x1 split, v placed below it
      {"v=5 over x1 and ZERO", 5, x1, ZERO, node(1, x5, ZERO)},
      {"v=5 over ZERO and x1", 5, ZERO, x1, node(1, nvar(5), ZERO)},
      // v tested below the roots: only the matching side of each v node
      {"v=2 over x1&x2 and x1|x2", 2, x1_and_x2, x1_or_x2, x1},
      {"v=2 over x1|x2 and x1&x2", 2, x1_or_x2, x1_and_x2, x2},
      // roots testing v, the other operand beyond v
      {"f tests v, g beyond", 2, x2_xor_x3, x5, node(2, nvar(3), x5)},
      {"g tests v, f beyond", 2, x5, x2_xor_x3, node(2, x5, x3)},
      {"both test v", 2, x2_xor_x3, x2_or_x5, node(2, nvar(3), x5)},
      {"both test v, f is x2", 2, x2, nvar(2), ONE},
      {"both test v, swapped", 2, nvar(2), x2, ZERO},
      // v between the variables of the operands
      {"v=2 over x1 and x3", 2, x1, x3, node(1, node(2, ONE, x3), node(2, ZERO, x3))},
      {"v=2 over x3 and x1", 2, x3, x1, node(1, node(2, x3, ONE), node(2, x3, ZERO))},
      // negative numbers compare signed
      {"v=-1 over x0 and x-2", -1, var(0), var(-2),
       node(-2, node(-1, var(0), ONE), node(-1, var(0), ZERO))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZQ_ROBDD_ref r = ZQ_ROBDD_ite_var(c.v, c.f, c.g);
    EXPECT_EQ(r, c.want);
    EXPECT_TRUE(tt::is_canonical(r));
    EXPECT_EQ(r, ZQ_ROBDD_ite(var(c.v), c.f, c.g));
  }
}

/* Random operands with v before, between, after and equal to their
   variables (negative and far-apart numbers included): the model's function,
   canonicity, the independently built diagram, and the same handle as ite
   with the single-variable diagram of v. */
TEST(IteVar, RandomOperandsAgainstTheModel) {
  std::mt19937_64 rng(20261220);
  for (const auto &vars : kVarSets)
    for (int32_t v : probes(vars, false)) {
      std::vector<int32_t> all = with(vars, v);
      Table x = Table::variable(all, v);
      for (int i = 0; i < 60; ++i) {
        ZQ_ROBDD_ref f = random_operand(vars, rng), g = random_operand(vars, rng);
        Table a = tt::table_of(f, all), b = tt::table_of(g, all);
        SCOPED_TRACE(::testing::Message() << "v=" << v << " " << a.to_string() << " : "
                                          << b.to_string());
        ZQ_ROBDD_ref r = ZQ_ROBDD_ite_var(v, f, g);
        Table want = (x & a) | (~x & b);
        ASSERT_EQ(tt::table_of(r, all), want);
        ASSERT_TRUE(tt::is_canonical(r));
        ASSERT_EQ(r, tt::bdd_of(want));
        ASSERT_EQ(r, ZQ_ROBDD_ite(var(v), f, g));
      }
    }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* Once an operand lies wholly beyond v it is handed down whole: with a
   stand-in record whose insides would spoil any result, the result has the
   shape of the one for a real node on the same variable, with the record
   wherever that node is. */
TEST(IteVar, OperandBeyondVIsNeverTakenApart) {
  ZQ_ROBDD_ref x20 = var(20);
  ZQ_ROBDD_ref x1 = var(1), x3 = var(3), x5 = var(5);
  ZQ_ROBDD_ref walked[] = {
      ZERO, ONE, x1, x5, ZQ_ROBDD_glb(x1, x5), ZQ_ROBDD_lub(ZQ_ROBDD_glb(x1, x3), nvar(5)),
      node(1, node(3, x5, ZERO), node(5, ZERO, var(7))),
  };
  for (int32_t v : {-3, 2, 4, 5, 6, 15})
    for (ZQ_ROBDD_ref w : walked) {
      SCOPED_TRACE(::testing::Message() << "v=" << v << " w=" << w);
      ZQ_ROBDD_ref real_f = ZQ_ROBDD_ite_var(v, x20, w);
      ZQ_ROBDD_ref fake_f = ZQ_ROBDD_ite_var(v, beyond20(), w);
      EXPECT_TRUE(same_shape_with(real_f, fake_f, x20, beyond20()));
      ZQ_ROBDD_ref real_g = ZQ_ROBDD_ite_var(v, w, x20);
      ZQ_ROBDD_ref fake_g = ZQ_ROBDD_ite_var(v, w, beyond20());
      EXPECT_TRUE(same_shape_with(real_g, fake_g, x20, beyond20()));
    }
}

/* The largest 32-bit number is the position of a terminal and no variable
   number; given as v anyway, a terminal operand is still not read as a
   node, and the result is the function of that variable. */
TEST(IteVar, TerminalPositionAsVIsNotReadAsANode) {
  const int32_t v = INT32_MAX;
  std::mt19937_64 rng(5);
  const std::vector<int32_t> vars = {-4, 0, 9};
  const std::vector<int32_t> all = with(vars, v);
  Table x = Table::variable(all, v);
  for (int i = 0; i < 100; ++i) {
    // some operands test v themselves, at their deepest level
    ZQ_ROBDD_ref f = random_operand(vars, rng), g = random_operand(vars, rng);
    if (i % 3 == 1)
      f = ZQ_ROBDD_lub(var(v), f);
    if (i % 3 == 2)
      g = ZQ_ROBDD_glb(nvar(v), g);
    Table a = tt::table_of(f, all), b = tt::table_of(g, all);
    ZQ_ROBDD_ref r = ZQ_ROBDD_ite_var(v, f, g);
    ASSERT_EQ(tt::table_of(r, all), (x & a) | (~x & b));
    ASSERT_TRUE(tt::is_canonical(r));
  }
}

/* ---- Quantification ------------------------------------------------------- */

TEST(Restrict, TerminalsStayWhateverTheVariable) {
  for (int32_t v : {INT32_MIN, -1, 0, 3, 64, INT32_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ZQ_ROBDD_restrict(v, ZERO), ZERO);
    EXPECT_EQ(ZQ_ROBDD_restrict(v, ONE), ONE);
    EXPECT_EQ(ZQ_ROBDD_restrictThresh(v, ZERO), ZERO);
    EXPECT_EQ(ZQ_ROBDD_restrictThresh(v, ONE), ONE);
  }
}

TEST(Restrict, ShapesOfSmallCases) {
  ZQ_ROBDD_ref x1 = var(1), x2 = var(2), x3 = var(3);
  ZQ_ROBDD_ref x1_and_x2 = ZQ_ROBDD_glb(x1, x2);
  ZQ_ROBDD_ref x1_iff_x2 = node(1, x2, nvar(2));
  struct Case {
    const char *what;
    int32_t v;
    ZQ_ROBDD_ref f, want;
  } cases[] = {
      {"exists 2 of x1&x2", 2, x1_and_x2, x1},
      {"exists 1 of x1&x2", 1, x1_and_x2, x2},
      {"exists 2 of x1<->x2", 2, x1_iff_x2, ONE},
      {"exists 1 of x1<->x2", 1, x1_iff_x2, ONE},
      {"exists 3 of x3", 3, x3, ONE},
      {"exists -5 of x-5", -5, var(-5), ONE},
      {"exists max of x_max", INT32_MAX, var(INT32_MAX), ONE},
      {"exists 2 of x1&x2&x3", 2, ZQ_ROBDD_glb(x1_and_x2, x3), ZQ_ROBDD_glb(x1, x3)},
      {"exists 2 of x1|(x2&x3)", 2, ZQ_ROBDD_lub(x1, ZQ_ROBDD_glb(x2, x3)), ZQ_ROBDD_lub(x1, x3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZQ_ROBDD_restrict(c.v, c.f), c.want);
  }
}

/* v before, between or after the variables of f: f itself, nothing made. */
TEST(Restrict, AbsentVariableGivesTheOperandAndMakesNothing) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_lub(ZQ_ROBDD_glb(var(-5), var(3)), nvar(40));
  for (int32_t v : {INT32_MIN, -6, -4, 0, 2, 4, 39, 41, INT32_MAX}) {
    SCOPED_TRACE(v);
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_restrict(v, f), f);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
  }
}

TEST(RestrictThresh, ShapesOfSmallCases) {
  ZQ_ROBDD_ref x1 = var(1), x3 = var(3);
  ZQ_ROBDD_ref x1_and_x3 = ZQ_ROBDD_glb(x1, x3);
  ZQ_ROBDD_ref mixed = ZQ_ROBDD_lub(ZQ_ROBDD_glb(var(0), nvar(2)), var(5));
  struct Case {
    const char *what;
    int32_t t;
    ZQ_ROBDD_ref f, want;
  } cases[] = {
      {"the threshold itself stays", 3, x3, x3},
      {"above the threshold goes", 2, x3, ONE},
      {"x1&x3 above 2", 2, x1_and_x3, x1},
      {"x1&x3 above 0", 0, x1_and_x3, ONE},
      {"x1&x3 above -1", -1, x1_and_x3, ONE},
      {"x1&x3 above min", INT32_MIN, x1_and_x3, ONE},
      {"x1&x3 above 3", 3, x1_and_x3, x1_and_x3},
      {"x1&x3 above max", INT32_MAX, x1_and_x3, x1_and_x3},
      {"(x0&!x2)|x5 above 4", 4, mixed, ZQ_ROBDD_ONE},
      {"(x0&!x2)|x5 above 1", 1, ZQ_ROBDD_glb(var(0), nvar(2)), var(0)},
      {"negative threshold", -2, ZQ_ROBDD_glb(var(-3), ZQ_ROBDD_lub(var(-2), var(-1))), var(-3)},
      {"negative threshold keeps it", -2, ZQ_ROBDD_glb(var(-3), ZQ_ROBDD_glb(var(-2), var(-1))),
       ZQ_ROBDD_glb(var(-3), var(-2))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZQ_ROBDD_restrictThresh(c.t, c.f), c.want);
  }
}

/* f itself when nothing lies above t: the rebuild only finds f's nodes. */
TEST(RestrictThresh, NothingAboveTheThresholdGivesTheOperandAndMakesNothing) {
  std::mt19937_64 rng(13);
  for (const auto &vars : kVarSets)
    for (int i = 0; i < 30; ++i) {
      ZQ_ROBDD_ref f = random_operand(vars, rng);
      std::vector<int32_t> s = tt::support(f);
      int32_t t = s.empty() ? vars.front() : s.back();
      uint32_t before = ZQ_ROBDD_nodes_in_use();
      EXPECT_EQ(ZQ_ROBDD_restrictThresh(t, f), f);
      EXPECT_EQ(ZQ_ROBDD_restrictThresh(INT32_MAX, f), f);
      EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
      // every variable above t: ONE, for any non-terminal f
      if (!s.empty() && s.front() > INT32_MIN) {
        EXPECT_EQ(ZQ_ROBDD_restrictThresh(s.front() - 1, f), ONE);
        EXPECT_EQ(ZQ_ROBDD_restrictThresh(INT32_MIN, f), ONE);
      }
    }
}

/* The first node above t stands for ONE without a look below it; restrict
   stops at the first node beyond v. The records below that node would
   spoil any result built from them. */
TEST(RestrictThresh, NodesBeyondTheThresholdAreNotVisited) {
  ZQ_ROBDD_ref b = beyond10();
  ZQ_ROBDD_ref f = node(1, node(3, b, ZERO), b);  // (x1 & x3 & B) | (!x1 & B)
  struct Case {
    int32_t t;
    ZQ_ROBDD_ref want;
  } cases[] = {
      {9, node(1, var(3), ONE)}, {5, node(1, var(3), ONE)}, {3, node(1, var(3), ONE)},
      {2, ONE}, {1, ONE}, {0, ONE}, {INT32_MIN, ONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    ZQ_ROBDD_ref r = ZQ_ROBDD_restrictThresh(c.t, f);
    EXPECT_EQ(r, c.want);
    EXPECT_TRUE(tt::is_canonical(r));
  }
  EXPECT_EQ(ZQ_ROBDD_restrictThresh(5, b), ONE);
  for (int32_t v : {0, 2, 4, 9}) {
    SCOPED_TRACE(v);
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    EXPECT_EQ(ZQ_ROBDD_restrict(v, f), f);
    EXPECT_EQ(ZQ_ROBDD_nodes_in_use(), before);
  }
  // exists x3: both sides of node 1 come out as the record, handed back whole
  EXPECT_EQ(ZQ_ROBDD_restrict(3, f), b);
}

/* Random operands, v and t everywhere in the order: the model's function,
   canonicity and the independently built diagram; restrict of an absent
   variable is the operand itself; restrictThresh is the same handle as
   restrict applied once for each variable above t, in a random order. */
TEST(Restrict, RandomOperandsAgainstTheModel) {
  std::mt19937_64 rng(20261221);
  for (const auto &vars : kVarSets) {
    std::vector<int32_t> extended = probes(vars, true);
    extended.push_back(INT32_MIN);
    for (int32_t v : extended)
      for (int i = 0; i < 40; ++i) {
        ZQ_ROBDD_ref f = random_operand(vars, rng);
        Table a = tt::table_of(f, vars);
        SCOPED_TRACE(::testing::Message() << "v=" << v << " " << a.to_string());

        ZQ_ROBDD_ref r = ZQ_ROBDD_restrict(v, f);
        Table want = a.exists(v);
        ASSERT_EQ(tt::table_of(r, vars), want);
        ASSERT_TRUE(tt::is_canonical(r));
        ASSERT_EQ(r, tt::bdd_of(want));
        std::vector<int32_t> s = tt::support(f);
        if (std::find(s.begin(), s.end(), v) == s.end()) {
          ASSERT_EQ(r, f);
        }

        ZQ_ROBDD_ref p = ZQ_ROBDD_restrictThresh(v, f);
        Table projected = a;
        std::vector<int32_t> above;
        for (int32_t x : vars)
          if (x > v) {
            projected = projected.exists(x);
            above.push_back(x);
          }
        ASSERT_EQ(tt::table_of(p, vars), projected);
        ASSERT_TRUE(tt::is_canonical(p));
        ASSERT_EQ(p, tt::bdd_of(projected));
        std::shuffle(above.begin(), above.end(), rng);
        ZQ_ROBDD_ref q = f;
        for (int32_t x : above)
          q = ZQ_ROBDD_restrict(x, q);
        ASSERT_EQ(p, q);
      }
  }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* ---- Under the collector -------------------------------------------------- */

/* Collections between the steps reclaim the dropped intermediates; results
   kept in collector-scanned memory stay the handles of their functions, and
   rebuilding them after the collection gives the same handles. */
TEST(BooleanOpsUnderCollection, ResultsStayCanonical) {
  std::mt19937_64 rng(77);
  const std::vector<int32_t> vars = {-3, 0, 1, 4, 6, 9, 30};
  tt::RefVec kept;
  std::vector<Table> tables;
  for (int i = 0; i < 200; ++i) {
    ZQ_ROBDD_ref f = random_operand(vars, rng), g = random_operand(vars, rng),
                 h = random_operand(vars, rng);
    int32_t v = vars[rng() % vars.size()] + int32_t(rng() % 3) - 1;
    std::vector<int32_t> all = with(vars, v);
    Table a = tt::table_of(f, all), b = tt::table_of(g, all), c = tt::table_of(h, all);
    Table x = Table::variable(all, v);
    GC_gcollect();
    ZQ_ROBDD_ref r1 = ZQ_ROBDD_ite(f, g, h);
    GC_gcollect();
    ZQ_ROBDD_ref r2 = ZQ_ROBDD_ite_var(v, f, g);
    GC_gcollect();
    ZQ_ROBDD_ref r3 = ZQ_ROBDD_restrict(v, ZQ_ROBDD_implies(f, h));
    GC_gcollect();
    ZQ_ROBDD_ref r4 = ZQ_ROBDD_restrictThresh(v, ZQ_ROBDD_ite(h, f, g));
    Table t4 = (c & a) | (~c & b);
    for (int32_t y : all)
      if (y > v)
        t4 = t4.exists(y);
    const Table want[] = {(a & b) | (~a & c), (x & a) | (~x & b), (~a | c).exists(v), t4};
    const ZQ_ROBDD_ref got[] = {r1, r2, r3, r4};
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(got[k], tt::bdd_of(want[k])) << "operation " << k << " step " << i;
      kept.push_back(got[k]);
      tables.push_back(want[k]);
    }
    if (i % 20 == 0) {
      tt::collect_fully();
      ASSERT_TRUE(tt::unique_table_consistent());
      for (size_t k = 0; k < kept.size(); ++k) {
        ASSERT_TRUE(tt::is_canonical(kept[k]));
        ASSERT_EQ(tt::table_of(kept[k], tables[k].vars()), tables[k]);
        ASSERT_EQ(kept[k], tt::bdd_of(tables[k]));
      }
    }
  }
  EXPECT_TRUE(tt::unique_table_consistent());
}

/* No explicit collections: the heap fills with intermediates, so the
   collector and the finaliser run inside the allocations of make_node. */
TEST(BooleanOpsUnderCollection, CollectionsInsideNodeAllocation) {
  std::mt19937_64 rng(78);
  const std::vector<int32_t> vars = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  GC_word collections = GC_get_gc_no();
  for (int i = 0; i < 1500; ++i) {
    ZQ_ROBDD_ref f = random_operand(vars, rng), g = random_operand(vars, rng),
                 h = random_operand(vars, rng);
    int32_t v = int32_t(rng() % 12) - 1;
    std::vector<int32_t> all = with(vars, v);
    Table a = tt::table_of(f, all), b = tt::table_of(g, all), c = tt::table_of(h, all);
    ASSERT_EQ(ZQ_ROBDD_ite(f, g, h), tt::bdd_of((a & b) | (~a & c)));
    Table x = Table::variable(all, v);
    ASSERT_EQ(ZQ_ROBDD_ite_var(v, f, g), tt::bdd_of((x & a) | (~x & b)));
    ASSERT_EQ(ZQ_ROBDD_restrict(v, h), tt::bdd_of(c.exists(v)));
  }
  EXPECT_GT(GC_get_gc_no(), collections) << "no collection ran during the loop";
  EXPECT_TRUE(tt::unique_table_consistent());
}
