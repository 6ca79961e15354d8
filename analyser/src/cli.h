// The command line of robdd-ground: options, input names, --help.
#ifndef GROUNDNESS_CLI_H
#define GROUNDNESS_CLI_H

#include <string>
#include <vector>

#include "budget.h"
#include "entries.h"

namespace ground {

struct Cli {
  std::string backend = "robdd";
  bool json = false, stats = false, closed = false, fd_ops = false, follow = true;
  std::string dot;  // NAME/ARITY or MODULE:NAME/ARITY, empty: no diagram
  int widen = 2000;
  unsigned long long budget = kDefaultBudget;  // work estimate before widening; 0: no bound
  int jobs = 0;                // reader processes; 0: one per core
  double file_timeout = 60;    // seconds a reader may spend on one file; 0: no limit
  std::vector<std::string> inputs;  // files and directories as given
  std::vector<EntryPattern> entries;  // --entry, in order
  bool entry_exports = false;
  bool with_calls() const { return !entries.empty() || entry_exports; }
};

// Parses argv. --help and --version print and exit 0 (4 when that cannot
// be written); a bad command line
// prints one line on stderr and exits 2.
Cli parse_cli(int argc, char **argv);

// Flushes standard output; false, after a one-line message on stderr, when
// the output could not be written (a full disk, a closed pipe).
bool stdout_written();

// Prints "robdd-ground: MSG (try --help)" and exits 2.
[[noreturn]] void usage_error(const std::string &msg);

}  // namespace ground

#endif
