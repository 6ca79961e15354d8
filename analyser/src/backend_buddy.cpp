// The BuDDy backend's set-up, its compound operations (unification, call
// exit and projection, through quantification and renaming pairs) and the
// cache of those pairs.
#include "backend_buddy.h"

#include <algorithm>
#include <string>

namespace ground {

int BuddyBackend::last_error = 0;

namespace {
// BuDDy's default error handler prints and exits, and its default
// collection hook prints to stdout: both are replaced. A returning error
// hook makes the failing call return bddfalse; the analyser checks
// last_error after the analysis and reports it.
void on_error(int code) {
  if (BuddyBackend::last_error == 0) BuddyBackend::last_error = code;
}
void on_gbc(int, bddGbcStat *) {}
}  // namespace

BuddyBackend::BuddyBackend(int nvars) {
  bdd_init(100000, 10000);
  bdd_error_hook(on_error);
  bdd_gbc_hook(on_gbc);
  bdd_setmaxincrease(1000000);
  bdd_setcacheratio(10);
  int levels = std::max(nvars, 64) + 1;
  levels_ = levels;
  pairs_.set_levels(levels);
  bdd_setvarnum(levels);
  above_.assign(static_cast<size_t>(levels) + 1, bddtrue);
  // above_[t + 1] for t = levels-1 .. -1.
  for (int t = levels - 2; t >= -1; --t)
    above_[static_cast<size_t>(t + 1)] = above_[static_cast<size_t>(t + 2)] & bdd_ithvarpp(t + 1);
}

BuddyBackend::~BuddyBackend() {
  pairs_.clear();
  above_.clear();
  cut_.clear();
  bdd_done();
}

bddPair *PairCache::at(Use use, int site, bool &fresh) {
  std::vector<bddPair *> &sites = by_site_[use];
  bool made = site < static_cast<int>(sites.size()) && sites[static_cast<size_t>(site)];
  if (!made && (made_.size() + 1) * levels_ > kEntries) clear();
  if (site >= static_cast<int>(sites.size())) sites.resize(static_cast<size_t>(site) + 1, nullptr);
  bddPair *&p = sites[static_cast<size_t>(site)];
  fresh = p == nullptr;
  if (fresh) {
    p = bdd_newpair();
    made_.push_back(p);
  }
  return p;
}

// BuDDy keeps its pairs in a list, newest first, that bdd_freepair
// searches: freed newest first, each is found at once (oldest first, the
// call sites of SWI-Prolog's whole library took 5 s at exit).
void PairCache::clear() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) bdd_freepair(*it);
  made_.clear();
  for (auto &sites : by_site_) sites.clear();
}

BuddyBackend::Ref BuddyBackend::cube(int n, const int32_t *a, int skip) {
  scratch_.clear();
  for (int i = 0; i < n; ++i)
    if (a[i] != skip) scratch_.push_back(a[i]);
  if (scratch_.empty()) return bddtrue;
  return bdd_makesetpp(scratch_.data(), static_cast<int>(scratch_.size()));
}

BuddyBackend::Ref BuddyBackend::unify(const Ref &f, int v, int n, const int32_t *a, int t,
                                      int top) {
  return and_above(f, iff(v, n, a), t, top);
}

BuddyBackend::Ref BuddyBackend::above(int t, int top) {
  if (top < 0 || top >= levels_ - 1) return above_[static_cast<size_t>(t + 1)];
  if (t >= top) return bddtrue;
  std::vector<bdd> &c = cut_[top];
  size_t j = static_cast<size_t>(top - t);
  if (c.size() <= j) {
    if (cut_entries_ + (j + 1 - c.size()) > kCutEntries) {
      cut_.clear();
      cut_entries_ = 0;
      return above(t, top);
    }
    if (c.empty()) c.push_back(bddtrue);
    // Each variable goes above the ones made before: one node each.
    while (c.size() <= j) {
      int v = top - static_cast<int>(c.size()) + 1;
      c.push_back(bdd_ithvarpp(v) & c.back());
      ++cut_entries_;
    }
  }
  return c[j];
}

BuddyBackend::Ref BuddyBackend::conj(int n, int32_t *a) {
  std::sort(a, a + n);
  return cube(n, a, -1);
}

BuddyBackend::Ref BuddyBackend::exit(const Ref &ctx, const Ref &s, int arity,
                                     const int32_t *table, bool distinct, int t, int site,
                                     int top) {
  if (is_terminal(s)) return and_above(ctx, s, t, top);
  return and_above(ctx, renamed(s, arity, table, distinct, site), t, top);
}

// s (over positions 0..arity-1) with position i renamed to table[i], through
// the call site's pair.
BuddyBackend::Ref BuddyBackend::renamed(const Ref &s, int arity, const int32_t *table,
                                        bool distinct, int site) {
  if (levels_ > kPairLevels) return rebuilt(s, table);
  bool fresh;
  bddPair *p = pairs_.at(PairCache::Exit, site, fresh);
  if (distinct) {
    // A one-to-one map: replace. Targets are pairwise distinct and every
    // variable of s (0..arity-1) is mapped, so no target meets an
    // unreplaced variable.
    if (fresh)
      for (int i = 0; i < arity; ++i) bdd_setpair(p, i, table[i]);
    return bdd_replace(s, p);
  }
  // Repeated targets: replace refuses many-to-one maps, compose instead.
  if (fresh)
    for (int i = 0; i < arity; ++i) bdd_setbddpair(p, i, bdd_ithvarpp(table[i]));
  return bdd_veccompose(s, p);
}

// s with each variable x renamed to table[x], rebuilt node by node from the
// bottom (BuDDy's if-then-else places each target wherever it lies in
// the order), with a memo over s's nodes.
BuddyBackend::Ref BuddyBackend::rebuilt(const Ref &s, const int32_t *table) {
  rebuilt_.clear();
  return rebuild(s, table);
}

BuddyBackend::Ref BuddyBackend::rebuild(const Ref &s, const int32_t *table) {
  if (is_terminal(s)) return s;
  auto it = rebuilt_.find(s.id());
  if (it != rebuilt_.end()) return it->second;
  bdd h = rebuild(bdd_high(s), table), l = rebuild(bdd_low(s), table);
  bdd r = bdd_ite(bdd_ithvarpp(table[bdd_var(s)]), h, l);
  rebuilt_.emplace(s.id(), r);
  return r;
}

BuddyBackend::Ref BuddyBackend::exit_ground(const Ref &ctx, const Ref &s, int arity,
                                            const int32_t *table, bool distinct,
                                            const std::vector<int32_t> &ground, int t, int site,
                                            int top) {
  bdd rest = bdd_exist(s, cube(static_cast<int>(ground.size()), ground.data(), -1));
  targets_.clear();
  for (int32_t p : ground) targets_.push_back(table[p]);
  std::sort(targets_.begin(), targets_.end());
  targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
  bdd placed = cube(static_cast<int>(targets_.size()), targets_.data(), -1);
  if (!is_one(rest)) placed &= renamed(rest, arity, table, distinct, site);
  return and_above(ctx, placed, t, top);
}

// Quantifies the non-argument variables, then a one-to-one replace of each
// argument variable by its first position.
BuddyBackend::Ref BuddyBackend::project(const Ref &f, int n, const int32_t *args, bool distinct,
                                        int site, int nvars) {
  static const std::vector<int32_t> none;
  return project_ground(f, n, args, distinct, none, site, nvars);
}

// The variables of ground are quantified with the others, and the
// positions of the arguments they hold conjoined at the end.
BuddyBackend::Ref BuddyBackend::project_ground(const Ref &f, int n, const int32_t *args,
                                               bool distinct, const std::vector<int32_t> &ground,
                                               int site, int nvars) {
  if (f == bddfalse || (distinct && f == bddtrue)) return f;
  // first_[v]: the first position of variable v among the arguments, -1 none.
  first_.assign(static_cast<size_t>(nvars), -1);
  for (int i = n; i-- > 0;) first_[static_cast<size_t>(args[i])] = i;
  // The site's pair moves every argument variable, ground or not.
  bool fresh = false;
  bddPair *p = levels_ > kPairLevels ? nullptr : pairs_.at(PairCache::Projection, site, fresh);
  if (fresh)
    for (int i = 0; i < n; ++i)
      if (first_[static_cast<size_t>(args[i])] == i) bdd_setpair(p, args[i], i);
  targets_.clear();
  for (int i = 0; i < n; ++i)
    if (std::binary_search(ground.begin(), ground.end(), args[i])) targets_.push_back(i);
  for (int32_t x : ground)
    if (x < nvars) first_[static_cast<size_t>(x)] = -1;
  scratch_.clear();
  // (BuDDy gives bddfalse as the support of a terminal.)
  if (f != bddtrue)
    for (bdd s = bdd_support(f); s != bddtrue && s != bddfalse; s = bdd_high(s))
      if (first_[static_cast<size_t>(bdd_var(s))] < 0) scratch_.push_back(bdd_var(s));
  bdd g = scratch_.empty() ? f
                           : bdd_exist(f, bdd_makesetpp(scratch_.data(), static_cast<int>(scratch_.size())));
  // Every variable left in g is an argument, and distinct variables go to
  // distinct positions, so replace never meets a variable it does not move
  // and never maps two onto one (which BuDDy refuses).
  bdd r = p ? bdd_replace(g, p) : rebuilt(g, first_.data());
  for (int i = 0; i < n; ++i) {
    int first = first_[static_cast<size_t>(args[i])];
    if (first >= 0 && first != i) r &= bdd_biimp(bdd_ithvarpp(i), bdd_ithvarpp(first));
  }
  if (!targets_.empty()) r &= cube(static_cast<int>(targets_.size()), targets_.data(), -1);
  return r;
}

uint64_t BuddyBackend::node_count() const { return static_cast<uint64_t>(bdd_getnodenum()); }

std::string BuddyBackend::failure() const {
  if (last_error == 0) return std::string();
  return "BuDDy error " + std::to_string(last_error) + " (" + bdd_errstring(last_error) + ")";
}

size_t BuddyBackend::heap_bytes() {
  return static_cast<size_t>(bdd_getallocnum()) * 20u;  // BuDDy nodes are 20 bytes
}

}  // namespace ground
