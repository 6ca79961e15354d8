// Compares the analyser's text output with an expect file, as functions:
// every expected line "module:name/arity: FORMULA" must appear in the
// output with a formula that has exactly the same models, and the
// "ground:" list of each output line must be the positions its formula
// entails. An expected line "... FORMULA  call: CALL" also compares the
// output's call pattern, whose "called ground:" list must likewise be the
// positions it entails. Usage: expect_check OUTPUT EXPECT
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "formula.h"

using ground::Formula;

namespace {

bool read_lines(const char *path, std::vector<std::string> &out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return true;
}

int arity_of(const std::string &pred) {
  size_t slash = pred.rfind('/');
  return slash == std::string::npos ? -1 : std::atoi(pred.c_str() + slash + 1);
}

// "pred: rest" split at the first ": " after the arity.
bool split(const std::string &line, std::string &pred, std::string &rest) {
  // The predicate ends at the first ": " that follows a '/' and digits.
  for (size_t i = line.find('/'); i != std::string::npos; i = line.find('/', i + 1)) {
    size_t j = i + 1;
    while (j < line.size() && isdigit(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i + 1 && line.compare(j, 2, ": ") == 0) {
      pred = line.substr(0, j);
      rest = line.substr(j + 2);
      return true;
    }
  }
  return false;
}

// The positions 1..n that f entails, written as the analyser does.
std::string entailed_list(const Formula &f, int n) {
  std::string list = "[";
  bool first = true;
  for (int v = 0; v < n; ++v) {
    bool ent = true;
    for (unsigned long bits = 0; bits < (1ul << n) && ent; ++bits) {
      std::vector<bool> a(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) a[static_cast<size_t>(k)] = (bits >> k) & 1;
      if (f.eval(a) && !a[static_cast<size_t>(v)]) ent = false;
    }
    if (ent) {
      list += (first ? "" : ",") + std::to_string(v + 1);
      first = false;
    }
  }
  return list + "]";
}

bool same_function(const Formula &x, const Formula &y, int arity) {
  int n = std::max(arity, std::max(x.max_var(), y.max_var()) + 1);
  if (n > 22) n = 22;
  for (unsigned long bits = 0; bits < (1ul << n); ++bits) {
    std::vector<bool> a(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) a[static_cast<size_t>(k)] = (bits >> k) & 1;
    if (x.eval(a) != y.eval(a)) return false;
  }
  return true;
}

// "FORMULA<sep>[list]": parses the formula and checks the list against it.
bool formula_and_list(const std::string &pred, const std::string &text, const char *sep,
                      Formula &f, int &failures) {
  size_t g = text.find(sep);
  if (g == std::string::npos) {
    std::printf("FAIL: %s: no '%s' list\n", pred.c_str(), sep + 2);
    ++failures;
    return false;
  }
  std::string err;
  if (!ground::parse_formula(text.substr(0, g), f, err)) {
    std::printf("FAIL: cannot parse output formula of %s: %s\n", pred.c_str(), err.c_str());
    ++failures;
    return false;
  }
  int n = arity_of(pred);
  std::string list = text.substr(g + std::strlen(sep));
  if (n >= 0 && n <= 20 && list != entailed_list(f, n)) {
    std::printf("FAIL: %s: list %s, formula entails %s\n", pred.c_str(), list.c_str(),
                entailed_list(f, n).c_str());
    ++failures;
  }
  return true;
}

struct Parsed {
  std::map<std::string, Formula> success, call;
};

void read_output(const std::vector<std::string> &out, Parsed &got, int &failures) {
  for (auto &l : out) {
    std::string pred, rest;
    if (!split(l, pred, rest)) continue;
    size_t c = rest.find("  call: ");
    Formula f;
    if (formula_and_list(pred, rest.substr(0, c), "  ground: ", f, failures)) got.success[pred] = f;
    if (c != std::string::npos &&
        formula_and_list(pred, rest.substr(c + 8), "  called ground: ", f, failures))
      got.call[pred] = f;
  }
}

// One expected formula against the output's; false when it differs.
bool compare(const std::string &pred, const std::string &text,
             const std::map<std::string, Formula> &got, const char *what, int &failures) {
  Formula want;
  std::string err;
  if (!ground::parse_formula(text, want, err)) {
    std::printf("FAIL: cannot parse expected %s of %s: %s\n", what, pred.c_str(), err.c_str());
    ++failures;
    return false;
  }
  auto it = got.find(pred);
  if (it == got.end()) {
    std::printf("FAIL: %s: no %s in the output\n", pred.c_str(), what);
    ++failures;
    return false;
  }
  if (!same_function(want, it->second, arity_of(pred))) {
    std::printf("FAIL: %s: expected %s %s\n", pred.c_str(), what, text.c_str());
    ++failures;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: expect_check OUTPUT EXPECT\n");
    return 2;
  }
  std::vector<std::string> out, exp;
  if (!read_lines(argv[1], out) || !read_lines(argv[2], exp)) {
    std::fprintf(stderr, "expect_check: cannot read input\n");
    return 2;
  }
  int failures = 0, checked = 0;
  Parsed got;
  read_output(out, got, failures);
  for (auto &l : exp) {
    if (l.empty() || l[0] == '%' || l[0] == '#') continue;
    std::string pred, text;
    if (!split(l, pred, text)) {
      std::printf("FAIL: bad expect line: %s\n", l.c_str());
      ++failures;
      continue;
    }
    size_t c = text.find("  call: ");
    compare(pred, text.substr(0, c), got.success, "formula", failures);
    if (c != std::string::npos) compare(pred, text.substr(c + 8), got.call, "call pattern", failures);
    ++checked;
  }
  std::printf("%d predicates checked, %d failures\n", checked, failures);
  return failures == 0 && checked > 0 ? 0 : 1;
}
