// Call projection on BuDDy: quantify the non-argument variables, then a
// one-to-one replace of each argument variable by its first position.
#include "projection.h"

namespace ground {

// Newest first, as the backend frees its own pairs: BuDDy's list of pairs
// is searched from the newest.
Projector<BuddyBackend>::~Projector() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) bdd_freepair(*it);
}

BuddyBackend::Ref Projector<BuddyBackend>::project(const Ref &f, int n, const int32_t *args,
                                                   bool distinct, int site, int nvars) {
  if (f == bddfalse || (distinct && f == bddtrue)) return f;
  // first_[v]: the first position of variable v among the arguments, -1 none.
  first_.assign(static_cast<size_t>(nvars), -1);
  for (int i = n; i-- > 0;) first_[static_cast<size_t>(args[i])] = i;
  drop_.clear();
  // (BuDDy gives bddfalse as the support of a terminal.)
  if (f != bddtrue)
    for (bdd s = bdd_support(f); s != bddtrue && s != bddfalse; s = bdd_high(s))
      if (first_[static_cast<size_t>(bdd_var(s))] < 0) drop_.push_back(bdd_var(s));
  bdd g = drop_.empty() ? f : bdd_exist(f, bdd_makesetpp(drop_.data(), static_cast<int>(drop_.size())));
  // Every variable left in g is an argument, and distinct variables go to
  // distinct positions, so replace never meets a variable it does not move
  // and never maps two onto one (which BuDDy refuses).
  if (site >= static_cast<int>(pairs_.size())) pairs_.resize(static_cast<size_t>(site) + 1, nullptr);
  bddPair *&p = pairs_[static_cast<size_t>(site)];
  if (p == nullptr) {
    p = bdd_newpair();
    made_.push_back(p);
    for (int i = 0; i < n; ++i)
      if (first_[static_cast<size_t>(args[i])] == i) bdd_setpair(p, args[i], i);
  }
  bdd r = bdd_replace(g, p);
  for (int i = 0; i < n; ++i) {
    int first = first_[static_cast<size_t>(args[i])];
    if (first != i) r &= bdd_biimp(bdd_ithvarpp(i), bdd_ithvarpp(first));
  }
  return r;
}

}  // namespace ground
