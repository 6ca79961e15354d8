/*
** Analysis steps as a groundness analyser issues them, over 8 to 64
** variables, each against the cheapest BuDDy formulation of the same step:
**   abstract_unify   chains of steps f := unify(f, v, array, threshold) vs
**                    bdd_appex(f, bdd_biimp(v, cube(array)), and, above);
**   unify_stream     the same as an endless stream, without clean-up;
**   restricted_glb   vs bdd_appex(f, g, and, above);
**   rename_perm      renameArray through a permutation vs bdd_replace;
**   rename_merge     renameArray with many-to-one and -1 entries vs
**                    bdd_veccompose(bdd_exist(f, dropped), pair);
**   abstract_exit    vs bdd_appex(context, <rename_merge>, and, above);
**   var_entailed     vs bdd_restrict(f, !v) == false;
**   vars_entailed    vs a test per support variable, and vs a memoised walk
**                    of BuDDy's nodes through bdd_var/bdd_low/bdd_high.
** "above" is the BuDDy variable set of the variables above the threshold,
** made once outside the timing, as a BuDDy user would keep it.
*/
#include <algorithm>
#include <unordered_map>

#include "common.h"

namespace bench {
namespace {

int threshold_for(int nvars) { return nvars * 3 / 4 - 1; }
int chains_for(int nvars) { return nvars <= 16 ? 64 : 16; }
constexpr int kSteps = 8;

/* One unification v <-> (conjunction of array) with an ascending array of
   up to three variables that may hold v. */
struct Step {
  int v;
  std::vector<int32_t> array;
};

Step random_step(Rng &rng, int nvars) {
  Step s;
  s.v = rng.below(nvars);
  int count = rng.below(4);
  while (static_cast<int>(s.array.size()) < count) {
    int x = rng.below(nvars);
    if (std::find(s.array.begin(), s.array.end(), x) == s.array.end())
      s.array.push_back(x);
  }
  std::sort(s.array.begin(), s.array.end());
  return s;
}

/* The BuDDy form of a step's constraint. */
bdd buddy_constraint(const Step &s) {
  std::vector<int> others;
  for (int32_t x : s.array)
    if (x != s.v)
      others.push_back(x);
  return bdd_biimp(bdd_ithvar(s.v), bdd_makeset(others.data(), static_cast<int>(others.size())));
}

/* The variables above the threshold, as a BuDDy variable set. */
bdd buddy_above(int threshold, int nvars) {
  std::vector<int> vars;
  for (int x = threshold + 1; x < nvars; ++x)
    vars.push_back(x);
  return bdd_makeset(vars.data(), static_cast<int>(vars.size()));
}

/* A Pos-like diagram: the conjunction of `steps` random constraints, no
   projection. */
template <class L> typename L::R pos_formula(Rng &rng, int nvars, int steps);

template <> ZQ_ROBDD_ref pos_formula<Ours>(Rng &rng, int nvars, int steps) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_ONE;
  for (int i = 0; i < steps; ++i) {
    Step s = random_step(rng, nvars);
    f = ZQ_ROBDD_abstract_unify(f, s.v, static_cast<int32_t>(s.array.size()), s.array.data(),
                                nvars - 1);
  }
  return f;
}

template <> bdd pos_formula<Buddy>(Rng &rng, int nvars, int steps) {
  bdd f = bddtrue;
  for (int i = 0; i < steps; ++i)
    f &= buddy_constraint(random_step(rng, nvars));
  return f;
}

/* ---- abstract unification chains ---- */

struct Unify {
  template <class L> static void run(benchmark::State &st, int nvars);
};

struct UnifyInput {
  std::vector<std::vector<Step>> chains;
  explicit UnifyInput(int nvars) {
    Rng rng(2000 + static_cast<uint64_t>(nvars));
    for (int c = 0; c < chains_for(nvars); ++c) {
      std::vector<Step> chain;
      for (int k = 0; k < kSteps; ++k)
        chain.push_back(random_step(rng, nvars));
      chains.push_back(chain);
    }
  }
};

template <class L> typename L::Vec unify_starts(int nvars) {
  Rng rng(2100 + static_cast<uint64_t>(nvars));
  typename L::Vec starts;
  for (int c = 0; c < chains_for(nvars); ++c)
    starts.push_back(pos_formula<L>(rng, nvars, 6));
  return starts;
}

template <> void Unify::run<Ours>(benchmark::State &st, int nvars) {
  UnifyInput in(nvars);
  GcVec starts = unify_starts<Ours>(nvars);
  int t = threshold_for(nvars);
  run_batches<Ours>(st, static_cast<double>(in.chains.size() * kSteps), [&] {
    for (size_t c = 0; c < in.chains.size(); ++c) {
      ZQ_ROBDD_ref f = starts[c];
      for (const Step &s : in.chains[c])
        f = ZQ_ROBDD_abstract_unify(f, s.v, static_cast<int32_t>(s.array.size()), s.array.data(),
                                    t);
      benchmark::DoNotOptimize(f);
    }
  });
}

template <> void Unify::run<Buddy>(benchmark::State &st, int nvars) {
  UnifyInput in(nvars);
  Buddy::Vec starts = unify_starts<Buddy>(nvars);
  int t = threshold_for(nvars);
  bdd above = buddy_above(t, nvars);
  run_batches<Buddy>(st, static_cast<double>(in.chains.size() * kSteps), [&] {
    for (size_t c = 0; c < in.chains.size(); ++c) {
      bdd f = starts[c];
      for (const Step &s : in.chains[c])
        f = bdd_appex(f, buddy_constraint(s), bddop_and, above);
      benchmark::DoNotOptimize(f.id());
    }
  });
}

/*
** The same steps as a stream, the way a running analyser issues them: each
** batch takes the next 64 of 4096 chains, and nothing is cleaned up between
** batches. Each library collects when it decides to (libgc by its heap
** policy, BuDDy when its node table fills), inside the timing, and
** BuDDy's caches keep whatever they hold.
*/
struct Stream {
  template <class L> static void run(benchmark::State &st, int nvars);
};

template <class L> struct StreamInput {
  std::vector<std::vector<Step>> chains;
  typename L::Vec starts;
  explicit StreamInput(int nvars) : starts(unify_starts<L>(nvars)) {
    Rng rng(2900 + static_cast<uint64_t>(nvars));
    for (int c = 0; c < 4096; ++c) {
      std::vector<Step> chain;
      for (int k = 0; k < kSteps; ++k)
        chain.push_back(random_step(rng, nvars));
      chains.push_back(chain);
    }
  }
};

template <> void Stream::run<Ours>(benchmark::State &st, int nvars) {
  StreamInput<Ours> in(nvars);
  int t = threshold_for(nvars);
  size_t next = 0, per_batch = 64;
  for (auto _ : st) {
    for (size_t c = 0; c < per_batch; ++c, next = (next + 1) % in.chains.size()) {
      ZQ_ROBDD_ref f = in.starts[c % in.starts.size()];
      for (const Step &s : in.chains[next])
        f = ZQ_ROBDD_abstract_unify(f, s.v, static_cast<int32_t>(s.array.size()), s.array.data(),
                                    t);
      benchmark::DoNotOptimize(f);
    }
  }
  st.counters["ops"] = static_cast<double>(per_batch * kSteps);
  st.counters["heap_MB"] = Ours::heap_bytes() / 1e6;
  st.counters["collections"] = static_cast<double>(GC_get_gc_no());
}

template <> void Stream::run<Buddy>(benchmark::State &st, int nvars) {
  StreamInput<Buddy> in(nvars);
  int t = threshold_for(nvars);
  bdd above = buddy_above(t, nvars);
  size_t next = 0, per_batch = 64;
  for (auto _ : st) {
    for (size_t c = 0; c < per_batch; ++c, next = (next + 1) % in.chains.size()) {
      bdd f = in.starts[c % in.starts.size()];
      for (const Step &s : in.chains[next])
        f = bdd_appex(f, buddy_constraint(s), bddop_and, above);
      benchmark::DoNotOptimize(f.id());
    }
  }
  st.counters["ops"] = static_cast<double>(per_batch * kSteps);
  st.counters["heap_MB"] = Buddy::heap_bytes() / 1e6;
}

/* ---- restricted conjunction ---- */

template <class L> struct Pairs {
  typename L::Vec f, g;
  explicit Pairs(int nvars, uint64_t seed) {
    Rng rng(seed + static_cast<uint64_t>(nvars));
    for (int i = 0; i < chains_for(nvars) * 4; ++i) {
      f.push_back(pos_formula<L>(rng, nvars, 8));
      g.push_back(pos_formula<L>(rng, nvars, 8));
    }
  }
};

struct RestrictedGlb {
  template <class L> static void run(benchmark::State &st, int nvars);
};

template <> void RestrictedGlb::run<Ours>(benchmark::State &st, int nvars) {
  Pairs<Ours> p(nvars, 2200);
  int t = threshold_for(nvars);
  run_batches<Ours>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      ZQ_ROBDD_ref r = ZQ_ROBDD_restricted_glb(t, p.f[i], p.g[i]);
      benchmark::DoNotOptimize(r);
    }
  });
}

template <> void RestrictedGlb::run<Buddy>(benchmark::State &st, int nvars) {
  Pairs<Buddy> p(nvars, 2200);
  bdd above = buddy_above(threshold_for(nvars), nvars);
  run_batches<Buddy>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      bdd r = bdd_appex(p.f[i], p.g[i], bddop_and, above);
      benchmark::DoNotOptimize(r.id());
    }
  });
}

/* ---- renaming and abstract exit ---- */

/* A renaming table over the variables 0 .. nvars - 1: a permutation, or
   (merge) one where about a quarter of the entries are -1 and the others map
   into half as many targets, so that several variables share one. */
std::vector<int32_t> rename_table(int nvars, bool merge, uint64_t seed) {
  Rng rng(seed + static_cast<uint64_t>(nvars));
  std::vector<int32_t> table(static_cast<size_t>(nvars));
  for (int i = 0; i < nvars; ++i)
    table[static_cast<size_t>(i)] = i;
  for (int i = nvars - 1; i > 0; --i)
    std::swap(table[static_cast<size_t>(i)], table[static_cast<size_t>(rng.below(i + 1))]);
  if (merge)
    for (int32_t &x : table)
      x = rng.below(4) == 0 ? -1 : x / 2;
  return table;
}

/* BuDDy's side of a renaming: a pair for bdd_replace (permutation) or
   bdd_veccompose (merge), and the set of the variables that go. */
struct BuddyRename {
  bddPair *pair = bdd_newpair();
  bdd dropped = bddtrue;
  BuddyRename(const std::vector<int32_t> &table, bool merge) {
    std::vector<int> gone;
    for (size_t i = 0; i < table.size(); ++i) {
      int x = static_cast<int>(i);
      if (table[i] == -1)
        gone.push_back(x);
      else if (merge)
        bdd_setbddpair(pair, x, bdd_ithvar(table[i]));
      else
        bdd_setpair(pair, x, table[i]);
    }
    dropped = bdd_makeset(gone.data(), static_cast<int>(gone.size()));
  }
  ~BuddyRename() { bdd_freepair(pair); }
  BuddyRename(const BuddyRename &) = delete;
  BuddyRename &operator=(const BuddyRename &) = delete;
  bdd apply(const bdd &f, bool merge) const {
    return merge ? bdd_veccompose(bdd_exist(f, dropped), pair) : bdd_replace(f, pair);
  }
};

struct Rename {
  template <class L> static void run(benchmark::State &st, int nvars, bool merge);
};

template <> void Rename::run<Ours>(benchmark::State &st, int nvars, bool merge) {
  Pairs<Ours> p(nvars, 2300);
  std::vector<int32_t> table = rename_table(nvars, merge, 2400);
  run_batches<Ours>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      ZQ_ROBDD_ref r = ZQ_ROBDD_renameArray(p.f[i], nvars - 1, table.data());
      benchmark::DoNotOptimize(r);
    }
  });
}

template <> void Rename::run<Buddy>(benchmark::State &st, int nvars, bool merge) {
  Pairs<Buddy> p(nvars, 2300);
  BuddyRename ren(rename_table(nvars, merge, 2400), merge);
  run_batches<Buddy>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      bdd r = ren.apply(p.f[i], merge);
      benchmark::DoNotOptimize(r.id());
    }
  });
}

struct Exit {
  template <class L> static void run(benchmark::State &st, int nvars);
};

template <> void Exit::run<Ours>(benchmark::State &st, int nvars) {
  Pairs<Ours> p(nvars, 2500);
  std::vector<int32_t> table = rename_table(nvars, true, 2600);
  int t = threshold_for(nvars);
  run_batches<Ours>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_exit(p.f[i], p.g[i], nvars - 1, table.data(), t);
      benchmark::DoNotOptimize(r);
    }
  });
}

template <> void Exit::run<Buddy>(benchmark::State &st, int nvars) {
  Pairs<Buddy> p(nvars, 2500);
  BuddyRename ren(rename_table(nvars, true, 2600), true);
  bdd above = buddy_above(threshold_for(nvars), nvars);
  run_batches<Buddy>(st, static_cast<double>(p.f.size()), [&] {
    for (size_t i = 0; i < p.f.size(); ++i) {
      bdd r = bdd_appex(p.f[i], ren.apply(p.g[i], true), bddop_and, above);
      benchmark::DoNotOptimize(r.id());
    }
  });
}

/* ---- entailment ---- */

/* Diagrams of the kind the queries meet: the results of unification chains
   over all variables, projected to the threshold. */
template <class L> typename L::Vec entailment_inputs(int nvars) {
  Rng rng(2700 + static_cast<uint64_t>(nvars));
  typename L::Vec fs;
  for (int i = 0; i < chains_for(nvars) * 4; ++i)
    fs.push_back(pos_formula<L>(rng, nvars, 4 + rng.below(nvars / 2)));
  return fs;
}

struct VarEntailed {
  template <class L> static void run(benchmark::State &st, int nvars);
};

template <> void VarEntailed::run<Ours>(benchmark::State &st, int nvars) {
  GcVec fs = entailment_inputs<Ours>(nvars);
  double yes = 0;
  run_batches<Ours>(st, static_cast<double>(fs.size()) * nvars, [&] {
    for (ZQ_ROBDD_ref f : fs)
      for (int v = 0; v < nvars; ++v)
        yes += ZQ_ROBDD_var_entailed(f, v);
  });
  st.counters["answers_yes"] = yes / static_cast<double>(st.iterations());
}

template <> void VarEntailed::run<Buddy>(benchmark::State &st, int nvars) {
  Buddy::Vec fs = entailment_inputs<Buddy>(nvars);
  double yes = 0;
  run_batches<Buddy>(st, static_cast<double>(fs.size()) * nvars, [&] {
    for (const bdd &f : fs)
      for (int v = 0; v < nvars; ++v)
        yes += bdd_restrict(f, bdd_nithvar(v)) == bddfalse;
  });
  st.counters["answers_yes"] = yes / static_cast<double>(st.iterations());
}

/* The entailed set of a BuDDy diagram by a memoised walk of its nodes. */
uint64_t buddy_entailed_walk(const bdd &f, std::unordered_map<int, uint64_t> &memo) {
  if (f == bddfalse)
    return ~uint64_t(0);
  if (f == bddtrue)
    return 0;
  auto it = memo.find(f.id());
  if (it != memo.end())
    return it->second;
  bdd lo = bdd_low(f);
  uint64_t s = buddy_entailed_walk(bdd_high(f), memo) & buddy_entailed_walk(lo, memo);
  if (lo == bddfalse)
    s |= uint64_t(1) << bdd_var(f);
  memo.emplace(f.id(), s);
  return s;
}

struct VarsEntailed {
  template <class L> static void run(benchmark::State &st, int nvars, bool walk);
};

template <> void VarsEntailed::run<Ours>(benchmark::State &st, int nvars, bool) {
  GcVec fs = entailment_inputs<Ours>(nvars);
  double count = 0;
  run_batches<Ours>(st, static_cast<double>(fs.size()), [&] {
    for (ZQ_ROBDD_ref f : fs) {
      const ZQ_ROBDD_bitset *s = ZQ_ROBDD_vars_entailed(f);
      count += __builtin_popcountll(s->bits[0]) + __builtin_popcountll(s->bits[1]);
    }
  });
  st.counters["entailed_per_op"] = count / (static_cast<double>(st.iterations() * fs.size()));
}

template <> void VarsEntailed::run<Buddy>(benchmark::State &st, int nvars, bool walk) {
  Buddy::Vec fs = entailment_inputs<Buddy>(nvars);
  double count = 0;
  std::unordered_map<int, uint64_t> memo;
  run_batches<Buddy>(st, static_cast<double>(fs.size()), [&] {
    for (const bdd &f : fs) {
      if (walk) {
        memo.clear();
        count += __builtin_popcountll(buddy_entailed_walk(f, memo));
      } else {
        /* only the support's variables can be entailed */
        for (bdd s = bdd_support(f); s != bddtrue; s = bdd_high(s))
          count += bdd_restrict(f, bdd_nithvar(bdd_var(s))) == bddfalse;
      }
    }
  });
  st.counters["entailed_per_op"] = count / (static_cast<double>(st.iterations() * fs.size()));
}

} // namespace

void register_analysis() {
  for (int nvars : {8, 16, 32, 64}) {
    std::string n = std::to_string(nvars);
    add_pair<Unify>("analysis/abstract_unify/" + n, nvars);
    add_pair<Stream>("analysis/unify_stream/" + n, nvars);
    add_pair<RestrictedGlb>("analysis/restricted_glb/" + n, nvars);
    add_pair<Rename>("analysis/rename_perm/" + n, nvars, false);
    add_pair<Rename>("analysis/rename_merge/" + n, nvars, true);
    add_pair<Exit>("analysis/abstract_exit/" + n, nvars);
    add_pair<VarEntailed>("analysis/var_entailed/" + n, nvars);
    add_pair<VarsEntailed>("analysis/vars_entailed_vs_support_tests/" + n, nvars, false);
    add_pair<VarsEntailed>("analysis/vars_entailed_vs_memo_walk/" + n, nvars, true);
  }
}

} // namespace bench
