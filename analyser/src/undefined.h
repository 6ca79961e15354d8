// Calls of predicates defined nowhere, and mode lines that document no
// predicate, with the nearest names that are defined, as SWI-Prolog's
// check/0 and its existence errors name them (dwim_match/2).
#ifndef GROUNDNESS_UNDEFINED_H
#define GROUNDNESS_UNDEFINED_H

#include <string>
#include <vector>

#include "diagnostics.h"
#include "flow.h"
#include "prepare.h"
#include "program.h"

namespace ground {

// SWI-Prolog's dwim_match/2: equal but for case or for how the words are
// separated (exists_file, existsFile), two adjacent words swapped
// (fileExists), or, both at least three characters long, one character
// changed, added, left out, or two adjacent ones swapped (checked
// against SWI-Prolog on the system's predicate names and their variants;
// the two differ on some names whose first word is one letter, or that mix
// underscores and upper case).
bool dwim_match(const std::string &a, const std::string &b);

// Whether name/arity called in module is one of the hooks that SWI-Prolog
// declares itself (kSystemHooks): defined, though the program may give it
// no clause.
bool system_hook(const Program &p, int32_t module, int32_t name, int arity);

// Whether name/arity is a grammar body's control construct or terminal
// list with the two list arguments of phrase/2,3 added (','/4, '[|]'/4,
// '{}'/3, '[]'/2, ...): the reader makes such calls of phrase/2,3 bodies
// that are no nonterminal, where SWI-Prolog translates the body; they
// claim nothing (no existence error).
bool grammar_body_call(const Program &p, int32_t name, int arity);

// Whether clause cl is a unit test (plunit's test/2) whose options say that
// it raises or fails (error(E), throws(E), fail, false) or is not run
// (blocked(Why), fixme(Why)): its faults are what it tests.
bool expected_fault(const Program &p, const Clause &cl);

// A warning at every call, in the clauses of the given files, of a
// predicate that the program, the system and the library define nowhere,
// that is no hook of the system, that the lost clauses of the module may
// not define and that no asserted clause can name (flow: run from the
// given files), in a file whose imports were all found; a note at every
// mode line of a given file whose predicate the program does not have.
void undefined_diagnostics(const Program &p, const Prepared &prep, const Flow &flow,
                           std::vector<Diagnostic> &out);

}  // namespace ground

#endif
