// Prints the analyser's two tables of system predicates, one Prolog fact a
// row, for builtins.pl to check against SWI-Prolog:
//   row(Name, Arity, Alternatives)   kInstantiation: each alternative the
//                                    list of the 1-based positions that it
//                                    needs ground
//   success(Name, Arity, Formula)    kBuiltins: what holds when the call
//                                    succeeds, as a term over a(I) (I
//                                    1-based), true, false, not/1, and/2,
//                                    or/2, imp/2, iff/2
//   copy_rule(Name, 2)               kCopyRules: the second argument is
//                                    ground after the call when the first
//                                    is ground at the call
//   keeps(Name, Arity, Positions)    kKeepsFree: positions never bound
//   unbound_only(Name, Arity, Positions)
//                                    kUnboundOnly: positions of an
//                                    instantiation row that raise only
//                                    when unbound
//   binds_first(Name, Arity)         kBindsFirst: binds an argument before
//                                    it checks the others
#include <cstdio>
#include <string>

#include "builtins.h"
#include "formula.h"
#include "modes.h"

namespace {

std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') q += '\\';
    q += c;
  }
  return q + "'";
}

std::string term(const ground::Formula &f) {
  using F = ground::Formula;
  switch (f.op) {
    case F::Const: return f.value ? "true" : "false";
    case F::Var: return "a(" + std::to_string(f.var + 1) + ")";
    case F::Not: return "not(" + term(f.kids[0]) + ")";
    default: break;
  }
  const char *op = f.op == F::And ? "and" : f.op == F::Or ? "or" : f.op == F::Imp ? "imp" : "iff";
  // n-ary kids nest to the right
  std::string s = term(f.kids.back());
  for (size_t k = f.kids.size() - 1; k-- > 0;) s = std::string(op) + "(" + term(f.kids[k]) + "," + s + ")";
  return s;
}

}  // namespace

int main() {
  for (const ground::InstantiationRow &r : ground::instantiation_rows()) {
    std::printf("row(%s, %d, [", quoted(r.name).c_str(), r.arity);
    for (size_t a = 0; a < r.need.alternatives.size(); ++a) {
      std::printf("%s[", a ? "," : "");
      for (size_t k = 0; k < r.need.alternatives[a].size(); ++k)
        std::printf("%s%d", k ? "," : "", r.need.alternatives[a][k] + 1);
      std::printf("]");
    }
    std::printf("]).\n");
  }
  for (const ground::BuiltinRow &r : ground::kBuiltins) {
    ground::Formula f;
    std::string err;
    if (!ground::parse_formula(r.formula, f, err)) {
      std::fprintf(stderr, "bad success row %s/%d: %s\n", r.name, r.arity, err.c_str());
      return 1;
    }
    std::printf("success(%s, %d, %s).\n", quoted(r.name).c_str(), r.arity, term(f).c_str());
  }
  for (const char *name : ground::kCopyRules) std::printf("copy_rule(%s, 2).\n", quoted(name).c_str());
  auto positions = [](const char *digits) {
    std::string s = "[";
    for (const char *c = digits; *c; ++c) s += std::string(c == digits ? "" : ",") + *c;
    return s + "]";
  };
  for (const ground::KeepRow &r : ground::kKeepsFree)
    std::printf("keeps(%s, %d, %s).\n", quoted(r.name).c_str(), r.arity, positions(r.positions).c_str());
  for (const ground::BuiltinRow &r : ground::kBindsFirst)
    std::printf("binds_first(%s, %d).\n", quoted(r.name).c_str(), r.arity);
  for (const ground::KeepRow &r : ground::kUnboundOnly)
    std::printf("unbound_only(%s, %d, %s).\n", quoted(r.name).c_str(), r.arity, positions(r.positions).c_str());
  return 0;
}
