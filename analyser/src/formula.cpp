// The formula parser and evaluator.
#include "formula.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ground {

// Turns formula text into a tree of nodes and evaluates that tree on a truth assignment.
// parse_formula runs a recursive-descent Parser whose methods share the cursor i and the message
// err, one method per precedence level: iff binds loosest, then imp, disj, conj and unary, which
// returns to iff inside parentheses. Each level fills the caller's out node and wraps it when an
// operator follows.
bool Formula::eval(const std::vector<bool> &a) const {
  switch (op) {
    case Const:
      return value;
    case Var:
      // A position beyond the end of the assignment counts as false; the size test must come
      // before the indexing.
      return var < static_cast<int>(a.size()) && a[static_cast<size_t>(var)];
    case Not:
      return !kids[0].eval(a);
    case And:
      for (auto &k : kids)
        if (!k.eval(a)) return false;
      return true;
    case Or:
      for (auto &k : kids)
        if (k.eval(a)) return true;
      return false;
    case Imp:
      return !kids[0].eval(a) || kids[1].eval(a);
    case Iff:
      return kids[0].eval(a) == kids[1].eval(a);
  }
  return false;
}

// Takes the maximum over the whole tree: "A1 ∧ A3" gives 2, so an assignment covering it needs 3
// entries.
int Formula::max_var() const {
  int m = op == Var ? var : -1;
  for (auto &k : kids) m = std::max(m, k.max_var());
  return m;
}

namespace {

struct Parser {
  const std::string &s;
  size_t i = 0;
  std::string err;

  void skip() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool eat(const char *tok) {
    skip();
    size_t n = std::char_traits<char>::length(tok);
    // compare clips at the end of the text, so a token cut short there simply fails to match. On
    // failure only the skipped whitespace is consumed, and the next alternative starts at the same
    // place.
    if (s.compare(i, n, tok) == 0) {
      i += n;
      return true;
    }
    return false;
  }
  bool eat_any(std::initializer_list<const char *> toks) {
    for (const char *t : toks)
      if (eat(t)) return true;
    return false;
  }

  bool iff(Formula &out) {
    if (!imp(out)) return false;
    while (eat_any({"↔", "<->"})) {
      Formula r;
      if (!imp(r)) return false;
      Formula f;
      f.op = Formula::Iff;
      f.kids.push_back(std::move(out));
      f.kids.push_back(std::move(r));
      out = std::move(f);
    }
    return true;
  }
  bool imp(Formula &out) {
    if (!disj(out)) return false;
    if (eat_any({"→", "->"})) {
      Formula r;
      // Recursing here makes implication group to the right: "A1 → A2 → A3" is A1 → (A2 → A3).
      if (!imp(r)) return false;
      Formula f;
      f.op = Formula::Imp;
      f.kids.push_back(std::move(out));
      f.kids.push_back(std::move(r));
      out = std::move(f);
    }
    return true;
  }
  bool disj(Formula &out) {
    if (!conj(out)) return false;
    while (eat_any({"∨", "\\/"})) {
      Formula r;
      if (!conj(r)) return false;
      // Wraps only at the first operator, so "A1 ∨ A2 ∨ A3" becomes one Or with three kids.
      if (out.op != Formula::Or) {
        Formula f;
        f.op = Formula::Or;
        f.kids.push_back(std::move(out));
        out = std::move(f);
      }
      out.kids.push_back(std::move(r));
    }
    return true;
  }
  bool conj(Formula &out) {
    if (!unary(out)) return false;
    while (eat_any({"∧", "/\\"})) {
      Formula r;
      if (!unary(r)) return false;
      if (out.op != Formula::And) {
        Formula f;
        f.op = Formula::And;
        f.kids.push_back(std::move(out));
        out = std::move(f);
      }
      out.kids.push_back(std::move(r));
    }
    return true;
  }
  bool unary(Formula &out) {
    skip();
    if (eat_any({"¬", "~"})) {
      Formula k;
      if (!unary(k)) return false;
      out = Formula();
      out.op = Formula::Not;
      out.kids.push_back(std::move(k));
      return true;
    }
    if (eat("(")) {
      if (!iff(out)) return false;
      if (!eat(")")) {
        err = "expected ')'";
        return false;
      }
      return true;
    }
    if (eat("true")) {
      out = Formula();
      out.value = true;
      return true;
    }
    if (eat("false")) {
      out = Formula();
      return true;
    }
    skip();
    if (i < s.size() && s[i] == 'A') {
      size_t j = i + 1;
      long v = 0;
      // The bound on v stops the loop before it can overflow; any digits left over are then
      // rejected as unexpected text.
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && v < 100000)
        v = v * 10 + (s[j++] - '0');
      // Needs at least one digit and a number from 1 up, so "A" and "A0" are errors.
      if (j > i + 1 && v >= 1) {
        out = Formula();
        out.op = Formula::Var;
        out.var = static_cast<int>(v - 1);
        i = j;
        return true;
      }
    }
    err = "unexpected text at offset " + std::to_string(i);
    return false;
  }
};

}  // namespace

bool parse_formula(const std::string &text, Formula &out, std::string &err) {
  Parser p{text, 0, {}};
  if (!p.iff(out)) {
    err = p.err;
    return false;
  }
  p.skip();
  // A valid prefix is not enough: "A1 A2" fails at offset 3, although out already holds A1.
  if (p.i != text.size()) {
    err = "unexpected text at offset " + std::to_string(p.i);
    return false;
  }
  return true;
}

}  // namespace ground
