/* Variable sets and the entailment queries: the cursor searches and the
   predicates against a plain bit-loop model, the two byte tables, and both
   queries against the truth-table model and against each other. */
#include <climits>
#include <cstring>

#include "support.h"

namespace {

using Set = ZQ_ROBDD_bitset;
using SearchFn = int (*)(const ZQ_ROBDD_bitset *, int32_t *, int32_t *, uint64_t *);

constexpr uint64_t kElementBits = 0xffffffffu;

/* ---- the bit-loop model ---- */

bool has(const Set &s, int v) { return (s.bits[v / 32] >> (v % 32)) & 1u; }

Set make(std::initializer_list<int> elements) {
  Set s{{0, 0}};
  for (int v : elements)
    s.bits[v / 32] |= uint64_t(1) << (v % 32);
  return s;
}

Set range(int lo, int hi) {
  Set s{{0, 0}};
  for (int v = lo; v <= hi; ++v)
    s.bits[v / 32] |= uint64_t(1) << (v % 32);
  return s;
}

const Set kEmpty = make({});
const Set kFull = range(0, 63);

bool high_bits_clear(const Set &s) {
  return (s.bits[0] & ~kElementBits) == 0 && (s.bits[1] & ~kElementBits) == 0;
}

std::string show(const Set &s) {
  std::string out = "{";
  for (int v = 0; v < 64; ++v)
    if (has(s, v))
      out += (out.size() > 1 ? "," : "") + std::to_string(v);
  char words[64];
  snprintf(words, sizeof words, "} [%#llx %#llx]", (unsigned long long)s.bits[0],
           (unsigned long long)s.bits[1]);
  return out + words;
}

/* A set with each variable in with probability p. */
Set random_set(std::mt19937_64 &rng, double p) {
  std::bernoulli_distribution in(p);
  Set s{{0, 0}};
  for (int v = 0; v < 64; ++v)
    if (in(rng))
      s.bits[v / 32] |= uint64_t(1) << (v % 32);
  return s;
}

/* Empty, full, every single element and every complement of one, words
   empty or full in each combination, and random sets of several densities. */
std::vector<Set> sweep_sets() {
  std::vector<Set> sets = {kEmpty, kFull, range(0, 31), range(32, 63)};
  for (int v = 0; v < 64; ++v) {
    sets.push_back(make({v}));
    Set c = kFull;
    c.bits[v / 32] &= ~(uint64_t(1) << (v % 32));
    sets.push_back(c);
  }
  std::mt19937_64 rng(5);
  for (double p : {0.03, 0.2, 0.5, 0.8, 0.97})
    for (int i = 0; i < 100; ++i)
      sets.push_back(random_set(rng, p));
  return sets;
}

struct Search {
  const char *name;
  SearchFn fn;
  bool forward;
  bool elements; /* finds elements (true) or non-elements (false) */
};

const Search kSearches[] = {
    {"next_element", ZQ_ROBDD_next_element, true, true},
    {"prev_element", ZQ_ROBDD_prev_element, false, true},
    {"next_nonelement", ZQ_ROBDD_next_nonelement, true, false},
    {"prev_nonelement", ZQ_ROBDD_prev_nonelement, false, false},
};

/* The model's answer for a search from start: the variable, or -1. */
int model_search(const Search &s, const Set &set, int start) {
  for (int v = start; v >= 0 && v < 64; v += s.forward ? 1 : -1)
    if (has(set, v) == s.elements)
      return v;
  return -1;
}

struct Cursor {
  int32_t var;
  int32_t word;
  uint64_t mask;
  bool operator==(const Cursor &o) const {
    return var == o.var && word == o.word && mask == o.mask;
  }
};

std::ostream &operator<<(std::ostream &os, const Cursor &c) {
  return os << "{var " << c.var << ", word " << c.word << ", mask " << std::hex << c.mask
            << std::dec << "}";
}

Cursor at(int v) { return {v, v >> 5, uint64_t(1) << (v & 31)}; }

int run(const Search &s, const Set *set, Cursor &c) { return s.fn(set, &c.var, &c.word, &c.mask); }

const Search &search_named(const std::string &name) {
  for (const Search &s : kSearches)
    if (name == s.name)
      return s;
  throw std::invalid_argument(name);
}

} // namespace

/* The documented cases, one row each. A found variable must come back as a
   consistent cursor (so mask has its one bit and bits 32 to 63 clear); a
   failed search must leave the cursor as it was. */
TEST(Cursor, DocumentedCases) {
  struct Case {
    Set set;
    const char *search;
    int start;
    int found; /* -1: nothing */
  };
  const Case cases[] = {
      {kEmpty, "next_element", 0, -1},
      {kEmpty, "next_nonelement", 0, 0},
      {make({31}), "next_element", 0, 31},
      {make({3, 40}), "next_element", 5, 40},
      {make({3, 40}), "next_element", 3, 3},
      {make({3, 40}), "next_element", 41, -1},
      {make({3, 6}), "prev_element", 5, 3},
      {make({3, 6}), "prev_element", 2, -1},
      {make({31, 40}), "prev_element", 32, 31},
      {make({31, 40}), "prev_element", 63, 40},
      {range(0, 31), "next_nonelement", 0, 32},
      {range(0, 31), "prev_nonelement", 20, -1},
      {range(28, 39), "prev_nonelement", 32, 27},
      {range(28, 39), "next_nonelement", 28, 40},
      {range(0, 9), "prev_nonelement", 5, -1},
      {range(0, 9), "next_nonelement", 5, 10},
      {kFull, "next_nonelement", 0, -1},
      {kFull, "prev_nonelement", 63, -1},
      {kFull, "prev_element", 17, 17},
      {kFull, "prev_element", 0, 0},
      {kFull, "next_element", 63, 63},
      {kEmpty, "prev_nonelement", 63, 63},
      {kEmpty, "prev_element", 63, -1},
      {make({63}), "next_element", 0, 63},
      {make({0}), "prev_element", 63, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.search) + " from " + std::to_string(c.start) + " in " +
                 show(c.set));
    Cursor cur = at(c.start);
    int r = run(search_named(c.search), &c.set, cur);
    EXPECT_EQ(r, c.found >= 0 ? 1 : 0);
    EXPECT_EQ(cur, c.found >= 0 ? at(c.found) : at(c.start));
  }
}

/* Every start position of every sweep set, for all four searches, against
   the bit loop. The element searches read only word and the low five bits
   of var, never mask, so they start with var moved by a multiple of 32 and
   a sentinel mask; the non-element searches need a consistent cursor. */
TEST(Cursor, EveryStartAgainstTheModel) {
  const uint64_t kSentinelMask = 0xdeadbeefcafef00dull;
  const std::vector<Set> sets = sweep_sets();
  for (const Search &s : kSearches)
    for (const Set &set : sets)
      for (int start = 0; start < 64; ++start) {
        SCOPED_TRACE(std::string(s.name) + " from " + std::to_string(start) + " in " + show(set));
        const int want = model_search(s, set, start);
        Cursor before = at(start);
        if (s.elements) {
          before.var += 32 * 1001;
          before.mask = kSentinelMask;
        }
        Cursor cur = before;
        const Set copy = set;
        int r = run(s, &copy, cur);
        ASSERT_EQ(r, want >= 0 ? 1 : 0);
        ASSERT_EQ(cur, want >= 0 ? at(want) : before);
        ASSERT_EQ(std::memcmp(&copy, &set, sizeof set), 0) << "the set was written";
      }
}

/* Walking a whole set forwards and backwards, moving the cursor one on
   between calls, visits exactly the elements (or non-elements) in order. */
TEST(Cursor, WalksVisitEveryElementOnce) {
  for (const Set &set : sweep_sets())
    for (const Search &s : kSearches) {
      SCOPED_TRACE(std::string(s.name) + " in " + show(set));
      std::vector<int> want, got;
      for (int i = 0; i < 64; ++i) {
        int v = s.forward ? i : 63 - i;
        if (has(set, v) == s.elements)
          want.push_back(v);
      }
      int start = s.forward ? 0 : 63;
      Cursor cur = at(start);
      while (run(s, &set, cur)) {
        got.push_back(cur.var);
        int next = cur.var + (s.forward ? 1 : -1);
        if (next < -1 || next > 64 || got.size() > 64)
          break;
        /* positions 64 and -1 are word 2 and word -1 */
        cur = next == 64 ? Cursor{64, 2, 1} : next == -1 ? Cursor{-1, -1, uint64_t(1) << 31}
                                                         : at(next);
      }
      EXPECT_EQ(got, want);
    }
}

/* Word 2 forwards and word -1 backwards are the ends of a walk: nothing is
   found, the cursor stays, and no set word is read (the set pointer is null,
   so any read would crash). Every other word outside 0 and 1 is treated the
   same way by all four searches. */
TEST(Cursor, StartWordsOutsideTheSetReadNothing) {
  struct Case {
    const char *search;
    Cursor cursor;
  };
  const Case cases[] = {
      {"next_element", {64, 2, 1}},
      {"next_nonelement", {64, 2, 1}},
      {"prev_element", {-1, -1, uint64_t(1) << 31}},
      {"prev_nonelement", {-1, -1, uint64_t(1) << 31}},
      /* outside the contract: still nothing found and nothing read */
      {"prev_element", {64, 2, 1}},
      {"prev_nonelement", {64, 2, 1}},
      {"next_element", {-1, -1, uint64_t(1) << 31}},
      {"next_nonelement", {-1, -1, uint64_t(1) << 31}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.search) + " from word " + std::to_string(c.cursor.word));
    Cursor cur = c.cursor;
    EXPECT_EQ(run(search_named(c.search), nullptr, cur), 0);
    EXPECT_EQ(cur, c.cursor);
  }
  const int32_t words[] = {INT32_MIN, -1000, -2, 3, 4, 1000, INT32_MAX};
  for (const Search &s : kSearches)
    for (int32_t w : words) {
      SCOPED_TRACE(std::string(s.name) + " from word " + std::to_string(w));
      Cursor before{7, w, uint64_t(1) << 7};
      Cursor cur = before;
      EXPECT_EQ(run(s, nullptr, cur), 0);
      EXPECT_EQ(cur, before);
    }
}

TEST(ByteTables, EveryEntryAgainstABitLoop) {
  static_assert(sizeof ZQ_ROBDD_first_one_bit == 256, "256 entries");
  static_assert(sizeof ZQ_ROBDD_last_one_bit == 256, "256 entries");
  EXPECT_EQ(ZQ_ROBDD_first_one_bit[0], 255);
  EXPECT_EQ(ZQ_ROBDD_last_one_bit[0], 255);
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    int lo = -1, hi = -1;
    for (int i = 0; i < 8; ++i)
      if ((b >> i) & 1) {
        if (lo < 0)
          lo = i;
        hi = i;
      }
    EXPECT_EQ(ZQ_ROBDD_first_one_bit[b], lo);
    EXPECT_EQ(ZQ_ROBDD_last_one_bit[b], hi);
  }
}

TEST(ByteTables, SampleEntries) {
  const struct {
    int byte, first, last;
  } cases[] = {{12, 2, 3}, {40, 3, 5}, {128, 7, 7}, {1, 0, 0}, {255, 0, 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(ZQ_ROBDD_first_one_bit[c.byte], c.first);
    EXPECT_EQ(ZQ_ROBDD_last_one_bit[c.byte], c.last);
  }
}

TEST(SetData, EmptySetAndFullSet) {
  EXPECT_EQ(ZQ_ROBDD_emptyset.bits[0], 0u);
  EXPECT_EQ(ZQ_ROBDD_emptyset.bits[1], 0u);
  EXPECT_EQ(sizeof(ZQ_ROBDD_bitset), 16u);
  EXPECT_EQ(ZQ_ROBDD_MAXVAR, 64);
  EXPECT_EQ(ZQ_ROBDD_BITS_PER_WORD, 32);
  EXPECT_EQ(ZQ_ROBDD_BITSET_WORDS, 2);
  EXPECT_EQ(ZQ_ROBDD_max_variable(), ZQ_ROBDD_MAXVAR);
  Set zero{{0, 0}};
  EXPECT_EQ(ZQ_ROBDD_bitset_equal(&ZQ_ROBDD_emptyset, &zero), 1);
  EXPECT_EQ(ZQ_ROBDD_bitset_empty(&ZQ_ROBDD_emptyset), 1);
  Set built{{0, 0}};
  for (int v = 0; v < 64; ++v)
    ZQ_ROBDD_bitset_add(&built, v);
  EXPECT_EQ(ZQ_ROBDD_bitset_equal(&built, &kFull), 1);
  EXPECT_EQ(built.bits[0], kElementBits);
  EXPECT_EQ(built.bits[1], kElementBits);
}

/* The inline helpers agree with the membership rule and never set a bit
   from 32 to 63. */
TEST(SetData, InlineHelpersFollowTheMembershipRule) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200; ++i) {
    Set s = random_set(rng, 0.5);
    for (int v = 0; v < 64; ++v) {
      SCOPED_TRACE(std::to_string(v) + " in " + show(s));
      ASSERT_EQ(ZQ_ROBDD_bitset_member(&s, v), has(s, v) ? 1 : 0);
      Set added = s, removed = s;
      ZQ_ROBDD_bitset_add(&added, v);
      ZQ_ROBDD_bitset_remove(&removed, v);
      ASSERT_TRUE(high_bits_clear(added));
      ASSERT_TRUE(high_bits_clear(removed));
      for (int u = 0; u < 64; ++u) {
        ASSERT_EQ(has(added, u), u == v || has(s, u));
        ASSERT_EQ(has(removed, u), u != v && has(s, u));
      }
      ASSERT_EQ(ZQ_ROBDD_bitset_member(&added, v), 1);
      ASSERT_EQ(ZQ_ROBDD_bitset_member(&removed, v), 0);
    }
  }
}

TEST(Predicates, DocumentedCases) {
  struct Case {
    const char *name;
    Set a, b;
    int equal, disjoint, subset;
  };
  const Case cases[] = {
      {"{1} {1,2}", make({1}), make({1, 2}), 0, 0, 1},
      {"{1,2} {1}", make({1, 2}), make({1}), 0, 0, 0},
      {"{5} {5,9}", make({5}), make({5, 9}), 0, 0, 1},
      {"empty empty", kEmpty, kEmpty, 1, 1, 1},
      {"empty full", kEmpty, kFull, 0, 1, 1},
      {"full empty", kFull, kEmpty, 0, 1, 0},
      {"full full", kFull, kFull, 1, 0, 1},
      {"{40} {40}", make({40}), make({40}), 1, 0, 1},
      {"{3} {35}", make({3}), make({35}), 0, 1, 0},
      {"{0,40} {0,41}", make({0, 40}), make({0, 41}), 0, 0, 0},
      {"{1,33} {33}", make({1, 33}), make({33}), 0, 0, 0},
      {"{33} {1,33}", make({33}), make({1, 33}), 0, 0, 1},
      {"words 0 and 1", range(0, 31), range(32, 63), 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZQ_ROBDD_bitset_equal(&c.a, &c.b), c.equal);
    EXPECT_EQ(ZQ_ROBDD_bitset_disjoint(&c.a, &c.b), c.disjoint);
    EXPECT_EQ(ZQ_ROBDD_bitset_subset(&c.a, &c.b), c.subset);
    EXPECT_EQ(ZQ_ROBDD_bitset_empty(&c.a), ZQ_ROBDD_bitset_equal(&c.a, &kEmpty));
  }
}

/* Random pairs, including pairs that differ in one element and subsets
   made by dropping elements, against the bit loop. */
TEST(Predicates, RandomSetsAgainstTheModel) {
  auto check = [](const Set &a, const Set &b) {
    SCOPED_TRACE(show(a) + " and " + show(b));
    bool equal = true, disjoint = true, subset = true, empty = true;
    for (int v = 0; v < 64; ++v) {
      equal &= has(a, v) == has(b, v);
      disjoint &= !(has(a, v) && has(b, v));
      subset &= !has(a, v) || has(b, v);
      empty &= !has(a, v);
    }
    ASSERT_EQ(ZQ_ROBDD_bitset_equal(&a, &b), equal ? 1 : 0);
    ASSERT_EQ(ZQ_ROBDD_bitset_disjoint(&a, &b), disjoint ? 1 : 0);
    ASSERT_EQ(ZQ_ROBDD_bitset_subset(&a, &b), subset ? 1 : 0);
    ASSERT_EQ(ZQ_ROBDD_bitset_empty(&a), empty ? 1 : 0);
    ASSERT_EQ(ZQ_ROBDD_bitset_subset(&a, &a), 1);
    ASSERT_EQ(ZQ_ROBDD_bitset_equal(&a, &a), 1);
    ASSERT_EQ(ZQ_ROBDD_bitset_subset(&kEmpty, &a), 1);
    ASSERT_EQ(ZQ_ROBDD_bitset_disjoint(&a, &kEmpty), 1);
  };
  std::mt19937_64 rng(7);
  /* a, a subset of it, a with one more element, a's complement */
  for (int i = 0; i < 2000; ++i) {
    Set a = random_set(rng, i % 2 ? 0.5 : 0.1);
    Set sub = a, one_more = a, rest = kFull;
    for (int v = 0; v < 64; ++v) {
      if (has(a, v) && rng() % 3 == 0)
        sub.bits[v / 32] &= ~(uint64_t(1) << (v % 32));
      if (has(a, v))
        rest.bits[v / 32] &= ~(uint64_t(1) << (v % 32));
    }
    int extra = int(rng() % 64);
    one_more.bits[extra / 32] |= uint64_t(1) << (extra % 32);
    const Set others[] = {sub, one_more, rest, random_set(rng, 0.5), kEmpty, kFull};
    for (const Set &b : others) {
      ASSERT_NO_FATAL_FAILURE(check(a, b));
      ASSERT_NO_FATAL_FAILURE(check(b, a));
    }
  }
}

/* ---- entailment ---- */

namespace {

using tt::var;

/* What the model says f entails of v, for v inside or outside its list. */
bool model_entails(const tt::Table &t, int32_t v) {
  return t.index_of(v) < 0 ? t.is_false() : t.entails(v);
}

/* A random function over vars, biased towards entailing some of them:
   each variable is conjoined in with probability 1/3. */
tt::Table entailing_table(const std::vector<int32_t> &vars, std::mt19937_64 &rng) {
  tt::Table t = tt::Table::random(vars, rng);
  for (int32_t v : vars)
    if (rng() % 3 == 0)
      t = t & tt::Table::variable(vars, v);
  return t;
}

/* Variable lists within 0 to 63 for the random diagrams. */
const std::vector<std::vector<int32_t>> kInRangeVars = {
    {0, 1, 2, 3, 4, 5},
    {0, 31, 32, 33, 62, 63},
    {3, 17, 30, 31, 32, 48, 63},
    {29, 30, 31, 32, 33, 34, 35},
    {1, 9, 20, 31, 40, 50, 60, 63},
};

} // namespace

TEST(VarsEntailed, Terminals) {
  ZQ_ROBDD_bitset *p = ZQ_ROBDD_vars_entailed(ZQ_ROBDD_ZERO);
  EXPECT_EQ(p->bits[0], kElementBits);
  EXPECT_EQ(p->bits[1], kElementBits);
  ZQ_ROBDD_bitset *q = ZQ_ROBDD_vars_entailed(ZQ_ROBDD_ONE);
  EXPECT_EQ(q, p);
  EXPECT_EQ(q->bits[0], 0u);
  EXPECT_EQ(q->bits[1], 0u);
}

/* The documented small diagrams, over several triples x < y < z. */
TEST(VarsEntailed, DocumentedCases) {
  const int32_t triples[][3] = {{0, 1, 2}, {31, 32, 63}, {5, 40, 63}, {0, 31, 32}, {60, 61, 63}};
  for (const auto &t : triples) {
    const int32_t x = t[0], y = t[1], z = t[2];
    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    ZQ_ROBDD_ref X = var(x), Y = var(y), Z = var(z);
    const struct {
      const char *formula;
      ZQ_ROBDD_ref f;
      Set want;
    } cases[] = {
        {"x", X, make({x})},
        {"not x", tt::negate(X), kEmpty},
        {"x and y", ZQ_ROBDD_glb(X, Y), make({x, y})},
        {"x or y", ZQ_ROBDD_lub(X, Y), kEmpty},
        {"x iff y", ZQ_ROBDD_lub(ZQ_ROBDD_glb(X, Y), ZQ_ROBDD_glb(tt::negate(X), tt::negate(Y))),
         kEmpty},
        {"x and (y or z)", ZQ_ROBDD_glb(X, ZQ_ROBDD_lub(Y, Z)), make({x})},
        {"(x and z) or (y and z)", ZQ_ROBDD_lub(ZQ_ROBDD_glb(X, Z), ZQ_ROBDD_glb(Y, Z)),
         make({z})},
        {"x and y and z", ZQ_ROBDD_glb(X, ZQ_ROBDD_glb(Y, Z)), make({x, y, z})},
        {"not x and y", ZQ_ROBDD_glb(tt::negate(X), Y), make({y})},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.formula);
      const Set got = *ZQ_ROBDD_vars_entailed(c.f);
      EXPECT_EQ(ZQ_ROBDD_bitset_equal(&got, &c.want), 1) << show(got);
      for (int v = 0; v < 64; ++v)
        EXPECT_EQ(ZQ_ROBDD_var_entailed(c.f, v), has(c.want, v) ? 1 : 0) << v;
    }
  }
}

TEST(VarsEntailed, VariablesThirtyOneAndSixtyThree) {
  ZQ_ROBDD_bitset *p = ZQ_ROBDD_vars_entailed(ZQ_ROBDD_glb(var(31), var(63)));
  EXPECT_EQ(p->bits[0], uint64_t(1) << 31);
  EXPECT_EQ(p->bits[1], uint64_t(1) << 31);
  p = ZQ_ROBDD_vars_entailed(ZQ_ROBDD_glb(var(32), var(0)));
  EXPECT_EQ(p->bits[0], uint64_t(1));
  EXPECT_EQ(p->bits[1], uint64_t(1));
}

/* One set, owned by the library: every call returns its address and the
   next call replaces its contents; a copy keeps an earlier answer. */
TEST(VarsEntailed, AnswerLivesInOneLibrarySet) {
  ZQ_ROBDD_ref f = ZQ_ROBDD_glb(var(3), var(40));
  ZQ_ROBDD_ref g = ZQ_ROBDD_glb(var(7), ZQ_ROBDD_lub(var(8), var(9)));
  ZQ_ROBDD_bitset *p = ZQ_ROBDD_vars_entailed(f);
  const Set kept = *p;
  ZQ_ROBDD_bitset *q = ZQ_ROBDD_vars_entailed(g);
  EXPECT_EQ(p, q);
  const Set seven = make({7});
  EXPECT_EQ(ZQ_ROBDD_bitset_equal(p, &seven), 1) << show(*p);
  const Set three_forty = make({3, 40});
  EXPECT_EQ(ZQ_ROBDD_bitset_equal(&kept, &three_forty), 1) << show(kept);
  EXPECT_EQ(ZQ_ROBDD_vars_entailed(ZQ_ROBDD_ZERO), p);
  EXPECT_EQ(ZQ_ROBDD_bitset_equal(p, &kFull), 1);
  /* the answer goes straight into the set operations */
  EXPECT_EQ(ZQ_ROBDD_bitset_subset(ZQ_ROBDD_vars_entailed(f), &kFull), 1);
  Cursor cur = at(0);
  ASSERT_EQ(run(kSearches[0], ZQ_ROBDD_vars_entailed(f), cur), 1);
  EXPECT_EQ(cur, at(3));
}

/* Random diagrams over lists within 0 to 63: both queries match the model
   for every variable 0 to 63, hence each other, and the set keeps bits 32
   to 63 of its words clear. */
TEST(Entailment, RandomDiagramsAgainstTheModel) {
  std::mt19937_64 rng(3);
  for (const auto &vars : kInRangeVars)
    for (int i = 0; i < 150; ++i) {
      tt::Table t = entailing_table(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(t);
      SCOPED_TRACE(t.to_string());
      const Set got = *ZQ_ROBDD_vars_entailed(f);
      ASSERT_TRUE(high_bits_clear(got)) << show(got);
      for (int32_t v = 0; v < 64; ++v) {
        const bool want = model_entails(t, v);
        ASSERT_EQ(ZQ_ROBDD_var_entailed(f, v), want ? 1 : 0) << v;
        ASSERT_EQ(has(got, v), want) << v << " in " << show(got);
      }
    }
}

/* Random formulas built through the operations (glb, lub, negation). */
TEST(Entailment, RandomFormulasAgainstTheModel) {
  std::mt19937_64 rng(9);
  for (const auto &vars : kInRangeVars)
    for (int i = 0; i < 100; ++i) {
      auto formula = tt::random_formula(vars, 5, rng);
      tt::Table t = formula->table(vars);
      ZQ_ROBDD_ref f = formula->build();
      SCOPED_TRACE(formula->to_string());
      const Set got = *ZQ_ROBDD_vars_entailed(f);
      for (int32_t v = 0; v < 64; ++v) {
        ASSERT_EQ(ZQ_ROBDD_var_entailed(f, v), model_entails(t, v) ? 1 : 0) << v;
        ASSERT_EQ(has(got, v), ZQ_ROBDD_var_entailed(f, v) == 1) << v;
      }
    }
}

TEST(VarEntailed, DocumentedCases) {
  const int32_t numbers[] = {INT32_MIN, -65, -1, 0, 31, 63, 64, 1000, INT32_MAX - 1, INT32_MAX};
  for (int32_t v : numbers) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(ZQ_ROBDD_ZERO, v), 1);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(ZQ_ROBDD_ONE, v), 0);
  }
  const int32_t pairs[][2] = {{2, 9}, {31, 63}, {-5, 70}, {INT32_MIN, INT32_MAX - 1}};
  for (const auto &p : pairs) {
    const int32_t x = p[0], y = p[1];
    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
    ZQ_ROBDD_ref both = ZQ_ROBDD_glb(var(x), var(y));
    ZQ_ROBDD_ref either = ZQ_ROBDD_lub(var(x), var(y));
    EXPECT_EQ(ZQ_ROBDD_var_entailed(both, x), 1);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(both, y), 1);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(either, x), 0);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(either, y), 0);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(var(y), x), 0);
    EXPECT_EQ(ZQ_ROBDD_var_entailed(var(x), y), 0);
  }
}

/* Any variable number, negative and beyond 63 included: variables of the
   list, and numbers below, between and above them. */
TEST(VarEntailed, AnyVariableNumberAgainstTheModel) {
  const std::vector<std::vector<int32_t>> lists = {
      {-7, -1, 0, 31, 64, 1000},
      {INT32_MIN, -65536, -2, 63, 64, 65},
      {-100, 40, 96, 5000, 70000, INT32_MAX - 1},
  };
  std::mt19937_64 rng(21);
  for (const auto &vars : lists) {
    std::vector<int32_t> probes = vars;
    for (int32_t v : vars) {
      if (v > INT32_MIN)
        probes.push_back(v - 1);
      probes.push_back(v + 1);
    }
    probes.insert(probes.end(), {INT32_MIN, -1, 0, 63, 64, INT32_MAX});
    for (int i = 0; i < 150; ++i) {
      tt::Table t = entailing_table(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(t);
      SCOPED_TRACE(t.to_string());
      for (int32_t v : probes)
        ASSERT_EQ(ZQ_ROBDD_var_entailed(f, v), model_entails(t, v) ? 1 : 0) << v;
    }
  }
}

/* A node on a variable outside 0 to 63 adds nothing to the set (no set
   holds such a variable, and nothing outside the library's set is written:
   the sanitizer build catches a stray store); the variables 0 to 63 are
   still answered exactly. */
TEST(VarsEntailed, NodesOutsideTheSetRangeAddNothing) {
  const struct {
    const char *formula;
    ZQ_ROBDD_ref f;
    Set want;
  } cases[] = {
      {"64", var(64), kEmpty},
      {"95", var(95), kEmpty},
      {"96", var(96), kEmpty},
      {"1000", var(1000), kEmpty},
      {"-1", var(-1), kEmpty},
      {"-32", var(-32), kEmpty},
      {"INT32_MIN", var(INT32_MIN), kEmpty},
      {"INT32_MAX - 1", var(INT32_MAX - 1), kEmpty},
      {"-1 and 5", ZQ_ROBDD_glb(var(-1), var(5)), make({5})},
      {"0 and 64", ZQ_ROBDD_glb(var(0), var(64)), make({0})},
      {"3 and 1000 and 63", ZQ_ROBDD_glb(var(3), ZQ_ROBDD_glb(var(1000), var(63))),
       make({3, 63})},
      {"-1 or 32", ZQ_ROBDD_lub(var(-1), var(32)), kEmpty},
      {"(-1 and 7) or (64 and 7)",
       ZQ_ROBDD_lub(ZQ_ROBDD_glb(var(-1), var(7)), ZQ_ROBDD_glb(var(64), var(7))), make({7})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    const Set got = *ZQ_ROBDD_vars_entailed(c.f);
    EXPECT_EQ(ZQ_ROBDD_bitset_equal(&got, &c.want), 1) << show(got);
  }
  std::mt19937_64 rng(13);
  const std::vector<std::vector<int32_t>> lists = {
      {-1, 0, 5, 63, 64, 1000},
      {INT32_MIN, -33, 31, 32, 95, 96},
  };
  for (const auto &vars : lists)
    for (int i = 0; i < 150; ++i) {
      tt::Table t = entailing_table(vars, rng);
      ZQ_ROBDD_ref f = tt::bdd_of(t);
      SCOPED_TRACE(t.to_string());
      const Set got = *ZQ_ROBDD_vars_entailed(f);
      ASSERT_TRUE(high_bits_clear(got)) << show(got);
      for (int32_t v = 0; v < 64; ++v)
        ASSERT_EQ(has(got, v), model_entails(t, v)) << v << " in " << show(got);
    }
}
