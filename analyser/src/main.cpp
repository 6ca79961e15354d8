// robdd-ground: Pos groundness analysis of Prolog programs.
#include <dirent.h>
#include <fcntl.h>
#include <gc/gc.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sys/resource.h>
#include <unordered_map>
#include <unordered_set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis.h"
#include "backend_buddy.h"
#include "backend_robdd.h"
#include "call_patterns.h"
#include "entries.h"
#include "formula.h"
#include "program.h"

#ifndef ROBDD_GROUND_VERSION
#define ROBDD_GROUND_VERSION "0"
#endif

using namespace ground;

namespace {

const char *kUsage =
    "usage: robdd-ground [options] FILE|DIR...\n"
    "Computes the Pos groundness success pattern of every predicate of the\n"
    "Prolog files (a directory means every .pl file under it).\n"
    "  --backend robdd|buddy  diagram package (default robdd)\n"
    "  --json                 machine-readable output\n"
    "  --dot NAME/ARITY       the predicate's diagram as Graphviz DOT\n"
    "                         (MODULE:NAME/ARITY when the name is ambiguous)\n"
    "  --stats                phase times and counts on stderr\n"
    "  --closed               multifile predicates are complete\n"
    "  --fd-ops               declare finite-domain constraint operators\n"
    "  --no-follow            do not analyse imported library files\n"
    "  --widen N              widen clause states over N nodes (default 2000, 0: never)\n"
    "  --entry PATTERN        entry point, [MODULE:]NAME(g,_,...) or [MODULE:]NAME/ARITY\n"
    "                         (g: ground when called); adds every predicate's call pattern\n"
    "  --entry-exports        every exported predicate of the given files is an entry\n"
    "  --help, --version\n";

struct Cli {
  std::string backend = "robdd";
  bool json = false, stats = false, closed = false, fd_ops = false, follow = true;
  std::string dot;
  int widen = 2000;
  std::vector<std::string> inputs;
  std::vector<EntryPattern> entries;
  bool entry_exports = false;
};

[[noreturn]] void usage_error(const std::string &msg) {
  std::fprintf(stderr, "robdd-ground: %s (try --help)\n", msg.c_str());
  std::exit(2);
}

Cli parse_cli(int argc, char **argv) {
  Cli c;
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char *opt) -> std::string {
      if (i + 1 >= argc) usage_error(std::string("option ") + opt + " needs a value");
      return argv[++i];
    };
    if (files_only || a.empty() || a[0] != '-' || a == "-") {
      c.inputs.push_back(a);
    } else if (a == "--") {
      files_only = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("robdd-ground %s\n", ROBDD_GROUND_VERSION);
      std::exit(0);
    } else if (a == "--backend") {
      c.backend = value("--backend");
      if (c.backend != "robdd" && c.backend != "buddy")
        usage_error("unknown backend '" + c.backend + "' (robdd or buddy)");
    } else if (a.rfind("--backend=", 0) == 0) {
      c.backend = a.substr(10);
      if (c.backend != "robdd" && c.backend != "buddy")
        usage_error("unknown backend '" + c.backend + "' (robdd or buddy)");
    } else if (a == "--json") {
      c.json = true;
    } else if (a == "--stats") {
      c.stats = true;
    } else if (a == "--closed") {
      c.closed = true;
    } else if (a == "--fd-ops") {
      c.fd_ops = true;
    } else if (a == "--no-follow") {
      c.follow = false;
    } else if (a == "--dot") {
      c.dot = value("--dot");
      if (c.dot.find('/') == std::string::npos) usage_error("--dot wants NAME/ARITY");
    } else if (a == "--entry" || a.rfind("--entry=", 0) == 0) {
      std::string v = a == "--entry" ? value("--entry") : a.substr(8);
      EntryPattern e;
      std::string err;
      if (!parse_entry(v, e, err)) usage_error("bad --entry pattern '" + v + "': " + err);
      c.entries.push_back(e);
    } else if (a == "--entry-exports") {
      c.entry_exports = true;
    } else if (a == "--widen") {
      std::string v = value("--widen");
      char *end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n < 0 || n > 100000000) usage_error("bad --widen value '" + v + "'");
      c.widen = static_cast<int>(n);
    } else {
      usage_error("unknown option '" + a + "'");
    }
  }
  if (c.inputs.empty()) usage_error("no input files");
  return c;
}

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void pl_files_under(const std::string &dir, std::vector<std::string> &out, int depth) {
  if (depth > 64) return;
  DIR *d = opendir(dir.c_str());
  if (!d) {
    out.push_back(dir);  // the normaliser reports it
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (auto &n : names) {
    std::string p = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      pl_files_under(p, out, depth + 1);
    else if (n.size() > 3 && n.compare(n.size() - 3, 3, ".pl") == 0)
      out.push_back(p);
  }
}

std::string exe_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s(buf);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool readable(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

std::string find_normaliser() {
  if (const char *e = std::getenv("ROBDD_GROUND_NORMALISER")) return e;
  std::string d = exe_dir();
  for (const std::string &c : {d + "/normalise.pl", d + "/../share/robdd/normalise.pl",
                               d + "/../analyser/normalise.pl"})
    if (readable(c)) return c;
  return std::string();
}

std::string find_swipl() {
  std::string name = "swipl";
  if (const char *e = std::getenv("ROBDD_GROUND_SWIPL")) name = e;
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char *path = std::getenv("PATH");
  std::string ps = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= ps.size()) {
    size_t end = ps.find(':', start);
    if (end == std::string::npos) end = ps.size();
    std::string dir = ps.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string c = dir + "/" + name;
    struct stat st;
    if (stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(c.c_str(), X_OK) == 0) return c;
    start = end + 1;
  }
  return std::string();
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the normaliser and parses its output into prog. Returns false (with
// a message printed) when it could not run.
bool normalise(const Cli &cli, const std::vector<std::string> &files, Program &prog, double &cpu) {
  std::string swipl = find_swipl();
  if (swipl.empty()) {
    std::fprintf(stderr,
                 "robdd-ground: SWI-Prolog (swipl) not found; install it, for example with "
                 "'apt-get install swi-prolog-nox'\n");
    return false;
  }
  std::string script = find_normaliser();
  if (script.empty()) {
    std::fprintf(stderr,
                 "robdd-ground: normalise.pl not found next to the program or in "
                 "../share/robdd (set ROBDD_GROUND_NORMALISER)\n");
    return false;
  }
  std::vector<std::string> args{swipl, "--no-packs", script, "--"};
  if (cli.fd_ops) args.push_back("--fd-ops");
  if (cli.follow) args.push_back("--follow");
  args.push_back("--");  // file names that look like options stay file names
  for (auto &f : files) args.push_back(f);
  std::vector<char *> av;
  for (auto &a : args) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) {
    std::perror("robdd-ground: pipe");
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("robdd-ground: fork");
    return false;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      if (!std::getenv("ROBDD_GROUND_DEBUG")) dup2(devnull, 2);
    }
    execv(av[0], av.data());
    _exit(127);
  }
  close(out[1]);
  FILE *in = fdopen(out[0], "r");
  bool progress = isatty(2) && files.size() > 1;
  size_t given = 0;
  std::string line, err;
  long lineno = 0;
  bool bad = false;
  char buf[1 << 16];
  while (in && std::fgets(buf, sizeof buf, in)) {
    line += buf;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    ++lineno;
    if (!bad && !prog.parse_line(line, err)) {
      std::fprintf(stderr, "robdd-ground: internal error: normaliser output line %ld: %s\n", lineno,
                   err.c_str());
      bad = true;
    }
    if (progress && line.size() > 2 && line[0] == 'F' && line[1] == ' ' &&
        line.compare(line.size() - 6, 6, " given") == 0) {
      ++given;
      std::fprintf(stderr, "\rreading %zu/%zu files", given, files.size());
    }
    line.clear();
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  if (in) std::fclose(in);
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      std::fprintf(stderr, "robdd-ground: could not run %s\n", swipl.c_str());
    else
      std::fprintf(stderr, "robdd-ground: the SWI-Prolog normaliser failed (status %d)\n",
                   WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return false;
  }
  prog.finish();
  return !bad;
}

std::string quote_atom(const std::string &a) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  bool plain = !a.empty() && lower(a[0]) && std::all_of(a.begin(), a.end(), alnum);
  bool symbol = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
    return std::strchr("+-*/\\^<>=~:.?@#&$", c) != nullptr && c != 0;
  });
  if (plain || symbol || a == "[]" || a == "!" || a == ";" || a == "{}") return a;
  std::string s = "'";
  for (char c : a) {
    if (c == '\'' || c == '\\') s += '\\';
    if (c == '\n') {
      s += "\\n";
      continue;
    }
    s += c;
  }
  return s + "'";
}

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

template <class B>
bool eval_ref(const typename B::Ref &f, unsigned long bits) {
  typename B::Ref g = f;
  while (!B::is_terminal(g)) {
    int v = B::top(g);
    g = (v < 64 && ((bits >> v) & 1)) ? B::hi(g) : B::lo(g);
  }
  return B::is_one(g);
}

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

template <class B>
int analyse(const Cli &cli, Program &prog, double t_start, double t_norm, double norm_cpu) {
  Options opt;
  opt.closed = cli.closed;
  opt.widen_limit = cli.widen;
  if (const char *e = std::getenv("ROBDD_GROUND_GC_EVERY")) opt.gc_every = std::atol(e);
  double t0 = now_s();
  Prepared prep(prog, opt);
  B backend(prog.max_vars + 1);
  Analyser<B> an(prog, prep, backend, opt);
  an.run();
  // Profiling aid: ROBDD_GROUND_REPEAT=N runs the fixpoint N times in all.
  if (const char *e = std::getenv("ROBDD_GROUND_REPEAT"))
    for (long k = 1; k < std::atol(e); ++k) an.run();
  bool with_calls = !cli.entries.empty() || cli.entry_exports;
  CallPatterns<B> cp(prog, an, backend);
  if (with_calls) {
    std::vector<Entry> entries;
    std::string err;
    if (!resolve_entries(prog, cli.entries, cli.entry_exports, entries, err)) {
      std::fprintf(stderr, "robdd-ground: %s\n", err.c_str());
      return 2;
    }
    cp.run(entries);
  }
  double t_fix = now_s();
  if (B::name == std::string("buddy") && BuddyBackend::last_error != 0) {
    std::fprintf(stderr, "robdd-ground: BuDDy error %d (%s) during the analysis\n",
                 BuddyBackend::last_error, bdd_errstring(BuddyBackend::last_error));
    return 3;
  }

  std::vector<int32_t> shown;
  for (size_t i = 0; i < prog.preds.size(); ++i)
    if (prog.preds[i].given) shown.push_back(static_cast<int32_t>(i));
  auto pred_name = [&](const Predicate &p) {
    return quote_atom(prog.atom_name(p.module)) + ":" + quote_atom(prog.atom_name(p.name)) + "/" +
           std::to_string(p.arity);
  };

  if (!cli.dot.empty()) {
    std::string want = cli.dot;
    bool found = false;
    for (int32_t i : shown) {
      const Predicate &p = prog.preds[i];
      std::string na = prog.atom_name(p.name) + "/" + std::to_string(p.arity);
      std::string full = prog.atom_name(p.module) + ":" + na;
      if (want == na || want == full) {
        write_dot<B>(an.summary[i], pred_name(p));
        found = true;
        break;
      }
    }
    if (!found) {
      std::fprintf(stderr, "robdd-ground: no predicate %s in the given files\n", want.c_str());
      return 1;
    }
    return prog.errors.empty() ? 0 : 1;
  }

  FormulaPrinter<B> printer(backend);
  auto ground_of = [&](const typename B::Ref &f, int arity) {
    std::vector<int> g;
    if (arity <= 64) {
      uint64_t m = backend.entailed(f, arity);
      for (int v = 0; v < arity; ++v)
        if ((m >> v) & 1) g.push_back(v + 1);
    } else {
      for (int v = 0; v < arity; ++v)
        if (backend.var_entailed(f, v)) g.push_back(v + 1);
    }
    return g;
  };
  auto ground_list = [&](int32_t i) { return ground_of(an.summary[i], prog.preds[i].arity); };
  auto list_text = [](const std::vector<int> &g) {
    std::string s = "[";
    for (size_t k = 0; k < g.size(); ++k) s += (k ? "," : "") + std::to_string(g[k]);
    return s + "]";
  };

  for (auto &e : prog.errors)
    std::fprintf(stderr, "robdd-ground: %s:%lld: %s\n", prog.files[e.file].path.c_str(),
                 static_cast<long long>(e.line), e.message.c_str());

  auto models_text = [&](const typename B::Ref &f, int arity) {
    std::string s = "[";
    bool fm = true;
    for (unsigned long bits = 0; bits < (1ul << arity); ++bits)
      if (eval_ref<B>(f, bits)) {
        std::vector<int> m;
        for (int v = 0; v < arity; ++v)
          if ((bits >> v) & 1) m.push_back(v + 1);
        s += (fm ? "" : ",") + list_text(m);
        fm = false;
      }
    return s + "]";
  };

  if (!cli.json) {
    for (int32_t i : shown) {
      std::string f = printer.print(an.summary[i]);
      std::printf("%s: %s  ground: %s", pred_name(prog.preds[i]).c_str(), f.c_str(),
                  list_text(ground_list(i)).c_str());
      if (with_calls)
        std::printf("  call: %s  called ground: %s", printer.print(cp.call[i]).c_str(),
                    list_text(ground_of(cp.call[i], prog.preds[i].arity)).c_str());
      std::printf("\n");
    }
  } else {
    std::printf("{\"predicates\": [");
    bool first = true;
    for (int32_t i : shown) {
      const Predicate &p = prog.preds[i];
      std::printf("%s\n  {\"module\": %s, \"name\": %s, \"arity\": %d, \"formula\": %s, \"ground\": %s",
                  first ? "" : ",", json_string(prog.atom_name(p.module)).c_str(),
                  json_string(prog.atom_name(p.name)).c_str(), p.arity,
                  json_string(printer.print(an.summary[i])).c_str(), list_text(ground_list(i)).c_str());
      first = false;
      if (p.arity <= 16) std::printf(", \"models\": %s", models_text(an.summary[i], p.arity).c_str());
      std::printf(", \"complete\": %s", p.incomplete ? "false" : "true");
      if (with_calls) {
        const typename B::Ref &c = cp.call[i];
        std::printf(", \"call\": %s, \"call_ground\": %s", json_string(printer.print(c)).c_str(),
                    list_text(ground_of(c, p.arity)).c_str());
        if (p.arity <= 16) std::printf(", \"call_models\": %s", models_text(c, p.arity).c_str());
        std::printf(", \"reached\": %s", B::is_zero(c) ? "false" : "true");
      }
      std::printf("}");
    }
    std::printf("\n], \"errors\": [");
    for (size_t k = 0; k < prog.errors.size(); ++k) {
      auto &e = prog.errors[k];
      std::printf("%s\n  {\"file\": %s, \"line\": %lld, \"message\": %s}", k ? "," : "",
                  json_string(prog.files[e.file].path).c_str(), static_cast<long long>(e.line),
                  json_string(e.message).c_str());
    }
    std::printf("\n], \"stats\": {\"backend\": \"%s\", \"files\": %zu, \"clauses\": %zu, "
                "\"predicates\": %zu, \"sccs\": %ld, \"iterations\": %ld, \"widenings\": %ld, "
                "\"read_s\": %.3f, \"prepare_s\": %.3f, \"fixpoint_s\": %.3f}}\n",
                B::name, prog.files.size(), prog.clauses.size(), prog.preds.size(), an.stats.sccs,
                an.stats.iterations, an.stats.widenings, t_norm - t_start, prep.seconds,
                an.stats.fixpoint_s);
  }
  std::fflush(stdout);
  double t_end = now_s();
  if (cli.stats) {
    size_t given_files = 0;
    for (auto &f : prog.files) given_files += f.given;
    long fixed = 0;
    for (size_t i = 0; i < prog.preds.size(); ++i) fixed += prep.fixed[i] > 0;
    std::fprintf(stderr,
                 "backend %s\n"
                 "files %zu (%zu given), clauses %zu, predicates %zu (%zu shown, %ld fixed true), "
                 "errors %zu\n"
                 "largest clause %d variables; SCCs %ld (largest %ld), iterations %ld, clause "
                 "evaluations %ld, goals %ld, widenings %ld, forced collections %ld\n"
                 "time: read %.3f s (normaliser CPU %.3f s), prepare %.3f s, fixpoint %.3f s, "
                 "output %.3f s, total %.3f s\n"
                 "nodes %s %llu, heap %zu bytes\n",
                 B::name, prog.files.size(), given_files, prog.clauses.size(), prog.preds.size(),
                 shown.size(), fixed, prog.errors.size(), prog.max_vars, an.stats.sccs,
                 an.stats.largest_scc, an.stats.iterations, an.stats.clause_evals, an.stats.goals,
                 an.stats.widenings, an.stats.forced_collections, t_norm - t_start, norm_cpu,
                 prep.seconds, an.stats.fixpoint_s, t_end - t_fix, t_end - t_start,
                 B::name == std::string("robdd") ? "made" : "live",
                 static_cast<unsigned long long>(backend.nodes_made()), B::heap_bytes());
    if (with_calls)
      std::fprintf(stderr,
                   "call patterns: %ld sweeps, %ld clause walks, %ld call sites, %ld forced "
                   "true, %ld of %zu predicates reached, %.3f s\n",
                   cp.stats.sweeps, cp.stats.clause_evals, cp.stats.call_sites, cp.stats.forced,
                   cp.stats.reached, prog.preds.size(), cp.stats.seconds);
    (void)t0;
  }
  return prog.errors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  GC_INIT();
  // A larger first heap halves the collector's share of the library
  // backend's time (fewer collections while the node store warms up);
  // GC_INITIAL_HEAP_SIZE still overrides it.
  if (!std::getenv("GC_INITIAL_HEAP_SIZE")) GC_expand_hp(8u << 20);
  Cli cli = parse_cli(argc, argv);
  std::vector<std::string> files;
  for (auto &in : cli.inputs) {
    if (is_dir(in))
      pl_files_under(in, files, 0);
    else
      files.push_back(in);
  }
  if (files.empty()) {
    std::fprintf(stderr, "robdd-ground: no .pl files found\n");
    return 1;
  }
  double t_start = now_s();
  Program prog;
  double cpu = 0;
  if (!normalise(cli, files, prog, cpu)) return 1;
  double t_norm = now_s();
  if (cli.backend == "buddy") return analyse<BuddyBackend>(cli, prog, t_start, t_norm, cpu);
  return analyse<RobddBackend>(cli, prog, t_start, t_norm, cpu);
}
