/*
** The benchmark host. It sets up both libraries as a real host would:
** libgc started with GC_INIT() and given an initial heap (GC_expand_hp,
** --initial-heap-mb, 64 MB unless told otherwise), then ZQ_ROBDD_initRep();
** BuDDy started with a node table of 1,000,000 nodes and a 100,000-entry
** cache, 512 variables, no reordering, its collection messages off and an
** error handler that stops the run with one line.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "common.h"

namespace bench {

bool quick = false;
double buddy_init_bytes = 0;

static int leaves_left(Rng &rng, Formula &f, int nvars, int leaves, int base) {
  int index = static_cast<int>(f.nodes.size());
  f.nodes.push_back({});
  if (leaves <= 1) {
    f.nodes[static_cast<size_t>(index)] = {'l', base + rng.below(nvars), rng.coin(), -1, -1};
    return index;
  }
  int left = 1 + rng.below(leaves - 1);
  char op = rng.coin() ? '&' : '|';
  int a = leaves_left(rng, f, nvars, left, base);
  int b = leaves_left(rng, f, nvars, leaves - left, base);
  f.nodes[static_cast<size_t>(index)] = {op, 0, false, a, b};
  return index;
}

Formula random_formula(Rng &rng, int nvars, int leaves, int base) {
  Formula f;
  leaves_left(rng, f, nvars, leaves, base);
  return f;
}

} // namespace bench

static void buddy_error(int code) {
  std::fprintf(stderr, "robdd_bench: BuDDy error %d: %s\n", code, bdd_errstring(code));
  std::exit(1);
}

int main(int argc, char **argv) {
  long heap_mb = 64;
  /* Our own options come first and are taken out before Google Benchmark
     sees the command line. */
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strncmp(a, "--initial-heap-mb=", 18) == 0) {
      char *end = nullptr;
      heap_mb = std::strtol(a + 18, &end, 10);
      if (end == a + 18 || *end != '\0' || heap_mb < 0 || heap_mb > 65536) {
        std::fprintf(stderr, "robdd_bench: bad --initial-heap-mb value '%s'\n", a + 18);
        return 2;
      }
    } else if (std::strcmp(a, "--quick") == 0) {
      bench::quick = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;

  GC_INIT();
  if (heap_mb > 0 && !GC_expand_hp(static_cast<size_t>(heap_mb) << 20)) {
    std::fprintf(stderr, "robdd_bench: the collector cannot reserve %ld MB\n", heap_mb);
    return 1;
  }
  ZQ_ROBDD_initRep();

  bdd_error_hook(buddy_error);
  struct mallinfo2 m0 = mallinfo2();
  if (bdd_init(1000000, 100000) < 0) {
    std::fprintf(stderr, "robdd_bench: BuDDy does not start\n");
    return 1;
  }
  struct mallinfo2 m1 = mallinfo2();
  bench::buddy_init_bytes = static_cast<double>(m1.uordblks + m1.hblkhd) -
                            static_cast<double>(m0.uordblks + m0.hblkhd);
  bdd_gbc_hook(nullptr);
  bdd_setvarnum(bench::kBuddyVars);
  bdd_autoreorder(BDD_REORDER_NONE);

  benchmark::AddCustomContext("initial_heap_mb", std::to_string(heap_mb));
  benchmark::AddCustomContext("buddy_setup", "bdd_init(1000000,100000), 512 vars (the wide workloads, last, "
                                            "extend them to what their size needs), no reordering");
  benchmark::AddCustomContext("mode", bench::quick ? "quick" : "full");

  bench::register_node_store();
  bench::register_generic();
  bench::register_analysis();
  bench::register_scaling();
  bench::register_wide();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bdd_done();
  ZQ_ROBDD_concludeRep();
  return 0;
}
