// The output stage's bodies, instantiated for the two backends, and the
// text forms they share.
#include "output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace ground {

namespace {

// Prolog atom syntax, quoted where needed.
std::string quote_atom(const std::string &a) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  bool plain = !a.empty() && lower(a[0]) && std::all_of(a.begin(), a.end(), alnum);
  bool symbol = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
    return c != 0 && std::strchr("+-*/\\^<>=~:.?@#&$", c) != nullptr;
  });
  if (plain || symbol || a == "[]" || a == "!" || a == ";" || a == "{}") return a;
  std::string s = "'";
  for (char c : a) {
    if (c == '\n') {
      s += "\\n";
      continue;
    }
    if (c == '\'' || c == '\\') s += '\\';
    s += c;
  }
  return s + "'";
}

// A JSON string literal.
std::string json_string(const std::string &s) {
  std::string o = "\"";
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

// A head variable's name as a mode line may use it: _Name is Name, and a
// name that is then no variable name is none.
std::string usable_name(const std::string &n) {
  size_t k = n.find_first_not_of('_');
  if (k == std::string::npos || !std::isupper(static_cast<unsigned char>(n[k]))) return "";
  return n.substr(k);
}

// Indices of the predicates defined in the files named on the command line.
std::vector<int32_t> shown_predicates(const Program &prog) {
  std::vector<int32_t> shown;
  for (size_t i = 0; i < prog.preds.size(); ++i)
    if (prog.preds[i].given) shown.push_back(static_cast<int32_t>(i));
  return shown;
}

// f evaluated on an assignment of the variables 0..63.
template <class B>
bool eval_ref(const typename B::Ref &f, unsigned long bits) {
  typename B::Ref g = f;
  while (!B::is_terminal(g)) {
    int v = B::top(g);
    g = (v < 64 && ((bits >> v) & 1)) ? B::hi(g) : B::lo(g);
  }
  return B::is_one(g);
}

// The diagram of f as a DOT digraph (solid: then-edge, dashed: else-edge).
template <class B>
void write_dot(const typename B::Ref &f, const std::string &title) {
  std::printf("digraph \"%s\" {\n  label=\"%s\";\n  labelloc=t;\n", title.c_str(), title.c_str());
  std::printf("  node [shape=circle];\n");
  std::printf("  t0 [shape=box,label=\"0\"];\n  t1 [shape=box,label=\"1\"];\n");
  std::unordered_set<uintptr_t> seen;
  std::unordered_map<uintptr_t, int> number;  // nodes numbered in visit order
  typename B::RefVec stack{f};
  auto id = [&number](const typename B::Ref &g) -> std::string {
    if (B::is_zero(g)) return "t0";
    if (B::is_one(g)) return "t1";
    auto it = number.emplace(B::key(g), static_cast<int>(number.size())).first;
    return "n" + std::to_string(it->second);
  };
  while (!stack.empty()) {
    typename B::Ref g = stack.back();
    stack.pop_back();
    if (B::is_terminal(g) || !seen.insert(B::key(g)).second) continue;
    std::printf("  %s [label=\"A%d\"];\n", id(g).c_str(), B::top(g) + 1);
    std::printf("  %s -> %s;\n", id(g).c_str(), id(B::hi(g)).c_str());
    std::printf("  %s -> %s [style=dashed];\n", id(g).c_str(), id(B::lo(g)).c_str());
    stack.push_back(B::hi(g));
    stack.push_back(B::lo(g));
  }
  std::printf("}\n");
}

}  // namespace

template <class B>
Report<B>::Report(const Program &prog, const Prepared &prep, B &backend, const Analyser<B> &an)
    : prog_(prog), prep_(prep), b_(backend), an_(an), printer_(backend),
      shown_(shown_predicates(prog)) {
  // The program's own predicates and clauses, without those the
  // specialisation made.
  for (const Predicate &p : prog.preds) own_preds_ += !p.made;
  for (const Clause &c : prog.clauses) own_clauses_ += !prog.preds[static_cast<size_t>(c.pred)].made;
}

template <class B>
bool Report<B>::dot(const std::string &want) {
  for (int32_t i : shown_) {
    const Predicate &p = prog_.preds[i];
    std::string na = prog_.atom_name(p.name) + "/" + std::to_string(p.arity);
    if (want == na || want == prog_.atom_name(p.module) + ":" + na) {
      write_dot<B>(an_.summary[i], predicate_label(prog_, p));
      return true;
    }
  }
  return false;
}

template <class B>
void Report<B>::errors() const {
  static constexpr size_t kShownPerFile = 5;
  for (auto &r : prog_.run_errors) {
    if (r.files > 1)
      std::fprintf(stderr, "robdd-ground: %s (%d files)\n", r.message.c_str(), r.files);
    else
      std::fprintf(stderr, "robdd-ground: %s\n", r.message.c_str());
  }
  std::vector<size_t> total(prog_.files.size(), 0), shown(prog_.files.size(), 0);
  for (auto &e : prog_.errors) ++total[e.file];
  for (auto &e : prog_.errors) {
    const FileInfo &f = prog_.files[e.file];
    size_t k = ++shown[e.file];
    if (k <= kShownPerFile)
      std::fprintf(stderr, "robdd-ground: %s:%lld: %s%s\n", f.path.c_str(), static_cast<long long>(e.line),
                   e.message.c_str(), f.given ? "" : " (in a library file that was not given)");
    if (k == kShownPerFile && total[e.file] > kShownPerFile)
      std::fprintf(stderr, "robdd-ground: %s: %zu more errors not shown\n", f.path.c_str(),
                   total[e.file] - kShownPerFile);
  }
}

template <class B>
void Report<B>::error_summary() const {
  if (!prog_.has_errors()) return;
  std::vector<bool> seen(prog_.files.size(), false);
  size_t files = 0, library = 0;
  for (auto &e : prog_.errors)
    if (!seen[e.file]) {
      seen[e.file] = true;
      ++files;
      library += !prog_.files[e.file].given;
    }
  size_t n = prog_.errors.size() + prog_.run_errors.size();
  std::string where = std::to_string(files) + (files == 1 ? " file" : " files");
  if (library > 0) where += " (" + std::to_string(library) + " of them library files that were not given)";
  std::fprintf(stderr, "robdd-ground: %zu %s in %s; predicates that lost clauses claim nothing\n", n,
               n == 1 ? "error" : "errors", where.c_str());
}

template <class B>
void Report<B>::text() {
  for (int32_t i : shown_) {
    std::printf("%s: %s  ground: %s", predicate_label(prog_, prog_.preds[i]).c_str(),
                printer_.print(an_.summary[i]).c_str(), list_text(ground(i)).c_str());
    if (cp_)
      std::printf("  call: %s  called ground: %s", printer_.print(cp_->call[i]).c_str(),
                  list_text(entailed(cp_->call[i], prog_.preds[i].arity)).c_str());
    std::printf("\n");
    if (infer_) {
      std::vector<std::string> m = inferred(i);
      if (!m.empty() || (prog_.preds[i].arity == 0 && cp_ && !B::is_zero(cp_->call[i])))
        std::printf("%s\n", mode_line(i, m).c_str());
    }
  }
}

template <class B>
typename Report<B>::Parts Report<B>::parts(int32_t i) {
  Parts p;
  p.label = predicate_label(prog_, prog_.preds[i]);
  p.success = printer_.print(an_.summary[i]);
  p.ground = list_text(ground(i));
  if (cp_) {
    p.call = printer_.print(cp_->call[i]);
    p.called_ground = list_text(entailed(cp_->call[i], prog_.preds[i].arity));
    std::vector<std::string> m = inferred(i);
    if (!m.empty() || (prog_.preds[i].arity == 0 && !B::is_zero(cp_->call[i]))) p.mode_line = mode_line(i, m);
  }
  return p;
}

// ++ where every call grounds the argument, - where every call that
// succeeds grounds it (the call pattern conjoined with the success
// pattern entails it), ? otherwise.
template <class B>
std::vector<std::string> Report<B>::inferred(int32_t i) {
  std::vector<std::string> m;
  if (!cp_ || B::is_zero(cp_->call[i])) return m;
  int arity = prog_.preds[i].arity;
  // Marks by position (a search of the lists per position was quadratic
  // in the arity).
  std::vector<char> mode(static_cast<size_t>(arity) + 1, '?');
  for (int k : entailed(b_.glb(cp_->call[i], an_.summary[i]), arity)) mode[static_cast<size_t>(k)] = '-';
  for (int k : entailed(cp_->call[i], arity)) mode[static_cast<size_t>(k)] = '+';
  for (int k = 1; k <= arity; ++k)
    m.push_back(mode[static_cast<size_t>(k)] == '+' ? "++" : mode[static_cast<size_t>(k)] == '-' ? "-" : "?");
  return m;
}

// The arguments are named after the head variables of the clauses, the
// first clause that names an argument naming it (a name once only), else
// A1, A2, ...; a predicate whose first clause is a grammar rule is written
// as one, name(...)//, without its two list arguments.
template <class B>
std::string Report<B>::mode_line(int32_t i, const std::vector<std::string> &modes) const {
  const Predicate &p = prog_.preds[i];
  size_t n = modes.size();
  std::vector<std::string> names(n);
  std::set<std::string> used;
  for (int32_t ci : p.clauses) {
    const std::vector<std::string> &h = prog_.clauses[ci].head_names;
    for (size_t k = 0; k < n && k < h.size(); ++k) {
      std::string u = usable_name(h[k]);
      if (names[k].empty() && !u.empty() && used.insert(u).second) names[k] = u;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    std::string base = "A" + std::to_string(k + 1), u = base;
    for (int extra = 2; names[k].empty(); ++extra)
      if (used.insert(u).second)
        names[k] = u;
      else
        u = base + "_" + std::to_string(extra);
  }
  bool grammar = !p.clauses.empty() && prog_.clauses[p.clauses[0]].grammar && n >= 2;
  size_t shown = grammar ? n - 2 : n;
  std::string s = "%! " + quote_atom(prog_.atom_name(p.name));
  if (shown > 0) {
    s += "(";
    for (size_t k = 0; k < shown; ++k) s += (k ? ", " : "") + modes[k] + names[k];
    s += ")";
  }
  return grammar ? s + "//" : s;
}

template <class B>
const std::vector<typename Report<B>::WarningText> &Report<B>::warning_texts() {
  if (warnings_made_ || !check_) return warning_texts_;
  warnings_made_ = true;
  const std::vector<InstantiationRow> &rows = instantiation_rows();
  for (const Warning &w : check_->warnings) {
    WarningText t;
    t.file = w.source >= 0 ? prog_.sources[w.source] : std::string();
    t.line = w.line;
    t.caller = predicate_label(prog_, prog_.preds[w.caller]);
    t.argument = w.argument;
    std::string why;
    if (w.callee >= 0) {
      t.callee = predicate_label(prog_, prog_.preds[w.callee]);
      t.code = "maybe-documented-mode";
      t.callee_name = prog_.atom_name(prog_.preds[w.callee].name);
      const ModeLine &m = prog_.mode_lines[w.mode_line];
      std::string name = m.names[w.argument - 1];
      // A name that this mode line does not give, another one may.
      for (int32_t k : prog_.preds[w.callee].documented)
        if (name.empty()) name = prog_.mode_lines[k].names[w.argument - 1];
      // ++, or a + whose type has only ground values.
      const size_t a = static_cast<size_t>(w.argument - 1);
      if (m.modes[a] == "++")
        why = "documented ++" + name;
      else
        why = "documented +" + name + ":" + m.types[a] + ", a type of ground terms";
      if (w.fits_none) {
        size_t n = prog_.preds[w.callee].documented.size();
        why += "; the call fits none of its " + std::to_string(n) + " mode lines";
      }
    } else {
      const InstantiationRow &row = rows[w.builtin];
      t.callee = quote_atom(row.name) + "/" + std::to_string(row.arity);
      t.code = "maybe-instantiation-error";
      t.callee_name = row.name;
      why = "instantiation error";
      // "it needs argument 1, or arguments 2 and 3, ground"
      if (w.fits_none) {
        why += ": it needs ";
        for (size_t a = 0; a < row.need.alternatives.size(); ++a) {
          const std::vector<int> &alt = row.need.alternatives[a];
          why += std::string(a == 0 ? "" : ", or ") + (alt.size() == 1 ? "argument " : "arguments ");
          for (size_t k = 0; k < alt.size(); ++k)
            why += (k == 0 ? "" : k + 1 == alt.size() ? " and " : ", ") + std::to_string(alt[k] + 1);
        }
        why += ", ground";
      }
    }
    t.message = t.caller + " calls " + t.callee + " with argument " + std::to_string(w.argument) +
                " possibly not ground (" + why + ")";
    warning_texts_.push_back(t);
  }
  std::stable_sort(warning_texts_.begin(), warning_texts_.end(),
                   [](const WarningText &a, const WarningText &b) {
                     return std::tie(a.file, a.line, a.argument, a.callee) <
                            std::tie(b.file, b.line, b.argument, b.callee);
                   });
  return warning_texts_;
}

template <class B>
size_t Report<B>::warnings() {
  const std::vector<WarningText> &ws = warning_texts();
  for (const WarningText &w : ws)
    std::fprintf(stderr, "%s:%lld: warning: %s\n", w.file.c_str(), static_cast<long long>(w.line),
                 w.message.c_str());
  return ws.size();
}

template <class B>
void Report<B>::json(const Timings &t) {
  std::printf("{\"predicates\": [");
  for (size_t k = 0; k < shown_.size(); ++k) json_predicate(shown_[k], k == 0);
  std::printf("\n], \"errors\": [");
  for (size_t k = 0; k < prog_.errors.size(); ++k) {
    auto &e = prog_.errors[k];
    std::printf("%s\n  {\"file\": %s, \"line\": %lld, \"message\": %s}", k ? "," : "",
                json_string(prog_.files[e.file].path).c_str(), static_cast<long long>(e.line),
                json_string(e.message).c_str());
  }
  std::printf("\n], \"run_errors\": [");
  for (size_t k = 0; k < prog_.run_errors.size(); ++k)
    std::printf("%s\n  {\"message\": %s, \"files\": %d}", k ? "," : "",
                json_string(prog_.run_errors[k].message).c_str(), prog_.run_errors[k].files);
  if (check_) json_warnings();
  const Stats &s = an_.stats;
  std::printf("\n], \"stats\": {\"backend\": \"%s\", \"files\": %zu, \"clauses\": %zu, "
              "\"predicates\": %zu, \"sccs\": %ld, \"iterations\": %ld, \"widenings\": %ld, "
              "\"budget_widenings\": %ld, \"budget\": %llu, "
              "\"read_s\": %.3f, \"prepare_s\": %.3f, \"fixpoint_s\": %.3f}}\n",
              B::name, prog_.files.size(), own_clauses_, own_preds_, s.sccs,
              s.iterations, s.widenings, s.budget_widenings,
              static_cast<unsigned long long>(an_.budget_limit()), t.read_end - t.start,
              prep_.seconds, s.fixpoint_s);
}

template <class B>
void Report<B>::stats(const Timings &t, double now) const {
  size_t given_files = 0;
  for (auto &f : prog_.files) given_files += f.given;
  long fixed = 0;
  for (size_t i = 0; i < prog_.preds.size(); ++i) fixed += prep_.fixed[i] > 0 && !prog_.preds[i].made;
  const Stats &s = an_.stats;
  std::fprintf(stderr,
               "backend %s\n"
               "files %zu (%zu given, %zu from the cache), clauses %zu, predicates %zu (%zu shown, %ld "
               "fixed true), errors %zu\n"
               "largest clause %d variables; SCCs %ld (largest %ld), iterations %ld, clause "
               "evaluations %ld, goals %ld, widenings %ld (budget %ld), forced collections %ld\n"
               "largest call estimate %llu, largest clause estimate %llu (budget %llu)\n"
               "time: read %.3f s (normaliser CPU %.3f s, records parsed %.3f s), prepare %.3f s, fixpoint %.3f s, "
               "output %.3f s, total %.3f s\n"
               "nodes %s %llu, heap %zu bytes\n",
               B::name, prog_.files.size(), given_files, t.cached, own_clauses_, own_preds_,
               shown_.size(), fixed, prog_.errors.size(), prog_.max_vars, s.sccs, s.largest_scc,
               s.iterations, s.clause_evals, s.goals, s.widenings, s.budget_widenings,
               s.forced_collections, static_cast<unsigned long long>(s.largest_estimate),
               static_cast<unsigned long long>(s.largest_run),
               static_cast<unsigned long long>(an_.budget_limit()),
               t.read_end - t.start, t.reader_cpu, t.parse, prep_.seconds, s.fixpoint_s,
               now - t.fixpoint_end, now - t.start,
               B::node_count_label, static_cast<unsigned long long>(b_.node_count()),
               B::heap_bytes());
  if (cp_)
    std::fprintf(stderr,
                 "call patterns: %ld sweeps, %ld clause walks, %ld call sites, %ld forced "
                 "true, %ld of %zu predicates reached, %.3f s\n",
                 cp_->stats.sweeps, cp_->stats.clause_evals, cp_->stats.call_sites,
                 cp_->stats.forced, cp_->stats.reached, own_preds_, cp_->stats.seconds);
  if (cp_)
    for (int32_t i : shown_)
      if (!cp_->cause[i].empty() && B::is_one(cp_->call[i]))
        std::fprintf(stderr, "called with anything: %s: %s\n", predicate_label(prog_, prog_.preds[i]).c_str(),
                     cp_->cause[i].c_str());
  if (modes_) {
    size_t given = 0, strict = 0, typed = 0, documented = 0;
    for (const ModeLine &m : prog_.mode_lines) {
      given += m.given;
      strict += m.given && std::find(m.modes.begin(), m.modes.end(), "++") != m.modes.end();
      bool t = false;
      for (size_t i = 0; i < m.modes.size(); ++i) t = t || (m.modes[i] == "+" && m.ground_types[i]);
      typed += m.given && t;
    }
    for (const Predicate &p : prog_.preds) documented += p.given && !p.documented.empty();
    std::fprintf(stderr, "modes: %zu mode lines read (%zu in given files, %zu of them with ++, "
                 "%zu with + of a ground type), %zu predicates of given files documented, "
                 "%zu entries",
                 prog_.mode_lines.size(), given, strict, typed, documented, entries_);
    if (check_)
      std::fprintf(stderr, "; %ld calls checked, %zu warnings, %.3f s", check_->sites,
                   check_->warnings.size(), check_->seconds);
    std::fprintf(stderr, "\n");
  }
}

// 1-based positions among 1..arity that f entails, found on the host in
// one pass over the nodes, as for a widening.
template <class B>
std::vector<int> Report<B>::entailed(const typename B::Ref &f, int arity) const {
  std::vector<int> g;
  if (B::is_zero(f)) {
    for (int v = 0; v < arity; ++v) g.push_back(v + 1);
  } else if (!B::is_terminal(f)) {
    std::vector<int32_t> vars;
    Budget<B>(0).entailed(f, vars);
    for (int32_t v : vars)
      if (v < arity) g.push_back(v + 1);
  }
  return g;
}

// The models as lists of ground positions, for arity up to 16.
template <class B>
std::string Report<B>::models(const typename B::Ref &f, int arity) const {
  std::string s = "[";
  for (unsigned long bits = 0; bits < (1ul << arity); ++bits) {
    if (!eval_ref<B>(f, bits)) continue;
    std::vector<int> m;
    for (int v = 0; v < arity; ++v)
      if ((bits >> v) & 1) m.push_back(v + 1);
    s += (s.size() > 1 ? "," : "") + list_text(m);
  }
  return s + "]";
}

template <class B>
void Report<B>::json_predicate(int32_t i, bool first) {
  const Predicate &p = prog_.preds[i];
  std::printf("%s\n  {\"module\": %s, \"name\": %s, \"arity\": %d, \"formula\": %s, \"ground\": %s",
              first ? "" : ",", json_string(prog_.atom_name(p.module)).c_str(),
              json_string(prog_.atom_name(p.name)).c_str(), p.arity,
              json_string(printer_.print(an_.summary[i])).c_str(), list_text(ground(i)).c_str());
  if (p.arity <= 16) std::printf(", \"models\": %s", models(an_.summary[i], p.arity).c_str());
  std::printf(", \"complete\": %s, \"widened\": %s", p.incomplete ? "false" : "true",
              an_.widened[i] ? "true" : "false");
  if (cp_) json_call(i);
  if (modes_) json_modes(i);
  std::printf("}");
}

template <class B>
void Report<B>::json_modes(int32_t i) {
  std::printf(", \"documented\": [");
  const std::vector<int32_t> &d = prog_.preds[i].documented;
  for (size_t k = 0; k < d.size(); ++k)
    std::printf("%s%s", k ? "," : "", json_strings(prog_.mode_lines[d[k]].modes).c_str());
  std::printf("], \"documented_types\": [");
  for (size_t k = 0; k < d.size(); ++k)
    std::printf("%s%s", k ? "," : "", json_strings(prog_.mode_lines[d[k]].types).c_str());
  std::printf("]");
  if (!infer_) return;
  if (!cp_ || B::is_zero(cp_->call[i]))
    std::printf(", \"modes\": null");
  else
    std::printf(", \"modes\": %s", json_strings(inferred(i)).c_str());
}

template <class B>
void Report<B>::json_warnings() {
  std::printf("\n], \"warnings\": [");
  const std::vector<WarningText> &ws = warning_texts();
  for (size_t k = 0; k < ws.size(); ++k) {
    const WarningText &w = ws[k];
    std::printf("%s\n  {\"file\": %s, \"line\": %lld, \"caller\": %s, \"callee\": %s, "
                "\"argument\": %d, \"message\": %s}",
                k ? "," : "", json_string(w.file).c_str(), static_cast<long long>(w.line),
                json_string(w.caller).c_str(), json_string(w.callee).c_str(), w.argument,
                json_string(w.message).c_str());
  }
}

template <class B>
void Report<B>::json_call(int32_t i) {
  const typename B::Ref &c = cp_->call[i];
  int arity = prog_.preds[i].arity;
  std::printf(", \"call\": %s, \"call_ground\": %s", json_string(printer_.print(c)).c_str(),
              list_text(entailed(c, arity)).c_str());
  if (arity <= 16) std::printf(", \"call_models\": %s", models(c, arity).c_str());
  std::printf(", \"reached\": %s", B::is_zero(c) ? "false" : "true");
  if (!cp_->cause[i].empty() && B::is_one(c))
    std::printf(", \"call_cause\": %s", json_string(cp_->cause[i]).c_str());
}

template class Report<RobddBackend>;
template class Report<BuddyBackend>;

}  // namespace ground
