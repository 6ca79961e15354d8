// The call projection of both backends against a truth-table model: for a
// random state over clause variables (some above 63) and random argument
// lists (repeats included), position assignment a is a model of the
// projection exactly when some model of the state gives argument i the
// value a[i] for every i. The forms that take the ground variables apart
// (for wide calls whose arguments do not ascend) are checked against the
// model and against the plain forms, exit included.
#include <gc/gc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"
#include "budget.h"

namespace {

using ground::BuddyBackend;
using ground::RobddBackend;

constexpr int kMaxVar = 72;  // clause variables drawn from 0..kMaxVar-1

template <class B>
bool eval(const typename B::Ref &f, const std::vector<bool> &value) {
  typename B::Ref g = f;
  while (!B::is_terminal(g)) g = value[static_cast<size_t>(B::top(g))] ? B::hi(g) : B::lo(g);
  return B::is_one(g);
}

// A random function of the variables vars, as its table and its diagram.
template <class B>
typename B::Ref random_state(B &b, const std::vector<int> &vars, std::vector<bool> &table,
                             std::mt19937 &rng) {
  size_t rows = size_t(1) << vars.size();
  table.assign(rows, false);
  typename B::Ref f = b.zero();
  for (size_t r = 0; r < rows; ++r) {
    if (rng() % 3 != 0) continue;
    table[r] = true;
    typename B::Ref m = b.one();
    for (size_t k = 0; k < vars.size(); ++k)
      m = b.glb(m, (r >> k) & 1 ? b.var(vars[k]) : b.nvar(vars[k]));
    f = b.lub(f, m);
  }
  return f;
}

std::string dump(const std::vector<int> &vars, const std::vector<int32_t> &args, const std::vector<bool> &table) {
  std::string s = "\nvars";
  for (int v : vars) s += " " + std::to_string(v);
  s += "\nargs";
  for (int v : args) s += " " + std::to_string(v);
  s += "\nrows";
  for (size_t r = 0; r < table.size(); ++r)
    if (table[r]) s += " " + std::to_string(r);
  return s;
}

// Checks the projection of one random state onto one random argument
// list; with ground, the state is conjoined with some of its variables
// first and projected through project_ground, which must give the handle
// of project.
template <class B>
void check_one(B &b, std::mt19937 &rng, int site, bool ground = false) {
  std::vector<int> vars;
  int k = 1 + static_cast<int>(rng() % 7);
  while (static_cast<int>(vars.size()) < k) {
    int v = static_cast<int>(rng() % kMaxVar);
    if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
  }
  std::sort(vars.begin(), vars.end());
  std::vector<bool> table;
  typename B::Ref f = random_state(b, vars, table, rng);
  if (ground) {
    // Some variables made ground: the table keeps the rows where they are.
    for (size_t j = 0; j < vars.size(); ++j) {
      if (rng() % 2) continue;
      f = b.glb(f, b.var(vars[j]));
      for (size_t r = 0; r < table.size(); ++r)
        if (!((r >> j) & 1)) table[r] = false;
    }
  }
  int n = static_cast<int>(rng() % 5);
  std::vector<int32_t> args(static_cast<size_t>(n));
  for (auto &a : args) a = rng() % 4 == 0 ? static_cast<int32_t>(rng() % kMaxVar) : vars[rng() % vars.size()];
  std::vector<int32_t> sorted(args);
  std::sort(sorted.begin(), sorted.end());
  bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  typename B::Ref r = b.project(f, n, args.data(), distinct, site, kMaxVar);
  if (ground && !B::is_terminal(f)) {
    std::vector<int32_t> entailed;
    ground::Budget<B>(0).entailed(f, entailed);
    // A site of its own: the BuDDy backend keeps its renaming per site.
    typename B::Ref g = b.project_ground(f, n, args.data(), distinct, entailed, site + 100000, kMaxVar);
    ASSERT_TRUE(B::equal(g, r)) << "project_ground differs from project" << dump(vars, args, table);
  }
  for (unsigned a = 0; a < (1u << n); ++a) {
    bool want = false;
    std::vector<bool> value(kMaxVar, false);
    for (size_t row = 0; row < table.size() && !want; ++row) {
      if (!table[row]) continue;
      std::fill(value.begin(), value.end(), false);
      for (size_t j = 0; j < vars.size(); ++j) value[static_cast<size_t>(vars[j])] = (row >> j) & 1;
      bool fits = true;
      // An argument that is not a variable of the state is free: any value.
      for (int i = 0; i < n; ++i) {
        bool in_state = std::binary_search(vars.begin(), vars.end(), args[i]);
        if (!in_state) value[static_cast<size_t>(args[i])] = (a >> i) & 1;
      }
      for (int i = 0; i < n; ++i) fits = fits && value[static_cast<size_t>(args[i])] == (((a >> i) & 1) != 0);
      want = fits;
    }
    std::vector<bool> pos(kMaxVar, false);
    for (int i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = (a >> i) & 1;
    ASSERT_EQ(eval<B>(r, pos), want) << "assignment " << a << " of " << n << " positions" << dump(vars, args, table);
  }
  // The result speaks of positions 0..n-1 only.
  for (int v = n; v < kMaxVar; ++v) {
    std::vector<bool> lo(kMaxVar, false), hi(kMaxVar, false);
    hi[static_cast<size_t>(v)] = true;
    for (unsigned a = 0; a < (1u << n); ++a) {
      for (int i = 0; i < n; ++i) lo[static_cast<size_t>(i)] = hi[static_cast<size_t>(i)] = (a >> i) & 1;
      ASSERT_EQ(eval<B>(r, lo), eval<B>(r, hi)) << "variable " << v << " left in the result";
    }
  }
}

template <class B>
void check_many(B &b, unsigned seed, bool ground = false) {
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // A new call site each time: the BuDDy backend keeps its renaming per
    // site.
    check_one(b, rng, round, ground);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// exit_ground against exit and against the model: for a random summary
// over positions 0..arity-1 with some positions ground, a random table
// (repeats included), a random context and threshold, ctx ∧ s[i :=
// table[i]] with every variable above the threshold projected away.
template <class B>
void check_exits(B &b, unsigned seed) {
  std::mt19937 rng(seed);
  const int kVars = 8;  // clause variables 0..7
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    int arity = 1 + static_cast<int>(rng() % 5);
    std::vector<int> positions;
    for (int i = 0; i < arity; ++i) positions.push_back(i);
    std::vector<bool> stable;
    typename B::Ref s = random_state(b, positions, stable, rng);
    for (int i = 0; i < arity; ++i)
      if (rng() % 2) s = b.glb(s, b.var(i));
    std::vector<int32_t> table(static_cast<size_t>(arity));
    for (auto &t : table) t = static_cast<int32_t>(rng() % kVars);
    std::vector<int32_t> sorted(table);
    std::sort(sorted.begin(), sorted.end());
    bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    std::vector<int> cvars;
    for (int v = 0; v < kVars; ++v)
      if (rng() % 2) cvars.push_back(v);
    std::vector<bool> ctable;
    typename B::Ref ctx = cvars.empty() ? b.one() : random_state(b, cvars, ctable, rng);
    int t = static_cast<int>(rng() % (kVars + 1)) - 1;
    typename B::Ref want = b.exit(ctx, s, arity, table.data(), distinct, t, 2 * round);
    if (B::is_terminal(s)) continue;
    std::vector<int32_t> entailed;
    ground::Budget<B>(0).entailed(s, entailed);
    typename B::Ref got = b.exit_ground(ctx, s, arity, table.data(), distinct, entailed, t, 2 * round + 1);
    ASSERT_TRUE(B::equal(got, want)) << "exit_ground differs from exit";
    // The model: an assignment of the variables up to t is a model when
    // some values of those above t satisfy ctx and the renamed summary.
    for (unsigned a = 0; a < (1u << kVars); ++a) {
      if (t + 1 < kVars && (a >> (t + 1)) != 0) continue;
      bool holds = false;
      for (unsigned hi = 0; hi < (1u << (kVars - t - 1)) && !holds; ++hi) {
        unsigned full = a | (hi << (t + 1));
        std::vector<bool> value(kVars, false), pos(static_cast<size_t>(arity), false);
        for (int v = 0; v < kVars; ++v) value[static_cast<size_t>(v)] = (full >> v) & 1;
        for (int i = 0; i < arity; ++i) pos[static_cast<size_t>(i)] = value[static_cast<size_t>(table[i])];
        holds = eval<B>(ctx, value) && eval<B>(s, pos);
      }
      std::vector<bool> value(kVars, false);
      for (int v = 0; v < kVars; ++v) value[static_cast<size_t>(v)] = (a >> v) & 1;
      ASSERT_EQ(eval<B>(got, value), holds) << "assignment " << a << ", threshold " << t;
    }
  }
}

// A wide call with its arguments reversed: the ground forms give the
// handles of the plain ones. (Sites of their own, above those of the
// checks before.)
template <class B>
void check_wide(B &b) {
  const int site = 500000;
  const int n = 300;
  typename B::Ref s = b.one();
  for (int i = n; i-- > 0;)
    if (i % 3) s = b.glb(b.var(i), s);
  s = b.glb(s, b.lub(b.var(0), b.var(3)));  // a rest that is not ground
  std::vector<int32_t> table(n);
  for (int i = 0; i < n; ++i) table[static_cast<size_t>(i)] = n - 1 - i;
  std::vector<int32_t> entailed;
  ground::Budget<B>(0).entailed(s, entailed);
  ASSERT_EQ(entailed.size(), size_t(n - n / 3 - (n % 3 ? 1 : 0)));
  for (int t : {n - 1, n / 2, -1}) {
    typename B::Ref want = b.exit(b.one(), s, n, table.data(), true, t, site);
    EXPECT_TRUE(B::equal(b.exit_ground(b.one(), s, n, table.data(), true, entailed, t, site + 1), want)) << t;
  }
  typename B::Ref want = b.project(s, n, table.data(), true, site + 2, n);
  EXPECT_TRUE(B::equal(b.project_ground(s, n, table.data(), true, entailed, site + 3, n), want));
}

TEST(Projection, LibraryMatchesTheModel) {
  RobddBackend b(kMaxVar);
  check_many(b, 1);
}

TEST(Projection, BuddyMatchesTheModel) {
  BuddyBackend b(kMaxVar);
  check_many(b, 1);
  EXPECT_EQ(BuddyBackend::last_error, 0);
}

// A constraint placed onto a tail that lies at or below its largest
// variable (the run of unifications' cheap case) is the conjunction of
// the constraint and the tail: v <-> (conjunction of a) and v -> (...),
// with the tail's top at the constraint's largest variable or below it.
template <class B>
void check_onto(B &b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    int v = static_cast<int>(rng() % 6);
    std::vector<int32_t> a;
    for (int x = 0; x < 8; ++x)
      if (x != v && rng() % 3 == 0) a.push_back(x);
    int top = std::max(v, a.empty() ? v : static_cast<int>(a.back()));
    // A tail over variables from top (shared) or top + 1 up.
    int from = top + static_cast<int>(rng() % 2);
    std::vector<int> tvars;
    for (int x = from; x < from + 4; ++x)
      if (rng() % 2) tvars.push_back(x);
    std::vector<bool> unused;
    typename B::Ref tail = tvars.empty() ? (rng() % 2 ? b.one() : b.zero()) : random_state(b, tvars, unused, rng);
    bool implies = rng() % 2;
    std::vector<int32_t> copy(a);
    typename B::Ref c = implies ? b.implies_conj(v, static_cast<int>(copy.size()), copy.data())
                                : b.iff(v, static_cast<int>(a.size()), a.data());
    copy = a;
    typename B::Ref got = b.onto(v, static_cast<int>(copy.size()), copy.data(), implies, tail);
    ASSERT_TRUE(B::equal(got, b.glb(c, tail))) << (implies ? "implies" : "iff") << " v=" << v;
  }
}

TEST(Projection, ConstraintsPlacedOntoATailAreTheirConjunction) {
  RobddBackend r(kMaxVar);
  check_onto(r, 4);
  BuddyBackend b(kMaxVar);
  check_onto(b, 4);
  EXPECT_EQ(BuddyBackend::last_error, 0);
}

TEST(Projection, GroundFormsMatchTheModelAndThePlainForms) {
  RobddBackend r(kMaxVar);
  check_many(r, 2, true);
  check_exits(r, 3);
  check_wide(r);
  BuddyBackend b(kMaxVar > 300 ? kMaxVar : 301);
  check_many(b, 2, true);
  check_exits(b, 3);
  check_wide(b);
  EXPECT_EQ(BuddyBackend::last_error, 0);
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
