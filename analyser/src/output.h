// Output of the results: one text line per predicate, JSON, a predicate's
// diagram as Graphviz DOT, and the --stats report on stderr.
#ifndef GROUNDNESS_OUTPUT_H
#define GROUNDNESS_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "call_patterns.h"
#include "diagnostics.h"
#include "formula_printer.h"
#include "freeness.h"
#include "modes.h"
#include "prepare.h"
#include "program.h"

namespace ground {

// Wall-clock marks of the run and the reader's CPU time, for the stats.
struct Timings {
  double start = 0, read_end = 0, fixpoint_end = 0, reader_cpu = 0;
  double parse = 0;  // of the reading: the driver parsing the records
  size_t cached = 0;  // files whose records came from the cache of read files
};

// Everything the output stage reads: the program, its preparation, the
// backend and the analyser's summaries.
template <class B>
class Report {
 public:
  Report(const Program &prog, const Prepared &prep, B &backend, const Analyser<B> &an);

  // --dot: the diagram of the predicate named want (NAME/ARITY or
  // MODULE:NAME/ARITY) among the shown ones; false if there is none.
  bool dot(const std::string &want);

  // The read errors on stderr: the run-wide ones once each, then those of
  // each file, the first few and how many more; errors in library files
  // that were not given are marked as such.
  void errors() const;

  // The closing line of a run with errors: how many, in how many files.
  void error_summary() const;

  // With entries: every predicate's call pattern is reported too.
  void with_calls(const CallPatterns<B> &cp) { cp_ = &cp; }
  // With --entry-modes, --check-modes or --modes: the documented modes in
  // JSON; infer: the inferred mode lines (needs with_calls); check: the
  // mode check's warnings.
  // entries: how many entries the run has (for the stats); fr: definite
  // freeness (JSON: the positions unbound at every call and those that
  // successes keep unbound).
  void with_modes(bool infer, const ModeCheck<B> *check, size_t entries, Freeness *fr) {
    modes_ = true;
    infer_ = infer;
    check_ = check;
    entries_ = entries;
    fr_ = fr;
  }
  // With --check-modes: the diagnostics, sorted; notes: shown too
  // (--check-modes=all), else only the warnings are.
  void with_diagnostics(const std::vector<Diagnostic> &ds, bool notes) {
    diagnostics_ = &ds;
    notes_ = notes;
  }

  // The diagnostics on stderr, one line each ("FILE:LINE: warning: ..."
  // and, shown, "FILE:LINE: note: ..."), in the order of file, line and
  // argument, but those suppressed or in the baseline; the number of
  // warnings that count for the exit status (Diagnostic::counts).
  size_t warnings();

  void text();

  // Predicate i's text line in its parts, as text() writes them, and its
  // inferred mode line ("" when no entry reaches it), for the language
  // server; shown() lists the predicates of the text output.
  struct Parts {
    std::string label, success, ground, call, called_ground, mode_line;
  };
  Parts parts(int32_t i);
  const std::vector<int32_t> &shown() const { return shown_; }

  // The diagnostics of --check-modes (none without), sorted, and whether
  // the notes are shown.
  const std::vector<Diagnostic> &diagnostics() const {
    static const std::vector<Diagnostic> none;
    return diagnostics_ ? *diagnostics_ : none;
  }
  bool notes_shown() const { return notes_; }

  void json(const Timings &t);

  // The --stats report; now is the time the output was finished.
  void stats(const Timings &t, double now) const;

 private:
  // 1-based positions that predicate i's summary makes ground.
  std::vector<int> ground(int32_t i) const {
    return entailed(an_.summary[i], prog_.preds[i].arity);
  }
  std::vector<int> entailed(const typename B::Ref &f, int arity) const;
  std::string models(const typename B::Ref &f, int arity) const;
  void json_predicate(int32_t i, bool first);
  void json_call(int32_t i);
  void json_modes(int32_t i);
  void json_warnings();
  void json_freeness(int32_t i);
  bool shown(const Diagnostic &d) const { return d.severity == Diagnostic::Warning || notes_; }
  // The inferred mode of each argument ("++", "+", "-", "?"); empty when
  // the predicate is not reached.
  std::vector<std::string> inferred(int32_t i);
  std::string determinism(int32_t i);
  // The PlDoc line of the inferred modes, "%! name(++A, -B)".
  std::string mode_line(int32_t i, const std::vector<std::string> &modes) const;

  const Program &prog_;
  const Prepared &prep_;
  size_t own_preds_ = 0, own_clauses_ = 0;
  B &b_;
  const Analyser<B> &an_;
  FormulaPrinter<B> printer_;
  std::vector<int32_t> shown_;
  const CallPatterns<B> *cp_ = nullptr;
  bool modes_ = false, infer_ = false;
  size_t entries_ = 0;
  const ModeCheck<B> *check_ = nullptr;
  Freeness *fr_ = nullptr;
  const std::vector<Diagnostic> *diagnostics_ = nullptr;
  bool notes_ = false;
};

extern template class Report<RobddBackend>;
extern template class Report<BuddyBackend>;

}  // namespace ground

#endif
