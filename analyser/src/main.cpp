// robdd-ground: Pos groundness analysis of Prolog programs. run_program
// runs the stages in order: the entry patterns checked, the sources read,
// the program prepared, the success fixpoint on one of the two backends,
// the call patterns, the mode check, the output (printed, or collected for
// the language server). main parses the command line and runs the program
// once, or serves the language server protocol (--lsp).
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
#include "ci.h"
#include "clock.h"
#include "diagnostics.h"
#include "entries.h"
#include "freeness.h"
#include "lsp.h"
#include "modes.h"
#include "output.h"
#include "prepare.h"
#include "program.h"
#include "run.h"
#include "sources.h"
#include "specialise.h"
#include "undefined.h"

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


// The calls written in the clauses of given files of predicates of the
// program, with their lines, into out (predicate: index of out's facts).
void collect_calls(const Program &prog, const Goal &g, const std::string &file,
                   const std::vector<int32_t> &fact_of, RunResults &out) {
  if (g.kind == Goal::Call && g.callee >= 0 && g.line > 0 && fact_of[static_cast<size_t>(g.callee)] >= 0)
    out.calls.push_back({file, g.line, fact_of[static_cast<size_t>(g.callee)]});
  for (const Goal &k : g.kids) collect_calls(prog, k, file, fact_of, out);
}

// The name that a call of callee ("M:name/N", "'a b':'c d'/2") writes:
// its last atom before the arity, unquoted; "" when callee is not of that
// form.
std::string called_name(const std::string &callee) {
  size_t slash = callee.rfind('/');
  if (slash == std::string::npos) return "";
  std::string name;
  for (size_t k = 0; k < slash;) {
    name.clear();
    if (callee[k] == '\'') {
      for (++k; k < slash; ++k) {
        if (callee[k] == '\\' && k + 1 < slash) {
          name += callee[++k];
        } else if (callee[k] == '\'') {
          if (k + 1 < slash && callee[k + 1] == '\'') {
            name += '\'';
            ++k;
          } else {
            ++k;
            break;
          }
        } else {
          name += callee[k];
        }
      }
    } else {
      while (k < slash && callee[k] != ':') name += callee[k++];
    }
    if (k < slash && callee[k] == ':') ++k;
    else if (k != slash) return "";
  }
  return name;
}

// What the language server shows of a run: the read errors and the mode
// check's warnings as findings, every predicate of the given files with its
// patterns and inferred mode line, and the calls of them.
template <class B>
void collect(const Program &prog, Report<B> &report, RunResults &out) {
  for (auto &r : prog.run_errors) out.messages.push_back(r.message);
  for (auto &e : prog.errors) {
    Finding f;
    f.file = prog.files[static_cast<size_t>(e.file)].path;
    f.line = e.line;
    f.severity = Finding::Error;
    f.code = "read-error";
    f.message = e.message;
    out.findings.push_back(std::move(f));
  }
  // The diagnostics that the command line shows: the warnings, and with
  // --check-modes=all the notes, as hints (what the analysis cannot
  // prove); none suppressed or in the baseline.
  for (const Diagnostic &d : report.diagnostics()) {
    if (d.suppressed || d.baselined) continue;
    if (d.severity == Diagnostic::Note && !report.notes_shown()) continue;
    Finding f;
    f.file = d.file;
    f.line = d.line;
    f.severity = d.severity == Diagnostic::Warning ? Finding::Warning : Finding::Hint;
    f.code = d.rule;
    f.message = d.message;
    f.callee = called_name(d.callee);
    out.findings.push_back(std::move(f));
  }
  std::vector<int32_t> fact_of(prog.preds.size(), -1);
  for (int32_t i : report.shown()) {
    const Predicate &p = prog.preds[static_cast<size_t>(i)];
    typename Report<B>::Parts parts = report.parts(i);
    PredicateFacts f;
    f.module = prog.atom_name(p.module);
    f.name = prog.atom_name(p.name);
    f.arity = p.arity;
    f.label = parts.label;
    f.success = parts.success;
    f.ground = parts.ground;
    f.call = parts.call;
    f.called_ground = parts.called_ground;
    f.mode_line = parts.mode_line;
    f.documented = !p.documented.empty();
    f.reached = !parts.mode_line.empty();
    for (int32_t c : p.clauses) {
      const Clause &cl = prog.clauses[static_cast<size_t>(c)];
      if (cl.source >= 0 && cl.line > 0) f.clauses.emplace_back(prog.sources[static_cast<size_t>(cl.source)], cl.line);
    }
    fact_of[static_cast<size_t>(i)] = static_cast<int32_t>(out.predicates.size());
    out.predicates.push_back(std::move(f));
  }
  for (const Clause &cl : prog.clauses)
    if (cl.source >= 0 && prog.preds[static_cast<size_t>(cl.pred)].given)
      collect_calls(prog, cl.body, prog.sources[static_cast<size_t>(cl.source)], fact_of, out);
}

// At most this many predicates are made for closures (specialise.h); past
// it, calls keep their general callee.
constexpr long kMaxMade = 5000;

// The read program prepared and analysed on backend B, and the results
// written (or collected into out); returns the exit status.
template <class B>
int analyse(const Cli &cli, Program &prog, const std::vector<Entry> &entries, Timings t, RunResults *out) {
  SpecialiseStats clones = specialise(prog, cli.analysis.closed, kMaxMade);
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
  // Definite freeness, for the mode options: what no run binds.
  std::vector<bool> never(prog.preds.size());
  for (size_t i = 0; i < never.size(); ++i) never[i] = B::is_zero(an.summary[i]);
  Freeness fr(prog, prep, any_call, std::move(never));
  // Definite freeness serves the inferred modes and the check.
  bool freeness = cli.modes || cli.check_modes;
  if (freeness) {
    fr.solve_keeps();
    fr.solve_needs();
    if (cli.check_modes) fr.solve_program_calls(any_call, entries);
  }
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
    if (freeness) fr.solve_calls(entries, from_entries);
  }
  ModeCheck<B> mc(prog, an, backend);
  if (cli.check_modes) mc.run(cp, fr, prep.call_sites);
  // The clones' call patterns are their predicates' (after the mode check,
  // which walks each clone from its own).
  if (cli.with_calls()) cp.fold_clones();
  t.fixpoint_end = now_s();
  std::string failure = backend.failure();
  if (!failure.empty()) {
    std::fprintf(stderr, "robdd-ground: %s during the analysis\n", failure.c_str());
    if (out) out->messages.push_back(failure + " during the analysis");
    return 3;
  }
  std::vector<Diagnostic> diagnostics;
  if (cli.check_modes) {
    mode_diagnostics(prog, mc.warnings, diagnostics);
    undefined_diagnostics(prog, prep, any_call, diagnostics);
    sort_diagnostics(diagnostics);
    fingerprint(diagnostics);
    suppress(diagnostics);
    if (!cli.baseline.empty()) {
      bool wrote = false;
      std::string err;
      if (!baseline(diagnostics, cli.baseline, wrote, err)) {
        std::fprintf(stderr, "robdd-ground: %s\n", err.c_str());
        return wrote ? 1 : 4;
      }
      if (wrote)
        std::fprintf(stderr, "robdd-ground: %s written with %zu diagnostics\n", cli.baseline.c_str(),
                     diagnostics.size());
    }
  }
  Report<B> report(prog, prep, backend, an);
  if (cli.check_modes) report.with_diagnostics(diagnostics, cli.check_notes);
  if (cli.with_calls()) report.with_calls(cp);
  if (cli.with_modes())
    report.with_modes(cli.modes, cli.check_modes ? &mc : nullptr, entries.size(), freeness ? &fr : nullptr);
  int status = prog.has_errors() ? 1 : 0;
  if (out) {
    collect(prog, report, *out);
    bool counted = false;
    for (const Diagnostic &d : report.diagnostics()) counted = counted || d.counts();
    if (counted && status == 0) status = 5;
    return out->status = status;
  }
  report.errors();
  if (!cli.dot.empty()) {
    if (!report.dot(cli.dot)) {
      std::fprintf(stderr, "robdd-ground: no predicate %s in the given files\n", cli.dot.c_str());
      return 1;
    }
  } else {
    // Warnings are a status of their own, below read errors: those neither
    // suppressed nor in the baseline.
    if (report.warnings() > 0 && status == 0) status = 5;
    if (cli.sarif)
      write_sarif(diagnostics, cli.check_notes, !cli.baseline.empty(), version());
    else if (cli.json)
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
                 clones.calls, clones.clones, clones.goal_calls, clones.lambdas, clones.capped, kMaxMade,
                 clones.seconds);
  }
  report.error_summary();
  return status;
}

}  // namespace

namespace ground {

void start_collector() {
  GC_INIT();
  // A larger first heap halves the collector's share of the library
  // backend's time (fewer collections while the node store warms up);
  // GC_INITIAL_HEAP_SIZE still overrides it.
  if (!std::getenv("GC_INITIAL_HEAP_SIZE")) GC_expand_hp(8u << 20);
}

int run_program(const Cli &cli, RunResults *out) {
  InputFiles in = input_files(cli.inputs);
  const char *none = "no .pl or .prolog file under this directory";
  if (in.skipped > 0)
    std::fprintf(stderr, "robdd-ground: %zu .pro and .P files under the directories given are not read "
                 "(name them to read them)\n", in.skipped);
  if (in.files.empty()) {
    for (auto &d : in.empty_dirs) std::fprintf(stderr, "robdd-ground: %s: %s\n", d.c_str(), none);
    if (out) out->messages.push_back("no .pl or .prolog file in the workspace");
    return 1;
  }
  Timings t;
  t.start = now_s();
  Program prog;
  ReadResult read = read_sources(cli.read, in.files, prog);
  if (!read.ok) {
    if (out) out->messages.push_back("the program could not be read");
    return 1;
  }
  // An empty directory counts as an error of the run, like a missing file.
  for (auto &d : in.empty_dirs) {
    prog.files.push_back({d, true});
    prog.errors.push_back({static_cast<int32_t>(prog.files.size() - 1), 0, none});
  }
  t.read_end = now_s();
  t.reader_cpu = read.reader_cpu_s;
  t.parse = read.parse_s;
  t.cached = read.cached;
  // The entries name predicates of the program: checked as soon as it is
  // read, before any analysis.
  std::vector<Entry> entries;
  std::string err;
  // --check-modes alone on files whose exports no mode line documents takes
  // the exports as entries, and with none checks every clause for what
  // raises whatever the call.
  bool modes_optional = cli.check_modes && cli.entry_modes_taken;
  if (cli.with_calls() &&
      !resolve_entries(prog, cli.entries, cli.entry_exports, cli.entry_modes, entries, err,
                       modes_optional)) {
    if (cli.entry_modes_taken)
      err += " (--check-modes and --modes take --entry-modes without --entry or --entry-exports)";
    if (!out) {
      // The read errors may be why: a clause lost to one is a predicate the
      // program does not have.
      print_read_errors(prog);
      if (prog.has_errors()) err += "; the files have read errors, above, that may be why";
      std::fprintf(stderr, "robdd-ground: %s\n", err.c_str());
      return 2;
    }
    // The server goes on: with the exports as entries when no entry
    // option was given, else without entries (success patterns only).
    Cli other = cli;
    entries.clear();
    std::string why;
    other.entry_modes = false;
    other.entry_exports = true;
    if (cli.entry_modes_taken && resolve_entries(prog, {}, true, false, entries, why)) {
      out->messages.push_back(err + "; the exported predicates are the entries");
    } else {
      out->messages.push_back(err + "; no call patterns");
      entries.clear();
      other.entries.clear();
      other.entry_exports = other.check_modes = other.modes = false;
    }
    if (cli.backend == BackendKind::Buddy) return analyse<BuddyBackend>(other, prog, entries, t, out);
    return analyse<RobddBackend>(other, prog, entries, t, out);
  }
  if (cli.backend == BackendKind::Buddy) return analyse<BuddyBackend>(cli, prog, entries, t, out);
  return analyse<RobddBackend>(cli, prog, entries, t, out);
}

}  // namespace ground

int main(int argc, char **argv) {
  Cli cli = parse_cli(argc, argv);
  // The server starts the collector in each process that analyses.
  if (cli.lsp) return serve_lsp(argc, argv);
  start_collector();
  return run_program(cli, nullptr);
}
