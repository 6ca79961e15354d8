// Text forms that several outputs share: Prolog atoms and predicate
// labels, JSON strings and lists.
#ifndef GROUNDNESS_TEXT_H
#define GROUNDNESS_TEXT_H

#include <string>
#include <vector>

#include "program.h"

namespace ground {

// Prolog atom syntax, quoted where needed.
std::string quote_atom(const std::string &a);
// A JSON string literal.
std::string json_string(const std::string &s);
// A position list "[1,3]".
std::string list_text(const std::vector<int> &g);
// "module:name/arity" with both atoms quoted as Prolog would.
std::string predicate_label(const Program &prog, const Predicate &p);
// A JSON list of strings.
std::string json_strings(const std::vector<std::string> &v);

}  // namespace ground

#endif
