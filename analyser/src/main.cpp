// robdd-ground: Pos groundness analysis of Prolog programs.
//
// The stages, one file each: the command line (cli), reading the sources
// through SWI-Prolog (sources), the program they describe (program), calls
// resolved and variables numbered (prepare), the fixpoint on one of two
// backends (analysis, backend_*), and the results (output).
#include <gc/gc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis.h"
#include "backend_buddy.h"
#include "backend_robdd.h"
#include "call_patterns.h"
#include "cli.h"
#include "entries.h"
#include "output.h"
#include "prepare.h"
#include "program.h"
#include "sources.h"

using namespace ground;

namespace {

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Options analysis_options(const Cli &cli) {
  Options opt;
  opt.closed = cli.closed;
  opt.widen_limit = cli.widen;
  opt.budget = cli.budget;
  if (const char *e = std::getenv("ROBDD_GROUND_GC_EVERY")) opt.gc_every = std::atol(e);
  return opt;
}

// Analyses the read program on backend B and writes the results; returns
// the exit status.
template <class B>
int analyse(const Cli &cli, Program &prog, Timings t) {
  Options opt = analysis_options(cli);
  Prepared prep(prog, opt.closed);
  std::vector<Entry> entries;
  if (cli.with_calls()) {
    std::string err;
    if (!resolve_entries(prog, cli.entries, cli.entry_exports, entries, err)) {
      std::fprintf(stderr, "robdd-ground: %s\n", err.c_str());
      return 2;
    }
  }
  // Success patterns hold for any call of a predicate of the given files;
  // call patterns for the runs of the entries.
  std::vector<int32_t> hooks = Flow::hooks(prog, prep), roots, from;
  for (size_t i = 0; i < prog.preds.size(); ++i)
    if (prog.preds[i].given) roots.push_back(static_cast<int32_t>(i));
  for (const Entry &e : entries) {
    roots.push_back(e.pred);
    from.push_back(e.pred);
  }
  Flow any_call(prog, prep, opt.closed);
  any_call.run(roots, hooks);
  int vars = prog.max_vars;
  for (const Predicate &pr : prog.preds) vars = std::max(vars, pr.arity + 1);
  B backend(vars + 1);
  Analyser<B> an(prog, prep, backend, opt, &any_call);
  an.run();
  // Profiling aid: ROBDD_GROUND_REPEAT=N runs the fixpoint N times in all.
  if (const char *e = std::getenv("ROBDD_GROUND_REPEAT"))
    for (long k = 1; k < std::atol(e); ++k) an.run();
  CallPatterns<B> cp(prog, prep, an, backend);
  if (cli.with_calls()) {
    Flow from_entries(prog, prep, opt.closed);
    from_entries.run(from, hooks);
    if (cli.stats && from_entries.open())
      std::fprintf(stderr, "call patterns: every predicate may be called with anything: %s\n",
                   from_entries.open_reason().c_str());
    cp.run(entries, from_entries);
  }
  t.fixpoint_end = now_s();
  if (B::name == std::string("buddy") && BuddyBackend::last_error != 0) {
    std::fprintf(stderr, "robdd-ground: BuDDy error %d (%s) during the analysis\n",
                 BuddyBackend::last_error, bdd_errstring(BuddyBackend::last_error));
    return 3;
  }
  Report<B> report(prog, prep, backend, an);
  if (cli.with_calls()) report.with_calls(cp);
  if (!cli.dot.empty()) {
    if (!report.dot(cli.dot)) {
      std::fprintf(stderr, "robdd-ground: no predicate %s in the given files\n", cli.dot.c_str());
      return 1;
    }
    return prog.errors.empty() ? 0 : 1;
  }
  report.errors();
  if (cli.json)
    report.json(t);
  else
    report.text();
  std::fflush(stdout);
  if (cli.stats) report.stats(t, now_s());
  return prog.errors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  // A larger first heap halves the collector's share of the library
  // backend's time (fewer collections while the node store warms up);
  // GC_INITIAL_HEAP_SIZE still overrides it.
  if (!std::getenv("GC_INITIAL_HEAP_SIZE")) GC_expand_hp(8u << 20);
  Cli cli = parse_cli(argc, argv);
  std::vector<std::string> files = input_files(cli.inputs);
  if (files.empty()) {
    std::fprintf(stderr, "robdd-ground: no .pl files found\n");
    return 1;
  }
  Timings t;
  t.start = now_s();
  Program prog;
  ReadResult read = read_sources(cli, files, prog);
  if (!read.ok) return 1;
  t.read_end = now_s();
  t.reader_cpu = read.reader_cpu_s;
  if (cli.backend == "buddy") return analyse<BuddyBackend>(cli, prog, t);
  return analyse<RobddBackend>(cli, prog, t);
}
