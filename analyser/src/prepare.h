// The program prepared for analysis, independent of the backend: every
// call resolved to a predicate, a builtin row or nothing; every clause's
// variables renumbered in decreasing order of their last occurrence, with
// the projection threshold after each goal; the call graph and its SCCs.
#ifndef GROUNDNESS_PREPARE_H
#define GROUNDNESS_PREPARE_H

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "program.h"

namespace ground {

// What name/arity called in module denotes, as SWI-Prolog looks it up:
// a predicate of the program, a builtin with a row of its own, another
// system predicate, a library predicate the program does not hold (not
// read), or nothing (calling it raises an existence error, unless a
// clause for it is asserted). A name of a predicate that the
// specialisation stage made denotes it in every module.
class Resolver {
 public:
  explicit Resolver(Program &p);  // interns the names it looks up
  struct Origin {
    enum Kind { Program, Builtin, System, Library, Undefined } kind;
    int32_t index;  // Program: predicate index; Builtin: row; Library: its module
  };
  Origin origin(int32_t module, int32_t name, int32_t arity) const;
  int32_t copy_term_row = -1;  // builtin index of copy_term/2 (special rule)

 private:
  int32_t imported_from(int32_t module, int32_t name, int32_t arity) const;
  Origin outside(int32_t name, int32_t arity) const;
  const Program &p_;
  std::map<std::pair<int32_t, int32_t>, int32_t> builtin_index_;
  int32_t user_, system_;
};

// Resolution of calls and the per-clause numbering; independent of the
// backend, so both backends analyse exactly the same prepared program.
class Prepared {
 public:
  Prepared(Program &p, bool closed);
  // For every predicate: -1 computed from its clauses; 1 fixed to true.
  std::vector<int8_t> fixed;
  std::vector<std::vector<int32_t>> callees;  // call graph (computed preds only)
  std::vector<std::vector<int32_t>> sccs;     // callees first
  std::vector<bool> recursive;                // per SCC
  int32_t copy_term_row = -1;                 // builtin index of copy_term/2 and kCopyRules (special rule)
  int32_t call_sites = 0;
  double seconds = 0;

  static int builtin_count();

  // Dynamic predicates whose every clause is known (their files' and the
  // facts the program asserts): computed from them, not fixed to true. An
  // edge (q, p): q's summary needs the states of p's clauses (p asserts
  // into q). The call graph and its SCCs are made again.
  void unfix(const std::vector<int32_t> &preds, const std::vector<std::pair<int32_t, int32_t>> &needs);

  // As Resolver::origin.
  using Origin = Resolver::Origin;
  Origin origin(int32_t module, int32_t name, int32_t arity) const {
    return res_.origin(module, name, arity);
  }

 private:
  int32_t resolve(int32_t module, int32_t name, int32_t arity) const;
  void prepare_clause(Clause &cl);
  void call_graph(const std::vector<std::pair<int32_t, int32_t>> &needs);
  void tarjan();
  Program &p_;
  bool closed_;
  Resolver res_;
};

}  // namespace ground

#endif
