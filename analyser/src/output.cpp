// The output stage's bodies, instantiated for the two backends, and the
// text forms they share.
#include "output.h"

#include "diagnostics.h"
#include "text.h"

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

// A head variable's name as a mode line may use it: _Name is Name, and a
// name that is then no variable name is none.
std::string usable_name(const std::string &n) {
  // A name made of underscores alone, such as _ or __, has no other character and gives none; _Key
  // gives Key, and _key gives none because k is no capital. The cast is needed because isupper is
  // undefined for a negative char.
  size_t k = n.find_first_not_of('_');
  if (k == std::string::npos || !std::isupper(static_cast<unsigned char>(n[k]))) return "";
  return n.substr(k);
}

// Indices of the predicates defined in the files named on the command line.
std::vector<int32_t> shown_predicates(const Program &prog) {
  // The indices come out in ascending order, which fixes the order of the predicates in the text,
  // JSON and DOT lookups.
  std::vector<int32_t> shown;
  for (size_t i = 0; i < prog.preds.size(); ++i)
    if (prog.preds[i].given) shown.push_back(static_cast<int32_t>(i));
  return shown;
}

// f evaluated on an assignment of the variables 0..63.
template <class B>
bool eval_ref(const typename B::Ref &f, unsigned long bits) {
  // Follows a single path from the root to a terminal, so the cost is at most one step for each
  // variable of the diagram.
  typename B::Ref g = f;
  while (!B::is_terminal(g)) {
    int v = B::top(g);
    // Bit v of bits is the truth of variable v: bits = 5 makes variables 0 and 2 true. The test v
    // < 64 comes first to keep the shift in range; a higher variable is taken as false.
    g = (v < 64 && ((bits >> v) & 1)) ? B::hi(g) : B::lo(g);
  }
  return B::is_one(g);
}

// The diagram of f as a DOT digraph (solid: then-edge, dashed: else-edge).
template <class B>
void write_dot(const typename B::Ref &f, const std::string &title) {
  std::printf("digraph \"%s\" {\n  label=\"%s\";\n  labelloc=t;\n", title.c_str(), title.c_str());
  std::printf("  node [shape=circle];\n");
  // Both terminals are declared up front, so edges can name them at any time. A constant formula
  // draws just these two boxes and no edge.
  std::printf("  t0 [shape=box,label=\"0\"];\n  t1 [shape=box,label=\"1\"];\n");
  std::unordered_set<uintptr_t> seen;
  std::unordered_map<uintptr_t, int> number;  // nodes numbered in visit order
  // An explicit stack takes the place of recursion, so a deep diagram does not use up the call
  // stack.
  typename B::RefVec stack{f};
  auto id = [&number](const typename B::Ref &g) -> std::string {
    if (B::is_zero(g)) return "t0";
    if (B::is_one(g)) return "t1";
    // The size is read before the insertion, so a new node gets the next free number from 0, while
    // emplace leaves a known node's number as it is. A child is numbered when an edge first names
    // it, which may be before its own line is printed.
    auto it = number.emplace(B::key(g), static_cast<int>(number.size())).first;
    return "n" + std::to_string(it->second);
  };
  while (!stack.empty()) {
    typename B::Ref g = stack.back();
    stack.pop_back();
    // A node shared by several parents is pushed once for each of them, but only the first pop
    // prints it. Terminals are skipped before the insertion and never enter seen.
    if (B::is_terminal(g) || !seen.insert(B::key(g)).second) continue;
    // Variables count from 0 and arguments from 1, so variable 0 is drawn as A1.
    std::printf("  %s [label=\"A%d\"];\n", id(g).c_str(), B::top(g) + 1);
    std::printf("  %s -> %s;\n", id(g).c_str(), id(B::hi(g)).c_str());
    std::printf("  %s -> %s [style=dashed];\n", id(g).c_str(), id(B::lo(g)).c_str());
    stack.push_back(B::hi(g));
    stack.push_back(B::lo(g));
  }
  std::printf("}\n");
}

}  // namespace

// The report keeps references to its four arguments and copies none of them, so they must outlive
// it. The list of shown predicates and the two counts are taken here once and do not follow later
// changes to the program.
template <class B>
Report<B>::Report(const Program &prog, const Prepared &prep, B &backend, const Analyser<B> &an)
    : prog_(prog), prep_(prep), b_(backend), an_(an), printer_(backend),
      shown_(shown_predicates(prog)) {
  // The program's own predicates and clauses, without those the
  // specialisation made.
  for (const Predicate &p : prog.preds) own_preds_ += !p.made;
  // Clauses carry no mark of their own here: a clause counts as made when its predicate is.
  for (const Clause &c : prog.clauses) own_clauses_ += !prog.preds[static_cast<size_t>(c.pred)].made;
}

// Compares want with the plain, unquoted atom names and stops at the first match. If two modules
// define the same NAME/ARITY, the short form picks the one that comes first in shown_; the form
// with MODULE: tells them apart.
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
  print_read_errors(prog_);
}

template <class B>
void Report<B>::error_summary() const {
  print_read_error_summary(prog_);
}

// Each line starts with the success pattern; the call part is added only after with_calls, and the
// mode line below it only when with_modes asked for inference.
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
      // An empty mode list has two meanings: not reached, or no arguments. For arity 0 the call
      // pattern decides, so that a reached predicate without arguments still gets its line.
      if (!m.empty() || (prog_.preds[i].arity == 0 && cp_ && !B::is_zero(cp_->call[i]))) {
        std::string d = determinism(i);
        std::printf("%s%s\n", mode_line(i, m).c_str(), d.empty() ? "" : (" is " + d).c_str());
      }
    }
  }
}

// Builds the same strings as text() without printing them. The mode line depends here on the call
// patterns alone, not on infer_, and has no determinism after it. Without call patterns the last
// three strings stay empty.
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

// ++ where every call grounds the argument; + where every success needs it
// bound (unbound at the call, it makes the call raise or fail); - where it
// is not so but every call that succeeds grounds it (the call pattern
// conjoined with the success pattern entails it); ? otherwise. A predicate
// no call of which succeeds has no - nor +.
template <class B>
std::vector<std::string> Report<B>::inferred(int32_t i) {
  std::vector<std::string> m;
  // A false call pattern means no call reaches the predicate. Since false entails every position,
  // going on would mark each argument ++.
  if (!cp_ || B::is_zero(cp_->call[i])) return m;
  int arity = prog_.preds[i].arity;
  std::vector<int> at_call = entailed(cp_->call[i], arity);
  // The conjunction holds what is known after a successful call. With call pattern A1 and success
  // pattern A1 <-> A2 it is A1 & A2: argument 1 is ground at the call already and gets ++,
  // argument 2 only at the exit and gets -.
  typename B::Ref exit = b_.glb(cp_->call[i], an_.summary[i]);
  // A false exit would entail every position and so yield - throughout; this flag is tested before
  // at_exit to prevent that. The freeness result can also rule out success where the patterns
  // alone do not.
  bool never = B::is_zero(exit) || (fr_ && fr_->no_success(i));
  std::vector<int> at_exit = entailed(exit, arity);
  const std::vector<bool> *needs = fr_ ? &fr_->needs[static_cast<size_t>(i)] : nullptr;
  // The order of the tests is the order of strength: an argument ground at every call stays ++
  // even if no call succeeds, and a needed one is + even if the exit grounds it too.
  for (int k = 1; k <= arity; ++k) {
    if (std::find(at_call.begin(), at_call.end(), k) != at_call.end())
      m.push_back("++");
    else if (never)
      m.push_back("?");
    else if (needs && static_cast<size_t>(k - 1) < needs->size() && (*needs)[static_cast<size_t>(k - 1)])
      m.push_back("+");
    else if (std::find(at_exit.begin(), at_exit.end(), k) != at_exit.end())
      m.push_back("-");
    else
      m.push_back("?");
  }
  return m;
}

// PlDoc's determinism of a reached predicate that no call makes succeed:
// erroneous when every clause raises whenever called, else failure; empty
// for the others.
template <class B>
std::string Report<B>::determinism(int32_t i) {
  if (!cp_ || B::is_zero(cp_->call[i])) return "";
  // Some success remains possible, so nothing is claimed. Both sources must be asked, as either
  // one alone can show that no call succeeds.
  if (!B::is_zero(b_.glb(cp_->call[i], an_.summary[i])) && !(fr_ && fr_->no_success(i))) return "";
  // Without freeness results raising cannot be told from failing, and the answer is failure.
  return fr_ && fr_->always_raises(i) ? "erroneous" : "failure";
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
  // Clauses form the outer loop, so an earlier clause has priority for every argument.
  for (int32_t ci : p.clauses) {
    const std::vector<std::string> &h = prog_.clauses[ci].head_names;
    for (size_t k = 0; k < n && k < h.size(); ++k) {
      std::string u = usable_name(h[k]);
      // The insertion comes last in the condition, so a name is reserved only when it is really
      // given. For heads p(X, _) and p(Y, X), argument 1 becomes X; the second clause offers X for
      // argument 2, which is taken, so that one is left to the fallback below.
      if (names[k].empty() && !u.empty() && used.insert(u).second) names[k] = u;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    std::string base = "A" + std::to_string(k + 1), u = base;
    // Runs only for arguments still without a name. If a head variable already took A2, the first
    // round fails and sets u to A2_2, and the next round tries that, then A2_3, until one is free.
    for (int extra = 2; names[k].empty(); ++extra)
      if (used.insert(u).second)
        names[k] = u;
      else
        u = base + "_" + std::to_string(extra);
  }
  // The test n >= 2 keeps the unsigned subtraction below from wrapping round. Only the first
  // clause is looked at.
  bool grammar = !p.clauses.empty() && prog_.clauses[p.clauses[0]].grammar && n >= 2;
  size_t shown = grammar ? n - 2 : n;
  std::string s = "%! " + quote_atom(prog_.atom_name(p.name));
  if (shown > 0) {
    s += "(";
    // Names were chosen for all n arguments, so the two hidden ones of a grammar rule may hold a
    // name that a shown one then could not take.
    for (size_t k = 0; k < shown; ++k) s += (k ? ", " : "") + modes[k] + names[k];
    s += ")";
  }
  return grammar ? s + "//" : s;
}

// Prints and counts in one pass, and the two are independent: the count is the return value even
// when nothing is printed. Without with_diagnostics it is 0.
template <class B>
size_t Report<B>::warnings() {
  size_t n = 0;
  if (!diagnostics_) return n;
  for (const Diagnostic &d : *diagnostics_) {
    // Added before the filter below, so hiding a diagnostic from the output does not by itself
    // change the exit status; counts() alone decides.
    n += d.counts();
    // Suppressed or in the baseline: not shown (JSON and SARIF have them).
    if (!shown(d) || d.suppressed || d.baselined) continue;
    // A diagnostic tied to no file has no position to print, so the program's name stands in its
    // place.
    if (d.file.empty())
      std::fprintf(stderr, "robdd-ground: %s: %s\n", severity_name(d.severity), d.message.c_str());
    else
      std::fprintf(stderr, "%s:%lld: %s: %s\n", d.file.c_str(), static_cast<long long>(d.line),
                   severity_name(d.severity), d.message.c_str());
  }
  return n;
}

// Writes the object piece by piece to stdout. Each section's opening text also closes the array
// before it, so the sections cannot be reordered or dropped without mending the brackets.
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
  // The key "warnings" is left out altogether when no mode check ran, rather than given as an
  // empty list. The call closes run_errors and leaves its own array open; the text that starts
  // "stats" closes whichever of the two is open.
  if (check_ && diagnostics_) json_warnings();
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

// Everything goes to stderr, so the results on stdout stay readable by a program. The output time
// is all that passed since fixpoint_end, whatever ran in it.
template <class B>
void Report<B>::stats(const Timings &t, double now) const {
  size_t given_files = 0;
  for (auto &f : prog_.files) given_files += f.given;
  long fixed = 0;
  // Preparation sets fixed to 1 for a predicate taken as true and to -1 for one to be analysed,
  // hence the test > 0 and not a plain truth test. Made predicates are left out to match
  // own_preds_.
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
    // strict and typed count lines, not arguments, and one line may count in both. ground_types is
    // read at the same index as modes, so it must be at least as long.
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
    if (check_) {
      size_t definite = 0;
      // The notes are the rest of check_->warnings after the definite ones, so definite can never
      // exceed the size and the subtraction below does not wrap.
      for (const Warning &w : check_->warnings) definite += w.definite;
      std::fprintf(stderr, "; %ld calls checked, %zu definite faults and %zu notes, %.3f s", check_->sites,
                   definite, check_->warnings.size() - definite, check_->seconds);
    }
    if (fr_) std::fprintf(stderr, "; definite freeness %ld walks, %.3f s", fr_->walks, fr_->seconds);
    std::fprintf(stderr, "\n");
  }
}

// 1-based positions among 1..arity that f entails, found on the host in
// one pass over the nodes, as for a widening.
template <class B>
std::vector<int> Report<B>::entailed(const typename B::Ref &f, int arity) const {
  std::vector<int> g;
  // False entails everything, so every position is listed; true entails nothing and falls through
  // both branches to an empty list.
  if (B::is_zero(f)) {
    for (int v = 0; v < arity; ++v) g.push_back(v + 1);
  } else if (!B::is_terminal(f)) {
    std::vector<int32_t> vars;
    Budget<B>(0).entailed(f, vars);
    // A diagram may mention variables beyond the arguments; only those below arity are positions
    // of the predicate.
    for (int32_t v : vars)
      if (v < arity) g.push_back(v + 1);
  }
  return g;
}

// The models as lists of ground positions, for arity up to 16.
template <class B>
std::string Report<B>::models(const typename B::Ref &f, int arity) const {
  std::string s = "[";
  // Tries all 2^arity assignments, 65,536 for arity 16, which is why the callers test the arity
  // first. For A1 <-> A2 the values 0 and 3 pass, giving the empty list and the list of 1 and 2.
  for (unsigned long bits = 0; bits < (1ul << arity); ++bits) {
    if (!eval_ref<B>(f, bits)) continue;
    std::vector<int> m;
    for (int v = 0; v < arity; ++v)
      if ((bits >> v) & 1) m.push_back(v + 1);
    // A size above 1 means that something follows the opening bracket, so a comma is due; the loop
    // index would not do, as assignments that fail are skipped.
    s += (s.size() > 1 ? "," : "") + list_text(m);
  }
  return s + "]";
}

// Leaves the object open while the helpers below each add their keys with a leading comma, and
// closes it at the end.
template <class B>
void Report<B>::json_predicate(int32_t i, bool first) {
  const Predicate &p = prog_.preds[i];
  std::printf("%s\n  {\"module\": %s, \"name\": %s, \"arity\": %d, \"formula\": %s, \"ground\": %s",
              first ? "" : ",", json_string(prog_.atom_name(p.module)).c_str(),
              json_string(prog_.atom_name(p.name)).c_str(), p.arity,
              json_string(printer_.print(an_.summary[i])).c_str(), list_text(ground(i)).c_str());
  // Above arity 16 the key is absent, so a reader must not expect it; the formula is there for
  // every arity.
  if (p.arity <= 16) std::printf(", \"models\": %s", models(an_.summary[i], p.arity).c_str());
  std::printf(", \"complete\": %s, \"widened\": %s", p.incomplete ? "false" : "true",
              an_.widened[i] ? "true" : "false");
  if (cp_) json_call(i);
  if (modes_) json_modes(i);
  if (modes_ && fr_) json_freeness(i);
  std::printf("}");
}

// The arrays "documented" and "documented_types" run in parallel: entry k of both comes from the
// same mode line, found through the predicate's indices into mode_lines.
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
  // null says that no call reaches the predicate, while an empty list is a reached predicate
  // without arguments.
  if (!cp_ || B::is_zero(cp_->call[i]))
    std::printf(", \"modes\": null");
  else
    std::printf(", \"modes\": %s", json_strings(inferred(i)).c_str());
  std::string det = infer_ && cp_ && !B::is_zero(cp_->call[i]) ? determinism(i) : "";
  if (!det.empty()) std::printf(", \"determinism\": %s", json_string(det).c_str());
}

// Unlike warnings(), keeps the suppressed and baselined diagnostics and marks them with their
// flags; notes still appear only when asked for.
template <class B>
void Report<B>::json_warnings() {
  std::printf("\n], \"warnings\": [");
  bool first = true;
  for (const Diagnostic &d : *diagnostics_) {
    if (!shown(d)) continue;
    std::printf("%s\n  {\"severity\": \"%s\", \"rule\": %s, \"file\": %s, \"line\": %lld, "
                "\"caller\": %s, \"callee\": %s, \"argument\": %d, \"message\": %s, "
                "\"fingerprint\": \"%s\", \"suppressed\": %s, \"baselined\": %s}",
                first ? "" : ",", severity_name(d.severity), json_string(d.rule).c_str(),
                json_string(d.file).c_str(), static_cast<long long>(d.line), json_string(d.caller).c_str(),
                json_string(d.callee).c_str(), d.argument, json_string(d.message).c_str(),
                d.fingerprint.c_str(), d.suppressed ? "true" : "false", d.baselined ? "true" : "false");
    // Cleared only after an entry is printed, since skipped ones must not cause a leading comma.
    first = false;
  }
}

// The positions unbound at every call (with entries, for a predicate the
// call patterns reach), and those a success keeps unbound; whether the
// freeness walk reached it ("free_reached": false, every call of it
// follows one that raises).
template <class B>
void Report<B>::json_freeness(int32_t i) {
  auto positions = [](const std::vector<bool> &v) {
    std::vector<int> out;
    for (size_t k = 0; k < v.size(); ++k)
      if (v[k]) out.push_back(static_cast<int>(k) + 1);
    return list_text(out);
  };
  // Describes successes rather than calls, so it is written before the return below and appears
  // for unreached predicates too.
  std::printf(", \"keeps_free\": %s", positions(fr_->keeps[static_cast<size_t>(i)]).c_str());
  // With --check-modes: those unbound at every call of the program's own.
  if (static_cast<size_t>(i) < fr_->called_program.size() && fr_->called_program[static_cast<size_t>(i)])
    std::printf(", \"program_call_free\": %s", positions(fr_->call_free_program[static_cast<size_t>(i)]).c_str());
  if (!cp_ || B::is_zero(cp_->call[i])) return;
  bool called = fr_->called[static_cast<size_t>(i)];
  std::printf(", \"free_reached\": %s", called ? "true" : "false");
  // The positions at the calls are given only if the walk came to a call; otherwise "free_reached"
  // alone is written.
  if (called) std::printf(", \"call_free\": %s", positions(fr_->call_free[static_cast<size_t>(i)]).c_str());
}

// For an unreached predicate the pattern is false: "call_ground" then lists every position and
// "call_models" is empty, so "reached" must be read before either of them.
template <class B>
void Report<B>::json_call(int32_t i) {
  const typename B::Ref &c = cp_->call[i];
  int arity = prog_.preds[i].arity;
  std::printf(", \"call\": %s, \"call_ground\": %s", json_string(printer_.print(c)).c_str(),
              list_text(entailed(c, arity)).c_str());
  if (arity <= 16) std::printf(", \"call_models\": %s", models(c, arity).c_str());
  std::printf(", \"reached\": %s", B::is_zero(c) ? "false" : "true");
  // The cause explains a pattern that says nothing about the arguments, so it is written only when
  // the pattern is plain true.
  if (!cp_->cause[i].empty() && B::is_one(c))
    std::printf(", \"call_cause\": %s", json_string(cp_->cause[i]).c_str());
}

// The bodies are visible only here, and the header declares these two instantiations extern. A
// further backend needs a line in both places, or its users will not link.
template class Report<RobddBackend>;
template class Report<BuddyBackend>;

}  // namespace ground
