// Definite freeness: which variables are unbound in every run that reaches
// a point of a clause, beside the groundness of the Pos analysis. It tells
// a call that raises in every run (atom_length(L, A) with L a variable no
// goal before has bound) from one whose argument Pos merely cannot prove
// ground.
//
// Within a clause the state is a set of variables that are unbound in every
// run (a variable is so until its first occurrence, and a head argument
// when every call passes an unbound variable there), a partition of the
// variables into classes that may share (a goal that may bind one variable
// of a class may bind them all, so it takes them all out of the set), and,
// for a variable bound to a term by the clause itself (T = f(X, Y) while T
// was unbound), the goal that made it: the term is not ground as long as a
// variable of it is unbound. One more class member stands for global state
// (b_setval/2, nb_getval/2 and their kin, and code the program does not
// show): every call of a predicate may bind what it holds. Branches join
// by intersecting the sets and the made terms and merging the partitions.
//
// Each predicate has two summaries, both sets of argument positions:
//   keeps:     a success leaves the argument an unbound variable when the
//              call passed one that shares with no other argument (bottom
//              up, the success fixpoint's order; a call of a predicate that
//              never succeeds ends the walk);
//   call_free: every call passes an unbound variable there that shares
//              with no other argument (top down from the entries, whose
//              documented - and -- arguments, or f of --entry, are such
//              variables).
// Both are greatest fixpoints, reached from "every position" by
// intersection: each step adds what one more level of derivations or calls
// allows. A call of a builtin of the instantiation table (builtins.h) that
// lacks, in every alternative, an argument that is not ground raises in
// every run, and the rest of its conjunction is never reached.
//
// The walk reads nothing of the groundness states, so the two domains are
// solved each on its own, in the same orders; their product would give the
// same results. What it reads of Pos: which predicates never succeed.
#ifndef GROUNDNESS_FREENESS_H
#define GROUNDNESS_FREENESS_H

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entries.h"
#include "flow.h"
#include "prepare.h"
#include "program.h"

namespace ground {

// What the walk knows at a call written in a clause.
struct CallFreedom {
  // Per argument: Unbound (an unbound variable in every run), NotGround
  // (a term with an unbound variable in every run), or Unknown.
  enum Arg : uint8_t { Unknown = 0, NotGround = 1, Unbound = 2 };
  std::vector<uint8_t> args;
  // A system predicate of the instantiation table whose every alternative
  // misses an argument in every run: it raises an instantiation error.
  bool raises = false;
  // For a call of a program predicate or of a goal term: per argument, an
  // unbound variable that shares with no other argument nor with global
  // state.
  std::vector<bool> free_unshared;
};

class Freeness {
 public:
  // never_succeeds: per predicate, its success pattern is false.
  // any_call: the flow analysis of the success fixpoint (the variables a
  // destructive change may reach); from_entries: that of the call patterns
  // (goal terms' targets), or null without entries.
  Freeness(const Program &p, const Prepared &prep, const Flow &any_call,
           std::vector<bool> never_succeeds);

  // The success side, SCC by SCC from the callees up.
  void solve_keeps();
  // Per position, whether every success needs the argument bound (called
  // unbound, unshared, every clause raises or fails: builtins that raise,
  // callees that need it), and the predicates that raise whenever called
  // (erroneous); after solve_keeps.
  void solve_needs();
  // The call side from the entries; forced: the predicates called with
  // anything (nothing is unbound at their calls).
  void solve_calls(const std::vector<Entry> &entries, const Flow &from_entries);

  std::vector<std::vector<bool>> keeps;      // per predicate, per position
  std::vector<std::vector<bool>> needs;      // per predicate, per position
  std::vector<bool> erroneous;               // per predicate
  std::vector<std::vector<bool>> call_free;  // per predicate, per position
  // Per predicate: some call of it may run (the call side reached it); a
  // predicate the groundness of call patterns reaches and this does not is
  // one whose every call follows a call that raises.
  std::vector<bool> called;

  // Whether no call of predicate q succeeds: every clause raises or fails,
  // walked from its call_free when the call side reached it, else from
  // nothing known.
  bool no_success(int32_t q);
  // Whether every call of q raises: erroneous, or every clause walked from
  // call_free raises before a goal that may fail.
  bool always_raises(int32_t q);

  // Told every call and goal-term call of a walk, with the facts before it.
  struct Hook {
    virtual ~Hook() = default;
    virtual void at_call(const Goal &g, const CallFreedom &f) = 0;
  };
  // The call side of the program itself (after solve_keeps and
  // solve_needs): every predicate that a caller outside can name is
  // called with nothing unbound; a private predicate of a given module
  // only as the program's clauses call it (a module's encapsulation), but
  // an entry, called with nothing unbound.
  void solve_program_calls(const Flow &any_call, const std::vector<Entry> &entries);
  std::vector<std::vector<bool>> call_free_program;
  std::vector<bool> called_program;

  // Clause ci walked from its predicate's call_free (Entries), from its
  // call_free_program (Program), or from nothing known of its arguments;
  // hook told every call on the way.
  enum class From { Entries, Program, Nothing };
  void walk(int32_t ci, From from, Hook *hook);

  long walks = 0;
  double seconds = 0;

 private:
  struct State;
  struct Walk;
  // What the walk needs of a call of a system predicate, a library one not
  // read, or one defined nowhere.
  struct Builtin {
    int row = -1;                   // its row of the instantiation table
    std::vector<int> keeps;         // the positions it never binds
    std::vector<int> unbound_only;  // positions of the row that raise only when unbound
    bool links = false;             // stores or hands back a term of global state
    bool binds_first = false;       // a row of kBindsFirst
    bool unknown = false;           // code that may do anything (runs goals, not shown)
    bool never = false;             // never succeeds (throw/1, halt/0, an existence error)
    bool throws = false;            // raises when called (throw/1, an existence error)
  };
  const Builtin &builtin(const Goal &g, int32_t pred);
  bool raises_first(int32_t ci, bool from_calls);
  bool plain_builtin(const Goal &g, int32_t pred);
  std::map<std::pair<int32_t, int32_t>, int> rows_;
  std::map<std::pair<int32_t, int32_t>, std::vector<int>> keep_rows_, unbound_only_;
  std::set<int32_t> links_;
  std::unordered_map<const Goal *, Builtin> builtins_;
  const std::vector<bool> none_;
  void solve_calls_into(const std::vector<std::pair<int32_t, std::vector<bool>>> &seeds, const Flow &flow,
                        std::vector<std::vector<bool>> &cf, std::vector<bool> &called);
  const std::vector<std::vector<bool>> *walk_free_ = &call_free;  // what a Calls walk starts from
  const Program &p_;
  const Prepared &prep_;
  const Flow &any_;
  const Flow *from_ = nullptr;
  std::vector<bool> never_;
  int32_t system_ = -1;
};

}  // namespace ground

#endif
