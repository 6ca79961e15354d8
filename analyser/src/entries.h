// Entry points of a call-pattern analysis: the patterns of the command
// line (--entry [MODULE:]NAME(g,_,...) or [MODULE:]NAME/ARITY) and the
// exported predicates of the given files, resolved to predicates.
#ifndef GROUNDNESS_ENTRIES_H
#define GROUNDNESS_ENTRIES_H

#include <cstdint>
#include <string>
#include <vector>

#include "program.h"

namespace ground {

struct EntryPattern {
  std::string text;        // as given
  std::string module;      // empty: any module
  std::string name;
  std::vector<bool> ground;  // per argument: true for g, false for _ and f
  std::vector<bool> free;    // per argument: true for f (an unbound variable, shared with no other)
};

// One entry: a predicate, the argument positions ground when called, and
// those that are unbound variables shared with no other argument.
struct Entry {
  int32_t pred = -1;
  std::vector<bool> ground, free;
};

// Parses a pattern; false with a message for a malformed one.
bool parse_entry(const std::string &text, EntryPattern &out, std::string &err);

// The entries of the patterns (a pattern names every matching predicate of
// the given files, or of the whole program when no given file has one);
// with exports, every exported predicate of the given files' modules; with
// modes, every mode line of those exported predicates and of the
// predicates of given files that are no module (++ and + of a ground type
// ground, - and -- unbound, any other indicator anything). False with a
// message when a pattern names no predicate, or exports or modes make no
// entry; with modes_optional, modes that make no entry take the exports
// instead (and none is then no error).
bool resolve_entries(const Program &p, const std::vector<EntryPattern> &patterns, bool exports,
                     bool modes, std::vector<Entry> &out, std::string &err,
                     bool modes_optional = false);

}  // namespace ground

#endif
