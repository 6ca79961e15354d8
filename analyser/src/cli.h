// The command line of robdd-ground: options, input names, --help, and the
// environment variables of the tests and of profiling.
#ifndef GROUNDNESS_CLI_H
#define GROUNDNESS_CLI_H

#include <string>
#include <vector>

#include "entries.h"
#include "options.h"

namespace ground {

enum class BackendKind { Robdd, Buddy };

struct Cli {
  BackendKind backend = BackendKind::Robdd;
  bool json = false, stats = false;
  std::string dot;  // NAME/ARITY or MODULE:NAME/ARITY, empty: no diagram
  ReadOptions read;
  AnalysisOptions analysis;
  std::vector<std::string> inputs;    // files and directories as given
  std::vector<EntryPattern> entries;  // --entry, in order
  bool entry_exports = false;
  // --entry-modes, --check-modes, --modes: documented modes as entries,
  // checked at every call, inferred (the last two take --entry-modes when
  // no entry is given).
  bool entry_modes = false, check_modes = false, modes = false;
  bool check_notes = false;        // --check-modes=all: the notes are shown too
  bool sarif = false;              // --sarif: the diagnostics as SARIF on standard output
  std::string baseline;            // --baseline FILE
  bool entry_modes_taken = false;  // --entry-modes came with --check-modes or --modes
  long repeat = 1;                 // ROBDD_GROUND_REPEAT: runs of the fixpoint (profiling)
  bool lsp = false;                // --lsp: a language server on stdin and stdout
  bool with_calls() const { return !entries.empty() || entry_exports || entry_modes; }
  // Whether the output has the documented modes and what comes of them.
  bool with_modes() const { return entry_modes || check_modes || modes; }
};

// Parses argv, and the environment: ROBDD_GROUND_GC_EVERY=N forces a
// collection after every N goals, ROBDD_GROUND_REPEAT=N runs the fixpoint N
// times in all. --help and --version print and exit 0 (4 when that cannot
// be written); a bad command line
// prints one line on stderr and exits 2.
Cli parse_cli(int argc, char **argv);

// Flushes standard output; false, after a one-line message on stderr, when
// the output could not be written (a full disk, a closed pipe).
bool stdout_written();

// The program's version.
const char *version();

// Prints "robdd-ground: MSG (try --help)" and exits 2; while
// CliErrorsThrow lives, throws CliError(MSG) instead (the language server
// parses the options a client sends).
[[noreturn]] void usage_error(const std::string &msg);

struct CliError {
  std::string message;
};
class CliErrorsThrow {
 public:
  CliErrorsThrow();
  ~CliErrorsThrow();
  CliErrorsThrow(const CliErrorsThrow &) = delete;
  CliErrorsThrow &operator=(const CliErrorsThrow &) = delete;
};

}  // namespace ground

#endif
