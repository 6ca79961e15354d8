/*
** The differential fuzz program. An input picks a universe of at most eight
** variables (from 0..63, or from awkward 32-bit values) and then a sequence
** of steps, each one library call with arguments drawn from the input and
** kept within the call's preconditions, or within the out-of-contract cases
** where the library promises safe behaviour. The pool of diagrams lives in
** collector-scanned memory; its truth tables live beside it.
*/
#include "program.h"

#include <gc/gc.h>
#include <gc/gc_allocator.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "robdd/internal.h"
#include "robdd/robdd.h"

namespace fuzz {
namespace {

using RefVec = std::vector<ZQ_ROBDD_ref, traceable_allocator<ZQ_ROBDD_ref>>;

const int MAX_VARS = 8;
const int POOL = 8;
const int SETS = 4;
const uintptr_t HIDDEN_NULL = ~uintptr_t(0);

bool trace = false;

bool terminal(ZQ_ROBDD_ref f) { return f <= ZQ_ROBDD_ONE; }
const ZQ_ROBDD_node *N(ZQ_ROBDD_ref f) { return reinterpret_cast<const ZQ_ROBDD_node *>(f); }

/* Values that sit on the edges of the signed 32-bit order, of the variable
   sets' range and of the bucket arithmetic. */
const int32_t AWKWARD[] = {INT32_MIN,     INT32_MIN + 1, -65537, -1000, -64, -33, -2, -1, 0, 1,
                           2,             31,            32,     33,    63,  64,  65, 1000,
                           65536,         65537,         INT32_MAX - 2, INT32_MAX - 1};
const int N_AWKWARD = sizeof AWKWARD / sizeof AWKWARD[0];

/* ---- the input ---------------------------------------------------------- */

struct Reader {
  const uint8_t *p, *end;
  bool done() const { return p >= end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }
  uint32_t u32() { return static_cast<uint32_t>(i32()); }
};

/* ---- the model: functions over the universe as 256-row truth tables ---- */

struct Fn {
  uint64_t w[4] = {0, 0, 0, 0};
  bool get(unsigned r) const { return (w[r >> 6] >> (r & 63)) & 1u; }
  void set(unsigned r, bool b) {
    if (b)
      w[r >> 6] |= uint64_t(1) << (r & 63);
    else
      w[r >> 6] &= ~(uint64_t(1) << (r & 63));
  }
  bool operator==(const Fn &o) const { return memcmp(w, o.w, sizeof w) == 0; }
  bool operator!=(const Fn &o) const { return !(*this == o); }
};

struct Universe {
  int k = 1;
  int32_t var[MAX_VARS] = {0};
  unsigned rows() const { return 1u << k; }
  int index_of(int32_t v) const {
    for (int i = 0; i < k; ++i)
      if (var[i] == v)
        return i;
    return -1;
  }
  bool has(int32_t v) const { return index_of(v) >= 0; }
};

Universe U;

Fn fn_const(bool b) {
  Fn f;
  for (unsigned r = 0; r < U.rows(); ++r)
    f.set(r, b);
  return f;
}
Fn fn_var(int i) {
  Fn f;
  for (unsigned r = 0; r < U.rows(); ++r)
    f.set(r, (r >> i) & 1u);
  return f;
}
Fn fn_and(const Fn &a, const Fn &b) {
  Fn f;
  for (int i = 0; i < 4; ++i)
    f.w[i] = a.w[i] & b.w[i];
  return f;
}
Fn fn_or(const Fn &a, const Fn &b) {
  Fn f;
  for (int i = 0; i < 4; ++i)
    f.w[i] = a.w[i] | b.w[i];
  return f;
}
Fn fn_not(const Fn &a) {
  Fn f;
  for (unsigned r = 0; r < U.rows(); ++r)
    f.set(r, !a.get(r));
  return f;
}
Fn fn_ite(const Fn &c, const Fn &t, const Fn &e) { return fn_or(fn_and(c, t), fn_and(fn_not(c), e)); }
Fn fn_exists(const Fn &a, int i) {
  Fn f;
  unsigned m = 1u << i;
  for (unsigned r = 0; r < U.rows(); ++r)
    f.set(r, a.get(r | m) || a.get(r & ~m));
  return f;
}
/* Every universe variable above t quantified away. */
Fn fn_exists_above(Fn a, int32_t t) {
  for (int i = 0; i < U.k; ++i)
    if (U.var[i] > t)
      a = fn_exists(a, i);
  return a;
}
bool fn_false(const Fn &a) { return a == Fn(); }
bool fn_entails(const Fn &a, int i) {
  for (unsigned r = 0; r < U.rows(); ++r)
    if (a.get(r) && !((r >> i) & 1u))
      return false;
  return true;
}
/* v <-> (conjunction of the universe variables in mask other than v). */
Fn fn_iff_conj(int vi, unsigned mask) {
  Fn conj = fn_const(true);
  for (int i = 0; i < U.k; ++i)
    if (((mask >> i) & 1u) && i != vi)
      conj = fn_and(conj, fn_var(i));
  Fn v = fn_var(vi);
  return fn_or(fn_and(v, conj), fn_and(fn_not(v), fn_not(conj)));
}
/* Simultaneous substitution with projection: row a of the result is true
   when some row b of f is true that gives each mapped variable i the value
   that a gives its target target[i]; unmapped variables (target -1) are
   free in b. */
Fn fn_rename(const Fn &f, const int target[MAX_VARS]) {
  Fn out;
  for (unsigned b = 0; b < U.rows(); ++b) {
    if (!f.get(b))
      continue;
    unsigned mask = 0, value = 0;
    bool conflict = false;
    for (int i = 0; i < U.k && !conflict; ++i) {
      int j = target[i];
      if (j < 0)
        continue;
      unsigned bit = (b >> i) & 1u;
      if ((mask >> j) & 1u)
        conflict = ((value >> j) & 1u) != bit;
      mask |= 1u << j;
      value |= bit << j;
    }
    if (conflict)
      continue;
    for (unsigned a = 0; a < U.rows(); ++a)
      if ((a & mask) == value)
        out.set(a, true);
  }
  return out;
}

std::string fn_string(const Fn &f) {
  std::string s;
  for (unsigned r = 0; r < U.rows(); ++r)
    s += f.get(r) ? '1' : '0';
  return s;
}

/* ---- failure reporting -------------------------------------------------- */

int step_no = 0;
const char *step_name = "start";

[[noreturn]] void fail(const char *fmt, ...) {
  fprintf(stderr, "robdd fuzz: MISMATCH at step %d (%s): ", step_no, step_name);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fprintf(stderr, "\n  universe:");
  for (int i = 0; i < U.k; ++i)
    fprintf(stderr, " %d", U.var[i]);
  fprintf(stderr, "\n");
  abort();
}

/* ---- checks of one diagram ---------------------------------------------- */

/* Every node reachable from f is reduced and ordered; with in_universe,
   every node's variable lies in the universe. */
void check_canonical(ZQ_ROBDD_ref f, bool in_universe, const char *what) {
  std::vector<ZQ_ROBDD_ref> todo{f};
  std::set<ZQ_ROBDD_ref> seen;
  std::set<std::tuple<int32_t, ZQ_ROBDD_ref, ZQ_ROBDD_ref>> triples;
  while (!todo.empty()) {
    ZQ_ROBDD_ref g = todo.back();
    todo.pop_back();
    if (terminal(g) || !seen.insert(g).second)
      continue;
    const ZQ_ROBDD_node *n = N(g);
    if (in_universe && !U.has(n->var))
      fail("%s: node on variable %d outside the universe", what, n->var);
    if (n->then_child == n->else_child)
      fail("%s: node on %d has equal children", what, n->var);
    for (ZQ_ROBDD_ref c : {n->then_child, n->else_child})
      if (!terminal(c) && N(c)->var <= n->var)
        fail("%s: node on %d has a child on %d", what, n->var, N(c)->var);
    if (!triples.emplace(n->var, n->then_child, n->else_child).second)
      fail("%s: two nodes for the triple on %d", what, n->var);
    todo.push_back(n->then_child);
    todo.push_back(n->else_child);
  }
}

bool eval_row(ZQ_ROBDD_ref f, unsigned row) {
  while (!terminal(f)) {
    const ZQ_ROBDD_node *n = N(f);
    int i = U.index_of(n->var);
    f = ((row >> i) & 1u) ? n->then_child : n->else_child;
  }
  return f == ZQ_ROBDD_ONE;
}

Fn table_of(ZQ_ROBDD_ref f) {
  Fn t;
  for (unsigned r = 0; r < U.rows(); ++r)
    t.set(r, eval_row(f, r));
  return t;
}

/* The canonical diagram of a table by Shannon expansion through make_node
   alone: a second road to the same handle. */
ZQ_ROBDD_ref build(const Fn &t, int i, unsigned row) {
  if (i == U.k)
    return t.get(row) ? ZQ_ROBDD_ONE : ZQ_ROBDD_ZERO;
  ZQ_ROBDD_ref lo = build(t, i + 1, row);
  ZQ_ROBDD_ref hi = build(t, i + 1, row | (1u << i));
  return ZQ_ROBDD_make_node(U.var[i], hi, lo);
}
ZQ_ROBDD_ref bdd_of(const Fn &t) { return build(t, 0, 0); }

/* f is canonical, denotes the model and is the handle that make_node gives
   for the model. */
void check_diagram(ZQ_ROBDD_ref f, const Fn &model, const char *what) {
  check_canonical(f, true, what);
  Fn got = table_of(f);
  if (got != model)
    fail("%s: function %s, model %s", what, fn_string(got).c_str(), fn_string(model).c_str());
  ZQ_ROBDD_ref direct = bdd_of(model);
  if (direct != f)
    fail("%s: handle %#lx, but the model's diagram is %#lx", what, (unsigned long)f,
         (unsigned long)direct);
}

/* Every chain of the unique table is linked consistently both ways, each
   node sits in the bucket its triple indexes, and no triple occurs twice. */
void check_unique_table() {
  const uintptr_t *table = robdd_test::unique_table();
  std::set<std::tuple<int32_t, ZQ_ROBDD_ref, ZQ_ROBDD_ref>> triples;
  for (uint32_t b = 0; b < ZQ_ROBDD_UNIQUE_TABLE_SIZE; ++b) {
    uintptr_t prev = HIDDEN_NULL;
    size_t steps = 0;
    for (uintptr_t link = table[b]; link != 0 && link != HIDDEN_NULL;) {
      const ZQ_ROBDD_node *n = static_cast<const ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link));
      if (n->prev_in_bucket != prev)
        fail("unique table: bucket %u has a broken back link", b);
      uint64_t sum = uint64_t(n->then_child) + uint64_t(int64_t(n->var)) + 2 * uint64_t(n->else_child);
      if (sum % ZQ_ROBDD_UNIQUE_TABLE_SIZE != b)
        fail("unique table: bucket %u holds a node of another bucket", b);
      if (n->then_child == n->else_child)
        fail("unique table: bucket %u holds an unreduced node", b);
      if (!triples.emplace(n->var, n->then_child, n->else_child).second)
        fail("unique table: bucket %u holds a triple twice", b);
      if (++steps > 10000000)
        fail("unique table: bucket %u has a cycle", b);
      prev = link;
      link = n->next_in_bucket;
    }
  }
}

/* Overwrites dead stack slots so that stale copies of dropped handles do
   not keep their diagrams alive. */
__attribute__((noinline)) void clear_stack() {
  volatile char junk[8192];
  memset(const_cast<char *>(junk), 0, sizeof junk);
}

/* ---- the program state -------------------------------------------------- */

struct State {
  RefVec pool;
  std::vector<Fn> model;
  ZQ_ROBDD_bitset sets[SETS];
  ZQ_ROBDD_bitset *entailed_address = nullptr;
  uint32_t last_count = 0;
};

/* A slot index, a universe index, a variable of the universe. */
int slot(Reader &in) { return in.byte() % POOL; }
int uidx(Reader &in) { return in.byte() % U.k; }

/* Any 32-bit variable number, mostly near the universe. */
int32_t any_var(Reader &in) {
  uint8_t b = in.byte();
  if (b < 140)
    return U.var[b % U.k];
  if (b < 200) {
    int64_t v = int64_t(U.var[b % U.k]) + ((b & 1) ? 1 : -1);
    return int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
  }
  if (b < 240)
    return AWKWARD[b % N_AWKWARD];
  return in.i32();
}

/* Checks the new value of slot d and that handle identity still matches
   function identity across the whole pool. */
void store(State &s, int d, ZQ_ROBDD_ref f, const Fn &m) {
  s.pool[d] = f;
  s.model[d] = m;
  check_diagram(f, m, step_name);
  for (int i = 0; i < POOL; ++i)
    if ((s.pool[i] == s.pool[d]) != (s.model[i] == s.model[d]))
      fail("slots %d and %d: handles %s but functions %s", i, d,
           s.pool[i] == s.pool[d] ? "equal" : "differ", s.model[i] == s.model[d] ? "equal" : "differ");
}

/* A strictly ascending array of universe variables (the bits of mask). */
std::vector<int32_t> ascending(unsigned mask) {
  std::vector<int32_t> a;
  for (int i = 0; i < U.k; ++i)
    if ((mask >> i) & 1u)
      a.push_back(U.var[i]);
  return a;
}

/* A heap copy of exactly the array's entries, so that the sanitizer sees
   any read beyond the count. */
std::unique_ptr<int32_t[]> exact_copy(const std::vector<int32_t> &a) {
  std::unique_ptr<int32_t[]> p(new int32_t[a.size()]);
  std::copy(a.begin(), a.end(), p.get());
  return p;
}

unsigned mask_of(const std::vector<int32_t> &a) {
  unsigned m = 0;
  for (int32_t v : a)
    if (U.has(v))
      m |= 1u << U.index_of(v);
  return m;
}

/* ---- steps: Boolean operations ------------------------------------------- */

void op_binary(State &s, Reader &in, int which) {
  int d = slot(in), a = slot(in), b = slot(in);
  ZQ_ROBDD_ref f = s.pool[a], g = s.pool[b];
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  ZQ_ROBDD_ref r;
  Fn m;
  switch (which) {
  case 0: step_name = "glb"; r = ZQ_ROBDD_glb(f, g); m = fn_and(s.model[a], s.model[b]); break;
  case 1: step_name = "lub"; r = ZQ_ROBDD_lub(f, g); m = fn_or(s.model[a], s.model[b]); break;
  default:
    step_name = "implies";
    r = ZQ_ROBDD_implies(f, g);
    m = fn_or(fn_not(s.model[a]), s.model[b]);
  }
  if (which < 2 && f == g && (r != f || ZQ_ROBDD_nodes_in_use() != before))
    fail("an operation on f and f itself made nodes or did not return f");
  store(s, d, r, m);
}

void op_ite(State &s, Reader &in) {
  step_name = "ite";
  int d = slot(in), a = slot(in), b = slot(in), c = slot(in);
  ZQ_ROBDD_ref r = ZQ_ROBDD_ite(s.pool[a], s.pool[b], s.pool[c]);
  store(s, d, r, fn_ite(s.model[a], s.model[b], s.model[c]));
}

void op_ite_var(State &s, Reader &in) {
  step_name = "ite_var";
  int d = slot(in), vi = uidx(in), a = slot(in), b = slot(in);
  ZQ_ROBDD_ref r = ZQ_ROBDD_ite_var(U.var[vi], s.pool[a], s.pool[b]);
  store(s, d, r, fn_ite(fn_var(vi), s.model[a], s.model[b]));
}

void op_restrict(State &s, Reader &in, bool thresh) {
  int d = slot(in), a = slot(in);
  int32_t v = any_var(in);
  ZQ_ROBDD_ref r;
  Fn m;
  if (thresh) {
    step_name = "restrictThresh";
    r = ZQ_ROBDD_restrictThresh(v, s.pool[a]);
    m = fn_exists_above(s.model[a], v);
  } else {
    step_name = "restrict";
    r = ZQ_ROBDD_restrict(v, s.pool[a]);
    m = U.has(v) ? fn_exists(s.model[a], U.index_of(v)) : s.model[a];
  }
  store(s, d, r, m);
}

void op_make_node(State &s, Reader &in) {
  step_name = "make_node";
  int d = slot(in), a = slot(in), b = slot(in);
  ZQ_ROBDD_ref t = s.pool[a], e = s.pool[b];
  if (t == e) {
    /* equal children: the child itself, whatever the variable */
    int32_t v = any_var(in);
    uint32_t before = ZQ_ROBDD_nodes_in_use();
    if (ZQ_ROBDD_make_node(v, t, e) != t || ZQ_ROBDD_nodes_in_use() != before)
      fail("make_node with equal children on %d did not give the child alone", v);
    return;
  }
  int32_t below = INT32_MAX;
  for (ZQ_ROBDD_ref c : {t, e})
    if (!terminal(c))
      below = std::min(below, N(c)->var);
  std::vector<int> ok;
  for (int i = 0; i < U.k; ++i)
    if (U.var[i] < below)
      ok.push_back(i);
  if (ok.empty())
    return;
  int vi = ok[in.byte() % ok.size()];
  ZQ_ROBDD_ref r = ZQ_ROBDD_make_node(U.var[vi], t, e);
  store(s, d, r, fn_ite(fn_var(vi), s.model[a], s.model[b]));
}

void op_leaf(State &s, Reader &in) {
  int d = slot(in);
  uint8_t b = in.byte();
  if (b % 3 == 0) {
    step_name = "variableRep";
    int i = b / 3 % U.k;
    store(s, d, ZQ_ROBDD_variableRep(U.var[i]), fn_var(i));
  } else if (b % 3 == 1) {
    step_name = "trueVar";
    store(s, d, ZQ_ROBDD_trueVar(), fn_const(true));
  } else {
    step_name = "falseVar";
    store(s, d, ZQ_ROBDD_falseVar(), fn_const(false));
  }
}

/* copy, free_rep, equiv, the counter, max_variable, init_caches. */
void op_handles(State &s, Reader &in) {
  step_name = "handles";
  int a = slot(in), b = slot(in);
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  if (before < s.last_count)
    fail("nodes_in_use went down from %u to %u", s.last_count, before);
  s.last_count = before;
  ZQ_ROBDD_ref c = ZQ_ROBDD_copy(s.pool[a]);
  if (c != s.pool[a])
    fail("copy changed the handle");
  ZQ_ROBDD_free_rep(c);
  int eq = ZQ_ROBDD_equiv(s.pool[a], s.pool[b]);
  if (eq != (s.model[a] == s.model[b] ? 1 : 0))
    fail("equiv of slots %d and %d is %d", a, b, eq);
  if (ZQ_ROBDD_max_variable() != 64)
    fail("max_variable is %d", ZQ_ROBDD_max_variable());
  ZQ_ROBDD_init_caches();
  if (ZQ_ROBDD_nodes_in_use() != before)
    fail("handle operations made nodes");
  check_diagram(s.pool[a], s.model[a], "slot after free_rep");
}

/* ---- steps: analysis operations ------------------------------------------ */

/* Arrays of universe variables: strictly ascending, or (when the input
   says so) with repeats and in any order, which the library promises to
   take as the set of their elements. */
std::vector<int32_t> some_array(Reader &in, unsigned mask, bool any_order) {
  std::vector<int32_t> a = ascending(mask);
  if (!any_order)
    return a;
  uint8_t b = in.byte();
  if (b & 1) /* repeats */
    for (size_t i = 0, n = a.size(); i < n; ++i)
      if ((in.byte() & 3) == 0)
        a.push_back(a[i]);
  if (b & 2) {
    std::sort(a.begin(), a.end());
  } else {
    for (size_t i = a.size(); i > 1; --i)
      std::swap(a[i - 1], a[in.byte() % i]);
  }
  return a;
}

void op_glb_array(State &s, Reader &in) {
  step_name = "glb_array";
  int d = slot(in);
  unsigned mask = in.byte();
  uint8_t flavour = in.byte();
  std::vector<int32_t> a = some_array(in, mask, true);
  if (flavour % 8 == 0) {
    /* a count of 0 or less is an empty array: true, and nothing is touched */
    int32_t count = -int32_t(flavour / 8 % 4);
    if (flavour & 0x80)
      count = INT32_MIN;
    std::vector<int32_t> keep = a;
    auto arr = exact_copy(a);
    ZQ_ROBDD_ref r = ZQ_ROBDD_glb_array(count, arr.get());
    if (!std::equal(keep.begin(), keep.end(), arr.get()))
      fail("glb_array with count %d changed the array", count);
    store(s, d, r, fn_const(true));
    return;
  }
  auto arr = exact_copy(a);
  ZQ_ROBDD_ref r = ZQ_ROBDD_glb_array(int32_t(a.size()), arr.get());
  std::vector<int32_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  if (!std::equal(sorted.begin(), sorted.end(), arr.get()))
    fail("glb_array left the array unsorted");
  Fn m = fn_const(true);
  for (int32_t v : a)
    m = fn_and(m, fn_var(U.index_of(v)));
  store(s, d, r, m);
}

/* An array for the iff builders: ascending universe variables, sometimes
   holding v; with a non-positive count now and then. */
struct IffArgs {
  int vi;
  std::vector<int32_t> array;
  int32_t count;
};

IffArgs iff_args(Reader &in) {
  IffArgs x;
  x.vi = uidx(in);
  unsigned mask = in.byte();
  uint8_t b = in.byte();
  x.array = some_array(in, mask, b % 4 == 0);
  x.count = int32_t(x.array.size());
  if (b % 16 == 1)
    x.count = (b & 0x10) ? INT32_MIN : -int32_t(b / 32);
  return x;
}

/* The elements that the count makes part of the array, as a set. */
unsigned counted_mask(const IffArgs &x) {
  if (x.count <= 0)
    return 0;
  return mask_of(x.array);
}

void op_iff(State &s, Reader &in, int which) {
  int d = slot(in);
  IffArgs x = iff_args(in);
  auto arr = exact_copy(x.array);
  int32_t v = U.var[x.vi];
  ZQ_ROBDD_ref r;
  Fn m;
  if (which == 0) {
    step_name = "iff_conj_array";
    r = ZQ_ROBDD_iff_conj_array(v, x.count, arr.get());
    m = fn_iff_conj(x.vi, counted_mask(x));
  } else if (which == 1) {
    step_name = "testing_iff_conj_array";
    r = ZQ_ROBDD_testing_iff_conj_array(v, x.count, arr.get());
    m = fn_iff_conj(x.vi, counted_mask(x));
    if (r != ZQ_ROBDD_iff_conj_array(v, x.count, arr.get()))
      fail("testing_iff_conj_array and iff_conj_array differ");
  } else {
    step_name = "restricted_iff_conj_array";
    int32_t t = any_var(in);
    r = ZQ_ROBDD_restricted_iff_conj_array(v, x.count, arr.get(), t);
    if (v > t) {
      m = fn_const(true);
    } else {
      unsigned mask = 0;
      for (int i = 0; i < U.k; ++i)
        if (((counted_mask(x) >> i) & 1u) && U.var[i] <= t)
          mask |= 1u << i;
      m = fn_iff_conj(x.vi, mask);
    }
  }
  if (!std::equal(x.array.begin(), x.array.end(), arr.get()))
    fail("an iff builder changed its array");
  store(s, d, r, m);
}

void op_restricted_glb(State &s, Reader &in) {
  step_name = "restricted_glb";
  int d = slot(in), a = slot(in), b = slot(in);
  int32_t t = any_var(in);
  ZQ_ROBDD_ref r = ZQ_ROBDD_restricted_glb(t, s.pool[a], s.pool[b]);
  Fn m = fn_exists_above(fn_and(s.model[a], s.model[b]), t);
  if (r != ZQ_ROBDD_restrictThresh(t, ZQ_ROBDD_glb(s.pool[a], s.pool[b])))
    fail("restricted_glb differs from restrictThresh of glb");
  store(s, d, r, m);
}

void op_abstract_unify(State &s, Reader &in) {
  step_name = "abstract_unify";
  int d = slot(in), a = slot(in);
  IffArgs x = iff_args(in);
  int32_t t = any_var(in);
  auto arr = exact_copy(x.array);
  ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_unify(s.pool[a], U.var[x.vi], x.count, arr.get(), t);
  Fn m = fn_exists_above(fn_and(s.model[a], fn_iff_conj(x.vi, counted_mask(x))), t);
  store(s, d, r, m);
}

/* A renaming table read at the variables of f up to the limit, the limit
   lowered when needed so that every variable of f at or below it is 0 to
   63. Entries that must not be read hold an invalid variable. */
struct Renaming {
  int32_t limit;
  std::unique_ptr<int32_t[]> table;
  int target[MAX_VARS]; /* universe index of each variable's image, or -1 */
  bool ok = true;
};

void renaming(Reader &in, ZQ_ROBDD_ref f, Renaming &rn) {
  rn.limit = any_var(in);
  int32_t bad = INT32_MAX;
  for (int i = 0; i < U.k; ++i) {
    int32_t v = U.var[i];
    if ((v < 0 || v > 63) && v <= rn.limit && v < bad) {
      /* only variables that f tests matter */
      bool in_f = false;
      std::vector<ZQ_ROBDD_ref> todo{f};
      while (!todo.empty() && !in_f) {
        ZQ_ROBDD_ref g = todo.back();
        todo.pop_back();
        if (terminal(g) || N(g)->var > v)
          continue;
        in_f = N(g)->var == v;
        todo.push_back(N(g)->then_child);
        todo.push_back(N(g)->else_child);
      }
      if (in_f)
        bad = v;
    }
  }
  if (bad != INT32_MAX) {
    if (bad == INT32_MIN) {
      rn.ok = false;
      return;
    }
    rn.limit = bad - 1;
  }
  size_t n = rn.limit < 0 ? 0 : size_t(std::min(rn.limit, 63)) + 1;
  rn.table.reset(new int32_t[n]);
  for (size_t x = 0; x < n; ++x)
    rn.table[x] = INT32_MAX;
  for (int i = 0; i < U.k; ++i) {
    int32_t v = U.var[i];
    rn.target[i] = -1;
    if (v > rn.limit)
      continue;
    uint8_t b = in.byte();
    if (b % 4 == 0) {
      if (v >= 0 && size_t(v) < n)
        rn.table[v] = -1;
    } else {
      /* an entry of -1 always projects, so variable -1 is no image */
      rn.target[i] = U.var[b % U.k] == -1 ? -1 : b % U.k;
      if (v >= 0 && size_t(v) < n)
        rn.table[v] = U.var[b % U.k];
    }
  }
}

void op_rename(State &s, Reader &in) {
  step_name = "renameArray";
  int d = slot(in), a = slot(in);
  Renaming rn;
  renaming(in, s.pool[a], rn);
  if (!rn.ok)
    return;
  ZQ_ROBDD_ref r = ZQ_ROBDD_renameArray(s.pool[a], rn.limit, rn.table.get());
  store(s, d, r, fn_rename(s.model[a], rn.target));
}

void op_abstract_exit(State &s, Reader &in) {
  step_name = "abstract_exit";
  int d = slot(in), c = slot(in), a = slot(in);
  Renaming rn;
  renaming(in, s.pool[a], rn);
  if (!rn.ok)
    return;
  int32_t t = any_var(in);
  ZQ_ROBDD_ref r = ZQ_ROBDD_abstract_exit(s.pool[c], s.pool[a], rn.limit, rn.table.get(), t);
  store(s, d, r, fn_exists_above(fn_and(s.model[c], fn_rename(s.model[a], rn.target)), t));
}

/* Position maps: entry i names a variable 0 to 63; a variable that is
   named at position i and that f may test only gets a universe variable as
   its image. Now and then an entry lies outside 0 to 63, which the library
   promises to pass over. Entry 0 lies outside the allocation, so a read of
   it is seen. A variable of f below 0 is never named and projected. */
void op_reverse_rename(State &s, Reader &in) {
  step_name = "reverseRenameArray";
  int d = slot(in), a = slot(in);
  uint8_t b = in.byte();
  int32_t count = int32_t(b % 70);
  if (b >= 250)
    count = b == 255 ? INT32_MIN : -int32_t(b - 249);
  size_t n = count > 0 ? size_t(count) : 0;
  std::unique_ptr<int32_t[]> buf(new int32_t[n]);
  int32_t *map = buf.get() - 1;
  int32_t spare = 0; /* a variable 0..63 outside the universe */
  while (U.has(spare))
    ++spare;
  for (int32_t i = 1; i <= count; ++i) {
    uint8_t c = in.byte();
    int32_t x = c % 64;
    static const int32_t outside[] = {-1, -2, -64, 64, 65, 1000, INT32_MIN, INT32_MAX};
    if (c >= 240)
      x = outside[c % 8];
    else if (U.has(x) && !U.has(i))
      x = spare;
    map[i] = x;
  }
  /* the inverse table, as the library builds it */
  int32_t inverse[64];
  std::fill(inverse, inverse + 64, -1);
  int32_t largest = -1;
  for (int32_t i = 1; i <= count; ++i)
    if (map[i] >= 0 && map[i] < 64) {
      inverse[map[i]] = i;
      largest = std::max(largest, map[i]);
    }
  int target[MAX_VARS];
  for (int i = 0; i < U.k; ++i) {
    int32_t v = U.var[i];
    target[i] = (v >= 0 && v <= largest && inverse[v] >= 0) ? U.index_of(inverse[v]) : -1;
  }
  ZQ_ROBDD_ref r = ZQ_ROBDD_reverseRenameArray(s.pool[a], count, map);
  store(s, d, r, fn_rename(s.model[a], target));
}

/* ---- steps: entailment and variable sets ---------------------------------- */

void op_entailed(State &s, Reader &in) {
  step_name = "entailment";
  int a = slot(in);
  ZQ_ROBDD_ref f = s.pool[a];
  const Fn &m = s.model[a];
  uint32_t before = ZQ_ROBDD_nodes_in_use();
  for (int k = 0; k < 3; ++k) {
    int32_t v = any_var(in);
    int got = ZQ_ROBDD_var_entailed(f, v);
    int want = fn_false(m) ? 1 : U.has(v) ? fn_entails(m, U.index_of(v)) : 0;
    if (got != want)
      fail("var_entailed(slot %d, %d) is %d, model says %d", a, v, got, want);
  }
  ZQ_ROBDD_bitset *p = ZQ_ROBDD_vars_entailed(f);
  if (s.entailed_address && p != s.entailed_address)
    fail("vars_entailed answered at a new address");
  s.entailed_address = p;
  ZQ_ROBDD_bitset want{};
  if (fn_false(m)) {
    want.bits[0] = want.bits[1] = 0xffffffffu;
  } else {
    for (int i = 0; i < U.k; ++i)
      if (U.var[i] >= 0 && U.var[i] < 64 && fn_entails(m, i))
        want.bits[U.var[i] >> 5] |= uint64_t(1) << (U.var[i] & 31);
  }
  ZQ_ROBDD_bitset got = *p;
  if (got.bits[0] != want.bits[0] || got.bits[1] != want.bits[1])
    fail("vars_entailed(slot %d) is %#llx:%#llx, model says %#llx:%#llx", a,
         (unsigned long long)got.bits[0], (unsigned long long)got.bits[1],
         (unsigned long long)want.bits[0], (unsigned long long)want.bits[1]);
  for (int32_t v = 0; v < 64; ++v)
    if (ZQ_ROBDD_bitset_member(&got, v) != ZQ_ROBDD_var_entailed(f, v))
      fail("vars_entailed and var_entailed disagree on %d", v);
  if (ZQ_ROBDD_nodes_in_use() != before)
    fail("an entailment query made nodes");
  s.sets[in.byte() % SETS] = got;
}

bool member(const ZQ_ROBDD_bitset &set, int v) { return (set.bits[v >> 5] >> (v & 31)) & 1u; }

/* One search against its bit loop. kind: 0 next element, 1 previous
   element, 2 next non-element, 3 previous non-element. */
void check_search(const ZQ_ROBDD_bitset *set, int kind, int32_t var, int32_t word, uint64_t mask) {
  static const char *names[] = {"next_element", "prev_element", "next_nonelement",
                                "prev_nonelement"};
  int32_t v = var, w = word;
  uint64_t m = mask;
  int got;
  switch (kind) {
  case 0: got = ZQ_ROBDD_next_element(set, &v, &w, &m); break;
  case 1: got = ZQ_ROBDD_prev_element(set, &v, &w, &m); break;
  case 2: got = ZQ_ROBDD_next_nonelement(set, &v, &w, &m); break;
  default: got = ZQ_ROBDD_prev_nonelement(set, &v, &w, &m);
  }
  int start = (word == 0 || word == 1) ? 32 * word + (var & 31) : -1;
  int found = -1;
  bool forward = kind == 0 || kind == 2, element = kind < 2;
  for (int x = start; x >= 0 && x < 64; x += forward ? 1 : -1)
    if (member(*set, x) == element) {
      found = x;
      break;
    }
  if (found < 0) {
    if (got != 0 || v != var || w != word || m != mask)
      fail("%s from %d/%d: returned %d and wrote %d/%d/%#llx, nothing to find", names[kind], var,
           word, got, v, w, (unsigned long long)m);
    return;
  }
  if (got != 1 || v != found || w != found >> 5 || m != uint64_t(1) << (found & 31))
    fail("%s from %d/%d: returned %d with %d/%d/%#llx, expected %d", names[kind], var, word, got,
         v, w, (unsigned long long)m, found);
}

/* A set from the input, from an earlier entailment answer, or a classic. */
ZQ_ROBDD_bitset pick_set(State &s, Reader &in) {
  uint8_t b = in.byte();
  ZQ_ROBDD_bitset x{};
  switch (b % 7) {
  case 0: case 1: case 2: x = s.sets[b / 7 % SETS]; break;
  case 3: x = ZQ_ROBDD_emptyset; break;
  case 4: x.bits[0] = x.bits[1] = 0xffffffffu; break;
  default: x.bits[0] = in.u32(); x.bits[1] = in.u32();
  }
  return x;
}

void op_sets(State &s, Reader &in) {
  step_name = "variable sets";
  /* exact heap objects: a read past the two words is seen */
  std::unique_ptr<ZQ_ROBDD_bitset> a(new ZQ_ROBDD_bitset(pick_set(s, in)));
  std::unique_ptr<ZQ_ROBDD_bitset> b(new ZQ_ROBDD_bitset(pick_set(s, in)));
  int32_t var = in.byte() % 64;
  for (int kind = 0; kind < 4; ++kind)
    check_search(a.get(), kind, var, var >> 5, uint64_t(1) << (var & 31));
  /* the element searches read only word and the low bits of var */
  uint8_t c = in.byte();
  int32_t word = c & 1;
  check_search(a.get(), 0, var, word, in.u32());
  check_search(a.get(), 1, var, word, in.u32());
  /* the positions past either end */
  if (c & 2) {
    check_search(a.get(), 0, var, 2, 1);
    check_search(a.get(), 2, var, 2, 1);
    check_search(a.get(), 1, var, -1, 1);
    check_search(a.get(), 3, var, -1, 1);
  }
  /* any other start word finds nothing and writes nothing */
  if (c & 4) {
    int32_t odd = AWKWARD[c / 8 % N_AWKWARD];
    if (odd != 0 && odd != 1)
      for (int kind = 0; kind < 4; ++kind)
        check_search(a.get(), kind, var, odd, uint64_t(1) << (var & 31));
  }
  /* predicates against bit loops */
  bool eq = true, disj = true, sub = true, empty = true;
  for (int v = 0; v < 64; ++v) {
    bool x = member(*a, v), y = member(*b, v);
    eq = eq && x == y;
    disj = disj && !(x && y);
    sub = sub && (!x || y);
    empty = empty && !x;
  }
  if (ZQ_ROBDD_bitset_equal(a.get(), b.get()) != eq)
    fail("bitset_equal is %d", ZQ_ROBDD_bitset_equal(a.get(), b.get()));
  if (ZQ_ROBDD_bitset_disjoint(a.get(), b.get()) != disj)
    fail("bitset_disjoint is %d", ZQ_ROBDD_bitset_disjoint(a.get(), b.get()));
  if (ZQ_ROBDD_bitset_subset(a.get(), b.get()) != sub)
    fail("bitset_subset is %d", ZQ_ROBDD_bitset_subset(a.get(), b.get()));
  if (ZQ_ROBDD_bitset_empty(a.get()) != empty)
    fail("bitset_empty is %d", ZQ_ROBDD_bitset_empty(a.get()));
  s.sets[in.byte() % SETS] = *a;
}

/* ---- steps: the collector ------------------------------------------------ */

void verify_pool(State &s, const char *what) {
  for (int i = 0; i < POOL; ++i)
    check_diagram(s.pool[i], s.model[i], what);
}

void op_collect(State &s, Reader &in) {
  step_name = "collect";
  uint8_t b = in.byte();
  if (b & 1) {
    int d = slot(in);
    s.pool[d] = ZQ_ROBDD_ONE;
    s.model[d] = fn_const(true);
  }
  if (b & 2)
    clear_stack();
  GC_gcollect();
  if (b & 4)
    GC_invoke_finalizers();
  check_unique_table();
  verify_pool(s, "pool after a collection");
}

/* ---- the program ----------------------------------------------------------- */

void pick_universe(Reader &in) {
  uint8_t b = in.byte();
  U.k = 1 + b % MAX_VARS;
  bool awkward = (b >> 3) % 4 == 3;
  std::vector<int32_t> vars;
  for (int i = 0; i < U.k; ++i) {
    uint8_t c = in.byte();
    int32_t v;
    if (awkward) {
      v = AWKWARD[c % N_AWKWARD];
      for (int tries = 0; std::count(vars.begin(), vars.end(), v) && tries < N_AWKWARD; ++tries)
        v = AWKWARD[(c + tries + 1) % N_AWKWARD];
    } else {
      v = c % 64;
      while (std::count(vars.begin(), vars.end(), v))
        v = (v + 1) % 64;
    }
    vars.push_back(v);
  }
  std::sort(vars.begin(), vars.end());
  std::copy(vars.begin(), vars.end(), U.var);
}

void check_tables() {
  for (int b = 1; b < 256; ++b) {
    int lo = __builtin_ctz(unsigned(b)), hi = 31 - __builtin_clz(unsigned(b));
    if (ZQ_ROBDD_first_one_bit[b] != lo || ZQ_ROBDD_last_one_bit[b] != hi)
      fail("bit tables wrong at %d", b);
  }
  if (ZQ_ROBDD_first_one_bit[0] != 255 || ZQ_ROBDD_last_one_bit[0] != 255)
    fail("bit tables wrong at 0");
  if (ZQ_ROBDD_emptyset.bits[0] || ZQ_ROBDD_emptyset.bits[1])
    fail("emptyset is not empty");
}

} // namespace

void set_trace(bool on) { trace = on; }

void start() {
  GC_INIT();
  ZQ_ROBDD_initRep();
  check_tables();
}

void run_program(const uint8_t *data, size_t size) {
  Reader in{data, data + size};
  step_no = 0;
  step_name = "start";
  pick_universe(in);
  State s;
  s.pool.assign(POOL, ZQ_ROBDD_ZERO);
  s.model.assign(POOL, Fn());
  s.last_count = ZQ_ROBDD_nodes_in_use();
  for (auto &set : s.sets)
    set = ZQ_ROBDD_emptyset;
  for (int i = 0; i < POOL; ++i) {
    if (i == 0)
      store(s, i, ZQ_ROBDD_ZERO, fn_const(false));
    else if (i == 1)
      store(s, i, ZQ_ROBDD_ONE, fn_const(true));
    else
      store(s, i, ZQ_ROBDD_variableRep(U.var[(i - 2) % U.k]), fn_var((i - 2) % U.k));
  }
  const int MAX_STEPS = 200;
  while (!in.done() && step_no < MAX_STEPS) {
    ++step_no;
    uint8_t op = in.byte();
    if (trace)
      fprintf(stderr, "step %d: op %u\n", step_no, op % 26u);
    switch (op % 26) {
    case 0: op_leaf(s, in); break;
    case 1: op_binary(s, in, 0); break;
    case 2: op_binary(s, in, 1); break;
    case 3: op_binary(s, in, 2); break;
    case 4: op_ite(s, in); break;
    case 5: op_ite_var(s, in); break;
    case 6: op_restrict(s, in, false); break;
    case 7: op_restrict(s, in, true); break;
    case 8: op_make_node(s, in); break;
    case 9: op_handles(s, in); break;
    case 10: op_glb_array(s, in); break;
    case 11: op_iff(s, in, 0); break;
    case 12: op_iff(s, in, 1); break;
    case 13: op_iff(s, in, 2); break;
    case 14: op_restricted_glb(s, in); break;
    case 15: op_abstract_unify(s, in); break;
    case 16: op_rename(s, in); break;
    case 17: op_reverse_rename(s, in); break;
    case 18: op_abstract_exit(s, in); break;
    case 19: op_entailed(s, in); break;
    case 20: op_sets(s, in); break;
    case 21: op_collect(s, in); break;
    case 22: op_binary(s, in, 0); break;
    case 23: op_ite_var(s, in); break;
    case 24: op_abstract_unify(s, in); break;
    default: op_rename(s, in); break;
    }
  }
  step_name = "end";
  verify_pool(s, "pool at the end");
}

} // namespace fuzz
