/*
** Wide arrays: the operations an analyser issues for a clause of n
** variables, at n = 100 to 100,000, against the cheapest BuDDy
** formulation of the same step:
**   iff_conj_array      v <-> conjunction of n variables, ascending, vs
**                       bdd_biimp(v, bdd_makeset);
**   iff_conj_unordered  the same from the array reversed (the library sorts
**                       a copy), vs a sorted copy and bdd_makeset;
**   glb_array           the conjunction of n variables vs bdd_makeset;
**   rename_ascending    renameArray of that conjunction through a table
**                       that keeps the order vs bdd_replace (pair made once);
**   abstract_exit       its exit into true, every variable projected (a
**                       call with fresh arguments) vs bdd_appex of the
**                       replace over the set of the targets;
**   conjoin_from_last   the conjunction built one variable at a time from
**                       the last, as an analyser conjoins a run of
**                       unifications, vs BuDDy's and;
**   conjoin_from_first  the same from the first (each step below all the
**                       others: quadratic in both; sizes up to 3,000);
**   rename_reversed     renameArray through a table that reverses the
**                       order (each variable placed below the others:
**                       quadratic in both; sizes up to 3,000).
** BuDDy's variables are extended (bdd_extvarnum) to what a size needs.
*/
#include <algorithm>

#include "common.h"

namespace bench {
namespace {

void buddy_vars(int need) {
  if (bdd_varnum() < need)
    bdd_extvarnum(need - bdd_varnum());
}

std::vector<int32_t> ascending(int n, int from) {
  std::vector<int32_t> a(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    a[static_cast<size_t>(i)] = from + i;
  return a;
}

template <class L> typename L::R conj(int n);
template <> ZQ_ROBDD_ref conj<Ours>(int n) {
  std::vector<int32_t> a = ascending(n, 0);
  return ZQ_ROBDD_glb_array(n, a.data());
}
template <> bdd conj<Buddy>(int n) {
  std::vector<int> a(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    a[static_cast<size_t>(i)] = i;
  return bdd_makeset(a.data(), n);
}

struct IffConj {
  template <class L> static void run(benchmark::State &st, int n, bool reversed);
};
template <> void IffConj::run<Ours>(benchmark::State &st, int n, bool reversed) {
  std::vector<int32_t> a = ascending(n, 1);
  if (reversed)
    std::reverse(a.begin(), a.end());
  run_batches<Ours>(st, 1, [&] {
    ZQ_ROBDD_ref r = ZQ_ROBDD_iff_conj_array(0, n, a.data());
    benchmark::DoNotOptimize(r);
  });
}
template <> void IffConj::run<Buddy>(benchmark::State &st, int n, bool reversed) {
  buddy_vars(n + 1);
  std::vector<int> a(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    a[static_cast<size_t>(i)] = reversed ? n - i : i + 1;
  run_batches<Buddy>(st, 1, [&] {
    std::vector<int> s(a);
    if (reversed)
      std::sort(s.begin(), s.end());
    bdd r = bdd_biimp(bdd_ithvar(0), bdd_makeset(s.data(), n));
    benchmark::DoNotOptimize(&r);
  });
}

struct GlbArray {
  template <class L> static void run(benchmark::State &st, int n);
};
template <> void GlbArray::run<Ours>(benchmark::State &st, int n) {
  run_batches<Ours>(st, 1, [&] {
    ZQ_ROBDD_ref r = conj<Ours>(n);
    benchmark::DoNotOptimize(r);
  });
}
template <> void GlbArray::run<Buddy>(benchmark::State &st, int n) {
  buddy_vars(n);
  run_batches<Buddy>(st, 1, [&] {
    bdd r = conj<Buddy>(n);
    benchmark::DoNotOptimize(&r);
  });
}

/* The renaming of the conjunction of 0..n-1: ascending to n..2n-1, or
   reversed to 2n-1..n. */
struct Rename {
  template <class L> static void run(benchmark::State &st, int n, bool reversed);
};
template <> void Rename::run<Ours>(benchmark::State &st, int n, bool reversed) {
  GcVec keep{conj<Ours>(n)};
  std::vector<int32_t> table(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    table[static_cast<size_t>(i)] = reversed ? 2 * n - 1 - i : n + i;
  run_batches<Ours>(st, 1, [&] {
    ZQ_ROBDD_ref r = ZQ_ROBDD_renameArray(keep[0], n - 1, table.data());
    benchmark::DoNotOptimize(r);
  });
}
template <> void Rename::run<Buddy>(benchmark::State &st, int n, bool reversed) {
  buddy_vars(2 * n);
  bdd s = conj<Buddy>(n);
  bddPair *p = bdd_newpair();
  for (int i = 0; i < n; ++i)
    bdd_setpair(p, i, reversed ? 2 * n - 1 - i : n + i);
  run_batches<Buddy>(st, 1, [&] {
    bdd r = bdd_replace(s, p);
    benchmark::DoNotOptimize(&r);
  });
  bdd_freepair(p);
}

struct Exit {
  template <class L> static void run(benchmark::State &st, int n);
};
template <> void Exit::run<Ours>(benchmark::State &st, int n) {
  GcVec keep{conj<Ours>(n)};
  std::vector<int32_t> table = ascending(n, n);
  run_batches<Ours>(st, 1, [&] {
    ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_exit(ZQ_ROBDD_ONE, keep[0], n - 1, table.data(), -1);
    benchmark::DoNotOptimize(r);
  });
}
template <> void Exit::run<Buddy>(benchmark::State &st, int n) {
  buddy_vars(2 * n);
  bdd s = conj<Buddy>(n);
  bddPair *p = bdd_newpair();
  std::vector<int> targets(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    bdd_setpair(p, i, n + i);
    targets[static_cast<size_t>(i)] = n + i;
  }
  bdd above = bdd_makeset(targets.data(), n);
  run_batches<Buddy>(st, 1, [&] {
    bdd r = bdd_appex(bddtrue, bdd_replace(s, p), bddop_and, above);
    benchmark::DoNotOptimize(&r);
  });
  bdd_freepair(p);
}

/* The conjunction of 0..n-1 one variable at a time. */
struct Conjoin {
  template <class L> static void run(benchmark::State &st, int n, bool from_last) {
    if (!std::is_same<L, Ours>::value)
      buddy_vars(n);
    run_batches<L>(st, 1, [&] {
      typename L::R r = L::one();
      for (int i = 0; i < n; ++i)
        r = L::and_(L::var(from_last ? n - 1 - i : i), r);
      benchmark::DoNotOptimize(&r);
    });
  }
};

} // namespace

void register_wide() {
  std::vector<int> sizes = quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000, 100000};
  auto each = [&](const std::string &name, int max, auto add) {
    for (int n : sizes)
      if (n <= max)
        for (auto *b : add("wide/" + name + "/" + std::to_string(n), n))
          b->Iterations(n >= 10000 ? 3 : 20);
  };
  each("iff_conj_array", 1 << 30, [](const std::string &s, int n) { return add_pair<IffConj>(s, n, false); });
  each("iff_conj_unordered", 1 << 30, [](const std::string &s, int n) { return add_pair<IffConj>(s, n, true); });
  each("glb_array", 1 << 30, [](const std::string &s, int n) { return add_pair<GlbArray>(s, n); });
  each("rename_ascending", 1 << 30, [](const std::string &s, int n) { return add_pair<Rename>(s, n, false); });
  each("abstract_exit", 1 << 30, [](const std::string &s, int n) { return add_pair<Exit>(s, n); });
  each("conjoin_from_last", 1 << 30, [](const std::string &s, int n) { return add_pair<Conjoin>(s, n, true); });
  // The quadratic orders, at the sizes where they still finish in seconds.
  std::vector<int> small = quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 3000};
  for (int n : small) {
    for (auto *b : add_pair<Conjoin>("wide/conjoin_from_first/" + std::to_string(n), n, false))
      b->Iterations(n >= 3000 ? 1 : 5);
    for (auto *b : add_pair<Rename>("wide/rename_reversed/" + std::to_string(n), n, true))
      b->Iterations(n >= 3000 ? 1 : 5);
  }
}

} // namespace bench
