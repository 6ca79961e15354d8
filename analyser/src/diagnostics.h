// The diagnostics of --check-modes, apart from the analyses that find
// them: one record each, with its severity (a warning is a definite fault,
// a note what the analysis cannot prove), a stable rule id, its place and
// its text; sorted by file and line, each once.
#ifndef GROUNDNESS_DIAGNOSTICS_H
#define GROUNDNESS_DIAGNOSTICS_H

#include <cstdint>
#include <string>
#include <vector>

#include "modes.h"
#include "program.h"

namespace ground {

struct Diagnostic {
  enum Severity { Warning, Note };
  Severity severity = Warning;
  std::string rule;     // a stable id (kRules)
  std::string file;     // as the reader names it; empty when not known
  int64_t line = 0;     // 1-based; 0 when not known
  std::string caller;   // MODULE:NAME/ARITY of the clause, empty when none
  std::string callee;   // what it calls, empty when none
  int argument = 0;     // 1-based, 0 when none
  std::string message;  // the text after "warning: " or "note: "
  // For CI (ci.h): a hash of what the diagnostic says, without its line;
  // a suppression comment on the line above; in the baseline given.
  std::string fingerprint;
  bool suppressed = false, baselined = false;
  // Counted for the exit status: a warning neither suppressed nor in the
  // baseline.
  bool counts() const { return severity == Warning && !suppressed && !baselined; }
};

// The rules, in the order of their ids: id, severity, a short description.
struct Rule {
  const char *id;
  Diagnostic::Severity severity;
  const char *text;
};
extern const Rule kRules[];
extern const size_t kRuleCount;

const char *severity_name(Diagnostic::Severity s);

// The mode check's warnings as diagnostics.
void mode_diagnostics(const Program &p, const std::vector<Warning> &ws, std::vector<Diagnostic> &out);

// The read errors on stderr: the run-wide ones once each, then those of
// each file, the first few and how many more; errors in library files
// that were not given are marked as such.
void print_read_errors(const Program &p);
// The closing line of a run with errors: how many, in how many files.
void print_read_error_summary(const Program &p);

// Sorted by file, line, argument and callee, and each once.
void sort_diagnostics(std::vector<Diagnostic> &ds);

}  // namespace ground

#endif
