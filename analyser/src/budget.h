// The host's bound on the work of the library calls of one clause, and the
// widening that keeps them within it.
//
// The library keeps no operation cache: a binary operation recurses once
// per pair of paths of its operands that its splits follow, and a unary one
// once per path. A conjunction of m independent equivalences has about 3m
// nodes and 2^m paths, so node counts say nothing about that cost. The
// estimate used here is the number of root-to-terminal paths of each
// operand (both terminals counted, since the recursion follows paths to
// false as far as to true), multiplied for a binary call. Paths are counted
// on the host with a memo over nodes, in time linear in nodes, from the
// public node fields only: the two backends build isomorphic diagrams, so
// the counts, and with them every widening decision, are the same on both.
// The estimates of one clause evaluation add up (a chain of unifications
// costs little per call but is quadratic in all) until the state is
// widened; a call that would take the sum over the budget widens first.
//
// Widening replaces a state f by the conjunction of the variables f
// entails, which f implies, so a summary only ever loses precision. The
// entailed variables are also found on the host in one pass over the
// nodes: v is entailed unless some reachable node on v has a non-false
// else-child, or some edge to a non-false node jumps over v's level.
#ifndef GROUNDNESS_BUDGET_H
#define GROUNDNESS_BUDGET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ground {

// Path counts and work estimates saturate here.
constexpr uint64_t kWorkCap = uint64_t(1) << 62;

// a * b and a + b (b <= kWorkCap), saturating at kWorkCap.
inline uint64_t saturating_product(uint64_t a, uint64_t b) {
  return b && a > kWorkCap / b ? kWorkCap : a * b;
}
inline uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > kWorkCap - b ? kWorkCap : a + b;
}

// A map from node keys (never 0) to counts, by open addressing in one
// vector that is kept from call to call: the host's walks of a diagram of
// 100,000 nodes made 100,000 allocations each through a node-based map.
class NodeMap {
 public:
  void clear() {
    for (size_t i : used_) slots_[i].key = 0;
    used_.clear();
  }
  // The count of key, 0 when it has none.
  uint64_t get(uintptr_t key) const {
    if (slots_.empty()) return 0;
    for (size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == 0) return 0;
    }
  }
  bool has(uintptr_t key) const {
    if (slots_.empty()) return false;
    for (size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return true;
      if (slots_[i].key == 0) return false;
    }
  }
  // Sets the count of key; returns whether key was new.
  bool set(uintptr_t key, uint64_t value) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    for (size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) {
        slots_[i].value = value;
        return false;
      }
      if (slots_[i].key == 0) {
        slots_[i] = {key, value};
        used_.push_back(i);
        return true;
      }
    }
  }

 private:
  struct Slot {
    uintptr_t key = 0;
    uint64_t value = 0;
  };
  size_t index(uintptr_t key) const {
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot());
    used_.clear();
    for (const Slot &e : old)
      if (e.key != 0) set(e.key, e.value);
  }
  std::vector<Slot> slots_;
  std::vector<size_t> used_;
};

template <class B>
class Budget {
 public:
  using Ref = typename B::Ref;

  // limit 0: no bound.
  explicit Budget(uint64_t limit) : limit_(limit) {}

  uint64_t limit() const { return limit_; }
  // The largest estimate of one call, and of the calls of one clause
  // between widenings, seen so far (for --stats).
  uint64_t largest() const { return largest_; }
  uint64_t largest_run() const { return largest_run_; }

  // A clause evaluation starts, or its state was just widened: the work
  // spent on the state so far no longer counts.
  void restart() { spent_ = 0; }

  // Root-to-terminal paths of f, saturating at kWorkCap.
  uint64_t paths(const Ref &f) {
    if (B::is_terminal(f)) return 1;
    uint64_t n = 0;
    if (tree_paths(f, n)) return n;
    return memo_paths(f);
  }

  // Whether a call whose operands have pf and pg paths would take the work
  // since the last restart over the budget; if not, its estimate is spent.
  bool over(uint64_t pf, uint64_t pg) {
    uint64_t c = saturating_product(pf, pg);
    if (c > largest_) largest_ = c;
    if (limit_ > 0 && (c > limit_ || spent_ > limit_ - c)) return true;
    spent_ = saturating_sum(spent_, c);
    if (spent_ > largest_run_) largest_run_ = spent_;
    return false;
  }

  // The variables f entails, ascending (f not terminal).
  void entailed(const Ref &f, std::vector<int32_t> &out) {
    out.clear();
    seen_.clear();
    stack_.clear();
    int top = B::top(f);
    bad_.clear();
    skip(-1, f);
    stack_.push_back(f);
    seen_.set(B::key(f), 0);
    while (!stack_.empty()) {
      Ref g = stack_.back();
      stack_.pop_back();
      int v = B::top(g);
      if (!B::is_zero(B::lo(g))) mark(v);
      for (const Ref &c : {B::hi(g), B::lo(g)}) {
        skip(v, c);
        if (!B::is_terminal(c) && seen_.set(B::key(c), 0)) stack_.push_back(c);
      }
    }
    // bad_ holds +1/-1 at interval ends (skipped levels) and marks; walk it.
    long open = 0;
    for (size_t v = 0; v < bad_.size(); ++v) {
      open += skips_at(v);
      if (static_cast<int>(v) >= top && open == 0 && !marked(v)) out.push_back(static_cast<int32_t>(v));
    }
  }

  // The conjunction of the variables f entails.
  Ref widen(typename B::Ref f, B &b) {
    if (B::is_terminal(f)) return f;
    entailed(f, vars_);
    return vars_.empty() ? b.one() : b.conj(static_cast<int>(vars_.size()), vars_.data());
  }

 private:
  static constexpr long kTreeSteps = 512;

  // Counts paths as a tree walk of at most kTreeSteps nodes: exact and
  // cheaper than the memo for small diagrams. False when the walk is cut.
  bool tree_paths(const Ref &f, uint64_t &n) {
    stack_.clear();
    stack_.push_back(f);
    long steps = 0;
    while (!stack_.empty()) {
      Ref g = stack_.back();
      stack_.pop_back();
      if (B::is_terminal(g)) {
        ++n;
        continue;
      }
      if (++steps > kTreeSteps) return false;
      stack_.push_back(B::hi(g));
      stack_.push_back(B::lo(g));
    }
    return true;
  }

  // Paths through a memo over nodes, children before parents.
  uint64_t memo_paths(const Ref &f) {
    seen_.clear();
    stack_.clear();
    stack_.push_back(f);
    while (!stack_.empty()) {
      Ref g = stack_.back();
      uintptr_t k = B::key(g);
      if (seen_.get(k) != 0) {
        stack_.pop_back();
        continue;
      }
      Ref h = B::hi(g), l = B::lo(g);
      uint64_t ph = known(h), pl = known(l);
      if (ph && pl) {
        seen_.set(k, saturating_sum(ph, pl));
        stack_.pop_back();
        continue;
      }
      if (!ph) stack_.push_back(h);
      if (!pl) stack_.push_back(l);
    }
    return seen_.get(B::key(f));
  }

  // Paths of g when known (terminals: 1), else 0.
  uint64_t known(const Ref &g) {
    if (B::is_terminal(g)) return 1;
    return seen_.get(B::key(g));
  }

  // Levels strictly between a node on v and its child c are skipped by
  // that edge, unless c is false (no model passes there).
  void skip(int v, const Ref &c) {
    if (B::is_zero(c)) return;
    int end = B::is_terminal(c) ? -1 : B::top(c);  // -1: to the last level
    size_t from = static_cast<size_t>(v + 1);
    grow(from);
    if (end >= 0 && static_cast<size_t>(end) <= from) return;
    bad_[from].skips += 1;
    if (end >= 0) {
      grow(static_cast<size_t>(end));
      bad_[static_cast<size_t>(end)].skips -= 1;
    }
  }
  void mark(int v) {
    grow(static_cast<size_t>(v));
    bad_[static_cast<size_t>(v)].marked = true;
  }
  void grow(size_t v) {
    if (bad_.size() <= v) bad_.resize(v + 1);
  }
  long skips_at(size_t v) const { return bad_[v].skips; }
  bool marked(size_t v) const { return bad_[v].marked; }

  struct Level {
    long skips = 0;
    bool marked = false;
  };

  uint64_t limit_;
  uint64_t spent_ = 0;
  uint64_t largest_ = 0, largest_run_ = 0;
  std::vector<Level> bad_;
  std::vector<int32_t> vars_;
  typename B::RefVec stack_;
  NodeMap seen_;
};

}  // namespace ground

#endif
