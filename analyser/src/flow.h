// Where the terms of a program can go, for the two things groundness alone
// cannot tell: which predicates a goal made at run time can call, and
// which variables a destructive change (setarg/3 and its kin) can reach.
//
// Within a clause, every unification, argument passing and builtin that
// relates two terms puts their variables in one class (flow-insensitive:
// in any order, in any branch). A class knows the names its terms can carry
// (the atoms of the program's data that flow into it), whether it can hold
// a term from outside the program's own data (an entry's argument, text
// made into a term, a stored term: then it can carry any name), and whether
// a destructive change can reach it. Variables that may share a subterm are
// in one class.
//
// Each predicate has a summary of the same kind over its argument
// positions: which positions its clauses relate, what they may put there,
// which they may change in place, and which positions they call as goals
// (a meta argument, found rather than declared). A call applies the
// callee's summary to the caller's classes, so what one caller passes does
// not reach another caller through a shared callee; a goal term that comes
// in through a position is resolved where its names are known, in the
// caller, with the caller's module when it passes through a transparent
// (meta) predicate. A goal term with names resolves them in its context
// module (and, under Mod:G, in the modules its names name); one that may
// come from outside reaches every predicate. Code the program does not show
// (a library predicate not read, lost clauses, code loaded while the
// program runs) may do anything: every predicate may then be called with
// anything, and its arguments may be changed in place.
#ifndef GROUNDNESS_FLOW_H
#define GROUNDNESS_FLOW_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "options.h"
#include "prepare.h"
#include "program.h"

namespace ground {

class Flow {
 public:
  Flow(const Program &p, Prepared &prep, const AnalysisOptions &o);

  // Predicates called from outside the clauses: hooks the system calls
  // while the program runs, dynamic and multifile predicates of the given
  // files, and what the directives of the given files name.
  static std::vector<int32_t> hooks(const Program &p, const Prepared &prep);

  // Runs from the roots, predicates called from outside with any
  // arguments: entries (their call patterns are the entries' own) and
  // hooks (called with anything).
  void run(const std::vector<int32_t> &entries, const std::vector<int32_t> &hooks);

  bool reached(int32_t pred) const { return reached_[static_cast<size_t>(pred)]; }
  // Code the program does not show may run: every predicate may be called
  // with anything; why, in a few words. SWI-Prolog's own library is taken
  // to call the program's predicates only through goals handed to it and
  // its documented hooks: what it does not show, and goal terms it makes
  // itself, reach its own predicates only.
  bool open() const { return open_; }
  const std::string &open_reason() const { return open_reason_; }

  // The variables of clause ci (renumbered) whose groundness a destructive
  // change may undo at any time: they carry no claim.
  const std::vector<int32_t> &unstable(int32_t ci) const;

  // A predicate that the goal term of a site reaches. With precise, its call
  // pattern follows from the state at the site: its last `extra` arguments
  // are the call's extra arguments, the others parts of the goal term.
  // Without, it is called with anything (it is also in forced()).
  struct Target {
    int32_t pred;
    bool precise;
  };
  // The targets of the goal term vars[arg] of g (a CallN goal, arg 0; or a
  // meta argument of a call of a system predicate), in one or two lists
  // (a predicate may stand in both), none when g calls no goal term there.
  // Targets whose arity is below the site's extra arguments are to be
  // skipped.
  using Targets = std::vector<const std::vector<Target> *>;
  Targets targets(const Goal *g, int arg) const;
  // The number of extra arguments that site's call adds.
  int extra(const Goal *g, int arg) const;
  // Whether that site's goal term may come from outside (it then reaches
  // every predicate).
  bool outside(const Goal *g, int arg) const;
  // An assert written in a clause of the program, of a term bound before it
  // (on every way there) to a fact of a known name: the clause it adds.
  struct AssertSite {
    int32_t clause;
    const Goal *call;   // the assert
    const Goal *term;   // the unification that bound its term
    int32_t module;     // the context module of the call
  };
  const std::vector<AssertSite> &assert_sites() const { return assert_sites_; }
  // Whether every clause of dynamic predicate pred is one of its files or
  // one that such an assert adds: nothing else asserts into it (no other
  // assert names it, no code the program does not show may, no caller
  // outside may name it).
  bool asserted_facts_only(int32_t pred) const;

  // Predicates called with anything: the hooks, and those reached from
  // calls the states do not describe (goal terms from outside, asserted
  // clauses, goals run inside system predicates, unknown code).
  const std::vector<int32_t> &forced() const { return forced_list_; }
  // Why a forced predicate is called with anything, in a few words.
  const std::string &cause(int32_t pred) const;

  // Whether a call of name/arity written in a clause of the program's own
  // code (not SWI-Prolog's library), in module, raises an existence error
  // in every run, after run(): the program defines it nowhere (nor the
  // system, nor the library), no lost clauses of the module may define it,
  // nor a foreign library it loads, nor a file it imports that was not
  // found, it uses no CHR (whose rules define predicates), and no clause
  // the program asserts can have its name.
  bool existence_error(int32_t module, int32_t name, int32_t arity) const;

  long sites() const { return static_cast<long>(sites_.size()); }
  long outside_sites() const;

 private:
  // What a class of terms can carry.
  struct Desc {
    std::vector<int32_t> names;  // sorted, distinct
    // top: it may carry any name at all (text made of the program's data,
    // say); outside: it may hold a term from outside the program, which
    // names only what a caller outside can name, besides names.
    bool top = false, outside = false, destruct = false;
    bool join(const Desc &o);  // true if this grew
    bool operator==(const Desc &o) const {
      return top == o.top && outside == o.outside && destruct == o.destruct && names == o.names;
    }
  };
  // A goal term that a predicate calls, coming in through a position (or,
  // in a transparent predicate, made inside it: goal -1 with goal_desc).
  struct Meta {
    int32_t goal = -1;
    Desc goal_desc, goal_parts;
    int32_t extra = 0;                     // -1: any number
    int32_t guard = -1;                    // a format string's position: goals only when it may hold ~@
    std::vector<int32_t> ws;               // per extra argument: its position, or -1
    std::vector<Desc> ws_desc;             // for the -1 ones: what they carry
    std::vector<int32_t> modules;          // sorted
    // The position whose term the goal term is, itself (not another term
    // of its class, which may hold other positions too), or -1: a caller
    // that bound that argument before the call gave the goal term its
    // functor.
    int32_t exact = -1;
    bool join(const Meta &o);
    bool operator==(const Meta &o) const;
  };
  // Over 2n slots for n positions: position i, and at n + i the class of
  // the arguments of position i's terms (at any depth).
  struct Summary {
    std::vector<int32_t> part;  // slot -> smallest slot of its class
    std::vector<Desc> desc;     // at the smallest slot of each class
    std::vector<Meta> metas;    // sorted by (goal, extra, ws, guard, exact)
    bool operator==(const Summary &o) const {
      return part == o.part && desc == o.desc && metas == o.metas;
    }
  };
  // A call site of a goal term written in a clause.
  struct Site {
    const Goal *goal = nullptr;
    int32_t arg = 0, extra = 0;
    bool primary = false;  // the state at the goal describes the term
    int all = 0;           // the term may carry any name: 1 in library code, 2 anywhere
    int nameable = 0;      // it may come from outside the program: 1 in library code, 2 anywhere
    int32_t owner = -1;    // the predicate whose clause writes it, -1 none
    std::vector<Target> list;
  };
  struct Clause;  // the classes of one clause being evaluated (flow.cpp)

  bool eval_pred(int32_t pred);
  Summary unseen(int32_t pred, const Summary &read);
  void stored(int32_t pred, const Summary &s);
  void eval_clause(Clause &c);
  void call_summary(Clause &c, int32_t q, const std::vector<int32_t> &args, int32_t module);
  void apply_summary(Clause &c, int32_t q, const Summary &s, const std::vector<int32_t> &args,
                     int32_t module, const Goal *g = nullptr);
  Desc functor_desc(const Goal *g) const;
  int32_t meta_index(int32_t q, const Summary &s, const Meta &e) const;
  void callee(Clause &c, const Prepared::Origin &o, int32_t name, int32_t module,
              const std::vector<int32_t> &args, const Goal *g);
  void system_call(Clause &c, int32_t name, int32_t module, const std::vector<int32_t> &args,
                   const Goal *g);
  void settle(Clause &c);
  bool resolve(Clause &c, size_t si);
  void link(Clause &c, size_t si, int32_t name, int32_t arity, int32_t module, int32_t parts_of);
  Summary contribution(Clause &c, size_t n);
  static void canonical(Summary &s);
  static void spread(Summary &s);
  static void join_summary(Summary &into, const Summary &from);
  void invalidate(int32_t ci);
  void attribute();
  bool widen_reach();
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> origins_of();
  void mark_forced(int32_t pred, const std::string &why);
  void outside_call(int32_t pred, bool any_name);
  void from_outside(int32_t pred);
  void globals_clause(int scope);

  void reach(int32_t pred);
  // Scopes of predicates that a goal term reaches without a name of its
  // own: every predicate, every one of the library, those a caller outside
  // can name, those of them of the library.
  static constexpr unsigned kEvery = 1, kLibraryEvery = 2, kNameable = 3, kLibraryNameable = 4;
  // The site of the elements of argument i of a call is at argument
  // kElements + i.
  static constexpr int kElements = 1 << 20;
  void reach_scope(unsigned scope);
  std::vector<int32_t> scope_preds(unsigned scope) const;
  void requeue(int32_t pred);
  void force(int32_t pred, const std::string &why, bool any_name = true);
  void make_open(const std::string &why, int32_t module, bool library);
  void opens_code(Clause &c, const std::string &name, int arity, int32_t module);
  void unknown_call(Clause &c, int32_t name, int32_t arity, int32_t module, int32_t where,
                    const std::vector<int32_t> &args, const Goal *g, const char *why);
  std::set<int32_t> lost_modules_;
  std::set<int32_t> foreign_loaders_;  // modules whose clauses load a foreign library
  std::set<int32_t> missing_imports_;  // modules of files whose imports were not all found
  // Goal expansion hooks of code that is not the system's library: by the
  // module whose calls they expand (user and system: every module's), the
  // name/arity of the goals they may rewrite, -1/-1 for any goal.
  std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> expanded_;
  bool expands_any_module(int32_t module, int32_t name, int32_t arity) const;
  std::set<int32_t> program_modules_;  // modules with a header or a predicate read
  bool library_code(const Clause &c) const;
  bool guard_holds(Clause &c, int32_t guard) const;
  std::string pred_text(int32_t pred) const;
  Prepared::Origin origin(int32_t module, int32_t name, int32_t arity);
  int32_t origin_site(const Goal *g, int arg, int32_t extra, bool primary, int32_t owner);
  std::string site_text(int32_t site) const;
  std::string hook_cause(int32_t pred) const;
  void add_target(int32_t site, int32_t pred);

  const Program &p_;
  Prepared &prep_;
  bool closed_, open_world_;
  std::vector<Summary> sum_;
  std::vector<bool> reached_, outside_, forced_, queued_, entry_;
  std::vector<bool> any_name_;  // called from outside with terms that may carry any name
  std::vector<std::string> cause_;  // per forced predicate: why
  std::set<std::pair<int32_t, int32_t>> queue_;  // (rank, predicate)
  std::vector<int32_t> rank_, forced_list_, outside_list_;
  // Per predicate: the clauses that applied its summary, and the predicates
  // whose calls from outside did.
  std::vector<std::set<int32_t>> clause_users_, users_;
  std::vector<Summary> contrib_;  // per clause: its part of its predicate's summary
  std::vector<Summary> unseen_;   // per predicate: the part of what the program does not show
  std::vector<bool> valid_;       // per clause: contrib_ is up to date
  std::vector<bool> shared_;      // per predicate: its clauses saw its arguments as shared
  std::vector<Site> sites_;
  std::map<std::pair<const Goal *, int>, int32_t> site_of_;
  std::unordered_map<int32_t, std::vector<int32_t>> by_name_;  // program predicates per name
  std::map<int32_t, std::vector<int32_t>> outside_arities_;     // system/library arities per name
  std::set<int32_t> module_names_, read_modules_;
  // Lookups of (module, name, arity) by a hash of the three, with the key
  // kept to tell collisions.
  std::unordered_map<uint64_t, std::pair<std::tuple<int32_t, int32_t, int32_t>, Prepared::Origin>>
      origins_;
  std::vector<std::vector<int32_t>> unstable_;
  // What a goal term from outside can name: the predicates of user and
  // system, and the exported, public and multifile predicates of every
  // module (with --open, every predicate).
  std::vector<Target> nameable_all_, nameable_forced_all_;
  std::vector<Target> library_nameable_, library_nameable_forced_;
  std::vector<int32_t> nameable_;
  std::vector<bool> nameable_flag_;
  std::vector<bool> loader_;  // the system's own loaders, read with the program
  std::vector<Target> all_, forced_all_;  // every predicate
  std::vector<Target> library_all_, library_forced_all_;  // every predicate of the library
  // Recorded by the last evaluation: where each goal term of a clause came
  // from, which goal term of the summary it went into, and what it reached.
  struct Prov {
    int32_t origin, from_pred, from_meta;
  };
  struct Into {
    Prov prov;
    int32_t pred, goal, extra;  // the goal term's key in pred's summary
    std::vector<int32_t> ws;
    int32_t guard, exact;
    int32_t meta = -1;          // its index there, found at the end
  };
  struct Hit {
    Prov prov;
    int all, nameable;
    std::vector<int32_t> preds;
  };
  std::vector<Into> intos_;
  std::vector<std::pair<int32_t, int32_t>> found_;  // (site, predicate) it reaches
  std::vector<Hit> hits_;
  Desc global_;  // values of global variables
  // Asserted clauses, by the program's code [0] and by the library's [1],
  // and the modules they run in.
  // What asserted clauses can be: the clause terms themselves (facts by
  // their names, rules as ':-'), and their parts. By the program's code [0]
  // and by the library's [1]: those kept by a name (facts of it, rules that
  // name it), and those of a shape not known (a clause term from outside,
  // or of any name).
  struct Stored {
    Desc term, parts;
    bool other = false;  // some are asserted otherwise than as facts of known names
    bool operator==(const Stored &o) const {
      return term == o.term && parts == o.parts && other == o.other;
    }
  };
  struct Store {
    std::map<int32_t, Stored> by_name;
    Stored unknown;
  };
  Store asserted_[2];
  std::vector<AssertSite> assert_sites_;
  bool any_goal_ = false;  // the program calls a goal term of any name
  std::vector<const Stored *> stored_as(Clause &c, int32_t x);
  std::set<int32_t> asserted_modules_[2];
  std::set<int32_t> global_users_;  // clauses that touch them
  std::set<int32_t> globals_user_;  // predicates whose summaries the asserted clauses applied
  bool globals_changed_ = false;
  bool any_destruct_ = false, any_destruct_new_ = false;  // some summary changes a position in place
  int32_t colon_ = -1, tilde_at_ = -1, colon_dash_ = -1, list_cell_ = -1, user_ = -1;
  bool asserted_may_name(int32_t name) const;
  // What the system's tables say of a predicate of the system.
  struct Rows {
    const char *codes;  // its flow codes, one per argument; none without a row
    bool loader, callback;
  };
  std::unordered_map<uint64_t, Rows> rows_;
  const Rows &rows_of(int32_t name, int arity);
  bool open_ = false, final_ = false;
  // Code not shown, by the module it runs in and whether it is the
  // library's; those done already.
  struct Opening {
    int32_t module;
    bool library;
    std::string why;
  };
  std::vector<Opening> opens_;
  std::set<std::pair<int32_t, bool>> open_seen_;
  size_t opens_done_ = 0;
  size_t asserted_modules_seen_ = 0;
  unsigned everything_done_ = 0;
  long evals_ = 0;  // scopes and kinds of "every predicate" already called
  std::string open_reason_;
};

}  // namespace ground

#endif
