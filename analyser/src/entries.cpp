// Entry patterns: parsed from the command line, resolved against the read
// program.
#include "entries.h"

#include <cctype>
#include <cstdlib>

namespace ground {

namespace {

// Text of blanks alone gives an empty string: that case is tested before b is used, since both
// positions are then npos. b is inclusive, hence the + 1.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An atom as written: 'quoted' (with '' or \' for a quote) or plain text.
bool atom_text(const std::string &s, std::string &out) {
  std::string t = trim(s);
  if (t.empty()) return false;
  if (t[0] != '\'') {
    // An unquoted atom holding a quote, parenthesis, blank or comma is refused; such a name has to
    // be written in quotes.
    if (t.find_first_of("'() ,") != std::string::npos) return false;
    out = t;
    return true;
  }
  out.clear();
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size()) {
      // The character after a backslash is taken as it stands, so \n gives the letter n, not a
      // newline.
      out += t[++i];
    } else if (t[i] == '\'') {
      if (i + 1 < t.size() && t[i + 1] == '\'') {
        out += '\'';
        ++i;
      } else {
        // A single quote closes the atom and must be the last character: 'a'b is malformed.
        return i + 1 == t.size();
      }
    } else {
      out += t[i];
    }
  }
  // The text ended before a closing quote.
  return false;
}

// Position of the first c outside quotes, npos if none.
size_t find_unquoted(const std::string &s, char c) {
  bool q = false;
  for (size_t i = 0; i < s.size(); ++i) {
    // A doubled quote inside a quoted atom flips q twice, so the scan is still inside the quotes
    // after it.
    if (s[i] == '\'') q = !q;
    else if (!q && s[i] == c) return i;
  }
  return std::string::npos;
}

bool parse_args(const std::string &body, std::vector<bool> &ground, std::vector<bool> &free,
                std::string &err) {
  std::string b = trim(body);
  if (b.empty()) return true;
  size_t start = 0;
  while (start <= b.size()) {
    size_t comma = b.find(',', start);
    if (comma == std::string::npos) comma = b.size();
    std::string a = trim(b.substr(start, comma - start));
    if (a != "g" && a != "_" && a != "f") {
      err = "argument '" + a + "' is none of g, _ and f";
      return false;
    }
    ground.push_back(a == "g");
    free.push_back(a == "f");
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool parse_entry(const std::string &text, EntryPattern &out, std::string &err) {
  out = EntryPattern();
  out.text = text;
  std::string s = trim(text), head = s;
  size_t open = find_unquoted(s, '(');
  if (open != std::string::npos) {
    if (s.back() != ')') {
      err = "missing ')'";
      return false;
    }
    head = s.substr(0, open);
    if (!parse_args(s.substr(open + 1, s.size() - open - 2), out.ground, out.free, err)) return false;
  } else {
    size_t slash = s.rfind('/');
    if (slash == std::string::npos || slash + 1 == s.size()) {
      err = "expected NAME(g,_,...) or NAME/ARITY";
      return false;
    }
    std::string ar = s.substr(slash + 1);
    for (char c : ar)
      if (!isdigit(static_cast<unsigned char>(c)) || ar.size() > 4) {
        err = "bad arity '" + ar + "'";
        return false;
      }
    out.ground.assign(static_cast<size_t>(std::atoi(ar.c_str())), false);
    out.free = out.ground;
    head = s.substr(0, slash);
  }
  size_t colon = find_unquoted(head, ':');
  if (colon != std::string::npos) {
    if (!atom_text(head.substr(0, colon), out.module)) {
      err = "bad module name";
      return false;
    }
    head = head.substr(colon + 1);
  }
  if (!atom_text(head, out.name)) {
    err = "bad predicate name";
    return false;
  }
  return true;
}

namespace {

// Predicates matching a pattern, among the given files' ones if any match.
std::vector<int32_t> matches(const Program &p, const EntryPattern &e) {
  std::vector<int32_t> given, all;
  for (size_t i = 0; i < p.preds.size(); ++i) {
    const Predicate &pr = p.preds[i];
    // The pattern stores no arity of its own; the length of ground is the arity.
    if (pr.arity != static_cast<int32_t>(e.ground.size()) || p.atom_name(pr.name) != e.name)
      continue;
    if (!e.module.empty() && p.atom_name(pr.module) != e.module) continue;
    (pr.given ? given : all).push_back(static_cast<int32_t>(i));
  }
  return given.empty() ? all : given;
}

// The predicate behind an export of module m: its own, or one that m
// imports (and so re-exports) from another module.
int32_t exported(const Program &p, int32_t m, int32_t name, int32_t arity) {
  // A definition in m itself wins over imports; after that, the first import in order whose module
  // has name/arity. The callers skip a result of -1.
  int32_t q = p.find_predicate(m, name, arity);
  if (q >= 0) return q;
  auto imp = p.imports.find(m);
  if (imp == p.imports.end()) return -1;
  for (const Import &im : imp->second) {
    q = p.find_predicate(im.from, name, arity);
    if (q >= 0) return q;
  }
  return -1;
}

// The entries of the mode lines of q: ground where the line says ++, or +
// with a type whose every value is ground; unbound where it says - or --
// (a steadfast predicate behaves with a bound output as with an unbound
// one and a unification after).
void mode_entries(const Program &p, int32_t q, std::vector<Entry> &out) {
  for (int32_t k : p.preds[q].documented) {
    Entry e{q, {}, {}};
    const ModeLine &m = p.mode_lines[k];
    for (size_t i = 0; i < m.modes.size(); ++i) {
      e.ground.push_back(m.ground_at_call(i));
      e.free.push_back(m.modes[i] == "-" || m.modes[i] == "--");
    }
    out.push_back(e);
  }
}

}  // namespace

bool resolve_entries(const Program &p, const std::vector<EntryPattern> &patterns, bool exports,
                     bool modes, std::vector<Entry> &out, std::string &err, bool modes_optional) {
  bool fallback = false;  // the exports instead of the mode lines, none no error
  for (const EntryPattern &e : patterns) {
    std::vector<int32_t> m = matches(p, e);
    if (m.empty()) {
      err = "--entry " + e.text + ": no such predicate in the program";
      return false;
    }
    for (int32_t q : m) out.push_back({q, e.ground, e.free});
  }
  if (modes) {
    size_t before = out.size();
    for (int32_t m : p.given_modules) {
      auto ex = p.exports.find(m);
      if (ex == p.exports.end()) continue;
      for (auto &[name, arity] : ex->second) {
        int32_t q = exported(p, m, name, arity);
        if (q >= 0) mode_entries(p, q, out);
      }
    }
    // The predicates of given files that declare no module.
    for (size_t i = 0; i < p.preds.size(); ++i) {
      const Predicate &pr = p.preds[i];
      if (pr.given && !p.given_modules.count(pr.module))
        mode_entries(p, static_cast<int32_t>(i), out);
    }
    if (out.size() == before) {
      if (!modes_optional) {
        err =
            "--entry-modes: no mode line documents a predicate that the given files export "
            "(or define, outside a module)";
        return false;
      }
      fallback = !exports;
    }
  }
  if (!exports && !fallback) return true;
  size_t before = out.size();
  for (int32_t m : p.given_modules) {
    auto ex = p.exports.find(m);
    if (ex == p.exports.end()) continue;
    for (auto &[name, arity] : ex->second) {
      int32_t q = exported(p, m, name, arity);
      if (q >= 0)
        out.push_back({q, std::vector<bool>(static_cast<size_t>(arity), false),
                       std::vector<bool>(static_cast<size_t>(arity), false)});
    }
  }
  if (out.size() == before && !fallback) {
    err = "--entry-exports: the given files export no predicate";
    return false;
  }
  return true;
}

}  // namespace ground
