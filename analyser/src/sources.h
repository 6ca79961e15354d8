// Source reading: the list of Prolog files, and the SWI-Prolog reader
// processes that read them without loading them and describe them in the
// line protocol (see protocol.h and reader/PROTOCOL.md), parsed into the program
// in an order that does not depend on the readers.
#ifndef GROUNDNESS_SOURCES_H
#define GROUNDNESS_SOURCES_H

#include <string>
#include <vector>

#include "options.h"
#include "program.h"

namespace ground {

// The files named by the inputs: a directory stands for every file under
// it with an extension SWI-Prolog takes for Prolog source (.pl, .prolog),
// in name order. Other systems' extensions (.pro, .P) are read only when
// named; those skipped under directories are counted.
struct InputFiles {
  std::vector<std::string> files;
  std::vector<std::string> empty_dirs;  // directories with no such file
  size_t skipped = 0;                   // .pro and .P files under directories
};
InputFiles input_files(const std::vector<std::string> &inputs);

struct ReadResult {
  bool ok = false;          // the reader ran and every line parsed
  double reader_cpu_s = 0;  // CPU time of the reader process
  double parse_s = 0;       // time the driver spent parsing their records
  size_t cached = 0;        // files whose records came from the cache
};

// Reads files (and, with opt.follow, the library files they import) into
// prog. Prints a one-line message for every failure.
ReadResult read_sources(const ReadOptions &opt, const std::vector<std::string> &files, Program &prog);

}  // namespace ground

#endif
