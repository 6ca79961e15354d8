// Closures keep their patterns: a program transformation before
// preparation. At a call of a predicate with a closure that the calling
// clause writes (an atom or a compound term bound there before the call,
// a yall lambda), at a position that the callee calls as a goal (call/N on
// it, or passes it on to such a position), the call goes to a copy of the
// callee made for that closure (a clone): the closure's carried arguments
// become arguments of their own at the end, and in the clone's clauses
// call(G, X...) on the closure's position becomes the call of the
// closure's predicate with those arguments in front, resolved where
// SWI-Prolog resolves it; the clone's own calls that pass the closure on go
// to clones as well (a recursive call to the same clone). call/N on a
// closure that the clause itself writes becomes that call. A yall lambda is
// called as a predicate of its own made of its body: its free variables
// and parameters are its arguments, and its other variables are local, as
// when the lambda is copied at the call (or compiled, when library(yall)
// was loaded); their names still reach the local copies, which carry no
// groundness.
//
// A clone stands for its predicate at those calls only: there is one per
// (predicate, position, closure name and number of carried arguments,
// context module), at most a bounded number of them (past it, a call keeps
// its general callee), and none is shown: a predicate's call pattern is the
// join of its own and its clones' (on its positions), its success pattern
// its own.
#ifndef GROUNDNESS_SPECIALISE_H
#define GROUNDNESS_SPECIALISE_H

#include <cstdint>

#include "program.h"

namespace ground {

struct SpecialiseStats {
  long clones = 0, lambdas = 0;  // predicates made
  long calls = 0;                // calls sent to a clone
  long goal_calls = 0;           // call/N made a call of a known predicate
  long capped = 0;               // clones not made: the bound was reached
  double seconds = 0;
};

// Specialises the program's calls of closures in place; closed as for
// Prepared (multifile predicates are complete). max_made bounds the
// predicates made (clones and lambdas).
SpecialiseStats specialise(Program &p, bool closed, long max_made);

// The program's own predicate that a predicate made by specialise stands
// for (a clone's, or the predicate whose clause holds a lambda), else the
// predicate itself.
int32_t own_predicate(const Program &p, int32_t pred);

}  // namespace ground

#endif
