// The options of the reading and analysis stages, with every default of
// the command line (--help prints these values; the manual page states
// them too).
#ifndef GROUNDNESS_OPTIONS_H
#define GROUNDNESS_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>

namespace ground {

struct ReadOptions {
  bool fd_ops = false;       // declare the finite-domain operators of other systems
  bool follow = true;        // read the library files that the given files import
  int jobs = 0;              // reader processes; 0: one per core
  double file_timeout = 60;  // seconds a reader may spend on one file; 0: no limit
  bool modes = false;        // read PlDoc mode lines and the lines of clauses and calls
  bool cache = true;         // keep and use the records of read files (cache.h)
  // Files whose text is read from another file (the language server's
  // unsaved documents): path -> the file that holds its text.
  std::map<std::string, std::string> texts;
};

struct AnalysisOptions {
  bool closed = false;     // multifile predicates are complete
  // Goal terms from outside the program's data may name any predicate,
  // private ones included (otherwise only what a caller can name without
  // breaking a module's encapsulation).
  bool open_world = false;
  int widen_limit = 2000;  // nodes of a clause state before widening; 0: never
  // Estimated work of a clause between widenings; 0: no bound. See
  // BENCHMARKS-analyser.md for the measurements behind the default (the
  // largest sum for one clause of SWI-Prolog's library and boot files is
  // 158,732; on the whole trees no summary changes).
  uint64_t budget = 1000000;
  long gc_every = 0;  // force a collection after every N goals; 0: never
};

}  // namespace ground

#endif
