// What --check-modes gives a CI job: a fingerprint of each diagnostic that
// survives edits elsewhere in the file, suppression comments, a baseline
// file of the diagnostics to leave alone, and the SARIF 2.1.0 log that
// code scanning reads.
#ifndef GROUNDNESS_CI_H
#define GROUNDNESS_CI_H

#include <string>
#include <vector>

#include "diagnostics.h"

namespace ground {

// Each diagnostic's fingerprint: a 64-bit FNV-1a hash, in hex, of its rule,
// file, caller, callee, argument and message (not its line), and of how
// many diagnostics with the same ones come before it in the file, so that
// lines moved by an edit elsewhere keep it, and two identical calls of a
// clause have two.
void fingerprint(std::vector<Diagnostic> &ds);

// A diagnostic is suppressed by a comment on the line above its own:
// "% robdd-ground: ignore" for any rule, "% robdd-ground: ignore RULE,..."
// for those rules (the files are read as the diagnostics name them).
void suppress(std::vector<Diagnostic> &ds);

// --baseline FILE: when FILE exists, the diagnostics whose fingerprints it
// lists are baselined; otherwise every diagnostic is, and FILE is written
// with their fingerprints (a line each, "FINGERPRINT RULE FILE:LINE:
// MESSAGE"). False with a message when FILE cannot be read or written;
// wrote: it was written.
bool baseline(std::vector<Diagnostic> &ds, const std::string &path, bool &wrote, std::string &err);

// The SARIF 2.1.0 log of the diagnostics shown (notes: the notes too) on
// standard output, with every rule of kRules, a result per diagnostic
// (suppressions, and with a baseline the baseline states, included),
// locations as URIs relative to the working directory where they lie
// under it.
void write_sarif(const std::vector<Diagnostic> &ds, bool notes, bool with_baseline,
                 const std::string &version);

}  // namespace ground

#endif
