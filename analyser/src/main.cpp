// robdd-ground: Pos groundness analysis of Prolog programs. main runs the
// stages in order: the command line, the entry patterns checked, the
// sources read, the program prepared, the success fixpoint on one of the
// two backends, the call patterns, the mode check, the output.
#include <gc/gc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis.h"
#include "backend_buddy.h"
#include "backend_robdd.h"
#include "call_patterns.h"
#include "cli.h"
#include "clock.h"
#include "entries.h"
#include "modes.h"
#include "output.h"
#include "prepare.h"
#include "program.h"
#include "sources.h"
#include "specialise.h"

using namespace ground;

namespace {

// The diagram operations of both backends, the formula printer and the
// work bound's walks recurse once per level of a diagram, and a wide
// clause's diagrams have a level per variable (arity 100,000 took
// 100,000 levels, 9 MB of stack in one disjunction): the stack's limit is
// raised to 64 MB plus 2 KB per variable before the analysis, as far as
// the hard limit allows. The readers are done by then, so no child
// process inherits it.
void stack_for(int vars) {
  struct rlimit r;
  if (getrlimit(RLIMIT_STACK, &r) != 0) return;
  rlim_t want = (rlim_t(64) << 20) + rlim_t(2048) * static_cast<rlim_t>(std::max(vars, 0));
  if (r.rlim_max != RLIM_INFINITY && want > r.rlim_max) want = r.rlim_max;
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < want) {
    r.rlim_cur = want;
    setrlimit(RLIMIT_STACK, &r);
  }
}

// The facts asserted into each dynamic predicate whose every clause is
// known (its files' and those facts), which is then computed from them
// rather than taken to claim nothing.
std::vector<std::vector<AssertedFact>> asserted_facts(const Program &prog, Prepared &prep, const Flow &flow) {
  std::vector<std::vector<AssertedFact>> out(prog.preds.size());
  std::vector<std::pair<int32_t, int32_t>> needs;
  auto add = [&](int32_t q, const Flow::AssertSite &s) {
    if (q < 0 || !prog.preds[static_cast<size_t>(q)].dynamic) return;
    out[static_cast<size_t>(q)].push_back({s.clause, s.call, s.term});
    needs.emplace_back(q, prog.clauses[static_cast<size_t>(s.clause)].pred);
  };
  for (const Flow::AssertSite &s : flow.assert_sites()) {
    if (s.term->kind == Goal::Tm) {
      Prepared::Origin o = prep.origin(s.module, s.term->name, s.term->arity);
      if (o.kind == Prepared::Origin::Program) add(o.index, s);
      continue;
    }
    // A ground term: of one of its names, of any arity.
    for (size_t q = 0; q < prog.preds.size(); ++q) {
      const Predicate &pr = prog.preds[q];
      if (!pr.dynamic || !std::binary_search(s.term->names.begin(), s.term->names.end(), pr.name)) continue;
      Prepared::Origin o = prep.origin(s.module, pr.name, pr.arity);
      if (o.kind == Prepared::Origin::Program && o.index == static_cast<int32_t>(q)) add(o.index, s);
    }
  }
  std::vector<int32_t> known;
  for (size_t q = 0; q < prog.preds.size(); ++q) {
    if (prog.preds[q].dynamic && flow.asserted_facts_only(static_cast<int32_t>(q))) known.push_back(static_cast<int32_t>(q));
    else out[q].clear();
  }
  std::vector<std::pair<int32_t, int32_t>> kept;
  for (auto [q, p] : needs)
    if (!out[static_cast<size_t>(q)].empty()) kept.emplace_back(q, p);
  prep.unfix(known, kept);
  return out;
}

// The read program prepared and analysed on backend B, and the results
// written; returns the exit status.
// At most this many predicates are made for closures (specialise.h); past
// it, calls keep their general callee.
constexpr long kMaxMade = 5000;

template <class B>
int analyse(const Cli &cli, Program &prog, const std::vector<Entry> &entries, Timings t) {
  SpecialiseStats spec = specialise(prog, cli.analysis.closed, kMaxMade);
  int vars = prog.max_vars;
  for (const Predicate &pr : prog.preds) vars = std::max(vars, pr.arity + 1);
  stack_for(vars);
  Prepared prep(prog, cli.analysis.closed);
  // Success patterns hold for any call of a predicate of the given files;
  // call patterns for the runs of the entries.
  std::vector<int32_t> hooks = Flow::hooks(prog, prep), roots, from;
  for (size_t i = 0; i < prog.preds.size(); ++i)
    if (prog.preds[i].given) roots.push_back(static_cast<int32_t>(i));
  for (const Entry &e : entries) {
    roots.push_back(e.pred);
    from.push_back(e.pred);
  }
  double f0 = now_s();
  Flow any_call(prog, prep, cli.analysis);
  any_call.run(roots, hooks);
  double flow_s = now_s() - f0;
  std::vector<std::vector<AssertedFact>> asserted = asserted_facts(prog, prep, any_call);
  // Variables up to every arity, for the call patterns of goal terms.
  B backend(vars + 1);
  Analyser<B> an(prog, prep, backend, cli.analysis, &any_call);
  an.asserted = std::move(asserted);
  for (long k = 0; k < std::max(cli.repeat, 1L); ++k) an.run();
  CallPatterns<B> cp(prog, prep, an, backend);
  if (cli.with_calls()) {
    double f1 = now_s();
    Flow from_entries(prog, prep, cli.analysis);
    from_entries.run(from, hooks);
    flow_s += now_s() - f1;
    if (cli.stats && from_entries.open())
      std::fprintf(stderr, "call patterns: code the program does not show may run: %s\n",
                   from_entries.open_reason().c_str());
    cp.run(entries, from_entries);
  }
  ModeCheck<B> mc(prog, an, backend);
  if (cli.check_modes) mc.run(cp);
  // The clones' call patterns are their predicates' (after the mode check,
  // which walks each clone from its own).
  if (cli.with_calls()) cp.fold_clones();
  t.fixpoint_end = now_s();
  std::string failure = backend.failure();
  if (!failure.empty()) {
    std::fprintf(stderr, "robdd-ground: %s during the analysis\n", failure.c_str());
    return 3;
  }
  Report<B> report(prog, prep, backend, an);
  if (cli.with_calls()) report.with_calls(cp);
  if (cli.with_modes())
    report.with_modes(cli.modes, cli.check_modes ? &mc : nullptr, entries.size());
  int status = prog.has_errors() ? 1 : 0;
  report.errors();
  if (!cli.dot.empty()) {
    if (!report.dot(cli.dot)) {
      std::fprintf(stderr, "robdd-ground: no predicate %s in the given files\n", cli.dot.c_str());
      return 1;
    }
  } else {
    // Warnings are a status of their own, below read errors.
    if (report.warnings() > 0 && status == 0) status = 5;
    if (cli.json)
      report.json(t);
    else
      report.text();
  }
  if (!stdout_written()) return 4;
  if (cli.stats) {
    report.stats(t, now_s());
    std::fprintf(stderr, "goal terms: %ld sites (%ld may come from outside), %.3f s\n",
                 any_call.sites(), any_call.outside_sites(), flow_s);
    std::fprintf(stderr,
                 "closures: %ld calls sent to %ld clones, %ld calls of goal terms made calls, "
                 "%ld lambdas as predicates, %ld clones past the bound of %ld, %.3f s\n",
                 spec.calls, spec.clones, spec.goal_calls, spec.lambdas, spec.capped, kMaxMade,
                 spec.seconds);
  }
  report.error_summary();
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  // A larger first heap halves the collector's share of the library
  // backend's time (fewer collections while the node store warms up);
  // GC_INITIAL_HEAP_SIZE still overrides it.
  if (!std::getenv("GC_INITIAL_HEAP_SIZE")) GC_expand_hp(8u << 20);
  Cli cli = parse_cli(argc, argv);
  InputFiles in = input_files(cli.inputs);
  const char *none = "no .pl or .prolog file under this directory";
  if (in.skipped > 0)
    std::fprintf(stderr, "robdd-ground: %zu .pro and .P files under the directories given are not read "
                 "(name them to read them)\n", in.skipped);
  if (in.files.empty()) {
    for (auto &d : in.empty_dirs) std::fprintf(stderr, "robdd-ground: %s: %s\n", d.c_str(), none);
    return 1;
  }
  Timings t;
  t.start = now_s();
  Program prog;
  ReadResult read = read_sources(cli.read, in.files, prog);
  if (!read.ok) return 1;
  // An empty directory counts as an error of the run, like a missing file.
  for (auto &d : in.empty_dirs) {
    prog.files.push_back({d, true});
    prog.errors.push_back({static_cast<int32_t>(prog.files.size() - 1), 0, none});
  }
  t.read_end = now_s();
  t.reader_cpu = read.reader_cpu_s;
  t.parse = read.parse_s;
  // The entries name predicates of the program: checked as soon as it is
  // read, before any analysis.
  std::vector<Entry> entries;
  std::string err;
  if (cli.with_calls() &&
      !resolve_entries(prog, cli.entries, cli.entry_exports, cli.entry_modes, entries, err)) {
    if (cli.entry_modes_taken)
      err += " (--check-modes and --modes take --entry-modes without --entry or --entry-exports)";
    std::fprintf(stderr, "robdd-ground: %s\n", err.c_str());
    return 2;
  }
  if (cli.backend == BackendKind::Buddy) return analyse<BuddyBackend>(cli, prog, entries, t);
  return analyse<RobddBackend>(cli, prog, entries, t);
}
