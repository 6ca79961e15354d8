// Calls of predicates defined nowhere, mode lines of no predicate, and the
// nearest names.
#include "undefined.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "builtins.h"
#include "text.h"

namespace ground {

namespace {

// The words of a name: split at underscores and where a lower-case letter
// or digit is followed by an upper-case one, in lower case.
std::vector<std::string> words(const std::string &s) {
  // The last element is the word being built, so there must be one from the start.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '_') {
      // A new word starts only after a non-empty one, so leading or doubled underscores give no
      // empty words.
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    // A run of capitals stays in one word: readXMLFile gives read and xmlfile.
    if (std::isupper(c) && i > 0 && !out.back().empty() &&
        (std::islower(static_cast<unsigned char>(s[i - 1])) || std::isdigit(static_cast<unsigned char>(s[i - 1]))))
      out.emplace_back();
    out.back() += static_cast<char>(std::tolower(c));
  }
  // A trailing underscore, or a name without any word, leaves an empty last element; the latter
  // then gives an empty list.
  if (out.back().empty()) out.pop_back();
  return out;
}

// One character changed, added or left out, or two adjacent ones swapped.
bool one_typo(const std::string &a, const std::string &b) {
  if (a.size() == b.size()) {
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    // Equal names are no typo; this also keeps i + 1 within the length for the compare below,
    // which throws past the end.
    if (i == a.size()) return false;
    if (a.compare(i + 1, std::string::npos, b, i + 1, std::string::npos) == 0) return true;
    // For atmo and atom the first difference is at 2: m and o match crosswise, and nothing is left
    // after them.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.compare(i + 2, std::string::npos, b, i + 2, std::string::npos) == 0;
  }
  const std::string &l = a.size() > b.size() ? a : b, &s = a.size() > b.size() ? b : a;
  if (l.size() != s.size() + 1) return false;
  size_t i = 0;
  while (i < s.size() && s[i] == l[i]) ++i;
  // The longer name skips its extra character: member and memer part at 3, and "er" from 4 equals
  // "er" from 3.
  return l.compare(i + 1, std::string::npos, s, i, std::string::npos) == 0;
}

// The same letters, the words separated differently (exists_file,
// existsFile, existsfile): the first two characters as they are, then an
// underscore left out and the letter after it, or an upper-case letter
// after a lower-case one, in lower case.
bool different_separated(const std::string &a, const std::string &b) {
  if (a.empty() || b.empty() || a[0] != b[0]) return false;
  auto at = [](const std::string &s, size_t k) -> int {
    // Zero stands for the end of the name, so the loop below needs no length checks.
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0;
  };
  // Moves k on to the next letter to compare and returns it with the separation removed: after the
  // s of exists, all of _file, File and file give f.
  auto step = [&](const std::string &s, size_t &k) -> int {
    ++k;
    int c = at(s, k);
    if (c == '_') {
      ++k;
      return std::tolower(at(s, k));
    }
    if (c && std::isupper(c) && std::islower(at(s, k - 1))) return std::tolower(c);
    return c;
  };
  size_t i = 1, j = 1;
  int c1 = at(a, 1), c2 = at(b, 1);
  while (c1 && c1 == c2) {
    c1 = step(a, i);
    c2 = step(b, j);
  }
  // Both names must have run out together; a difference or a longer rest on one side leaves a
  // non-zero character.
  return c1 == 0 && c2 == 0;
}

}  // namespace

// Tries the spelling rules from strict to loose: equal, separated differently, two neighbouring
// words swapped (file_exists and exists_file), then a single typo.
bool dwim_match(const std::string &a, const std::string &b) {
  if (a == b) return true;
  if (different_separated(a, b)) return true;
  std::vector<std::string> wa = words(a), wb = words(b);
  if (wa.size() == wb.size() && wa.size() >= 2) {
    size_t i = 0;
    while (i < wa.size() && wa[i] == wb[i]) ++i;
    if (i + 1 < wa.size() && wa[i] == wb[i + 1] && wa[i + 1] == wb[i] &&
        std::equal(wa.begin() + static_cast<long>(i) + 2, wa.end(), wb.begin() + static_cast<long>(i) + 2))
      return true;
  }
  // Names under three characters are left out, since one changed character would make almost any
  // two of them match.
  return a.size() >= 3 && b.size() >= 3 && one_typo(a, b);
}

namespace {

// The names a call may have meant, by arity: the predicates of the
// program (with their modules) and the system's own (without).
struct Names {
  struct Known {
    std::string label;
    int32_t module;  // -1: the system's
    int32_t name;
  };
  std::map<int, std::vector<Known>> by_arity;
  std::set<std::pair<int, std::string>> seen;
  void add(int arity, std::string label, int32_t module, int32_t name) {
    // The set takes its own copy of the label before the move, and the first entry for an arity
    // and label wins.
    if (seen.insert({arity, label}).second) by_arity[arity].push_back({std::move(label), module, name});
  }
};

// Predicates that have no clauses and are neither dynamic nor multifile are passed over, so a name
// that is merely called is not offered as a definition.
Names known_names(const Program &p) {
  Names ns;
  for (const Predicate &pr : p.preds)
    if (!pr.clauses.empty() || pr.dynamic || pr.multifile)
      ns.add(pr.arity, predicate_label(p, pr), pr.module, pr.name);
  int32_t system = p.find_atom("system");
  auto add_system = [&](const char *name, int arity) {
    int32_t a = p.find_atom(name);
    ns.add(arity, quote_atom(name) + "/" + std::to_string(arity), -1, a);
  };
  for (const BuiltinRow &r : kBuiltins) add_system(r.name, r.arity);
  for (const BuiltinRow &r : kInstantiation) add_system(r.name, r.arity);
  for (const KeepRow &r : kKeepsFree) add_system(r.name, r.arity);
  for (auto &[key, target] : p.resolution) {
    if (target < 0) continue;
    const std::string &n = p.atom_name(key.first);
    // A target in system is entered without a module, which makes it visible from everywhere;
    // another target keeps its module and so depends on the caller's imports.
    if (target == system)
      ns.add(key.second, quote_atom(n) + "/" + std::to_string(key.second), -1, key.first);
    else
      ns.add(key.second, quote_atom(p.atom_name(target)) + ":" + quote_atom(n) + "/" + std::to_string(key.second),
             target, key.first);
  }
  for (const auto &entry : p.system_meta) {
    const auto &key = entry.first;
    ns.add(key.second, quote_atom(p.atom_name(key.first)) + "/" + std::to_string(key.second), -1, key.first);
  }
  return ns;
}

// "; there are definitions for: a/1, b:c/2" for the names near name/arity
// that a call in module can reach: its own, user's, the system's, and the
// exports of the modules it imports; the same name at other arities too.
std::string nearest(const Program &p, const Names &ns, int32_t module, int32_t name, int arity) {
  const std::string &want = p.atom_name(name);
  int32_t user = p.find_atom("user");
  std::set<int32_t> imported;
  auto imp = p.imports.find(module);
  if (imp != p.imports.end())
    for (const Import &im : imp->second) imported.insert(im.from);
  // An imported module counts only for what it exports, compared by name and arity together, so
  // its private predicates are not suggested.
  auto visible = [&](const Names::Known &k, int a) {
    if (k.module < 0 || k.module == module || k.module == user) return true;
    if (!imported.count(k.module)) return false;
    auto ex = p.exports.find(k.module);
    return ex != p.exports.end() &&
           std::find(ex->second.begin(), ex->second.end(), std::make_pair(k.name, static_cast<int32_t>(a))) !=
               ex->second.end();
  };
  std::vector<std::string> hits;
  for (auto &[a, list] : ns.by_arity)
    for (const Names::Known &k : list) {
      if (k.name < 0 || !visible(k, a)) continue;
      bool same_name = k.name == name;
      // A near name must have the call's arity, and another arity needs the very same name: for
      // foo/2, both fooo/2 and foo/3 qualify, but fooo/3 does not.
      if ((a == arity && !same_name && dwim_match(want, p.atom_name(k.name))) || (a != arity && same_name))
        hits.push_back(k.label);
    }
  // Sorting lets unique drop repeats and fixes the output order; the five shown are therefore the
  // first by label, not the closest.
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  if (hits.empty()) return "";
  const size_t shown = 5;
  std::string s = "; there are definitions for: ";
  for (size_t k = 0; k < hits.size() && k < shown; ++k) s += (k ? ", " : "") + hits[k];
  if (hits.size() > shown) s += ", ...";
  return s;
}

}  // namespace

// Rows for user or system hold whichever module makes the call, while rows for prolog need the
// call to be in prolog itself.
bool system_hook(const Program &p, int32_t module, int32_t name, int arity) {
  int32_t user = p.find_atom("user"), system = p.find_atom("system"), prolog = p.find_atom("prolog");
  for (const HookRow &h : kSystemHooks) {
    if (h.arity != arity || p.find_atom(h.name) != name) continue;
    int32_t hm = p.find_atom(h.module);
    if (hm == user || hm == system || (hm == prolog && module == prolog)) return true;
  }
  return false;
}

// The arities include the two list arguments that grammar translation adds, so ','/2 is looked up
// with 4 and '!'/0 with 2.
bool grammar_body_call(const Program &p, int32_t name, int arity) {
  static const struct {
    const char *name;
    int arity;
  } rows[] = {{",", 4}, {";", 4}, {"|", 4}, {"->", 4}, {"*->", 4}, {"\\+", 3}, {"{}", 3},
              {"[|]", 4}, {"[]", 2}, {"!", 2}};
  const std::string &n = p.atom_name(name);
  for (const auto &r : rows)
    if (r.arity == arity && n == r.name) return true;
  return false;
}

// Holds for a clause of test/2 whose options announce an error, a failure or a blocked test, so
// that undefined_diagnostics does not report calls in it.
bool expected_fault(const Program &p, const Clause &cl) {
  const Predicate &pr = p.preds[static_cast<size_t>(cl.pred)];
  if (pr.arity != 2 || p.atom_name(pr.name) != "test") return false;
  // The head's second argument is bound by a unification at the start.
  std::vector<const Goal *> first{&cl.body};
  // Only the body itself and its direct conjuncts are looked at, not goals nested deeper.
  if (cl.body.kind == Goal::And)
    for (const Goal &k : cl.body.kids) first.push_back(&k);
  for (const Goal *g : first) {
    // Variables count from 0, so number 1 on the left of the unification is the head's second
    // argument.
    if ((g->kind != Goal::Tm && g->kind != Goal::Gnd) || g->vars.empty() || g->vars[0] != 1) continue;
    for (int32_t n : g->names) {
      const std::string &s = p.atom_name(n);
      if (s == "error" || s == "throws" || s == "fail" || s == "false" || s == "blocked" || s == "fixme")
        return true;
    }
  }
  return false;
}

// Appends to out in two passes: a warning for each undefined call in the given files, then a note
// for each given mode line whose predicate is not found.
void undefined_diagnostics(const Program &p, const Prepared &prep, const Flow &flow,
                           std::vector<Diagnostic> &out) {
  Names ns = known_names(p);
  auto hook = [&](int32_t module, int32_t name, int arity) { return system_hook(p, module, name, arity); };
  // Files whose imports or includes were not all found: a name they call
  // may be defined there.
  std::set<int32_t> missing;
  // rfind with position 0 tests for a prefix, so this depends on the exact wording of the reader's
  // messages: changing it there would let warnings through for such files.
  for (const ReadError &e : p.errors)
    if (e.message.rfind("cannot find the ", 0) == 0) missing.insert(e.file);
  std::vector<const Goal *> todo;
  for (const Clause &cl : p.clauses) {
    // The test for a negative file must come first, as the number is used as an index right after.
    if (cl.file < 0 || !p.files[static_cast<size_t>(cl.file)].given || missing.count(cl.file)) continue;
    if (p.library_code(cl.pred) || expected_fault(p, cl)) continue;
    // An explicit stack walks the nested goals; the last kid is popped first, so the calls of one
    // clause are reported from the end of its body.
    todo.assign(1, &cl.body);
    while (!todo.empty()) {
      const Goal *g = todo.back();
      todo.pop_back();
      for (const Goal &k : g->kids) todo.push_back(&k);
      if (g->kind != Goal::Call || g->callee != -1) continue;
      int arity = static_cast<int>(g->vars.size());
      // Hooks and grammar constructs may be called without a definition, so they are ruled out
      // before the flow analysis is asked whether the call would raise the error.
      if (hook(g->module, g->name, arity) || grammar_body_call(p, g->name, arity) ||
          !flow.existence_error(g->module, g->name, arity))
        continue;
      (void)prep;
      Diagnostic d;
      d.severity = Diagnostic::Warning;
      d.rule = "undefined-predicate";
      d.file = cl.source >= 0 ? p.sources[static_cast<size_t>(cl.source)] : std::string();
      // A goal without a line of its own falls back to the line of its clause.
      d.line = g->line >= 0 ? g->line : cl.line;
      d.caller = predicate_label(p, p.preds[static_cast<size_t>(cl.pred)]);
      d.callee = quote_atom(p.atom_name(g->module)) + ":" + quote_atom(p.atom_name(g->name)) + "/" +
                 std::to_string(arity);
      // The text from nearest brings its own "; " and is empty when nothing is near, so the
      // message reads well either way.
      d.message = d.caller + " calls " + d.callee +
                  ", which is defined nowhere: the call raises an existence error" +
                  nearest(p, ns, g->module, g->name, arity);
      out.push_back(std::move(d));
    }
  }
  for (const ModeLine &m : p.mode_lines) {
    if (!m.given || p.find_predicate(m.module, m.name, m.arity) >= 0) continue;
    // The caller stays unset here, since a mode line belongs to no calling clause.
    Diagnostic d;
    d.severity = Diagnostic::Note;
    d.rule = "mode-line-without-predicate";
    d.file = m.source >= 0 ? p.sources[static_cast<size_t>(m.source)] : std::string();
    d.line = m.line;
    d.callee = quote_atom(p.atom_name(m.module)) + ":" + quote_atom(p.atom_name(m.name)) + "/" +
               std::to_string(m.arity);
    d.message = "a mode line documents " + d.callee + ", which the program does not define" +
                nearest(p, ns, m.module, m.name, m.arity);
    out.push_back(std::move(d));
  }
}

}  // namespace ground
