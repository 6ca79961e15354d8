// The diagnostics' texts, their rules and their order.
#include "diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "text.h"

namespace ground {

// Turns the mode check's warnings into diagnostics with a rule, a severity and a message, puts
// them in order without repeats, and prints the errors met while reading. mode_diagnostics appends
// one diagnostic per warning, and sort_diagnostics then orders the collected vector and drops the
// repeats. The rule names that mode_diagnostics assigns must match the ids in this table, because
// the SARIF writer finds a result's rule by that id. Read errors take a separate path, straight to
// standard error.
const Rule kRules[] = {
    {"instantiation-error", Diagnostic::Warning,
     "a system predicate called without the arguments it needs bound, in every run that reaches "
     "the call: it raises an error there"},
    {"documented-mode", Diagnostic::Warning,
     "a predicate called, in every run that reaches the call, with an argument that is not ground "
     "where each of its mode lines documents ++ or + of a type of ground terms"},
    {"undefined-predicate", Diagnostic::Warning,
     "a call of a predicate that the program, the system and the library define nowhere: it "
     "raises an existence error"},
    {"maybe-instantiation-error", Diagnostic::Note,
     "a system predicate called with an argument it needs ground that the analysis cannot prove "
     "ground"},
    {"maybe-documented-mode", Diagnostic::Note,
     "a predicate called with an argument that the analysis cannot prove ground where its mode "
     "lines document ++ or + of a type of ground terms"},
    {"mode-line-without-predicate", Diagnostic::Note,
     "a PlDoc mode line of a given file that documents no predicate of the program"},
};
// The size is taken here because sizeof needs the complete array.
const size_t kRuleCount = sizeof kRules / sizeof kRules[0];

// Both words are also SARIF levels, and write_sarif prints them as such.
const char *severity_name(Diagnostic::Severity s) { return s == Diagnostic::Warning ? "warning" : "note"; }

namespace {

// "argument 1", "arguments 1 and 2", "arguments 1, 2 and 3".
std::string arguments_text(const std::vector<int> &as) {
  // In the loop the first position is tested before the last, so a single number gets no " and ".
  std::string s = as.size() == 1 ? "argument " : "arguments ";
  for (size_t k = 0; k < as.size(); ++k)
    s += (k == 0 ? "" : k + 1 == as.size() ? " and " : ", ") + std::to_string(as[k]);
  return s;
}

// What the arguments of a definite fault are: "argument 1 unbound",
// "arguments 1 and 2 unbound", "argument 1 unbound and argument 3 not
// ground".
std::string missing_text(const std::vector<Warning::Missing> &ms) {
  // open takes the arguments that are bound but not ground; each list keeps the order of ms.
  std::vector<int> unbound, open;
  for (const Warning::Missing &m : ms) (m.unbound ? unbound : open).push_back(m.argument);
  std::string s;
  if (!unbound.empty()) s = arguments_text(unbound) + " unbound";
  if (!open.empty()) s += (s.empty() ? "" : " and ") + arguments_text(open) + " not ground";
  return s;
}

// "it needs argument 1, or arguments 2 and 3, ground"
std::string needs_text(const Requirement &need) {
  std::string s = "it needs ";
  for (size_t a = 0; a < need.alternatives.size(); ++a) {
    std::vector<int> alt;
    // Alternatives hold positions from 0 and messages count from 1: {{0}, {1, 2}} gives "argument
    // 1, or arguments 2 and 3".
    for (int i : need.alternatives[a]) alt.push_back(i + 1);
    s += std::string(a == 0 ? "" : ", or ") + arguments_text(alt);
  }
  // With several alternatives a comma closes the ", or" part before "ground".
  return s + (need.alternatives.size() > 1 ? ", ground" : " ground");
}

}  // namespace

void mode_diagnostics(const Program &p, const std::vector<Warning> &ws, std::vector<Diagnostic> &out) {
  const std::vector<InstantiationRow> &rows = instantiation_rows();
  for (const Warning &w : ws) {
    Diagnostic d;
    // A negative source means no file; the empty name then makes suppress skip the diagnostic and
    // write_sarif leave out its location.
    d.file = w.source >= 0 ? p.sources[static_cast<size_t>(w.source)] : std::string();
    d.line = w.line;
    d.caller = predicate_label(p, p.preds[static_cast<size_t>(w.caller)]);
    d.argument = w.argument;
    d.severity = w.definite ? Diagnostic::Warning : Diagnostic::Note;
    std::string why;
    // A callee of 0 or more is a predicate of the program, judged by its mode lines; otherwise
    // w.builtin picks a row of the instantiation table.
    if (w.callee >= 0) {
      d.rule = w.definite ? "documented-mode" : "maybe-documented-mode";
      const Predicate &callee = p.preds[static_cast<size_t>(w.callee)];
      d.callee = predicate_label(p, callee);
      const ModeLine &m = p.mode_lines[static_cast<size_t>(w.mode_line)];
      // Arguments count from 1 in a warning and from 0 in a mode line.
      const size_t a = static_cast<size_t>(w.argument - 1);
      std::string name = m.names[a];
      // A name that this mode line does not give, another one may.
      for (int32_t k : callee.documented)
        if (name.empty()) name = p.mode_lines[static_cast<size_t>(k)].names[a];
      // ++, or a + whose type has only ground values.
      auto documented = [&](const ModeLine &ml, size_t k, const std::string &nm) {
        // Gives "++X", or "+X:atom, a type of ground terms".
        return ml.modes[k] == "++" ? "++" + nm : "+" + nm + ":" + ml.types[k] + ", a type of ground terms";
      };
      why = "documented " + documented(m, a, name);
      if (w.fits_none) {
        // The other arguments that a mode line needs and the call may not
        // give, each as one of its lines documents it.
        for (const Warning::Missing &x : w.missing) {
          const size_t k = static_cast<size_t>(x.argument - 1);
          // The warning's own argument is already in the text, and a definite message lists all
          // the missing ones itself.
          if (x.argument == w.argument || w.definite) continue;
          for (int32_t l : callee.documented) {
            const ModeLine &ml = p.mode_lines[static_cast<size_t>(l)];
            // Mode lines may differ in length, so the size is tested before the position is used.
            // The first line that needs the argument ground is enough, and the break keeps it to
            // one mention.
            if (k < ml.modes.size() && ml.ground_at_call(k)) {
              why += ", or " + documented(ml, k, ml.names[k]);
              break;
            }
          }
        }
        why += "; the call fits none of its " + std::to_string(callee.documented.size()) + " mode lines";
      }
    } else {
      const InstantiationRow &row = rows[static_cast<size_t>(w.builtin)];
      d.rule = w.definite ? "instantiation-error" : "maybe-instantiation-error";
      d.callee = quote_atom(row.name) + "/" + std::to_string(row.arity);
      // The error is called an instantiation error only if all the missing arguments are unbound;
      // one that is bound but not ground gets the more general wording.
      bool unbound = std::all_of(w.missing.begin(), w.missing.end(),
                                 [](const Warning::Missing &m) { return m.unbound; });
      why = w.definite ? (unbound ? "it raises an instantiation error" : "it raises an error")
                       : "instantiation error";
      if (w.fits_none) why += ": " + needs_text(row.need);
    }
    if (w.definite) {
      d.message = d.caller + " calls " + d.callee + " with " + missing_text(w.missing) + " (" + why + ")";
    } else {
      // An either-or need names every argument that would do.
      std::vector<int> as;
      // The list may be empty, and then the warning's own argument is named, so the message has at
      // least one.
      for (const Warning::Missing &x : w.missing) as.push_back(x.argument);
      if (as.empty()) as.push_back(w.argument);
      d.message = d.caller + " calls " + d.callee + " with " + arguments_text(as) +
                  (as.size() > 1 ? " possibly none ground (" : " possibly not ground (") + why + ")";
    }
    out.push_back(std::move(d));
  }
}

void sort_diagnostics(std::vector<Diagnostic> &ds) {
  // The sort is stable, so diagnostics with equal keys keep the order they came in and the result
  // is the same from run to run.
  std::stable_sort(ds.begin(), ds.end(), [](const Diagnostic &a, const Diagnostic &b) {
    return std::tie(a.file, a.line, a.argument, a.callee) < std::tie(b.file, b.line, b.argument, b.callee);
  });
  // Each once: a call that two walks reach, or two goals of one line.
  std::vector<Diagnostic> out;
  for (Diagnostic &d : ds) {
    bool seen = false;
    // Sorting has put the diagnostics of one line side by side, so the search goes back from the
    // end only while file and line match. The same message on two different lines is kept twice.
    for (size_t k = out.size(); k-- > 0 && out[k].file == d.file && out[k].line == d.line;)
      if (out[k].message == d.message && out[k].severity == d.severity && out[k].rule == d.rule) seen = true;
    if (!seen) out.push_back(std::move(d));
  }
  ds.swap(out);
}

void print_read_errors(const Program &prog_) {
  static constexpr size_t kShownPerFile = 5;
  // Errors of the run as a whole come first and have no limit on their number.
  for (auto &r : prog_.run_errors) {
    if (r.files > 1)
      std::fprintf(stderr, "robdd-ground: %s (%d files)\n", r.message.c_str(), r.files);
    else
      std::fprintf(stderr, "robdd-ground: %s\n", r.message.c_str());
  }
  // The totals are counted beforehand because the line about hidden errors comes right after the
  // fifth shown: with 8 errors in a file, it says 3 more.
  std::vector<size_t> total(prog_.files.size(), 0), shown(prog_.files.size(), 0);
  for (auto &e : prog_.errors) ++total[e.file];
  for (auto &e : prog_.errors) {
    const FileInfo &f = prog_.files[e.file];
    size_t k = ++shown[e.file];
    if (k <= kShownPerFile)
      std::fprintf(stderr, "robdd-ground: %s:%lld: %s%s\n", f.path.c_str(), static_cast<long long>(e.line),
                   e.message.c_str(), f.given ? "" : " (in a library file that was not given)");
    // Equality and not >=, so the line is printed once while k goes on counting.
    if (k == kShownPerFile && total[e.file] > kShownPerFile)
      std::fprintf(stderr, "robdd-ground: %s: %zu more errors not shown\n", f.path.c_str(),
                   total[e.file] - kShownPerFile);
  }
}

void print_read_error_summary(const Program &prog_) {
  if (!prog_.has_errors()) return;
  std::vector<bool> seen(prog_.files.size(), false);
  size_t files = 0, library = 0;
  // A file counts once, however many errors it has; given is false for a library file, which adds
  // 1 to library.
  for (auto &e : prog_.errors)
    if (!seen[e.file]) {
      seen[e.file] = true;
      ++files;
      library += !prog_.files[e.file].given;
    }
  // Errors of the run are included here but not in the number of files, and each counts once even
  // if it stands for several files.
  size_t n = prog_.errors.size() + prog_.run_errors.size();
  std::string where = std::to_string(files) + (files == 1 ? " file" : " files");
  if (library > 0) where += " (" + std::to_string(library) + " of them library files that were not given)";
  std::fprintf(stderr, "robdd-ground: %zu %s in %s; predicates that lost clauses claim nothing\n", n,
               n == 1 ? "error" : "errors", where.c_str());
}

}  // namespace ground
