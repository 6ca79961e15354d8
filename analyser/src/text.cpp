// Text forms that several outputs share.
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ground {

// Prolog atom syntax, quoted where needed.
std::string quote_atom(const std::string &a) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // An accented letter fails these ASCII tests, so its atom ends up quoted.
  bool plain = !a.empty() && lower(a[0]) && std::all_of(a.begin(), a.end(), alnum);
  bool symbol = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
    // strchr also finds the terminating zero of the set, so a zero byte must be ruled out first.
    return c != 0 && std::strchr("+-*/\\^<>=~:.?@#&$", c) != nullptr;
  });
  // The comma and the empty atom are not in this list, so they come out as ',' and ''.
  if (plain || symbol || a == "[]" || a == "!" || a == ";" || a == "{}") return a;
  std::string s = "'";
  for (char c : a) {
    if (c == '\n') {
      s += "\\n";
      continue;
    }
    // A backslash goes before a quote or a backslash, so it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') s += '\\';
    s += c;
  }
  return s + "'";
}

// A JSON string literal.
std::string json_string(const std::string &s) {
  std::string o = "\"";
  // Bytes are taken as unsigned so that those of UTF-8 text, 0x80 and above, pass unchanged
  // instead of comparing below 0x20 as negative numbers.
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      case '\r': o += "\\r"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

// A position list "[1,3]".
std::string list_text(const std::vector<int> &g) {
  std::string s = "[";
  for (size_t k = 0; k < g.size(); ++k) s += (k ? "," : "") + std::to_string(g[k]);
  return s + "]";
}

// "module:name/arity" with both atoms quoted as Prolog would.
std::string predicate_label(const Program &prog, const Predicate &p) {
  return quote_atom(prog.atom_name(p.module)) + ":" + quote_atom(prog.atom_name(p.name)) + "/" +
         std::to_string(p.arity);
}

// A JSON list of strings.
std::string json_strings(const std::vector<std::string> &v) {
  std::string s = "[";
  for (size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + json_string(v[k]);
  return s + "]";
}

}  // namespace ground
