// Compares the analyser's text output with an expect file, as functions:
// every expected line "module:name/arity: FORMULA" must appear in the
// output with a formula that has exactly the same models, and the
// "ground:" list of each output line must be the positions its formula
// entails. Usage: expect_check OUTPUT EXPECT
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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
  int failures = 0;
  std::map<std::string, Formula> got;
  for (auto &l : out) {
    std::string pred, rest;
    if (!split(l, pred, rest)) continue;
    size_t g = rest.find("  ground: ");
    if (g == std::string::npos) {
      std::printf("FAIL: output line without ground list: %s\n", l.c_str());
      ++failures;
      continue;
    }
    Formula f;
    std::string err;
    if (!ground::parse_formula(rest.substr(0, g), f, err)) {
      std::printf("FAIL: cannot parse output formula of %s: %s\n", pred.c_str(), err.c_str());
      ++failures;
      continue;
    }
    // The ground list must be the entailed positions.
    int n = arity_of(pred);
    if (n >= 0 && n <= 20) {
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
      list += "]";
      if (rest.substr(g + 10) != list) {
        std::printf("FAIL: %s: ground list %s, formula entails %s\n", pred.c_str(),
                    rest.substr(g + 10).c_str(), list.c_str());
        ++failures;
      }
    }
    got[pred] = f;
  }
  int checked = 0;
  for (auto &l : exp) {
    if (l.empty() || l[0] == '%' || l[0] == '#') continue;
    std::string pred, text;
    if (!split(l, pred, text)) {
      std::printf("FAIL: bad expect line: %s\n", l.c_str());
      ++failures;
      continue;
    }
    Formula want;
    std::string err;
    if (!ground::parse_formula(text, want, err)) {
      std::printf("FAIL: cannot parse expected formula of %s: %s\n", pred.c_str(), err.c_str());
      ++failures;
      continue;
    }
    auto it = got.find(pred);
    if (it == got.end()) {
      std::printf("FAIL: %s missing from the output\n", pred.c_str());
      ++failures;
      continue;
    }
    int n = std::max(arity_of(pred), std::max(want.max_var(), it->second.max_var()) + 1);
    if (n > 22) n = 22;
    bool same = true;
    for (unsigned long bits = 0; bits < (1ul << n) && same; ++bits) {
      std::vector<bool> a(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) a[static_cast<size_t>(k)] = (bits >> k) & 1;
      if (want.eval(a) != it->second.eval(a)) same = false;
    }
    if (!same) {
      std::printf("FAIL: %s: expected %s\n", pred.c_str(), text.c_str());
      ++failures;
    }
    ++checked;
  }
  std::printf("%d predicates checked, %d failures\n", checked, failures);
  return failures == 0 && checked > 0 ? 0 : 1;
}
