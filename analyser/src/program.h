// The program as the normaliser describes it: files, modules, clauses with
// their bodies, declarations, imports, call resolutions and read errors.
#ifndef GROUNDNESS_PROGRAM_H
#define GROUNDNESS_PROGRAM_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace ground {

// A body goal. Variables are clause-local numbers.
struct Goal {
  enum Kind : uint8_t {
    True, Fail, And, Or, Ite,  // control
    Eq,                        // vars[0] = vars[1]
    Tm,                        // vars[0] = term over vars[1..]
    Gnd,                       // vars[0] ground
    Call,                      // call of name/arity in module `module`, args = vars
    CallN,                     // call of the goal vars[0] with extra arguments vars[1..],
                               // in context module `module`
    Findall,                   // vars = {T, L}, kids[0] = goal (precise rule)
    Bagof,                     // vars = {T, L}, kids[0] = goal (simple rule)
    Not,                       // kids[0] is called; no binding survives it
    Out                        // vars[0] receives a term made outside the program's data
  };
  Kind kind = True;
  std::vector<int32_t> vars;
  std::vector<Goal> kids;
  int32_t module = -1;  // Call, CallN: context module (atom id)
  int32_t name = -1;    // Call: predicate name; Tm: the term's functor (atom ids)
  std::vector<int32_t> names;  // Tm, Gnd: the atoms of the term (names a goal made of it can have)
  // Tm, Gnd of a term that may be a closure (a call's argument, a term bound
  // by =/2): shape[0] is its arity K (an atom's is 0), then per argument its
  // variable, or -1 - n, the functor name and arity of the argument's term
  // (-1 and 0 for an atomic one) and its n variables; empty for other terms. functor: its name; qualifier: the module that
  // qualifies it (Mod:Term), -1 for none; lambda: its index in the clause's
  // lambdas when it is a yall lambda, else -1. The specialisation stage
  // reads and clears them.
  std::vector<int32_t> shape;
  int32_t functor = -1, qualifier = -1, lambda = -1;
  // Call: made by the specialisation stage for a copy (a lambda's variable
  // that is no parameter): its arguments share names, not groundness, so
  // the preparation resolves it to nothing (the identity).
  bool copy = false;
  // Filled in by the preparation step.
  int32_t callee = -1;  // Call: predicate index, or -1 (identity), or -2 - builtin row
  int32_t thr = 0;      // threshold after this goal
  int32_t site = -1;    // Call: call-site number
  bool distinct = true; // Call: the argument variables are pairwise distinct
  std::vector<int32_t> own;  // Eq, Tm, Gnd: its variables that no other goal has, ascending
  int32_t line = -1;    // Call: its line in the source (read with --modes), -1 unknown
  int32_t column = -1;  // Call: its column there (characters, from 1), -1 unknown
  int32_t arity = -1;   // Tm: the arity of the term's functor
};

// A yall lambda written in a clause (Params>>Body, Free/Params>>Body), in
// the clause's variables: the variable its term is bound to, the module its
// body runs in, its free variables, the variables standing for its
// parameters, the goal that binds them, and its body. For Free/Closure
// (slash), whose closure is called with the extra arguments, there are no
// parameters and body binds a variable to the closure (with its shape).
struct Lambda {
  int32_t var = -1, module = -1;
  bool slash = false;
  std::vector<int32_t> free, params;
  Goal bind, body;
  std::vector<int32_t> names;   // the atoms of its term
  std::vector<int32_t> locals;  // the variables of its term that are not free, ascending
};

struct Clause {
  int32_t pred = -1;
  int32_t nvars = 0;
  int32_t file = -1;
  Goal body;
  // Read with --modes (L and A records): the clause's first line and
  // column and the file it is in (an index of Program::sources; an
  // included file's own), whether a grammar rule gave it, and the names of
  // the head arguments that are variables of its text ("" for the others;
  // empty: none named).
  int32_t line = -1, column = -1, source = -1;
  bool grammar = false;
  std::vector<std::string> head_names;
  std::vector<Lambda> lambdas;
};

// A PlDoc mode line (P record): a predicate's arguments' mode indicators
// ("++", "+", "-", "--", "?", ":", "@", "!"), the names it gives them, the
// types written after them ("" for none) and whether every value of that
// type is ground (as the reader decides, from library(error)'s types).
struct ModeLine {
  int32_t module = -1, name = -1, arity = 0;
  int32_t source = -1;  // file of the comment (Program::sources)
  int64_t line = 0;     // first line of the comment
  bool given = false;   // in a file named on the command line
  std::vector<std::string> modes, names, types;
  std::vector<bool> ground_types;

  // Ground at the call, as documented: ++, or + with a ground type.
  bool ground_at_call(size_t i) const {
    return modes[i] == "++" || (modes[i] == "+" && ground_types[i]);
  }
};

struct Predicate {
  int32_t module = -1, name = -1, arity = 0;
  int32_t file = -1;  // first file that defines or declares it
  bool given = false; // defined in a file named on the command line
  bool dynamic = false, multifile = false, incomplete = false;
  bool declared_public = false;  // :- public: callable from outside its module
  bool transparent = false;  // meta_predicate or module_transparent: goals run in the caller's module
  // The predicate is a specialised copy (a clone) of another for a closure
  // known at its call sites, or a yall lambda's body as a predicate of its
  // own: made by the specialisation stage (specialise.h), not shown.
  // clone_of: the program's own predicate a clone stands for; made_in: the
  // predicate whose clause writes a lambda.
  bool made = false;
  int32_t clone_of = -1, made_in = -1;
  std::vector<int32_t> clauses;
  std::vector<int32_t> documented;  // its mode lines (Program::mode_lines), in order
  // Tabled with answer subsumption: (position, module, name, arity) of the
  // predicate that combines the answers at that position.
  struct Combiner {
    int32_t position, module, name, arity;
  };
  std::vector<Combiner> combined;
};

struct ReadError {
  int32_t file;
  int64_t line;
  std::string message;
};

// An error of the run rather than of one file (a library that is not
// installed): printed once, with the number of files that gave it.
struct RunError {
  std::string message;
  int32_t files = 0;
  int32_t last_file = -1;
};

struct FileInfo {
  std::string path;
  bool given = false;
  bool library = false;  // one of SWI-Prolog's own files
};

struct Import {
  int32_t from;                                  // imported module
  std::vector<std::pair<int32_t, int32_t>> only; // (name, arity); empty = all
  bool all = true;
};

class Program {
 public:
  // Atoms (module and predicate names) are interned.
  int32_t atom(std::string_view s);
  int32_t atom(const std::string &s) { return atom(std::string_view(s)); }
  int32_t atom(const char *s) { return atom(std::string_view(s)); }
  const std::string &atom_name(int32_t a) const { return atoms_[a]; }
  // The atom's id, -1 when no record named it.
  int32_t find_atom(std::string_view s) const;

  // The predicate's index; a new predicate, first met in file, when the
  // program has none.
  int32_t intern_predicate(int32_t module, int32_t name, int32_t arity, int32_t file);
  // The predicate's index, -1 when the program has none.
  int32_t find_predicate(int32_t module, int32_t name, int32_t arity) const;

  std::vector<FileInfo> files;
  std::vector<Predicate> preds;
  std::vector<Clause> clauses;
  std::vector<ReadError> errors;
  std::vector<RunError> run_errors;
  bool has_errors() const { return !errors.empty() || !run_errors.empty(); }
  std::map<int32_t, std::vector<Import>> imports;            // module -> imports
  // (module, alias, arity) -> (imported module, name): Name/Arity as Alias
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::pair<int32_t, int32_t>> import_aliases;
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> exports;  // module -> (name, arity)
  std::map<int32_t, std::set<int32_t>> export_files;  // module -> the files of its export lists
  std::map<std::pair<int32_t, int32_t>, int32_t> resolution;  // (name, arity) -> module atom, -1 none
  std::map<int32_t, std::vector<int32_t>> incomplete_names;   // module -> names
  std::vector<int32_t> incomplete_files;
  std::set<int32_t> given_modules;  // modules declared in files named on the command line
  std::set<int32_t> foreign_modules;  // modules that load a foreign library (FL records)
  std::set<std::tuple<int32_t, int32_t, int32_t>> transparent;  // declared (module, name, arity)
  // Of those, the meta_predicate declarations' argument marks, and the
  // module_transparent ones (whose goals run in the caller's context
  // module).
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<std::string>> meta_marks;
  std::set<std::tuple<int32_t, int32_t, int32_t>> plain_transparent;
  // Names of the predicates the specialisation stage made: such a name
  // denotes that predicate in every module.
  std::unordered_map<int32_t, int32_t> made_names;
  // (module, atom): the atom occurs in a directive of a given file that runs goals
  std::set<std::pair<int32_t, int32_t>> hook_names;
  // (name, arity) of a system predicate that may call a goal it is given: its
  // meta_predicate argument marks ("0".."9", "^", "//", ":", "+", ...),
  // empty when it is only transparent
  std::map<std::pair<int32_t, int32_t>, std::vector<std::string>> system_meta;
  int32_t max_vars = 0;
  std::vector<ModeLine> mode_lines;  // read with --modes, in the order read
  std::vector<std::string> sources;  // paths of the files that source lines are in

  // The index of a source path, a new one when the program has none.
  int32_t intern_source(const std::string &path);

  // Whether the code of pred (its first file) is SWI-Prolog's own.
  bool library_code(int32_t pred) const {
    int32_t f = preds[static_cast<size_t>(pred)].file;
    return f >= 0 && files[static_cast<size_t>(f)].library;
  }

  // Adds a clause to its predicate (cl.pred), which it makes defined in
  // cl.file.
  void add_clause(Clause &&cl);
  // After all files: applies file-wide incompleteness and name-wide marks,
  // and gives each predicate its mode lines.
  void finish();
  bool files_given(const std::set<int32_t> &fs) const;

 private:
  std::vector<std::string> atoms_;
  // Open addressing over atoms_: the id of each atom, -1 in empty slots;
  // at most half full.
  std::vector<int32_t> atom_slots_;
  void grow_atom_slots();
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> pred_ids_;
  std::unordered_map<std::string, int32_t> source_ids_;
};

}  // namespace ground

#endif
