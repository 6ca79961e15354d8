/*
** Scaling families where the number of paths outgrows the number of nodes,
** which is where operations without a result cache lose against BuDDy's
** cached ones:
**   nqueens/N  builds the N-queens diagram (one constraint per cell and row,
**              conjoined in a fixed order);
**   chain/n    one conjunction of the chains (x0|x1)&(x2|x3)&... and
**              (x1|x2)&(x3|x4)&..., each with about 2n nodes and 2^n paths.
*/
#include "common.h"

namespace bench {
namespace {

template <class L> typename L::R queens(int n) {
  auto cell = [n](int i, int j) { return i * n + j; };
  typename L::R all = L::one();
  for (int i = 0; i < n; ++i) {
    typename L::R row = L::zero();
    for (int j = 0; j < n; ++j)
      row = L::or_(row, L::var(cell(i, j)));
    all = L::and_(all, row);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      /* a queen at (i, j) excludes every other queen on its row, column and
         diagonals */
      typename L::R free = L::one();
      for (int k = 0; k < n; ++k) {
        if (k != j)
          free = L::and_(free, L::nvar(cell(i, k)));
        if (k != i)
          free = L::and_(free, L::nvar(cell(k, j)));
        int d = k - i;
        if (d != 0 && j + d >= 0 && j + d < n)
          free = L::and_(free, L::nvar(cell(k, j + d)));
        if (d != 0 && j - d >= 0 && j - d < n)
          free = L::and_(free, L::nvar(cell(k, j - d)));
      }
      typename L::R c = L::or_(L::nvar(cell(i, j)), free);
      all = L::and_(all, c);
    }
  return all;
}

struct Queens {
  template <class L> static void run(benchmark::State &st, int n) {
    double solutions = 0;
    run_batches<L>(st, 1, [&] {
      typename L::R r = queens<L>(n);
      benchmark::DoNotOptimize(&r);
      solutions = L::same(r, L::zero()) ? 0 : 1;
    });
    st.counters["satisfiable"] = solutions;
  }
};

/* The chain (x_s | x_{s+1}) & (x_{s+2} | x_{s+3}) & ... of n clauses. */
template <class L> typename L::R chain(int n, int s) {
  typename L::R r = L::one();
  for (int i = n - 1; i >= 0; --i)
    r = L::and_(L::or_(L::var(s + 2 * i), L::var(s + 2 * i + 1)), r);
  return r;
}

struct Chain {
  template <class L> static void run(benchmark::State &st, int n) {
    typename L::Vec ops;
    ops.push_back(chain<L>(n, 0));
    ops.push_back(chain<L>(n, 1));
    run_batches<L>(st, 1, [&] {
      typename L::R r = L::and_(ops[0], ops[1]);
      benchmark::DoNotOptimize(&r);
    });
  }
};

} // namespace

void register_scaling() {
  int max_queens = quick ? 6 : 10;
  /* A fixed number of builds per size: letting the iterations grow until
     a minimum time is reached would spend most of the run in the untimed
     clean-up after each of thousands of tiny builds. */
  for (int n = 4; n <= max_queens; ++n)
    for (auto *b : add_pair<Queens>("scaling/nqueens/" + std::to_string(n), n))
      b->Iterations(n <= 8 ? 5 : 1);
  int max_chain = quick ? 12 : 22;
  for (int n = 2; n <= max_chain; n += 2)
    for (auto *b : add_pair<Chain>("scaling/chain/" + std::to_string(n), n))
      b->Iterations(n <= 16 ? 5 : 1);
}

} // namespace bench
