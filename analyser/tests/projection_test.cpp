// The call projection of both backends against a truth-table model: for a
// random state over clause variables (some above 63) and random argument
// lists (repeats included), position assignment a is a model of the
// projection exactly when some model of the state gives argument i the
// value a[i] for every i.
#include <gc/gc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backend_buddy.h"
#include "backend_robdd.h"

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

// Checks the projection of one random state onto one random argument list.
template <class B>
void check_one(B &b, std::mt19937 &rng, int site) {
  std::vector<int> vars;
  int k = 1 + static_cast<int>(rng() % 7);
  while (static_cast<int>(vars.size()) < k) {
    int v = static_cast<int>(rng() % kMaxVar);
    if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
  }
  std::sort(vars.begin(), vars.end());
  std::vector<bool> table;
  typename B::Ref f = random_state(b, vars, table, rng);
  int n = static_cast<int>(rng() % 5);
  std::vector<int32_t> args(static_cast<size_t>(n));
  for (auto &a : args) a = rng() % 4 == 0 ? static_cast<int32_t>(rng() % kMaxVar) : vars[rng() % vars.size()];
  std::vector<int32_t> sorted(args);
  std::sort(sorted.begin(), sorted.end());
  bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  typename B::Ref r = b.project(f, n, args.data(), distinct, site, kMaxVar);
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
void check_many(B &b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // A new call site each time: the BuDDy backend keeps its renaming per
    // site.
    check_one(b, rng, round);
    if (::testing::Test::HasFatalFailure()) return;
  }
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

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
