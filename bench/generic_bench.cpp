/*
** Generic operations on random formulas over 8, 16, 32 and 64 variables:
** glb, lub, ite, implies, ite_var, restrict and restrictThresh against
** BuDDy's and, or, ite, imp, ite on a variable and exist. Each batch runs
** the operation once on each of its operand sets, drawn from a fixed seed.
*/
#include "common.h"

namespace bench {
namespace {

/* Operand sets per batch: more for small diagrams, so that a batch takes a
   few milliseconds. */
int sets_for(int nvars) { return nvars <= 8 ? 1024 : nvars <= 16 ? 256 : nvars <= 32 ? 64 : 16; }

/* Literal leaves per formula: enough for every variable to occur about once
   and for the diagrams to have many paths, few enough that a run stays
   short. */
int leaves_for(int nvars) { return nvars <= 16 ? nvars + nvars / 2 : 24; }

template <class L> struct Operands {
  typename L::Vec f, g, h;
  std::vector<int> v;
  explicit Operands(int nvars) {
    Rng rng(1000 + static_cast<uint64_t>(nvars));
    for (int i = 0; i < sets_for(nvars); ++i) {
      f.push_back(build<L>(random_formula(rng, nvars, leaves_for(nvars))));
      g.push_back(build<L>(random_formula(rng, nvars, leaves_for(nvars))));
      h.push_back(build<L>(random_formula(rng, nvars, leaves_for(nvars))));
      v.push_back(rng.below(nvars));
    }
  }
};

/* One operation of both libraries, selected by name. */
enum class Op { glb, lub, ite, implies, ite_var, restrict, restrictThresh };

ZQ_ROBDD_ref apply(Op op, const Operands<Ours> &o, int i, int nvars) {
  size_t k = static_cast<size_t>(i);
  switch (op) {
  case Op::glb: return ZQ_ROBDD_glb(o.f[k], o.g[k]);
  case Op::lub: return ZQ_ROBDD_lub(o.f[k], o.g[k]);
  case Op::ite: return ZQ_ROBDD_ite(o.f[k], o.g[k], o.h[k]);
  case Op::implies: return ZQ_ROBDD_implies(o.f[k], o.g[k]);
  case Op::ite_var: return ZQ_ROBDD_ite_var(o.v[k], o.f[k], o.g[k]);
  case Op::restrict: return ZQ_ROBDD_restrict(o.v[k], o.f[k]);
  case Op::restrictThresh: return ZQ_ROBDD_restrictThresh(nvars / 2, o.f[k]);
  }
  return ZQ_ROBDD_ZERO;
}

bdd apply(Op op, const Operands<Buddy> &o, int i, const bdd &above) {
  size_t k = static_cast<size_t>(i);
  switch (op) {
  case Op::glb: return o.f[k] & o.g[k];
  case Op::lub: return o.f[k] | o.g[k];
  case Op::ite: return bdd_ite(o.f[k], o.g[k], o.h[k]);
  case Op::implies: return bdd_imp(o.f[k], o.g[k]);
  case Op::ite_var: return bdd_ite(bdd_ithvar(o.v[k]), o.f[k], o.g[k]);
  case Op::restrict: return bdd_exist(o.f[k], bdd_ithvar(o.v[k]));
  case Op::restrictThresh: return bdd_exist(o.f[k], above);
  }
  return bddfalse;
}

struct Generic {
  template <class L> static void run(benchmark::State &st, int op, int nvars);
};

template <> void Generic::run<Ours>(benchmark::State &st, int op, int nvars) {
  Operands<Ours> o(nvars);
  int sets = sets_for(nvars);
  run_batches<Ours>(st, sets, [&] {
    for (int i = 0; i < sets; ++i) {
      ZQ_ROBDD_ref r = apply(static_cast<Op>(op), o, i, nvars);
      benchmark::DoNotOptimize(r);
    }
  });
}

template <> void Generic::run<Buddy>(benchmark::State &st, int op, int nvars) {
  Operands<Buddy> o(nvars);
  /* The cube of the variables above the threshold, made once as a BuDDy
     user would. */
  bdd above = bddtrue;
  for (int x = nvars - 1; x > nvars / 2; --x)
    above &= bdd_ithvar(x);
  double nodes = 0, paths = 0;
  int sets = sets_for(nvars);
  for (int i = 0; i < sets; ++i) {
    nodes += bdd_nodecount(o.f[static_cast<size_t>(i)]);
    paths += bdd_pathcount(o.f[static_cast<size_t>(i)]);
  }
  run_batches<Buddy>(st, sets, [&] {
    for (int i = 0; i < sets; ++i) {
      bdd r = apply(static_cast<Op>(op), o, i, above);
      benchmark::DoNotOptimize(r.id());
    }
  });
  st.counters["operand_nodes"] = nodes / sets;
  st.counters["operand_paths"] = paths / sets;
}

} // namespace

void register_generic() {
  const char *names[] = {"glb", "lub", "ite", "implies", "ite_var", "restrict", "restrictThresh"};
  for (int nvars : {8, 16, 32, 64})
    for (int op = 0; op < 7; ++op)
      add_pair<Generic>(std::string("generic/") + names[op] + "/" + std::to_string(nvars), op, nvars);
}

} // namespace bench
