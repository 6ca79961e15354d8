// The command line: one row per option, the --help text, and the
// environment variables of the tests and of profiling.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef ROBDD_GROUND_VERSION
// Turns argv and two environment variables into a Cli. parse_cli walks the arguments, finds each
// option's row in kOptions and calls the row's function, which checks the value and stores it at
// once; a repeated option thus replaces its earlier value, except where the row appends or only
// switches on. Checks that involve several options wait until the loop is over. Every error goes
// through usage_error, which exits, or throws while a CliErrorsThrow lives.
#define ROBDD_GROUND_VERSION "0"
#endif

namespace ground {

namespace {

// The --help text, with the defaults of options.h.
std::string usage() {
  // Default-constructed options supply the numbers printed below, so a changed default shows up in
  // the text by itself.
  const ReadOptions r;
  const AnalysisOptions a;
  char timeout[32];
  // %g prints a whole number without decimals, where to_string would add six of them.
  std::snprintf(timeout, sizeof timeout, "%g", r.file_timeout);
  return "usage: robdd-ground [options] FILE|DIR...\n"
         "Computes the Pos groundness success pattern of every predicate of the\n"
         "Prolog files (a directory means every .pl file under it).\n"
         "  --backend robdd|buddy  diagram package (default robdd)\n"
         "  --json                 machine-readable output\n"
         "  --dot NAME/ARITY       the predicate's diagram as Graphviz DOT\n"
         "                         (MODULE:NAME/ARITY when the name is ambiguous)\n"
         "  --stats                phase times and counts on stderr\n"
         "  --closed               multifile predicates are complete\n"
         "  --open                 a goal from outside the program may call any predicate,\n"
         "                         a module's private ones too\n"
         "  --fd-ops               declare finite-domain constraint operators\n"
         "  --no-follow            do not analyse imported library files\n"
         "  --no-cache             read every file, and keep no records of it in the cache\n"
         "                         of read files ($XDG_CACHE_HOME/robdd-ground)\n"
         "  --widen N              widen clause states over N nodes (default " +
         std::to_string(a.widen_limit) +
         ", 0: never)\n"
         "  --budget N             widen a clause state before a diagram operation that\n"
         "                         would take the clause's estimated work (operands'\n"
         "                         paths multiplied, summed) over N (default " +
         std::to_string(a.budget) +
         ", 0: never)\n"
         "  -j N                   N reader processes (default: one per core)\n"
         "  --file-timeout S       give up a file after S seconds of reading (default " +
         timeout +
         ",\n"
         "                         0: never); its predicates then claim nothing\n"
         "  --entry PATTERN        an entry point, [MODULE:]NAME(g,_,...) or [MODULE:]NAME/ARITY\n"
         "                         (g: ground when called, _: anything); repeatable; adds\n"
         "                         every predicate's call pattern\n"
         "  --entry-exports        every exported predicate of the given files is an entry\n"
         "  --entry-modes          every PlDoc mode line of an exported predicate of the\n"
         "                         given files (of every predicate of a file that is no\n"
         "                         module) is an entry: ++ is g, and + with a type of\n"
         "                         ground terms (+X:atom), any other indicator _\n"
         "  --check-modes[=all]    a warning (FILE:LINE: warning: ...) at every call that\n"
         "                         raises in every run that reaches it (a builtin called\n"
         "                         with an argument it needs bound unbound), or that passes\n"
         "                         a term that is not ground where each mode line of the\n"
         "                         callee documents ++ or +X:Type with a type of ground\n"
         "                         terms; exit status 5 if there is one. =all: a note\n"
         "                         (FILE:LINE: note: ...) too where such an argument is\n"
         "                         only not proved ground\n"
         "  --sarif                the diagnostics of --check-modes as a SARIF 2.1.0 log on\n"
         "                         standard output (for code scanning), instead of the\n"
         "                         predicates; takes --check-modes\n"
         "  --baseline FILE        the diagnostics FILE lists count for no exit status; a\n"
         "                         FILE that does not exist is written with today's;\n"
         "                         takes --check-modes. A comment \"% robdd-ground: ignore\"\n"
         "                         [RULE,...] on the line above a call suppresses its own\n"
         "  --modes                the inferred PlDoc mode line of every reached predicate\n"
         "                         (++ ground at every call, + needed bound by every\n"
         "                         success, - ground whenever such a call succeeds, ?\n"
         "                         otherwise; is failure or is erroneous when no call\n"
         "                         succeeds)\n"
         "                         --check-modes and --modes take --entry-modes when no\n"
         "                         entry option is given\n"
         "  --lsp                  serve the Language Server Protocol on stdin and stdout:\n"
         "                         the workspace folders are the program, the options\n"
         "                         given here and in initializationOptions apply\n"
         "  --help, --version\n";
}

// Accepts a whole decimal number from lo to hi, both included.
long parse_count(const std::string &opt, const std::string &v, long lo, long hi) {
  char *end = nullptr;
  // On overflow strtol returns the largest or smallest long, which the range test refuses, since
  // the limits passed by the rows lie well inside.
  long n = std::strtol(v.c_str(), &end, 10);
  // end stops at the first character not converted, so "12x" is refused. An empty string leaves
  // end at the terminator with the value 0 and needs its own test.
  if (v.empty() || !end || *end || n < lo || n > hi)
    usage_error("bad " + opt + " value '" + v + "'");
  return n;
}

double parse_seconds(const std::string &opt, const std::string &v) {
  char *end = nullptr;
  double s = std::strtod(v.c_str(), &end);
  // Written as !(s >= 0) so that NaN, for which every comparison is false, is refused as well; the
  // upper limit refuses infinity.
  if (v.empty() || !end || *end || !(s >= 0) || s > 1e7) usage_error("bad " + opt + " value '" + v + "'");
  return s;
}

// One row per option: its name, whether it takes a value, and what it does.
// An option whose value is optional takes it only as --name=value.
struct OptionRow {
  const char *name;
  bool takes_value;
  // A plain function pointer, so a row's lambda can capture nothing and works only through c. The
  // value is empty when none was given.
  void (*apply)(Cli &c, const std::string &value);
  bool optional_value = false;
};

const OptionRow kOptions[] = {
    {"--backend", true,
     [](Cli &c, const std::string &v) {
       // After this test any value other than buddy can only be robdd.
       if (v != "robdd" && v != "buddy") usage_error("unknown backend '" + v + "' (robdd or buddy)");
       c.backend = v == "buddy" ? BackendKind::Buddy : BackendKind::Robdd;
     }},
    {"--json", false, [](Cli &c, const std::string &) { c.json = true; }},
    {"--stats", false, [](Cli &c, const std::string &) { c.stats = true; }},
    {"--closed", false, [](Cli &c, const std::string &) { c.analysis.closed = true; }},
    {"--open", false, [](Cli &c, const std::string &) { c.analysis.open_world = true; }},
    {"--fd-ops", false, [](Cli &c, const std::string &) { c.read.fd_ops = true; }},
    {"--no-follow", false, [](Cli &c, const std::string &) { c.read.follow = false; }},
    {"--no-cache", false, [](Cli &c, const std::string &) { c.read.cache = false; }},
    {"--dot", true,
     [](Cli &c, const std::string &v) {
       // Only the slash is checked here, as no predicate has been read yet.
       if (v.find('/') == std::string::npos) usage_error("--dot wants NAME/ARITY");
       c.dot = v;
     }},
    {"--widen", true,
     [](Cli &c, const std::string &v) {
       // The upper limit fits an int, so the cast loses nothing.
       c.analysis.widen_limit = static_cast<int>(parse_count("--widen", v, 0, 100000000));
     }},
    {"--budget", true,
     [](Cli &c, const std::string &v) {
       // The lower limit of 0 keeps a negative number from wrapping to a huge budget.
       c.analysis.budget = static_cast<uint64_t>(parse_count("--budget", v, 0, 1000000000000000L));
     }},
    {"-j", true,
     [](Cli &c, const std::string &v) {
       c.read.jobs = static_cast<int>(parse_count("-j", v, 1, 1024));
     }},
    {"--file-timeout", true,
     [](Cli &c, const std::string &v) {
       c.read.file_timeout = parse_seconds("--file-timeout", v);
     }},
    {"--entry", true,
     [](Cli &c, const std::string &v) {
       EntryPattern e;
       std::string err;
       // usage_error does not return, so only a pattern that parsed is appended.
       if (!parse_entry(v, e, err)) usage_error("bad --entry pattern '" + v + "': " + err);
       c.entries.push_back(e);
     }},
    {"--entry-exports", false, [](Cli &c, const std::string &) { c.entry_exports = true; }},
    {"--entry-modes", false, [](Cli &c, const std::string &) { c.entry_modes = true; }},
    {"--check-modes", false,
     [](Cli &c, const std::string &v) {
       // Empty here means the bare option: parse_cli has already refused "--check-modes=" with
       // nothing after it.
       if (!v.empty() && v != "all") usage_error("bad --check-modes value '" + v + "' (all or none)");
       c.check_modes = true;
       // Kept once set, so a later bare --check-modes does not hide the notes that an earlier =all
       // asked for.
       c.check_notes = c.check_notes || v == "all";
     },
     true},
    {"--modes", false, [](Cli &c, const std::string &) { c.modes = true; }},
    {"--sarif", false, [](Cli &c, const std::string &) { c.sarif = c.check_modes = true; }},
    {"--baseline", true,
     [](Cli &c, const std::string &v) {
       // An empty name in Cli means that no baseline was asked for, so it cannot be accepted as a
       // value.
       if (v.empty()) usage_error("--baseline wants a file name");
       c.baseline = v;
       // A baseline compares diagnostics, so asking for one also turns on the check that makes
       // them.
       c.check_modes = true;
     }},
    {"--lsp", false, [](Cli &c, const std::string &) { c.lsp = true; }},
};

// A count and not a flag: when CliErrorsThrow objects nest, the end of the inner one leaves the
// outer one in force.
int throw_errors = 0;

// Names match whole, with no abbreviations; null when no row has the name.
const OptionRow *find_option(const std::string &name) {
  for (const OptionRow &row : kOptions)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace

// The build may define the macro; without that the version reads 0.
const char *version() { return ROBDD_GROUND_VERSION; }

bool stdout_written() {
  // Cleared so that an error left by some earlier call is not reported as the cause.
  errno = 0;
  // The flush may succeed after an earlier write has failed; ferror remembers that failure.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // Saved at once, because the fprintf below may change errno. It can still be 0 when the failure
  // was an earlier one, hence the general text.
  int err = errno;
  std::fprintf(stderr, "robdd-ground: cannot write the output: %s\n",
               err ? std::strerror(err) : "write error");
  return false;
}

CliErrorsThrow::CliErrorsThrow() { ++throw_errors; }
CliErrorsThrow::~CliErrorsThrow() { --throw_errors; }

[[noreturn]] void usage_error(const std::string &msg) {
  // Both ways out leave the function, and callers rely on it: parse_cli uses row right after the
  // test that reports a null one.
  if (throw_errors > 0) throw CliError{msg};
  std::fprintf(stderr, "robdd-ground: %s (try --help)\n", msg.c_str());
  std::exit(2);
}

Cli parse_cli(int argc, char **argv) {
  Cli c;
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A lone "-" and an empty argument count as inputs, and so does everything after "--".
    if (files_only || a.empty() || a[0] != '-' || a == "-") {
      c.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      files_only = true;
      continue;
    }
    // Acts as soon as it is met: a bad option before it is reported first, and one after it is
    // never looked at.
    if (a == "--help" || a == "-h") {
      std::fputs(usage().c_str(), stdout);
      std::exit(stdout_written() ? 0 : 4);
    }
    if (a == "--version") {
      std::printf("robdd-ground %s\n", ROBDD_GROUND_VERSION);
      std::exit(stdout_written() ? 0 : 4);
    }
    // --name=value is accepted for every option that takes a value, and
    // -jN as well as -j N.
    if (a.size() > 2 && a.compare(0, 2, "-j") == 0 && a[2] != '=') a = "-j=" + a.substr(2);
    // Only the first = splits, so a value may contain more of them. "-j8" was rewritten to "-j=8"
    // and gives the name -j and the value 8; without any = the whole argument is the name.
    size_t eq = a.find('=');
    std::string name = a.substr(0, eq);
    const OptionRow *row = find_option(name);
    // A value after = is refused for a plain switch, so "--json=1" is an unknown option.
    if (!row || (eq != std::string::npos && !row->takes_value && !row->optional_value))
      usage_error("unknown option '" + a + "'");
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      if (row->optional_value && value.empty()) usage_error("option " + name + "= needs a value");
    } else if (row->takes_value) {
      if (i + 1 >= argc) usage_error("option " + name + " needs a value");
      // The next argument is taken whatever it looks like: in "--dot --json" the value is --json.
      // An optional value is not looked for there, so in "--check-modes all" the word all is an
      // input.
      value = argv[++i];
    }
    row->apply(c, value);
  }
  // These tests follow the loop so that the order of the options does not matter. A language
  // server gets its program from the workspace folders and needs no inputs.
  if (c.inputs.empty() && !c.lsp) usage_error("no input files");
  if (c.sarif && (c.json || !c.dot.empty())) usage_error("--sarif writes standard output, as --json and --dot do");
  // Call patterns need somewhere to start. entry_modes_taken records that the entries were chosen
  // here and not asked for.
  if ((c.check_modes || c.modes) && c.entries.empty() && !c.entry_exports && !c.entry_modes)
    c.entry_modes = c.entry_modes_taken = true;
  // Set after the loop, since it depends on flags that several options may have set.
  c.read.modes = c.with_modes();
  if (const char *e = std::getenv("ROBDD_GROUND_GC_EVERY")) c.analysis.gc_every = std::atol(e);
  if (const char *e = std::getenv("ROBDD_GROUND_REPEAT")) c.repeat = std::atol(e);
  return c;
}

}  // namespace ground
