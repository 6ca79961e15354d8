// The host-side work bound: path counts and entailed variables against a
// truth-table model and a plain recursive count, the same on both
// backends; the widening is implied by the state; the budget's running sum.
#include <gc/gc.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"
#include "budget.h"

using namespace ground;

namespace {

constexpr int kVars = 9;

RobddBackend *robdd_b = nullptr;
BuddyBackend *buddy_b = nullptr;

// A random formula over variables 0..kVars-1, built the same way on any
// backend from the same seed.
template <class B>
typename B::Ref random_formula(B &b, std::mt19937 &rng, int depth) {
  int pick = static_cast<int>(rng() % 6);
  if (depth == 0 || pick == 0) {
    int v = static_cast<int>(rng() % kVars);
    return rng() % 4 == 0 ? b.negate(b.var(v)) : b.var(v);
  }
  typename B::Ref x = random_formula(b, rng, depth - 1);
  typename B::Ref y = random_formula(b, rng, depth - 1);
  switch (pick) {
    case 1: return b.glb(x, y);
    case 2: return b.lub(x, y);
    case 3: return b.implies(x, y);
    case 4: return b.glb(b.implies(x, y), b.implies(y, x));
    default: return b.negate(x);
  }
}

template <class B>
bool holds(const typename B::Ref &f, unsigned bits) {
  typename B::Ref g = f;
  while (!B::is_terminal(g)) g = (bits >> B::top(g)) & 1 ? B::hi(g) : B::lo(g);
  return B::is_one(g);
}

// Root-to-terminal paths by plain recursion (no memo, no cut-off).
template <class B>
uint64_t naive_paths(const typename B::Ref &f) {
  if (B::is_terminal(f)) return 1;
  return naive_paths<B>(B::hi(f)) + naive_paths<B>(B::lo(f));
}

// Variables true in every model (every variable when there is none).
template <class B>
std::vector<int32_t> model_entailed(const typename B::Ref &f) {
  std::vector<int32_t> out;
  for (int v = 0; v < kVars; ++v) {
    bool all = true;
    for (unsigned bits = 0; bits < (1u << kVars) && all; ++bits)
      if (holds<B>(f, bits) && !((bits >> v) & 1)) all = false;
    if (all) out.push_back(v);
  }
  return out;
}

template <class B>
void check_against_model(B &b, const typename B::Ref &f) {
  Budget<B> budget(0);
  EXPECT_EQ(budget.paths(f), naive_paths<B>(f));
  typename B::Ref w = budget.widen(f, b);
  if (B::is_terminal(f)) {
    EXPECT_TRUE(B::equal(w, f));
    return;
  }
  std::vector<int32_t> got;
  budget.entailed(f, got);
  EXPECT_EQ(got, model_entailed<B>(f));
  for (unsigned bits = 0; bits < (1u << kVars); ++bits)
    if (holds<B>(f, bits)) EXPECT_TRUE(holds<B>(w, bits)) << "widening not implied at " << bits;
  std::vector<int32_t> copy = got;
  typename B::Ref conj = copy.empty() ? b.one() : b.conj(static_cast<int>(copy.size()), copy.data());
  EXPECT_TRUE(B::equal(w, conj));
}

TEST(Budget, CountsAndWideningMatchTheModelOnBothBackends) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 r1(seed), r2(seed);
    int depth = 2 + static_cast<int>(seed % 5);
    RobddBackend::Ref f = random_formula(*robdd_b, r1, depth);
    BuddyBackend::Ref g = random_formula(*buddy_b, r2, depth);
    SCOPED_TRACE(seed);
    check_against_model(*robdd_b, f);
    check_against_model(*buddy_b, g);
    Budget<RobddBackend> a(0);
    Budget<BuddyBackend> c(0);
    EXPECT_EQ(a.paths(f), c.paths(g));
    std::vector<int32_t> ea, ec;
    if (!RobddBackend::is_terminal(f)) {
      a.entailed(f, ea);
      c.entailed(g, ec);
      EXPECT_EQ(ea, ec);
    }
  }
}

// The conjunction of independent equivalences: few nodes, 2^m paths.
TEST(Budget, IndependentEquivalencesHaveExponentialPaths) {
  for (int m : {1, 5, 20, 40}) {
    RobddBackend::Ref f = robdd_b->one();
    for (int i = m - 1; i >= 0; --i) {
      RobddBackend::Ref x = robdd_b->var(2 * i), y = robdd_b->var(2 * i + 1);
      f = robdd_b->glb(f, robdd_b->glb(robdd_b->implies(x, y), robdd_b->implies(y, x)));
    }
    Budget<RobddBackend> budget(0);
    // Per pair: both-true and both-false reach the rest, the two mixed
    // assignments end at false: P(m) = 2 P(m-1) + 2, P(0) = 1.
    uint64_t want = 1;
    for (int i = 0; i < m; ++i) want = 2 * want + 2;
    EXPECT_EQ(budget.paths(f), want) << m;
    std::vector<int32_t> e;
    budget.entailed(f, e);
    EXPECT_TRUE(e.empty());
  }
}

// A diagram thousands of levels deep is walked without recursion.
TEST(Budget, DeepConjunctionIsWalkedIteratively) {
  const int n = 20000;
  std::vector<int32_t> vars(n);
  for (int i = 0; i < n; ++i) vars[i] = i;
  RobddBackend::Ref f = robdd_b->conj(n, vars.data());
  Budget<RobddBackend> budget(0);
  EXPECT_EQ(budget.paths(f), uint64_t(n) + 1);
  std::vector<int32_t> e;
  budget.entailed(f, e);
  EXPECT_EQ(e, vars);
}

// Each row: calls in order, as (paths of f, paths of g, restart first),
// and whether each is over a budget of 100.
struct Row {
  uint64_t pf, pg;
  bool restart, over;
};

TEST(Budget, RunningSumOfEstimates) {
  const Row rows[] = {
      {10, 5, false, false},   // 50 spent
      {10, 5, false, false},   // 100 spent: at the budget is within it
      {1, 1, false, true},     // 101 would be over; nothing spent
      {1, 1, true, false},     // after a widening the count starts again
      {101, 1, true, true},    // one call alone over the budget
      {uint64_t(1) << 40, uint64_t(1) << 40, true, true},  // saturates, no overflow
  };
  Budget<RobddBackend> budget(100);
  for (const Row &r : rows) {
    if (r.restart) budget.restart();
    EXPECT_EQ(budget.over(r.pf, r.pg), r.over) << r.pf << " x " << r.pg;
  }
  EXPECT_EQ(budget.largest(), uint64_t(1) << 62);
  EXPECT_EQ(budget.largest_run(), 100u);
  Budget<RobddBackend> unbounded(0);
  EXPECT_FALSE(unbounded.over(uint64_t(1) << 40, uint64_t(1) << 40));
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  ::testing::InitGoogleTest(&argc, argv);
  RobddBackend r(kVars);
  BuddyBackend b(kVars);
  robdd_b = &r;
  buddy_b = &b;
  return RUN_ALL_TESTS();
}
