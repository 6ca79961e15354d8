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
** Each batch works on variables of its own, in turn three sets of them: a
** stale copy of a wide result's handle (on the stack, in a register) keeps
** the whole result through the clean-up, and a batch on the same variables
** found its nodes instead of making them. BuDDy's variables are extended
** (bdd_extvarnum) to what a size needs, and it gets the same inputs.
*/
#include <algorithm>

#include "common.h"

namespace bench {
namespace {

constexpr int kSets = 3;

/* Runs op(base) once per batch in a frame of its own, base the first
   variable of the batch's set. */
template <class L, class Op> void wide_batches(benchmark::State &st, int stride, Op &&op) {
  int batch = 0;
  run_batches<L>(st, 1, [&] { op((batch++ % kSets) * stride); });
}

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

/* The conjunction of base .. base + n - 1. */
template <class L> typename L::R conj(int n, int base);
template <> ZQ_ROBDD_ref conj<Ours>(int n, int base) {
  std::vector<int32_t> a = ascending(n, base);
  return ZQ_ROBDD_glb_array(n, a.data());
}
template <> bdd conj<Buddy>(int n, int base) {
  std::vector<int> a(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    a[static_cast<size_t>(i)] = base + i;
  return bdd_makeset(a.data(), n);
}

/* v = base <-> base + 1 .. base + n, ascending or reversed. */
struct IffConj {
  template <class L> static void run(benchmark::State &st, int n, bool reversed);
};
__attribute__((noinline)) void iff_ours(int n, int base, bool reversed) {
  std::vector<int32_t> a = ascending(n, base + 1);
  if (reversed)
    std::reverse(a.begin(), a.end());
  ZQ_ROBDD_ref r = ZQ_ROBDD_iff_conj_array(base, n, a.data());
  benchmark::DoNotOptimize(r);
}
template <> void IffConj::run<Ours>(benchmark::State &st, int n, bool reversed) {
  wide_batches<Ours>(st, n + 1, [&](int base) { iff_ours(n, base, reversed); });
}
template <> void IffConj::run<Buddy>(benchmark::State &st, int n, bool reversed) {
  buddy_vars(kSets * (n + 1));
  wide_batches<Buddy>(st, n + 1, [&](int base) {
    std::vector<int> a(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      a[static_cast<size_t>(i)] = reversed ? base + n - i : base + i + 1;
    if (reversed)
      std::sort(a.begin(), a.end());
    bdd r = bdd_biimp(bdd_ithvar(base), bdd_makeset(a.data(), n));
    benchmark::DoNotOptimize(&r);
  });
}

struct GlbArray {
  template <class L> static void run(benchmark::State &st, int n);
};
__attribute__((noinline)) void glb_ours(int n, int base) {
  ZQ_ROBDD_ref r = conj<Ours>(n, base);
  benchmark::DoNotOptimize(r);
}
template <> void GlbArray::run<Ours>(benchmark::State &st, int n) {
  wide_batches<Ours>(st, n, [&](int base) { glb_ours(n, base); });
}
template <> void GlbArray::run<Buddy>(benchmark::State &st, int n) {
  buddy_vars(kSets * n);
  wide_batches<Buddy>(st, n, [&](int base) {
    bdd r = conj<Buddy>(n, base);
    benchmark::DoNotOptimize(&r);
  });
}

/* The conjunction of base .. base + n - 1 renamed ascending to base + n ..
   base + 2n - 1, or reversed to base + 2n - 1 .. base + n; the operands of
   every set made once, outside the timing. */
struct Rename {
  template <class L> static void run(benchmark::State &st, int n, bool reversed);
};
std::vector<int32_t> rename_table(int n, int base, bool reversed) {
  std::vector<int32_t> t(static_cast<size_t>(base + n), -1);
  for (int i = 0; i < n; ++i)
    t[static_cast<size_t>(base + i)] = reversed ? base + 2 * n - 1 - i : base + n + i;
  return t;
}
__attribute__((noinline)) void rename_ours(ZQ_ROBDD_ref f, int n, int base, const std::vector<int32_t> &t) {
  ZQ_ROBDD_ref r = ZQ_ROBDD_renameArray(f, base + n - 1, t.data());
  benchmark::DoNotOptimize(r);
}
template <> void Rename::run<Ours>(benchmark::State &st, int n, bool reversed) {
  GcVec keep;
  std::vector<std::vector<int32_t>> tables;
  for (int k = 0; k < kSets; ++k) {
    keep.push_back(conj<Ours>(n, k * 2 * n));
    tables.push_back(rename_table(n, k * 2 * n, reversed));
  }
  wide_batches<Ours>(st, 2 * n, [&](int base) {
    size_t k = static_cast<size_t>(base / (2 * n));
    rename_ours(keep[k], n, base, tables[k]);
  });
}
template <> void Rename::run<Buddy>(benchmark::State &st, int n, bool reversed) {
  buddy_vars(kSets * 2 * n);
  std::vector<bdd> keep;
  std::vector<bddPair *> pairs;
  for (int k = 0; k < kSets; ++k) {
    int base = k * 2 * n;
    keep.push_back(conj<Buddy>(n, base));
    bddPair *p = bdd_newpair();
    for (int i = 0; i < n; ++i)
      bdd_setpair(p, base + i, reversed ? base + 2 * n - 1 - i : base + n + i);
    pairs.push_back(p);
  }
  wide_batches<Buddy>(st, 2 * n, [&](int base) {
    size_t k = static_cast<size_t>(base / (2 * n));
    bdd r = bdd_replace(keep[k], pairs[k]);
    benchmark::DoNotOptimize(&r);
  });
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    bdd_freepair(*it);
}

struct Exit {
  template <class L> static void run(benchmark::State &st, int n);
};
__attribute__((noinline)) void exit_ours(ZQ_ROBDD_ref f, int n, int base, const std::vector<int32_t> &t) {
  ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_exit(ZQ_ROBDD_ONE, f, base + n - 1, t.data(), -1);
  benchmark::DoNotOptimize(r);
}
template <> void Exit::run<Ours>(benchmark::State &st, int n) {
  GcVec keep;
  std::vector<std::vector<int32_t>> tables;
  for (int k = 0; k < kSets; ++k) {
    keep.push_back(conj<Ours>(n, k * 2 * n));
    tables.push_back(rename_table(n, k * 2 * n, false));
  }
  wide_batches<Ours>(st, 2 * n, [&](int base) {
    size_t k = static_cast<size_t>(base / (2 * n));
    exit_ours(keep[k], n, base, tables[k]);
  });
}
template <> void Exit::run<Buddy>(benchmark::State &st, int n) {
  buddy_vars(kSets * 2 * n);
  std::vector<bdd> keep, above;
  std::vector<bddPair *> pairs;
  for (int k = 0; k < kSets; ++k) {
    int base = k * 2 * n;
    keep.push_back(conj<Buddy>(n, base));
    bddPair *p = bdd_newpair();
    std::vector<int> targets(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      bdd_setpair(p, base + i, base + n + i);
      targets[static_cast<size_t>(i)] = base + n + i;
    }
    pairs.push_back(p);
    above.push_back(bdd_makeset(targets.data(), n));
  }
  wide_batches<Buddy>(st, 2 * n, [&](int base) {
    size_t k = static_cast<size_t>(base / (2 * n));
    bdd r = bdd_appex(bddtrue, bdd_replace(keep[k], pairs[k]), bddop_and, above[k]);
    benchmark::DoNotOptimize(&r);
  });
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    bdd_freepair(*it);
}

/* The conjunction of base .. base + n - 1 one variable at a time. */
struct Conjoin {
  template <class L> static void run(benchmark::State &st, int n, bool from_last);
};
template <class L> __attribute__((noinline)) void conjoin(int n, int base, bool from_last) {
  typename L::R r = L::one();
  for (int i = 0; i < n; ++i)
    r = L::and_(L::var(base + (from_last ? n - 1 - i : i)), r);
  benchmark::DoNotOptimize(&r);
}
template <> void Conjoin::run<Ours>(benchmark::State &st, int n, bool from_last) {
  wide_batches<Ours>(st, n, [&](int base) { conjoin<Ours>(n, base, from_last); });
}
template <> void Conjoin::run<Buddy>(benchmark::State &st, int n, bool from_last) {
  buddy_vars(kSets * n);
  wide_batches<Buddy>(st, n, [&](int base) { conjoin<Buddy>(n, base, from_last); });
}

} // namespace

void register_wide() {
  std::vector<int> sizes = quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000, 100000};
  auto each = [&](const std::string &name, auto add) {
    for (int n : sizes)
      for (auto *b : add("wide/" + name + "/" + std::to_string(n), n))
        b->Iterations(n >= 10000 ? 3 : 21);
  };
  each("iff_conj_array", [](const std::string &s, int n) { return add_pair<IffConj>(s, n, false); });
  each("iff_conj_unordered", [](const std::string &s, int n) { return add_pair<IffConj>(s, n, true); });
  each("glb_array", [](const std::string &s, int n) { return add_pair<GlbArray>(s, n); });
  each("rename_ascending", [](const std::string &s, int n) { return add_pair<Rename>(s, n, false); });
  each("abstract_exit", [](const std::string &s, int n) { return add_pair<Exit>(s, n); });
  each("conjoin_from_last", [](const std::string &s, int n) { return add_pair<Conjoin>(s, n, true); });
  // The quadratic orders, at the sizes where they still finish in seconds.
  std::vector<int> small = quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 3000};
  for (int n : small) {
    for (auto *b : add_pair<Conjoin>("wide/conjoin_from_first/" + std::to_string(n), n, false))
      b->Iterations(n >= 3000 ? 1 : 6);
    for (auto *b : add_pair<Rename>("wide/rename_reversed/" + std::to_string(n), n, true))
      b->Iterations(n >= 3000 ? 1 : 6);
  }
}

} // namespace bench
