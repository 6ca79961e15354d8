// The formula printer on both backends: the text of a diagram parses back
// to the same function (random functions of up to 10 variables, conjoined
// with ground variables of their own or sharing none, which the printer
// takes apart, checked on every assignment), both backends write the same
// text, and wide summaries (two facts of thousands of arguments that differ in
// their first and last, a record's 1,000 fields) come out exact, checked
// on assignments around each model's boundary.
#include <gc/gc.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"
#include "formula.h"
#include "formula_printer.h"

using namespace ground;

namespace {

template <class B>
bool eval(const typename B::Ref &f, const std::vector<bool> &value) {
  typename B::Ref g = f;
  while (!B::is_terminal(g)) g = value[static_cast<size_t>(B::top(g))] ? B::hi(g) : B::lo(g);
  return B::is_one(g);
}

// A random positive-and-negative formula over variables 0..vars-1 (the
// printer writes any function, not only Pos ones).
template <class B>
typename B::Ref random_formula(B &b, std::mt19937 &rng, int vars, int depth) {
  int pick = static_cast<int>(rng() % 5);
  if (depth == 0 || pick == 0) {
    int v = static_cast<int>(rng() % vars);
    return rng() % 4 == 0 ? b.negate(b.var(v)) : b.var(v);
  }
  typename B::Ref x = random_formula(b, rng, vars, depth - 1);
  typename B::Ref y = random_formula(b, rng, vars, depth - 1);
  switch (pick) {
    case 1: return b.glb(x, y);
    case 2: return b.lub(x, y);
    case 3: return b.implies(x, y);
    default: return b.glb(b.implies(x, y), b.implies(y, x));
  }
}

// Whether text is f on every one of the given assignments.
template <class B>
::testing::AssertionResult same_function(const std::string &text, const typename B::Ref &f,
                                         const std::vector<std::vector<bool>> &assignments) {
  Formula parsed;
  std::string err;
  if (!parse_formula(text, parsed, err))
    return ::testing::AssertionFailure() << "does not parse (" << err << "): " << text.substr(0, 200);
  for (const std::vector<bool> &a : assignments)
    if (parsed.eval(a) != eval<B>(f, a))
      return ::testing::AssertionFailure() << "differs from the diagram: " << text.substr(0, 200);
  return ::testing::AssertionSuccess();
}

std::vector<std::vector<bool>> every_assignment(int vars) {
  std::vector<std::vector<bool>> all;
  for (unsigned a = 0; a < (1u << vars); ++a) {
    std::vector<bool> v(static_cast<size_t>(vars));
    for (int i = 0; i < vars; ++i) v[static_cast<size_t>(i)] = (a >> i) & 1;
    all.push_back(v);
  }
  return all;
}

// The same random function on both backends, printed by each.
TEST(Printer, RandomFunctionsParseBackTheSameOnBothBackends) {
  RobddBackend r(16);
  BuddyBackend b(16);
  FormulaPrinter<RobddBackend> pr(r);
  FormulaPrinter<BuddyBackend> pb(b);
  const int vars = 10;
  std::vector<std::vector<bool>> all = every_assignment(vars);
  for (unsigned seed = 0; seed < 600; ++seed) {
    std::mt19937 rr(seed), rb(seed);
    int inner = 2 + static_cast<int>(seed % 6);
    RobddBackend::Ref f = random_formula(r, rr, inner, 3);
    BuddyBackend::Ref g = random_formula(b, rb, inner, 3);
    // Ground variables of their own above the function's, or none.
    for (int v = inner; v < vars; ++v)
      if ((seed >> (v % 8)) & 1) {
        f = r.glb(f, r.var(v));
        g = b.glb(g, b.var(v));
      }
    std::string tr = pr.print(f), tb = pb.print(g);
    ASSERT_EQ(tr, tb) << "seed " << seed;
    ASSERT_TRUE(same_function<RobddBackend>(tr, f, all)) << "seed " << seed;
  }
  EXPECT_EQ(BuddyBackend::last_error, 0);
}

// Assignments of n variables: all true, all false, and each one variable
// flipped from those (the boundaries of the wide functions below), plus
// the first and last two flipped together.
std::vector<std::vector<bool>> boundary_assignments(int n) {
  std::vector<std::vector<bool>> out;
  for (bool base : {true, false}) {
    std::vector<bool> a(static_cast<size_t>(n), base);
    out.push_back(a);
    for (int i = 0; i < n; i += (i < 8 || i > n - 8) ? 1 : 97) {
      a[static_cast<size_t>(i)] = !base;
      out.push_back(a);
      a[static_cast<size_t>(i)] = base;
    }
    a[0] = a[static_cast<size_t>(n) - 1] = !base;
    out.push_back(a);
  }
  return out;
}

template <class B>
void wide_summaries(B &b) {
  FormulaPrinter<B> p(b);
  // p(a, ..., a, _) and p(_, a, ..., a): every argument but the first and
  // last ground, and one of those two; written as their conjunction up to
  // 4,096 prime implicates, as the Shannon expansion past that.
  for (int n : {3000, 6000}) {
    typename B::Ref first = b.one(), last = b.one();
    for (int v = n; v-- > 0;) {
      if (v != n - 1) first = b.glb(b.var(v), first);
      if (v != 0) last = b.glb(b.var(v), last);
    }
    typename B::Ref two = b.lub(first, last);
    std::string text = p.print(two);
    EXPECT_TRUE(same_function<B>(text, two, boundary_assignments(n))) << n;
    EXPECT_EQ(text.find("¬") == std::string::npos, n == 3000) << text.substr(0, 200);
  }
  // R = rec(X1, ..., Xm): A1 <-> (A2 ∧ ... ∧ Am+1).
  const int m = 1000;
  typename B::Ref fields = b.one();
  for (int v = m; v >= 1; --v) fields = b.glb(b.var(v), fields);
  typename B::Ref record = b.glb(b.implies(b.var(0), fields), b.implies(fields, b.var(0)));
  std::string text = p.print(record);
  EXPECT_TRUE(same_function<B>(text, record, boundary_assignments(m + 1)));
  EXPECT_EQ(text.find("∨"), std::string::npos) << "not the equivalence: " << text.substr(0, 200);
}

TEST(Printer, WideSummariesAreExact) {
  RobddBackend r(6001);
  wide_summaries(r);
  BuddyBackend b(6001);
  wide_summaries(b);
  EXPECT_EQ(BuddyBackend::last_error, 0);
}

}  // namespace

int main(int argc, char **argv) {
  // The printer and the diagram operations recurse once per level, as
  // robdd-ground raises its stack for (2 KB a variable): 64 MB here.
  struct rlimit r;
  if (getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < (64u << 20) &&
      (r.rlim_max == RLIM_INFINITY || r.rlim_max >= (64u << 20))) {
    r.rlim_cur = 64u << 20;
    setrlimit(RLIMIT_STACK, &r);
  }
  GC_INIT();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
