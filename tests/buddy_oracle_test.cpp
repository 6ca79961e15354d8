/*
** A second oracle for diagrams too wide for truth tables: random programs
** over 20 to 64 variables run through this library and through BuDDy, and
** every result is compared by its number of satisfying assignments, by the
** set of variables it entails (computed from BuDDy's diagram on its own),
** by evaluation at random assignments, and by handle identity against
** BuDDy's node identity. Renaming is rebuilt in BuDDy from quantification
** and its one-to-one replace, not from any step of this library.
**
** ROBDD_ORACLE_PROGRAMS sets the number of programs (default 40).
*/
#include <bdd.h>
#include <gc/gc.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <unordered_map>

#include "support.h"

namespace {

const int MAXN = 64;
using u128 = unsigned __int128;

void buddy_error(int code) {
  fprintf(stderr, "BuDDy error %d: %s\n", code, bdd_errstring(code));
  abort();
}

/* BuDDy once per process, all 64 variables, silent collections. */
void buddy_start() {
  static bool started = false;
  if (started)
    return;
  started = true;
  bdd_init(2000000, 200000);
  bdd_setvarnum(MAXN);
  bdd_gbc_hook(nullptr);
  bdd_error_hook(buddy_error);
}

using tt::N;
using tt::terminal;

/* Satisfying assignments over the variables 0 .. n-1, counted exactly on
   the library's diagram. */
u128 lib_count(ZQ_ROBDD_ref f, int n, std::unordered_map<ZQ_ROBDD_ref, u128> &memo) {
  // below(f): models over the variables from f's own level to n - 1.
  std::function<u128(ZQ_ROBDD_ref)> below = [&](ZQ_ROBDD_ref g) -> u128 {
    if (terminal(g))
      return g == ZQ_ROBDD_ONE ? 1 : 0;
    auto it = memo.find(g);
    if (it != memo.end())
      return it->second;
    auto level = [&](ZQ_ROBDD_ref c) { return terminal(c) ? n : N(c)->var; };
    int v = N(g)->var;
    u128 hi = below(N(g)->then_child) << (level(N(g)->then_child) - v - 1);
    u128 lo = below(N(g)->else_child) << (level(N(g)->else_child) - v - 1);
    return memo[g] = hi + lo;
  };
  return below(f) << (terminal(f) ? n : N(f)->var);
}

/* The same count walked on BuDDy's diagram. */
u128 buddy_count(const bdd &f, int n, std::unordered_map<int, u128> &memo) {
  std::function<u128(const bdd &)> below = [&](const bdd &g) -> u128 {
    if (g == bddtrue)
      return 1;
    if (g == bddfalse)
      return 0;
    auto it = memo.find(g.id());
    if (it != memo.end())
      return it->second;
    auto level = [&](const bdd &c) { return (c == bddtrue || c == bddfalse) ? n : bdd_var(c); };
    int v = bdd_var(g);
    bdd h = bdd_high(g), l = bdd_low(g);
    u128 r = (below(h) << (level(h) - v - 1)) + (below(l) << (level(l) - v - 1));
    return memo[g.id()] = r;
  };
  bool constant = f == bddtrue || f == bddfalse;
  return below(f) << (constant ? n : bdd_var(f));
}

/* Number of root-to-terminal paths: the work of the cache-free recursions
   grows with it, so the programs keep it bounded. */
double paths(ZQ_ROBDD_ref f, std::unordered_map<ZQ_ROBDD_ref, double> &memo) {
  if (terminal(f))
    return 1;
  auto it = memo.find(f);
  if (it != memo.end())
    return it->second;
  return memo[f] = paths(N(f)->then_child, memo) + paths(N(f)->else_child, memo);
}
double paths(ZQ_ROBDD_ref f) {
  std::unordered_map<ZQ_ROBDD_ref, double> memo;
  return paths(f, memo);
}

bool buddy_eval(bdd f, const std::vector<bool> &a) {
  while (f != bddtrue && f != bddfalse)
    f = a[bdd_var(f)] ? bdd_high(f) : bdd_low(f);
  return f == bddtrue;
}

std::string str(u128 x) {
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(x % 10)));
    x /= 10;
  } while (x);
  return s;
}

/* The cube of the variables lo .. n-1 (BuDDy's quantification set). */
bdd vars_from(int lo, int n) {
  bdd cube = bddtrue;
  for (int v = std::max(lo, 0); v < n; ++v)
    cube &= bdd_ithvar(v);
  return cube;
}

/* Simultaneous substitution with projection in BuDDy: project the variables
   without image, merge each group of variables with one image into its
   first member, then move the survivors to their images by a one-to-one
   replace. */
bdd buddy_rename(bdd f, int n, int32_t limit, const std::vector<int32_t> &table) {
  std::map<int32_t, std::vector<int>> sources;
  bdd drop = bddtrue;
  for (int x = 0; x < n; ++x) {
    if (x > limit || table[x] == -1)
      drop &= bdd_ithvar(x);
    else
      sources[table[x]].push_back(x);
  }
  f = bdd_exist(f, drop);
  bddPair *pair = bdd_newpair();
  for (auto &[target, xs] : sources) {
    bdd same = bddtrue, merged = bddtrue;
    for (size_t j = 1; j < xs.size(); ++j) {
      same &= bdd_biimp(bdd_ithvar(xs[0]), bdd_ithvar(xs[j]));
      merged &= bdd_ithvar(xs[j]);
    }
    if (xs.size() > 1)
      f = bdd_exist(f & same, merged);
    bdd_setpair(pair, xs[0], target);
  }
  f = bdd_replace(f, pair);
  bdd_freepair(pair);
  return f;
}

struct Program {
  int n;
  std::mt19937_64 rng;
  tt::RefVec lib;
  std::vector<bdd> ref;
  int ops_run = 0, ops_skipped = 0;

  Program(int vars, uint64_t seed) : n(vars), rng(seed) {}

  int var() { return int(rng() % n); }
  int slot() { return int(rng() % lib.size()); }
  /* Mostly just below the top, as an analyser projects a clause's locals. */
  int32_t threshold() {
    if (rng() % 4)
      return n - 1 - int32_t(rng() % 6);
    return int32_t(rng() % (n + 4)) - 2;
  }

  /* A short strictly ascending array of variables. */
  std::vector<int32_t> array(int most) {
    std::set<int32_t> s;
    int k = int(rng() % (most + 1));
    while (int(s.size()) < k)
      s.insert(var());
    return std::vector<int32_t>(s.begin(), s.end());
  }

  bdd conj(const std::vector<int32_t> &a) {
    bdd c = bddtrue;
    for (int32_t x : a)
      c &= bdd_ithvar(x);
    return c;
  }

  /* Compares slot d of both sides in every way the test knows. */
  void check(int d, const std::string &what) {
    ZQ_ROBDD_ref f = lib[d];
    const bdd &g = ref[d];
    ASSERT_TRUE(tt::is_canonical(f)) << what;
    // counts: BuDDy's own against the library's, then exact against exact
    std::unordered_map<ZQ_ROBDD_ref, u128> m1;
    std::unordered_map<int, u128> m2;
    u128 mine = lib_count(f, n, m1), theirs = buddy_count(g, n, m2);
    ASSERT_EQ(str(mine), str(theirs)) << what << " over " << n << " variables";
    bdd all = vars_from(0, n);
    long double sc = bdd_satcountset(g, all);
    long double lc = (long double)mine;
    ASSERT_LE(fabsl(sc - lc), 1e-9L * std::max(1.0L, lc)) << what;
    // entailed variables, from BuDDy's diagram alone
    ZQ_ROBDD_bitset got = *ZQ_ROBDD_vars_entailed(f);
    for (int v = 0; v < MAXN; ++v) {
      bool entailed = g == bddfalse || (v < n && (g & bdd_nithvar(v)) == bddfalse);
      ASSERT_EQ(ZQ_ROBDD_bitset_member(&got, v), entailed) << what << ": variable " << v;
      ASSERT_EQ(ZQ_ROBDD_var_entailed(f, v), entailed) << what << ": variable " << v;
    }
    // evaluation at random assignments
    std::vector<bool> a(n);
    for (int k = 0; k < 64; ++k) {
      for (int v = 0; v < n; ++v)
        a[v] = rng() & 1;
      ASSERT_EQ(tt::eval(f, [&](int32_t v) { return bool(a[v]); }), buddy_eval(g, a)) << what;
    }
    // canonicity across the pool: equal handles exactly for equal nodes
    for (size_t i = 0; i < lib.size(); ++i)
      ASSERT_EQ(lib[i] == f, ref[i] == g) << what << ": slots " << i << " and " << d;
  }

  void put(int d, ZQ_ROBDD_ref f, const bdd &g, const std::string &what) {
    if (paths(f) > 200000) { // too wide for the next steps: start afresh
      int v = var();
      f = ZQ_ROBDD_variableRep(v);
      ++ops_skipped;
      lib[d] = f;
      ref[d] = bdd_ithvar(v);
      return;
    }
    lib[d] = f;
    ref[d] = g;
    ++ops_run;
    check(d, what);
  }

  std::vector<int32_t> table(int32_t *limit) {
    *limit = rng() % 4 ? n - 1 - int32_t(rng() % 4) : int32_t(rng() % (n + 3)) - 1;
    std::vector<int32_t> t(n);
    int style = int(rng() % 3);
    for (int x = 0; x < n; ++x) {
      if (rng() % 12 == 0)
        t[x] = -1;
      else if (style == 0)
        t[x] = (x + 1 + int(rng() % 3)) % n; // near shifts, with collisions
      else if (style == 1)
        t[x] = n - 1 - x; // reversal
      else
        t[x] = var();
    }
    return t;
  }

  /* The operands of one step: three slots of the pool, and their diagrams
     on both sides. */
  struct Operands {
    int a, b, c;
    ZQ_ROBDD_ref f, g, h;
    const bdd &F, &G, &H;
  };
  /* One operation on the operands: the library's result and the BuDDy one
     it must equal. */
  using Operation = void (Program::*)(const Operands &, ZQ_ROBDD_ref &, bdd &);
  struct Row {
    const char *name;
    int weight;         /* the operation's share of the steps */
    const char *narrow; /* operand groups whose paths, multiplied, stay bounded */
    Operation run;
  };
  static const Row kOperations[18];

  /* Whether every group of operands ("ab" for a and b, groups apart by a
     space) is small enough for a cache-free recursion. */
  bool narrow(const char *groups, const Operands &o) {
    double w = 1;
    for (const char *p = groups;; ++p) {
      if (*p == ' ' || *p == 0) {
        if (w > 400000)
          return false;
        if (*p == 0)
          return true;
        w = 1;
        continue;
      }
      w *= paths(lib[*p == 'a' ? o.a : *p == 'b' ? o.b : o.c]);
    }
  }

  /* v <-> (conjunction of the elements of arr other than v). */
  bdd iff_conj(int v, const std::vector<int32_t> &arr) {
    std::vector<int32_t> others;
    for (int32_t x : arr)
      if (x != v)
        others.push_back(x);
    return bdd_biimp(bdd_ithvar(v), conj(others));
  }

  void variable(const Operands &, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    r = ZQ_ROBDD_variableRep(v);
    want = bdd_ithvar(v);
  }
  void glb(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    r = ZQ_ROBDD_glb(o.f, o.g);
    want = o.F & o.G;
  }
  void lub(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    r = ZQ_ROBDD_lub(o.f, o.g);
    want = o.F | o.G;
  }
  void ite(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    r = ZQ_ROBDD_ite(o.f, o.g, o.h);
    want = bdd_ite(o.F, o.G, o.H);
  }
  void implies(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    r = ZQ_ROBDD_implies(o.f, o.g);
    want = o.F >> o.G;
  }
  void ite_var(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    r = ZQ_ROBDD_ite_var(v, o.f, o.g);
    want = bdd_ite(bdd_ithvar(v), o.F, o.G);
  }
  void restrict(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    r = ZQ_ROBDD_restrict(v, o.f);
    want = bdd_exist(o.F, bdd_ithvar(v));
  }
  void restrict_thresh(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int32_t t = threshold();
    r = ZQ_ROBDD_restrictThresh(t, o.f);
    want = bdd_exist(o.F, vars_from(t + 1, n));
  }
  void glb_array(const Operands &, ZQ_ROBDD_ref &r, bdd &want) {
    std::vector<int32_t> arr = array(6);
    std::vector<int32_t> shuffled = arr;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    r = ZQ_ROBDD_glb_array(int32_t(shuffled.size()), shuffled.data());
    want = conj(arr);
  }
  void iff_conj_array(const Operands &, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    std::vector<int32_t> arr = array(5);
    r = ZQ_ROBDD_iff_conj_array(v, int32_t(arr.size()), arr.data());
    want = iff_conj(v, arr);
  }
  /* The same constraint through the other entry point, arrays holding v
     included. */
  void testing_iff_conj_array(const Operands &, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    std::vector<int32_t> arr = array(5);
    r = ZQ_ROBDD_testing_iff_conj_array(v, int32_t(arr.size()), arr.data());
    want = iff_conj(v, arr);
  }
  void restricted_iff_conj_array(const Operands &, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    int32_t t = threshold();
    std::vector<int32_t> arr = array(5), kept;
    for (int32_t x : arr)
      if (x <= t)
        kept.push_back(x);
    r = ZQ_ROBDD_restricted_iff_conj_array(v, int32_t(arr.size()), arr.data(), t);
    want = v > t ? bddtrue : iff_conj(v, kept);
  }
  void restricted_glb(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int32_t t = threshold();
    r = ZQ_ROBDD_restricted_glb(t, o.f, o.g);
    want = bdd_exist(o.F & o.G, vars_from(t + 1, n));
  }
  void abstract_unify(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    int32_t t = threshold();
    std::vector<int32_t> arr = array(4);
    r = ZQ_ROBDD_abstract_unify(o.f, v, int32_t(arr.size()), arr.data(), t);
    want = bdd_exist(o.F & iff_conj(v, arr), vars_from(t + 1, n));
  }
  void rename_array(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int32_t limit;
    std::vector<int32_t> t = table(&limit);
    r = ZQ_ROBDD_renameArray(o.f, limit, t.data());
    want = buddy_rename(o.F, n, limit, t);
  }
  void abstract_exit(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int32_t limit;
    std::vector<int32_t> t = table(&limit);
    int32_t th = threshold();
    r = ZQ_ROBDD_abstract_exit(o.g, o.f, limit, t.data(), th);
    want = bdd_exist(o.G & buddy_rename(o.F, n, limit, t), vars_from(th + 1, n));
  }
  /* The analyser's staple: conjoin a fresh v <-> (x1 & ... & xk). */
  void glb_with_iff_conj_array(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int v = var();
    std::vector<int32_t> arr = array(3);
    ZQ_ROBDD_ref cons = ZQ_ROBDD_iff_conj_array(v, int32_t(arr.size()), arr.data());
    r = ZQ_ROBDD_glb(o.f, cons);
    want = o.F & iff_conj(v, arr);
  }
  /* A position map onto 1 .. count, entries naming variables below n:
     mostly a near-permutation, so that little is projected. */
  void reverse_rename_array(const Operands &o, ZQ_ROBDD_ref &r, bdd &want) {
    int32_t count = rng() % 3 ? n - 1 : int32_t(rng() % n);
    std::vector<int32_t> map(count + 1, 12345);
    std::vector<int32_t> perm(n);
    for (int i = 0; i < n; ++i)
      perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    for (int32_t i = 1; i <= count; ++i)
      map[i] = rng() % 8 ? perm[i] : var();
    std::vector<int32_t> inverse(n, -1);
    int32_t largest = -1;
    for (int32_t i = 1; i <= count; ++i) {
      inverse[map[i]] = i;
      largest = std::max(largest, map[i]);
    }
    r = ZQ_ROBDD_reverseRenameArray(o.f, count, map.data());
    want = buddy_rename(o.F, n, largest, inverse);
  }

  /* One operation, drawn by weight, on random slots; the result goes to a
     slot of its own or, as often, over its first operand. */
  void step() {
    static const int total = [] {
      int w = 0;
      for (const Row &row : kOperations)
        w += row.weight;
      return w;
    }();
    int pick = int(rng() % total);
    int a = slot(), b = slot(), c = slot();
    int d = rng() % 2 ? a : slot();
    Operands o{a, b, c, lib[a], lib[b], lib[c], ref[a], ref[b], ref[c]};
    const Row *row = kOperations;
    for (; pick >= row->weight; ++row)
      pick -= row->weight;
    if (!narrow(row->narrow, o)) {
      ++ops_skipped;
      return;
    }
    ZQ_ROBDD_ref r;
    bdd want;
    (this->*row->run)(o, r, want);
    put(d, r, want, row->name);
  }

  void run(int steps) {
    for (int i = 0; i < 10; ++i) {
      int v = var();
      bool negative = rng() & 1;
      lib.push_back(negative ? tt::negate(ZQ_ROBDD_variableRep(v)) : ZQ_ROBDD_variableRep(v));
      ref.push_back(negative ? bdd_nithvar(v) : bdd_ithvar(v));
    }
    for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) {
      step();
      if (i % 16 == 15)
        GC_gcollect();
    }
  }
};

const Program::Row Program::kOperations[18] = {
    {"variableRep", 1, "", &Program::variable},
    {"glb", 1, "ab", &Program::glb},
    {"lub", 1, "ab", &Program::lub},
    {"ite", 1, "abc", &Program::ite},
    {"implies", 1, "ab", &Program::implies},
    {"ite_var", 1, "ab", &Program::ite_var},
    {"restrict", 1, "aa", &Program::restrict},
    {"restrictThresh", 1, "", &Program::restrict_thresh},
    {"glb_array", 1, "", &Program::glb_array},
    {"iff_conj_array", 1, "", &Program::iff_conj_array},
    {"testing_iff_conj_array", 1, "", &Program::testing_iff_conj_array},
    {"restricted_iff_conj_array", 1, "", &Program::restricted_iff_conj_array},
    {"restricted_glb", 1, "ab", &Program::restricted_glb},
    {"abstract_unify", 1, "aa", &Program::abstract_unify},
    {"renameArray", 1, "aa", &Program::rename_array},
    {"abstract_exit", 1, "aa bb", &Program::abstract_exit},
    {"glb with iff_conj_array", 3, "a", &Program::glb_with_iff_conj_array},
    {"reverseRenameArray", 1, "aa", &Program::reverse_rename_array},
};

int programs() {
  const char *e = getenv("ROBDD_ORACLE_PROGRAMS");
  return e ? std::max(1, atoi(e)) : 40;
}

TEST(BuddyOracle, RandomProgramsOverTwentyToSixtyFourVariables) {
  buddy_start();
  int ran = 0, skipped = 0;
  for (int p = 0; p < programs() && !HasFatalFailure(); ++p) {
    int n = 20 + p * 7 % 45; // 20 .. 64
    SCOPED_TRACE("program " + std::to_string(p) + " over " + std::to_string(n) + " variables");
    Program prog(n, 0x5eed0000u + p);
    prog.run(150);
    ran += prog.ops_run;
    skipped += prog.ops_skipped;
  }
  EXPECT_TRUE(tt::unique_table_consistent());
  RecordProperty("operations_compared", ran);
  RecordProperty("operations_skipped_as_too_wide", skipped);
  printf("compared %d operations, skipped %d as too wide\n", ran, skipped);
  EXPECT_GT(ran, 20 * programs()) << "too few operations were compared";
}

} // namespace
