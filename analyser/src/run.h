// One whole run of the analyser: the program read, prepared and analysed
// as the command line says. The command line prints what it finds; the
// language server has it collected instead, as the records below (one
// run a process: the server forks one for every analysis).
#ifndef GROUNDNESS_RUN_H
#define GROUNDNESS_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"

namespace ground {

// A diagnostic as an editor shows it: a place, a severity, a stable code and
// a text. line is 1-based (0: the file as a whole); column and end_column
// are 1-based byte columns of the line (0: not known, the editor then takes
// the text of the call on that line).
struct Finding {
  enum Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };  // as LSP numbers them
  std::string file;
  int64_t line = 0, column = 0, end_column = 0;
  Severity severity = Warning;
  std::string code;
  std::string message;
  std::string callee;  // the name of what is called there (to find the call in the line), or ""
};

// A predicate of the given files as hover shows it, in the terms of the
// text output: its success pattern and the positions it makes ground, its
// call pattern and the positions ground at every call (empty without
// entries), its inferred mode line (empty when no entry reaches it).
struct PredicateFacts {
  std::string module, name, label;
  int arity = 0;
  std::string success, ground;
  std::string call, called_ground;
  std::string mode_line;
  bool documented = false;  // a mode line documents it
  bool reached = false;     // an entry reaches it
  // Where its clauses start: (file, line), in the order read.
  std::vector<std::pair<std::string, int64_t>> clauses;
};

// A call of a predicate of the program written in a clause of a given file.
struct CallFacts {
  std::string file;
  int64_t line = 0;
  int32_t predicate = -1;  // index into RunResults::predicates
};

struct RunResults {
  int status = 0;  // the exit status the command line would have
  std::vector<Finding> findings;
  std::vector<PredicateFacts> predicates;
  std::vector<CallFacts> calls;
  // What the run says of itself rather than of a place: an entry option that
  // names nothing, an error of the whole run.
  std::vector<std::string> messages;
};

// Reads, prepares and analyses the program of cli. With out null, prints
// the results as the command line does and returns the exit status; with
// out, prints nothing on standard output and fills out instead (the
// language server: an entry option that makes no entry is then a message,
// and the run goes on without entries).
int run_program(const Cli &cli, RunResults *out);

// Starts the collector, once a process, before the first run.
void start_collector();

}  // namespace ground

#endif
