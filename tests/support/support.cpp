/*
** Test support: the truth-table model, the evaluator, the independent
** diagram builder and the structural checkers.
*/
#include "support.h"

#include <gc/gc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "robdd/internal.h"

namespace tt {

uint32_t initial_node_count;

namespace {
const uintptr_t HIDDEN_NULL = ~uintptr_t(0);
} // namespace

Table::Table(std::vector<int32_t> vars, bool value) : vars_(std::move(vars)) {
  if (vars_.size() > 20)
    throw std::invalid_argument("Table: at most 20 variables");
  for (size_t i = 1; i < vars_.size(); ++i)
    if (vars_[i - 1] >= vars_[i])
      throw std::invalid_argument("Table: variables must be strictly ascending");
  bits_.assign(std::max<uint64_t>(1, rows() / 64), 0);
  if (value)
    for (uint64_t r = 0; r < rows(); ++r)
      set(r, true);
}

Table Table::variable(const std::vector<int32_t> &vars, int32_t v) {
  Table t(vars);
  for (uint64_t r = 0; r < t.rows(); ++r)
    t.set(r, t.value_of(r, v));
  return t;
}

Table Table::random(const std::vector<int32_t> &vars, std::mt19937_64 &rng) {
  Table t(vars);
  for (auto &w : t.bits_)
    w = rng();
  if (t.rows() < 64)
    t.bits_[0] &= (uint64_t(1) << t.rows()) - 1;
  return t;
}

void Table::set(uint64_t row, bool value) {
  uint64_t m = uint64_t(1) << (row & 63);
  if (value)
    bits_[row >> 6] |= m;
  else
    bits_[row >> 6] &= ~m;
}

int Table::index_of(int32_t v) const {
  auto it = std::find(vars_.begin(), vars_.end(), v);
  return it == vars_.end() ? -1 : int(it - vars_.begin());
}

bool Table::value_of(uint64_t row, int32_t v) const {
  int i = index_of(v);
  if (i < 0)
    throw std::invalid_argument("Table: unknown variable " + std::to_string(v));
  return (row >> i) & 1u;
}

static void same_vars(const Table &a, const Table &b) {
  if (a.vars() != b.vars())
    throw std::invalid_argument("Table: operands over different variables");
}

Table Table::operator&(const Table &o) const {
  same_vars(*this, o);
  Table t(*this);
  for (size_t i = 0; i < bits_.size(); ++i)
    t.bits_[i] &= o.bits_[i];
  return t;
}
Table Table::operator|(const Table &o) const {
  same_vars(*this, o);
  Table t(*this);
  for (size_t i = 0; i < bits_.size(); ++i)
    t.bits_[i] |= o.bits_[i];
  return t;
}
Table Table::operator^(const Table &o) const {
  same_vars(*this, o);
  Table t(*this);
  for (size_t i = 0; i < bits_.size(); ++i)
    t.bits_[i] ^= o.bits_[i];
  return t;
}
Table Table::operator~() const {
  Table t(vars_);
  for (uint64_t r = 0; r < rows(); ++r)
    t.set(r, !at(r));
  return t;
}

Table Table::exists(int32_t v) const { return cofactor(v, true) | cofactor(v, false); }

Table Table::cofactor(int32_t v, bool value) const {
  int i = index_of(v);
  if (i < 0)
    return *this;
  Table t(vars_);
  uint64_t m = uint64_t(1) << i;
  for (uint64_t r = 0; r < rows(); ++r)
    t.set(r, at(value ? (r | m) : (r & ~m)));
  return t;
}

bool Table::entails(int32_t v) const {
  for (uint64_t r = 0; r < rows(); ++r)
    if (at(r) && !value_of(r, v))
      return false;
  return true;
}

bool Table::is_false() const { return count() == 0; }
bool Table::is_true() const { return count() == rows(); }

uint64_t Table::count() const {
  uint64_t n = 0;
  for (uint64_t r = 0; r < rows(); ++r)
    n += at(r);
  return n;
}

std::string Table::to_string() const {
  std::ostringstream os;
  os << "vars{";
  for (size_t i = 0; i < vars_.size(); ++i)
    os << (i ? "," : "") << vars_[i];
  os << "} rows ";
  for (uint64_t r = 0; r < rows(); ++r)
    os << (at(r) ? '1' : '0');
  return os.str();
}

bool eval(ZQ_ROBDD_ref f, const std::function<bool(int32_t)> &value_of) {
  while (!terminal(f))
    f = value_of(N(f)->var) ? N(f)->then_child : N(f)->else_child;
  return f == ZQ_ROBDD_ONE;
}

Table table_of(ZQ_ROBDD_ref f, const std::vector<int32_t> &vars) {
  Table t(vars);
  for (int32_t v : support(f))
    if (t.index_of(v) < 0) {
      ADD_FAILURE() << "diagram tests variable " << v << " outside the model";
      return t;
    }
  for (uint64_t r = 0; r < t.rows(); ++r)
    t.set(r, eval(f, [&](int32_t v) { return t.value_of(r, v); }));
  return t;
}

/* Shannon expansion on vars[i..]: the function restricted by the fixed
   assignment of vars[0..i-1] held in row. */
static ZQ_ROBDD_ref build(const Table &t, size_t i, uint64_t row) {
  const auto &vars = t.vars();
  if (i == vars.size())
    return t.at(row) ? ZQ_ROBDD_ONE : ZQ_ROBDD_ZERO;
  ZQ_ROBDD_ref lo = build(t, i + 1, row);
  ZQ_ROBDD_ref hi = build(t, i + 1, row | (uint64_t(1) << i));
  return ZQ_ROBDD_make_node(vars[i], hi, lo);
}

ZQ_ROBDD_ref bdd_of(const Table &t) { return build(t, 0, 0); }

ZQ_ROBDD_ref negate(ZQ_ROBDD_ref f) {
  if (terminal(f))
    return f == ZQ_ROBDD_ONE ? ZQ_ROBDD_ZERO : ZQ_ROBDD_ONE;
  ZQ_ROBDD_ref hi = negate(N(f)->then_child);
  ZQ_ROBDD_ref lo = negate(N(f)->else_child);
  return ZQ_ROBDD_make_node(N(f)->var, hi, lo);
}

Table Formula::table(const std::vector<int32_t> &vars) const {
  switch (kind) {
  case False: return Table(vars, false);
  case True: return Table(vars, true);
  case Var: return Table::variable(vars, var);
  case Not: return ~a->table(vars);
  case And: return a->table(vars) & b->table(vars);
  case Or: return a->table(vars) | b->table(vars);
  case Xor: return a->table(vars) ^ b->table(vars);
  case Iff: return ~(a->table(vars) ^ b->table(vars));
  }
  return Table(vars);
}

ZQ_ROBDD_ref Formula::build() const {
  switch (kind) {
  case False: return ZQ_ROBDD_ZERO;
  case True: return ZQ_ROBDD_ONE;
  case Var: return ZQ_ROBDD_variableRep(var);
  case Not: return negate(a->build());
  case And: {
    ZQ_ROBDD_ref x = a->build(), y = b->build();
    return ZQ_ROBDD_glb(x, y);
  }
  case Or: {
    ZQ_ROBDD_ref x = a->build(), y = b->build();
    return ZQ_ROBDD_lub(x, y);
  }
  case Xor:
  case Iff: {
    ZQ_ROBDD_ref x = a->build(), y = b->build();
    ZQ_ROBDD_ref nx = negate(x), ny = negate(y);
    ZQ_ROBDD_ref both = kind == Iff ? ZQ_ROBDD_glb(x, y) : ZQ_ROBDD_glb(x, ny);
    ZQ_ROBDD_ref neither = kind == Iff ? ZQ_ROBDD_glb(nx, ny) : ZQ_ROBDD_glb(nx, y);
    return ZQ_ROBDD_lub(both, neither);
  }
  }
  return ZQ_ROBDD_ZERO;
}

std::string Formula::to_string() const {
  switch (kind) {
  case False: return "0";
  case True: return "1";
  case Var: return "x" + std::to_string(var);
  case Not: return "!" + a->to_string();
  case And: return "(" + a->to_string() + " & " + b->to_string() + ")";
  case Or: return "(" + a->to_string() + " | " + b->to_string() + ")";
  case Xor: return "(" + a->to_string() + " ^ " + b->to_string() + ")";
  case Iff: return "(" + a->to_string() + " <-> " + b->to_string() + ")";
  }
  return "?";
}

std::shared_ptr<Formula> random_formula(const std::vector<int32_t> &vars, int depth,
                                        std::mt19937_64 &rng) {
  auto f = std::make_shared<Formula>();
  int pick = int(rng() % 16);
  if (depth <= 0 || pick < 3) {
    if (pick == 0 && depth > 0)
      f->kind = rng() % 2 ? Formula::True : Formula::False;
    else {
      f->kind = Formula::Var;
      f->var = vars[rng() % vars.size()];
    }
    return f;
  }
  static const Formula::Kind ops[] = {Formula::Not, Formula::And, Formula::And, Formula::Or,
                                      Formula::Or,  Formula::Xor, Formula::Iff};
  f->kind = ops[rng() % 7];
  f->a = random_formula(vars, depth - 1, rng);
  if (f->kind != Formula::Not)
    f->b = random_formula(vars, depth - 1, rng);
  return f;
}

static void collect_nodes(ZQ_ROBDD_ref f, std::set<ZQ_ROBDD_ref> &seen) {
  if (terminal(f) || !seen.insert(f).second)
    return;
  collect_nodes(N(f)->then_child, seen);
  collect_nodes(N(f)->else_child, seen);
}

::testing::AssertionResult is_canonical(ZQ_ROBDD_ref f) {
  std::set<ZQ_ROBDD_ref> seen;
  collect_nodes(f, seen);
  std::map<std::tuple<int32_t, ZQ_ROBDD_ref, ZQ_ROBDD_ref>, ZQ_ROBDD_ref> triples;
  for (ZQ_ROBDD_ref n : seen) {
    const ZQ_ROBDD_node *p = N(n);
    if (p->then_child == p->else_child)
      return ::testing::AssertionFailure() << "node on " << p->var << " has equal children";
    for (ZQ_ROBDD_ref c : {p->then_child, p->else_child})
      if (!terminal(c) && N(c)->var <= p->var)
        return ::testing::AssertionFailure()
               << "node on " << p->var << " has a child on " << N(c)->var;
    if (!triples.emplace(std::make_tuple(p->var, p->then_child, p->else_child), n).second)
      return ::testing::AssertionFailure() << "two nodes for one triple on " << p->var;
  }
  return ::testing::AssertionSuccess();
}

size_t node_count(ZQ_ROBDD_ref f) {
  std::set<ZQ_ROBDD_ref> seen;
  collect_nodes(f, seen);
  return seen.size();
}

std::vector<int32_t> support(ZQ_ROBDD_ref f) {
  std::set<ZQ_ROBDD_ref> seen;
  collect_nodes(f, seen);
  std::set<int32_t> vars;
  for (ZQ_ROBDD_ref n : seen)
    vars.insert(N(n)->var);
  return std::vector<int32_t>(vars.begin(), vars.end());
}

uint32_t bucket_index(int32_t var, ZQ_ROBDD_ref then_child, ZQ_ROBDD_ref else_child) {
  uint64_t sum = uint64_t(then_child) + uint64_t(int64_t(var)) + 2 * uint64_t(else_child);
  return uint32_t(sum % 65537u);
}

uintptr_t bucket_value(uint32_t index) { return robdd_test::unique_table()[index]; }

::testing::AssertionResult unique_table_consistent() {
  const uintptr_t *table = robdd_test::unique_table();
  std::set<std::tuple<int32_t, ZQ_ROBDD_ref, ZQ_ROBDD_ref>> triples;
  for (uint32_t b = 0; b < ZQ_ROBDD_UNIQUE_TABLE_SIZE; ++b) {
    uintptr_t link = table[b];
    if (link == 0 || link == HIDDEN_NULL)
      continue;
    uintptr_t prev = HIDDEN_NULL;
    size_t steps = 0;
    while (link != HIDDEN_NULL) {
      const ZQ_ROBDD_node *n = static_cast<const ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link));
      if (n->prev_in_bucket != prev)
        return ::testing::AssertionFailure() << "bucket " << b << ": broken prev link";
      if (bucket_index(n->var, n->then_child, n->else_child) != b)
        return ::testing::AssertionFailure() << "bucket " << b << ": node of another bucket";
      if (n->then_child == n->else_child)
        return ::testing::AssertionFailure() << "bucket " << b << ": unreduced node";
      if (!triples.emplace(n->var, n->then_child, n->else_child).second)
        return ::testing::AssertionFailure() << "bucket " << b << ": duplicate triple";
      if (++steps > 100000000)
        return ::testing::AssertionFailure() << "bucket " << b << ": cycle";
      prev = link;
      link = n->next_in_bucket;
    }
  }
  return ::testing::AssertionSuccess();
}

size_t nodes_in_table() {
  const uintptr_t *table = robdd_test::unique_table();
  size_t n = 0;
  for (uint32_t b = 0; b < ZQ_ROBDD_UNIQUE_TABLE_SIZE; ++b)
    for (uintptr_t link = table[b]; link != 0 && link != HIDDEN_NULL;
         link = static_cast<const ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link))->next_in_bucket)
      ++n;
  return n;
}

size_t nodes_in_table(int32_t lo, int32_t hi) {
  const uintptr_t *table = robdd_test::unique_table();
  size_t n = 0;
  for (uint32_t b = 0; b < ZQ_ROBDD_UNIQUE_TABLE_SIZE; ++b)
    for (uintptr_t link = table[b]; link != 0 && link != HIDDEN_NULL;) {
      const ZQ_ROBDD_node *node = static_cast<const ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link));
      n += node->var >= lo && node->var < hi;
      link = node->next_in_bucket;
    }
  return n;
}

std::vector<uintptr_t> chain(uint32_t index) {
  std::vector<uintptr_t> links;
  for (uintptr_t link = bucket_value(index); link != 0 && link != HIDDEN_NULL;
       link = static_cast<const ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link))->next_in_bucket)
    links.push_back(link);
  return links;
}

int32_t var_of_unused_bucket(int32_t from) {
  int32_t v = from;
  while (bucket_value(bucket_index(v, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO)) != 0)
    ++v;
  return v;
}

/* The frame is 64 KiB deep and the compiler may not drop the stores. */
__attribute__((noinline)) void scrub_stack() {
  volatile char junk[65536];
  memset(const_cast<char *>(junk), 0, sizeof junk);
  asm volatile("" : : "r"(junk) : "memory");
}

void collect_fully() {
  // Finalisers unlink a dropped diagram after one collection, but a
  // stale word can keep part of one until a later collection; stop once a
  // few collections in a row reclaim nothing.
  size_t left = nodes_in_table();
  for (int idle = 0, i = 0; idle < 8 && i < 20000; ++i) {
    GC_gcollect();
    GC_invoke_finalizers();
    size_t now = nodes_in_table();
    idle = now < left ? 0 : idle + 1;
    left = now;
  }
}

} // namespace tt
