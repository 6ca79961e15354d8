// The reader's clause normaliser in C++: a foreign library that the
// reader loads into SWI-Prolog. It turns one clause, as read, into the
// records that the Prolog normaliser (clauses.pl) writes for it (the D
// records of its assertions, with --modes the L and A records of its
// source lines, the C record with the normalised body), byte for byte, in
// a few microseconds instead of some tens. The reader's modules keep reading,
// directives, modules, operators and expansions; it calls
//
//   gn_clause(+Module, +Head, +Body, +Source, -Ptr, -NewCalls, -Ok)
//       writes the clause's records on the current output; Source is none
//       or source(Table, Ptr0, Line, Col, c|g, VarNames): the goals of the
//       term's text with their lines and columns (goal_table/3 of
//       source_lines.pl), the entry to look at first, the term's line and
//       column, whether a grammar rule
//       gave the clause, and the variable names of the text; Ptr is where
//       the look-up stopped, for the next clause of the same term. NewCalls
//       lists the Name/Arity of each predicate the clause calls that no
//       earlier clause of the file called (the names of its data are
//       kept, for gn_data_names/1); Ok is false when the clause cannot be
//       normalised (the reader then marks its predicate incomplete), deep
//       when a walk of it would overrun half the C stack (the reader then
//       says so as well)
//   gn_new_file         a new file starts: no predicate has been called
//   gn_stored_clauses(+M, +N, +A, -Clauses)
//       the clauses the file has given M:N/A so far, as read, for the
//       conditions of :- if that call them
//   gn_term(+Term, +Module, +Source, -Ptr, -NewCalls), gn_read/8
//       the same for a plain clause, and for the plain clauses the read
//       loop would meet before its next term of another kind
//   gn_emit(+Items)     emit/1 of records.pl, for atoms and integers
//   gn_encode(+Atom, -Encoded)
//       the percent-encoded text of an atom
//   gn_file_kind(+Path, -Kind)
//       file, directory, missing, fifo, device, socket, loop or
//       error(Text), without opening it
//   gn_note_definition(+M, +N, +A), gn_note_call(+M, +N, +A),
//   gn_library_call(+N, +A)
//       the predicates the file defines and calls (with the module of the
//       call), and whether a call of N/A is made where the file defines
//       nothing of that name: only then is its library file asked for
//   gn_database_builtins(+Names)
//       the builtins that make the predicate of their first argument
//       dynamic (assert/1 and its kin), as the reader lists them
//   gn_text_sinks(+Preds), gn_format_directives(+Kinds)
//       the predicates that write to a text sink (format/3 and its kin)
//       and the directives of format/2,3 by what they do with their
//       arguments, as the reader lists them (clauses.pl)
//   gn_outside_names(+Names), gn_data_names(-Names)
//       the names of the file's data that name a predicate of the system
//       or the library
//   gn_dict_use(+Term, -Use)
//       call when Term has a '.'/2 subterm, dict when it has dicts but no
//       such subterm, none otherwise
//
// The rules are those of clauses.pl,
// which stays the reference (ROBDD_GROUND_PROLOG_CLAUSES=1 makes the
// reader use it; the tests compare the two). Terms are converted and
// searched with explicit stacks, so that a long list or a deep term needs
// no deep C stack; goals are walked by recursion, as the Prolog
// normaliser walks them (the reader runs with a deep stack).
#include "token.h"

#include <SWI-Prolog.h>
#include <SWI-Stream.h>
#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// A clause whose Prolog normalisation would fail or raise an error (the
// Prolog side then writes an I record).
struct NoClause {};

// A clause nested too deeply for the C stack: goals are walked by
// recursion, and read_term/3 reads terms nested deeper than half the C
// stack allows a walk of them.
struct TooDeep {};
uintptr_t stack_base = 0;  // the C stack where the clause's walk began
size_t stack_budget = 0;

void check_stack() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (stack_base && here < stack_base && stack_base - here > stack_budget) throw TooDeep();
}

// Sets the stack base for a walk that starts in the caller's frame.
void begin_walk(uintptr_t base) {
  stack_base = base;
  if (stack_budget == 0) {
    struct rlimit rl;
    size_t lim = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) lim = rl.rlim_cur;
    if (lim > (size_t(1) << 30)) lim = size_t(1) << 30;
    stack_budget = lim / 2;
  }
}

// ---------------------------------------------------------------------
// The clause as a tree of the program's own, with numbered variables

struct Node {
  enum Kind : uint8_t { Var, Atom, Atomic, Compound } kind;
  int32_t arity = 0;  // Compound
  int32_t first = 0;  // Compound: its arguments are kids[first .. first+arity)
  int32_t var = -1;   // Var: the clause variable
  atom_t name = 0;    // Atom, Compound
  term_t ref = 0;     // Atomic: the value, for comparisons; Compound: the term
                      // itself when source lines are asked for
};

// Marks a variable met while converting the clause, so that its other
// occurrences are known; the bindings are undone when the clause is done.
// No term read from a file can hold one of these.
PL_blob_t var_mark = {
    PL_BLOB_MAGIC, PL_BLOB_UNIQUE, "gn_var", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, {}, 0, 0, nullptr, 0};

atom_t dict_functor_name = 0;

struct Tree {
  std::vector<Node> nodes;
  std::vector<int32_t> kids;
  int32_t temps = 0;        // variables met
  bool keep_terms = false;  // each compound keeps its term (Node::ref)

  // Converts t, walked in pre-order and left to right (the order in which
  // term_variables/2 meets the variables), and returns its node.
  int32_t convert(term_t t0) {
    struct Frame {
      term_t t;
      int32_t node, next;
    };
    std::vector<Frame> stack;
    std::vector<term_t> spare;
    auto new_ref = [&]() {
      if (spare.empty()) return PL_new_term_ref();
      term_t r = spare.back();
      spare.pop_back();
      return r;
    };
    term_t cur = new_ref();
    if (!PL_put_term(cur, t0)) throw NoClause();
    int32_t root = -1, slot = -1;
    for (;;) {
      int32_t id = top(cur);
      if (slot < 0)
        root = id;
      else
        kids[slot] = id;
      if (nodes[id].kind == Node::Compound && nodes[id].arity > 0)
        stack.push_back({cur, id, 0});
      else
        spare.push_back(cur);
      if (stack.empty()) break;
      Frame &f = stack.back();
      int32_t k = f.next++;
      slot = nodes[f.node].first + k;
      if (f.next == nodes[f.node].arity) {
        // The last argument takes its parent's place, so that a long list
        // or conjunction needs no deep stack.
        term_t t = f.t;
        stack.pop_back();
        if (!PL_get_arg(k + 1, t, t)) throw NoClause();
        cur = t;
      } else {
        cur = new_ref();
        if (!PL_get_arg(k + 1, f.t, cur)) throw NoClause();
      }
    }
    return root;
  }

  // The node of t's top; a compound's arguments are left to convert.
  int32_t top(term_t cur) {
    Node nd{};
    switch (PL_term_type(cur)) {
      case PL_VARIABLE:
        nd.kind = Node::Var;
        nd.var = temps;
        if (!PL_unify_blob(cur, &temps, sizeof temps, &var_mark)) throw NoClause();
        ++temps;
        break;
      case PL_ATOM:
        nd.kind = Node::Atom;
        if (!PL_get_atom(cur, &nd.name)) throw NoClause();
        break;
      case PL_BLOB: {
        PL_blob_t *type = nullptr;
        void *data = nullptr;
        size_t len = 0;
        if (PL_get_blob(cur, &data, &len, &type) && type == &var_mark) {
          nd.kind = Node::Var;
          std::memcpy(&nd.var, data, sizeof nd.var);
        } else {
          nd.kind = Node::Atomic;
          nd.ref = PL_copy_term_ref(cur);
        }
        break;
      }
      case PL_TERM:
      case PL_LIST_PAIR:
      case PL_DICT: {
        size_t arity = 0;
        if (!PL_get_compound_name_arity_sz(cur, &nd.name, &arity)) throw NoClause();
        nd.kind = Node::Compound;
        nd.arity = static_cast<int32_t>(arity);
        nd.first = static_cast<int32_t>(kids.size());
        kids.resize(kids.size() + arity, -1);
        if (keep_terms) nd.ref = PL_copy_term_ref(cur);
        break;
      }
      default:  // numbers, strings, []
        nd.kind = Node::Atomic;
        nd.ref = PL_copy_term_ref(cur);
        break;
    }
    nodes.push_back(nd);
    return static_cast<int32_t>(nodes.size() - 1);
  }

  const Node &at(int32_t i) const { return nodes[i]; }
  int32_t kid(int32_t i, int32_t k) const { return kids[nodes[i].first + k]; }

  // A new compound name(args...), for call/N with extra arguments.
  int32_t make_compound(atom_t name, const std::vector<int32_t> &args) {
    Node nd{};
    nd.kind = Node::Compound;
    nd.name = name;
    nd.arity = static_cast<int32_t>(args.size());
    nd.first = static_cast<int32_t>(kids.size());
    kids.insert(kids.end(), args.begin(), args.end());
    nodes.push_back(nd);
    return static_cast<int32_t>(nodes.size() - 1);
  }
  int32_t make_var(int32_t v) {
    Node nd{};
    nd.kind = Node::Var;
    nd.var = v;
    nodes.push_back(nd);
    return static_cast<int32_t>(nodes.size() - 1);
  }
  int32_t make_atomic(term_t value) {
    Node nd{};
    nd.kind = Node::Atomic;
    nd.ref = value;
    nodes.push_back(nd);
    return static_cast<int32_t>(nodes.size() - 1);
  }
};


// ---------------------------------------------------------------------
// Atoms the rules name

struct Names {
  atom_t comma, semicolon, arrow, soft_arrow, bar, not_provable, not_, forall, true_, otherwise, cut,
      fail, false_, equals, call, phrase, once, ignore, time, call_cleanup, setup_call_cleanup,
      with_output_to, catch_, catch_with_backtrace, call_with_depth_limit, call_with_time_limit,
      findall, bagof, setof, aggregate_all, colon, caret, count, sum, bag, set, neck, dynamic, query, chr_simp, chr_prop, at, pragma, dcg, ssu,
      term_expansion, use_module, ensure_loaded, autoload, load_files, reexport, library, list, quoted_nil,
      tilde_at, format, atom, string, codes, chars, lambda, slash, curly;
  void init() {
    auto a = [](const char *s) {
      atom_t x = PL_new_atom(s);
      return x;
    };
    comma = a(",");
    semicolon = a(";");
    arrow = a("->");
    soft_arrow = a("*->");
    bar = a("|");
    not_provable = a("\\+");
    not_ = a("not");
    forall = a("forall");
    true_ = a("true");
    otherwise = a("otherwise");
    cut = a("!");
    fail = a("fail");
    false_ = a("false");
    equals = a("=");
    call = a("call");
    phrase = a("phrase");
    once = a("once");
    ignore = a("ignore");
    time = a("time");
    call_cleanup = a("call_cleanup");
    setup_call_cleanup = a("setup_call_cleanup");
    with_output_to = a("with_output_to");
    catch_ = a("catch");
    catch_with_backtrace = a("catch_with_backtrace");
    call_with_depth_limit = a("call_with_depth_limit");
    call_with_time_limit = a("call_with_time_limit");
    findall = a("findall");
    bagof = a("bagof");
    setof = a("setof");
    aggregate_all = a("aggregate_all");
    colon = a(":");
    caret = a("^");
    count = a("count");
    sum = a("sum");
    bag = a("bag");
    set = a("set");
    neck = a(":-");
    dynamic = a("dynamic");
    query = a("?-");
    chr_simp = a("<=>");
    chr_prop = a("==>");
    at = a("@");
    pragma = a("pragma");
    dcg = a("-->");
    ssu = a("=>");
    term_expansion = a("term_expansion");
    use_module = a("use_module");
    ensure_loaded = a("ensure_loaded");
    autoload = a("autoload");
    load_files = a("load_files");
    reexport = a("reexport");
    library = a("library");
    list = a("[|]");
    tilde_at = a("~@");
    format = a("format");
    atom = a("atom");
    string = a("string");
    codes = a("codes");
    chars = a("chars");
    lambda = a(">>");
    slash = a("/");
    curly = a("{}");
    term_t t = PL_new_term_ref();
    if (PL_chars_to_term("'[]'", t) && PL_get_atom(t, &quoted_nil)) PL_register_atom(quoted_nil);
  }
} A;

// ---------------------------------------------------------------------
// The normalised body, as norm_clause/5 of clauses.pl builds it

struct Goal {
  enum Kind : uint8_t { True, Fail, And, Or, Ite, Eq, Gnd, Out, Tm, Call, CallN, Findall, Bagof, Not, Cl, Yall }
      kind = True;
  std::vector<Goal> kids;     // Yall: the goal binding the parameters, the body
  std::vector<int32_t> vars;  // Eq: both; Gnd, Out, Cl: one; Tm, CallN: the variable, then the others;
                              // Call: the arguments; Findall, Bagof: template and result;
                              // Yall: the lambda's variable, its free variables, its parameters
  atom_t module = 0, name = 0;  // Call: both; CallN, Yall: the module; Tm, Cl: the name;
                                // Cl: the qualifier (0: none); Yall: / for Free/Closure
  int32_t arity = 0;            // Yall: the number of free variables
  std::vector<atom_t> names;  // Gnd, Tm, Cl: the names of the term's atoms and compounds
  // Cl: per argument, its variable, or -1 - n and the n variables of the
  // term (n = 0 for an atomic one)
  std::vector<int32_t> shape;
  std::vector<atom_t> shape_names;  // Cl: per argument that is a term, its functor (0: atomic)
  std::vector<int32_t> shape_arities;  // and its arity
  int64_t line = 0, col = 0;  // Call: the source line and column of the goal that made it
  static Goal of(Kind k) {
    Goal g;
    g.kind = k;
    return g;
  }
};

// The percent-encoded text of atoms, kept for the life of the process (the
// atoms are registered, so that no handle is reused for another atom).
std::unordered_map<atom_t, std::string> encoded;

void utf8(std::string &o, uint32_t c) {
  if (c < 0x80) {
    o += static_cast<char>(c);
  } else if (c < 0x800) {
    o += static_cast<char>(0xC0 | (c >> 6));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    o += static_cast<char>(0xE0 | (c >> 12));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    o += static_cast<char>(0xF0 | (c >> 18));
    o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const std::string &enc(atom_t a) {
  auto it = encoded.find(a);
  if (it != encoded.end()) return it->second;
  // The UTF-8 bytes of the atom's text (of any atom: [] too), each byte
  // outside [A-Za-z0-9_] as %XX, as encode/2 does.
  std::string bytes, out;
  size_t len = 0;
  if (const char *s = PL_atom_nchars(a, &len)) {
    for (size_t i = 0; i < len; ++i) utf8(bytes, static_cast<unsigned char>(s[i]));
  } else if (const wchar_t *w = PL_atom_wchars(a, &len)) {
    for (size_t i = 0; i < len; ++i) utf8(bytes, static_cast<uint32_t>(w[i]));
  } else {
    throw NoClause();
  }
  reader_token::encode(bytes, out);
  PL_register_atom(a);
  return encoded.emplace(a, std::move(out)).first->second;
}

// The predicates called in the file so far, and the names of its data in
// the order met; the names that some predicate of the system or of the
// autoload library has (given by the reader once it has listed them).
std::unordered_set<uint64_t> called_in_file;
std::unordered_set<atom_t> data_in_file;
std::vector<atom_t> data_order;
std::unordered_set<atom_t> outside_names;
std::vector<std::pair<atom_t, int32_t>> called_atoms;  // registered while the file is read

// The predicates (module, name, arity) the file defines (clauses, lost
// clauses, declarations) and those it calls, with the module of the call:
// a library file is asked for only for a call that no definition of the
// file covers (gn_library_call/2).
struct PredKey {
  atom_t m, n;
  int32_t k;
  bool operator==(const PredKey &o) const { return m == o.m && n == o.n && k == o.k; }
};
struct PredKeyHash {
  size_t operator()(const PredKey &p) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(p.m) * 0x9E3779B97F4A7C15ull) ^
                                 (static_cast<uint64_t>(p.n) << 20) ^ static_cast<uint64_t>(p.k));
  }
};
std::unordered_set<PredKey, PredKeyHash> defined_in_file, module_calls_in_file;

void note_pred(std::unordered_set<PredKey, PredKeyHash> &set, atom_t m, atom_t n, int32_t k) {
  if (set.insert({m, n, k}).second) {
    PL_register_atom(m);
    PL_register_atom(n);
  }
}

void forget_preds(std::unordered_set<PredKey, PredKeyHash> &set) {
  for (const PredKey &p : set) {
    PL_unregister_atom(p.m);
    PL_unregister_atom(p.n);
  }
  set.clear();
}

// The clauses the file has given each predicate so far, as read (after
// expansion), for the conditions of :- if that call them (conditions.pl):
// at most kStoredPerPredicate clauses of a predicate and kStoredPerFile of
// the file; a predicate with more is marked, and a condition that reaches
// it is not run. Kept as records, since the terms are gone once the
// clause's records are written. The same limits are those of
// store_clause/3 of conditions.pl, for the Prolog normaliser.
constexpr size_t kStoredPerPredicate = 64, kStoredPerFile = 4096;
struct Stored {
  std::vector<record_t> clauses;
  bool overflow = false;
};
std::unordered_map<PredKey, Stored, PredKeyHash> stored_clauses;
size_t stored_in_file = 0;

void store_clause(atom_t m, atom_t n, int32_t k, term_t head, term_t body) {
  auto [it, fresh] = stored_clauses.try_emplace(PredKey{m, n, k});
  if (fresh) {
    PL_register_atom(m);
    PL_register_atom(n);
  }
  Stored &st = it->second;
  if (st.overflow) return;
  if (st.clauses.size() >= kStoredPerPredicate || stored_in_file >= kStoredPerFile) {
    st.overflow = true;
    return;
  }
  static functor_t neck2 = PL_new_functor(PL_new_atom(":-"), 2);
  term_t c = PL_new_term_ref();
  if (!PL_cons_functor(c, neck2, head, body)) {
    PL_clear_exception();
    st.overflow = true;
    return;
  }
  st.clauses.push_back(PL_record(c));
  ++stored_in_file;
}

void forget_stored() {
  for (auto &[key, st] : stored_clauses) {
    for (record_t r : st.clauses) PL_erase(r);
    PL_unregister_atom(key.m);
    PL_unregister_atom(key.n);
  }
  stored_clauses.clear();
  stored_in_file = 0;
}

// The builtins that add or take away clauses of the predicate of their
// first argument (database_builtin/1 of data.pl, given by the reader).
std::unordered_set<atom_t> database_builtins;

uint64_t pred_key(atom_t n, int32_t k) { return (static_cast<uint64_t>(n) << 20) ^ static_cast<uint64_t>(k); }

// The predicates whose first argument is a text sink, by pred_key
// (text_sink/2 of clauses.pl, given by the reader).
std::unordered_set<uint64_t> text_sinks;
// The directives of format/2,3 by what they do with their arguments
// (format_directives/2 of clauses.pl, given by the reader).
std::string format_ground, format_open, format_two, format_none;

// ---------------------------------------------------------------------
// Source lines (--modes): the goals of the term's text with their lines,
// as goal_table/3 of source_lines.pl makes them, t(Goal-Line, ...). Every goal
// that the walk of the body meets is looked up among them (the entries
// after the last one found, then those before it); when it is one of
// them (the same variable, the same atom, the very same compound), its
// line becomes the line of the calls made after it.

struct SourceGoals {
  struct Entry {
    enum Kind : uint8_t { None, Var, Atom, Compound, Other } kind = None;
    int32_t var = -1;
    atom_t name = 0;
    term_t ref = 0;
    int64_t line = 0, col = 0;
  };
  std::vector<Entry> entries;
  size_t ptr = 1;         // the entry to look at first, counted from 1
  int64_t line = 0, col = 0;  // the line and column of the calls made now
  int64_t clause_line = 0, clause_col = 0;
  bool grammar = false;   // the clause comes from a grammar rule
  term_t tab = 0;         // the table
  term_t names = 0;       // the variable names of the text, Name=Var...

  // From source(Table, Ptr, Line, Col, c|g, Names); false for none.
  bool get(term_t source) {
    atom_t name;
    size_t arity = 0;
    if (!PL_get_compound_name_arity_sz(source, &name, &arity) || arity != 6) return false;
    term_t a = PL_new_term_refs(6);
    int64_t p = 0;
    atom_t kind;
    for (int k = 0; k < 6; ++k)
      if (!PL_get_arg(k + 1, source, a + k)) return false;
    if (!PL_get_int64(a + 1, &p) || p < 1 || !PL_get_int64(a + 2, &clause_line) ||
        !PL_get_int64(a + 3, &clause_col) || !PL_get_atom(a + 4, &kind))
      return false;
    ptr = static_cast<size_t>(p);
    line = clause_line;
    col = clause_col;
    grammar = kind == PL_new_atom("g");
    tab = a;
    names = a + 5;
    return true;
  }

  // The entries of the table tab, read after the clause was converted
  // (its variables are marked, final_of gives their numbers).
  void read(const std::vector<int32_t> &final_of);
  // The L and A records of a clause of that arity and body.
  void records(std::string &o, const Goal &body, int32_t arity, const std::vector<int32_t> &final_of) const;
  // Whether entry e is the goal of node i.
  bool is(const Entry &e, const Tree &tr, int32_t i) const {
    const Node &n = tr.nodes[i];
    switch (n.kind) {
      case Node::Var: return e.kind == Entry::Var && e.var == n.var;
      case Node::Atom: return e.kind == Entry::Atom && e.name == n.name;
      case Node::Compound: return e.kind == Entry::Compound && n.ref && PL_same_compound(n.ref, e.ref);
      case Node::Atomic: {
        if (e.kind != Entry::Other) return false;
        static predicate_t same_term2 = PL_predicate("same_term", 2, "system");
        term_t a = PL_new_term_refs(2);
        return PL_put_term(a, n.ref) && PL_put_term(a + 1, e.ref) &&
               PL_call_predicate(nullptr, PL_Q_NODEBUG, same_term2, a);
      }
    }
    return false;
  }
  // source_goal/1 of clauses.pl for node i.
  void meet(const Tree &tr, int32_t i) {
    size_t n = entries.size(), found = 0;
    for (size_t k = ptr; k <= n && !found; ++k)
      if (is(entries[k - 1], tr, i)) found = k;
    for (size_t k = 1, e = std::min(ptr - 1, n); k <= e && !found; ++k)
      if (is(entries[k - 1], tr, i)) found = k;
    if (!found) return;
    line = entries[found - 1].line;
    col = entries[found - 1].col;
    ptr = found + 1;
  }
};

// The variable of a term the clause's conversion met, or -1.
int32_t marked_var(term_t t, const std::vector<int32_t> &final_of) {
  PL_blob_t *type = nullptr;
  void *data = nullptr;
  size_t len = 0;
  int32_t v;
  if (PL_term_type(t) != PL_BLOB || !PL_get_blob(t, &data, &len, &type) || type != &var_mark) return -1;
  std::memcpy(&v, data, sizeof v);
  return v >= 0 && static_cast<size_t>(v) < final_of.size() ? final_of[v] : -1;
}

void SourceGoals::read(const std::vector<int32_t> &final_of) {
  entries.clear();
  size_t n = 0;
  atom_t name;
  if (!PL_get_compound_name_arity_sz(tab, &name, &n)) return;
  term_t e = PL_new_term_ref(), g = PL_new_term_ref(), l = PL_new_term_ref(), c = PL_new_term_ref();
  for (size_t k = 1; k <= n; ++k) {
    Entry en;
    int64_t line = 0, col = 0;
    // e(Goal, Line, Col)
    if (!PL_get_arg_sz(k, tab, e) || !PL_get_arg(1, e, g) || !PL_get_arg(2, e, l) || !PL_get_int64(l, &line) ||
        !PL_get_arg(3, e, c) || !PL_get_int64(c, &col))
      throw NoClause();
    en.line = line;
    en.col = col;
    switch (PL_term_type(g)) {
      case PL_VARIABLE: break;  // no variable of the clause
      case PL_ATOM:
        en.kind = Entry::Atom;
        if (!PL_get_atom(g, &en.name)) throw NoClause();
        break;
      case PL_TERM:
      case PL_LIST_PAIR:
      case PL_DICT:
        en.kind = Entry::Compound;
        en.ref = PL_copy_term_ref(g);
        break;
      default:
        if ((en.var = marked_var(g, final_of)) >= 0) {
          en.kind = Entry::Var;
        } else {
          en.kind = Entry::Other;
          en.ref = PL_copy_term_ref(g);
        }
    }
    entries.push_back(en);
  }
}

// The lines and columns of the calls of g, in the order of the C record.
void call_lines(std::string &o, const Goal &g) {
  check_stack();
  if (g.kind == Goal::Call) o += ' ' + std::to_string(g.line) + ' ' + std::to_string(g.col);
  for (const Goal &k : g.kids) call_lines(o, k);
}

void SourceGoals::records(std::string &o, const Goal &body, int32_t arity, const std::vector<int32_t> &final_of) const {
  o += "L " + std::to_string(clause_line) + ' ' + std::to_string(clause_col) + (grammar ? " g" : " c");
  call_lines(o, body);
  o += '\n';
  // Each head argument that is a variable of the text (numbered by its
  // position) by its name, '' for the others; no A record when none is.
  std::vector<atom_t> arg_names(static_cast<size_t>(arity), 0);
  bool any = false;
  term_t l = PL_copy_term_ref(names), h = PL_new_term_ref(), n = PL_new_term_ref(), v = PL_new_term_ref();
  atom_t eq = PL_new_atom("="), name;
  size_t ar;
  while (PL_get_list(l, h, l)) {
    int32_t i;
    if (PL_get_compound_name_arity_sz(h, &name, &ar) && name == eq && ar == 2 && PL_get_arg(1, h, n) &&
        PL_get_arg(2, h, v) && PL_get_atom(n, &name) && (i = marked_var(v, final_of)) >= 0 && i < arity &&
        !arg_names[i]) {
      arg_names[i] = name;
      any = true;
    }
  }
  if (!any) return;
  o += 'A';
  for (atom_t a : arg_names) o += a ? ' ' + enc(a) : std::string(" ''");
  o += '\n';
}

struct Normaliser {
  Tree &tr;
  int32_t next = 0;  // the next fresh variable

  std::unordered_set<uint64_t> new_call_seen;
  std::vector<std::pair<atom_t, int32_t>> &new_calls;  // kept when the clause fails too
  term_t cmp_a = 0, cmp_b = 0;
  // The stack of the term walks below (none of them calls another).
  mutable std::vector<int32_t> scratch;
  std::string &out;  // records written before the clause's (D), kept too
  int32_t nil = -1;  // the node of []
  SourceGoals *src = nullptr;  // the goals of the text, when lines are asked for

  const Node &nd(int32_t i) const { return tr.nodes[i]; }
  int32_t kid(int32_t i, int32_t k) const { return tr.kids[tr.nodes[i].first + k]; }
  bool isvar(int32_t i) const { return nd(i).kind == Node::Var; }
  bool is_atom(int32_t i, atom_t a) const { return nd(i).kind == Node::Atom && nd(i).name == a; }
  bool is_compound(int32_t i, atom_t a, int32_t k) const {
    return nd(i).kind == Node::Compound && nd(i).name == a && nd(i).arity == k;
  }
  bool callable(int32_t i) const { return nd(i).kind == Node::Atom || nd(i).kind == Node::Compound; }
  int32_t fresh() { return next++; }

  // term_names/2: the names of the atoms and compounds of t (those of
  // lists left out), and '~@' when t is text that holds ~@ or has such
  // text inside (an atom or string, or codes with ~ and @ in a row: a
  // message's format string), in standard order, each once.
  std::vector<atom_t> term_names(int32_t t) {
    std::vector<atom_t> ns;
    std::vector<int32_t> &todo = scratch;
    todo.assign(1, t);
    bool calls = false;
    while (!todo.empty()) {
      int32_t i = todo.back();
      todo.pop_back();
      const Node &n = nd(i);
      if (n.kind == Node::Atom && n.name != A.quoted_nil) {
        ns.push_back(n.name);
        calls = calls || atom_holds_tilde_at(n.name);
      }
      if (n.kind == Node::Atomic && !calls && PL_is_string(n.ref)) calls = calls_in_format(i);
      if (n.kind == Node::Compound) {
        if (n.name != A.list) ns.push_back(n.name);
        else if (!calls) calls = code_at(kid(i, 0), '~') && is_compound(kid(i, 1), A.list, 2) &&
                                 code_at(kid(kid(i, 1), 0), '@');
        for (int32_t k = n.arity; k-- > 0;) todo.push_back(kid(i, k));
      }
    }
    if (calls || calls_in_format(t)) ns.push_back(A.tilde_at);
    if (ns.size() > 1) {
      if (!cmp_a) {
        cmp_a = PL_new_term_ref();
        cmp_b = PL_new_term_ref();
      }
      auto less = [&](atom_t x, atom_t y) {
        if (x == y) return false;
        PL_put_atom(cmp_a, x);
        PL_put_atom(cmp_b, y);
        return PL_compare(cmp_a, cmp_b) < 0;
      };
      std::sort(ns.begin(), ns.end(), less);
      ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    }
    return ns;
  }
  // calls_in_format/1: t is an atom or string that holds ~@, or a proper
  // list with the codes of ~ and @ in a row.
  bool calls_in_format(int32_t t) const {
    const Node &n = nd(t);
    if (n.kind == Node::Atom) return atom_holds_tilde_at(n.name);
    if (n.kind == Node::Atomic) {
      if (PL_is_string(n.ref)) {
        char *s = nullptr;
        size_t len = 0;
        if (!PL_get_nchars(n.ref, &len, &s, CVT_STRING | REP_UTF8)) return false;
        return std::string_view(s, len).find("~@") != std::string_view::npos;
      }
      if (!PL_get_nil(n.ref)) return false;
      return false;  // [] is a list without codes
    }
    std::vector<int64_t> codes;
    int32_t i = t;
    while (is_compound(i, A.list, 2)) {
      const Node &e = nd(kid(i, 0));
      int64_t c = -1;
      if (e.kind == Node::Atomic && PL_is_integer(e.ref) && PL_get_int64(e.ref, &c)) {
      } else {
        c = -1;
      }
      codes.push_back(c);
      i = kid(i, 1);
    }
    if (!(nd(i).kind == Node::Atomic && PL_get_nil(nd(i).ref))) return false;
    for (size_t k = 0; k + 1 < codes.size(); ++k)
      if (codes[k] == '~' && codes[k + 1] == '@') return true;
    return false;
  }
  // Whether node i is the integer c.
  bool code_at(int32_t i, int64_t c) const {
    const Node &e = nd(i);
    int64_t v = -1;
    return e.kind == Node::Atomic && PL_is_integer(e.ref) && PL_get_int64(e.ref, &v) && v == c;
  }
  static bool atom_holds_tilde_at(atom_t a) {
    size_t len = 0;
    if (const char *s = PL_atom_nchars(a, &len)) return std::string_view(s, len).find("~@") != std::string_view::npos;
    if (const wchar_t *w = PL_atom_wchars(a, &len))
      for (size_t k = 0; k + 1 < len; ++k)
        if (w[k] == L'~' && w[k + 1] == L'@') return true;
    return false;
  }
  void note_data(const std::vector<atom_t> &ns) {
    for (atom_t a : ns)
      if (data_in_file.insert(a).second) {
        PL_register_atom(a);
        data_order.push_back(a);
      }
  }
  // gvars/2 then sort/2: the variables of t, ascending, each once.
  std::vector<int32_t> vars_of(int32_t t) const {
    std::vector<int32_t> vs;
    std::vector<int32_t> &todo = scratch;
    todo.assign(1, t);
    while (!todo.empty()) {
      int32_t i = todo.back();
      todo.pop_back();
      const Node &n = nd(i);
      if (n.kind == Node::Var)
        vs.push_back(n.var);
      else if (n.kind == Node::Compound)
        for (int32_t k = n.arity; k-- > 0;) todo.push_back(kid(i, k));
    }
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
    return vs;
  }

  Goal bind(int32_t v, int32_t t) {
    std::vector<atom_t> ns = term_names(t);
    note_data(ns);
    std::vector<int32_t> vs = vars_of(t);
    if (vs.empty()) {
      Goal g = Goal::of(Goal::Gnd);
      g.vars = {v};
      g.names = std::move(ns);
      return g;
    }
    Goal g = Goal::of(Goal::Tm);
    g.names = std::move(ns);
    g.name = nd(t).name;
    g.arity = nd(t).arity;
    g.vars.reserve(vs.size() + 1);
    g.vars.push_back(v);
    g.vars.insert(g.vars.end(), vs.begin(), vs.end());
    return g;
  }

  // closure_term/4: t, past qualifications by atoms (the innermost in q,
  // 0 for none), is an atom or a compound other than a list cell.
  bool closure_term(int32_t t, atom_t &q, int32_t &c) const {
    q = 0;
    while (!isvar(t) && is_compound(t, A.colon, 2) && nd(kid(t, 0)).kind == Node::Atom) {
      q = nd(kid(t, 0)).name;
      t = kid(t, 1);
    }
    if (isvar(t)) return false;
    if (nd(t).kind == Node::Atom || (nd(t).kind == Node::Compound && !is_compound(t, A.list, 2))) {
      c = t;
      return true;
    }
    return false;
  }
  bool proper_list(int32_t t) const {
    while (is_compound(t, A.list, 2)) t = kid(t, 1);
    return nd(t).kind == Node::Atomic && PL_get_nil(nd(t).ref);
  }
  // lambda_parts/4: c is a lambda that library(yall) calls; free is its
  // free-variable term ({}, {...}) or -1, ps its parameter list, b its body.
  bool lambda_parts(int32_t c, int32_t &free, int32_t &ps, int32_t &b) const {
    if (!is_compound(c, A.lambda, 2)) return false;
    int32_t p0 = kid(c, 0);
    b = kid(c, 1);
    if (isvar(p0)) return false;
    free = -1;
    ps = p0;
    if (is_compound(p0, A.slash, 2)) {
      free = kid(p0, 0);
      if (isvar(free) || !(is_atom(free, A.curly) || is_compound(free, A.curly, 1))) return false;
      ps = kid(p0, 1);
    }
    return proper_list(ps) && (isvar(b) || callable(b));
  }
  // slash_parts/3: c is Free/Closure, a lambda whose closure is no lambda.
  bool slash_parts(int32_t c, int32_t &free, int32_t &b) const {
    if (!is_compound(c, A.slash, 2)) return false;
    free = kid(c, 0);
    b = kid(c, 1);
    if (isvar(free) || !(is_atom(free, A.curly) || is_compound(free, A.curly, 1))) return false;
    atom_t q;
    int32_t b1, f1, p1, x1;
    return closure_term(b, q, b1) && !lambda_parts(b1, f1, p1, x1) && !slash_parts(b1, f1, x1);
  }
  // closure_bind/4: bind/3 for a term that may be a closure (a call's
  // argument, a term bound by =/2): its shape, and for a lambda its
  // parameters and body, normalised in the module it runs in.
  Goal closure_bind(int32_t v, int32_t t, atom_t m) {
    atom_t q;
    int32_t c;
    if (!closure_term(t, q, c)) return bind(v, t);
    Goal g = Goal::of(Goal::Cl);
    g.names = term_names(t);
    note_data(g.names);
    g.vars = {v};
    g.module = q;
    g.name = nd(c).name;
    if (nd(c).kind == Node::Compound) {
      g.arity = nd(c).arity;
      for (int32_t k = 0; k < g.arity; ++k) {
        int32_t a = kid(c, k);
        if (isvar(a)) {
          g.shape.push_back(nd(a).var);
        } else if (nd(a).kind == Node::Compound) {
          std::vector<int32_t> vs = vars_of(a);
          g.shape.push_back(-1 - static_cast<int32_t>(vs.size()));
          g.shape.insert(g.shape.end(), vs.begin(), vs.end());
          g.shape_names.push_back(nd(a).name);
          g.shape_arities.push_back(nd(a).arity);
        } else {
          g.shape.push_back(-1);
          g.shape_names.push_back(0);
          g.shape_arities.push_back(0);
        }
      }
    }
    int32_t free, ps, b;
    bool slash = false;
    if (!lambda_parts(c, free, ps, b)) {
      if (!slash_parts(c, free, b)) return g;
      slash = true;
    }
    atom_t lm = q ? q : m;
    Goal y = Goal::of(Goal::Yall);
    y.module = lm;
    y.vars = {v};
    if (free >= 0) {
      std::vector<int32_t> fv = vars_of(free);
      y.vars.insert(y.vars.end(), fv.begin(), fv.end());
    }
    y.arity = static_cast<int32_t>(y.vars.size()) - 1;
    if (slash) {
      y.name = A.slash;
      y.kids.push_back(Goal::of(Goal::True));
      int32_t w = fresh();
      y.kids.push_back(closure_bind(w, b, lm));
      std::vector<Goal> all;
      all.push_back(std::move(g));
      all.push_back(std::move(y));
      return seq(Goal::And, std::move(all));
    }
    std::vector<Goal> pgs;
    for (int32_t i = ps; is_compound(i, A.list, 2); i = kid(i, 1)) {
      Goal pg;
      y.vars.push_back(arg_var(kid(i, 0), pg));
      pgs.push_back(std::move(pg));
    }
    y.kids.push_back(seq(Goal::And, std::move(pgs)));
    y.kids.push_back(body(b, lm));
    std::vector<Goal> all;
    all.push_back(std::move(g));
    all.push_back(std::move(y));
    return seq(Goal::And, std::move(all));
  }
  // eq_goal/4: X = Y written in a body.
  Goal eq_goal(int32_t x, int32_t y, atom_t m) {
    if (isvar(x) && !isvar(y)) return closure_bind(nd(x).var, y, m);
    if (isvar(y) && !isvar(x)) return closure_bind(nd(y).var, x, m);
    return unify(x, y);
  }

  static Goal eq(int32_t a, int32_t b) {
    Goal g = Goal::of(Goal::Eq);
    g.vars = {a, b};
    return g;
  }

  bool atomic_equal(int32_t x, int32_t y) const {
    const Node &a = nd(x), &b = nd(y);
    if (a.kind == Node::Atom && b.kind == Node::Atom) return a.name == b.name;
    if (a.kind == Node::Atomic && b.kind == Node::Atomic) return PL_compare(a.ref, b.ref) == 0;
    return false;
  }
  bool atomic(int32_t i) const { return nd(i).kind == Node::Atom || nd(i).kind == Node::Atomic; }

  Goal unify(int32_t x, int32_t y) {
    check_stack();
    if (isvar(x) && isvar(y)) return eq(nd(x).var, nd(y).var);
    if (isvar(x)) return bind(nd(x).var, y);
    if (isvar(y)) return bind(nd(y).var, x);
    if (atomic(x) && atomic(y)) return Goal::of(atomic_equal(x, y) ? Goal::True : Goal::Fail);
    const Node &a = nd(x), &b = nd(y);
    if (a.kind == Node::Compound && b.kind == Node::Compound && a.name == b.name && a.arity == b.arity) {
      if (a.arity == 0) throw NoClause();  // =.. raises an error on f()
      Goal g = Goal::of(Goal::And);
      g.kids.reserve(a.arity);
      for (int32_t k = 0; k < a.arity; ++k) g.kids.push_back(unify(kid(x, k), kid(y, k)));
      return g;
    }
    return Goal::of(Goal::Fail);
  }

  // arg_var/3: the variable standing for t, and the goal binding it.
  int32_t arg_var(int32_t t, Goal &g) {
    if (isvar(t)) {
      g = Goal::of(Goal::True);
      return nd(t).var;
    }
    int32_t v = fresh();
    g = bind(v, t);
    return v;
  }

  static Goal seq(Goal::Kind k, std::vector<Goal> gs) {
    Goal g = Goal::of(k);
    g.kids = std::move(gs);
    return g;
  }
  // format_goals/4: after format/2,3 with the format text f and the
  // arguments as written in the clause, the variables of the arguments
  // that the text's ~a ~c ~d ~D ~e ~f ~g ~I ~r ~R ~s and * take are ground.
  void format_goals(int32_t f, int32_t as, std::vector<Goal> &gs) {
    std::vector<int64_t> cs;
    if (!format_text(f, cs)) return;
    std::vector<int32_t> elems;
    int32_t i = as;
    while (is_compound(i, A.list, 2)) {
      elems.push_back(kid(i, 0));
      i = kid(i, 1);
    }
    if (!(nd(i).kind == Node::Atomic && PL_get_nil(nd(i).ref))) return;
    std::vector<bool> kinds;
    if (!format_kinds(cs, kinds) || kinds.size() != elems.size()) return;
    for (size_t k = 0; k < elems.size(); ++k) {
      if (!kinds[k]) continue;
      for (int32_t v : vars_of(elems[k])) {
        Goal g = Goal::of(Goal::Gnd);
        g.vars = {v};
        gs.push_back(std::move(g));
      }
    }
  }
  // format_text/2: an atom, a string or a proper list of integers.
  bool format_text(int32_t f, std::vector<int64_t> &cs) const {
    const Node &n = nd(f);
    if (n.kind == Node::Atom || (n.kind == Node::Atomic && PL_is_string(n.ref))) {
      term_t t = n.ref;
      if (n.kind == Node::Atom) {
        t = PL_new_term_ref();
        PL_put_atom(t, n.name);
      }
      size_t len = 0;
      pl_wchar_t *w = nullptr;
      if (!PL_get_wchars(t, &len, &w, CVT_ATOM | CVT_STRING)) return false;
      cs.assign(w, w + len);
      return true;
    }
    int32_t i = f;
    while (is_compound(i, A.list, 2)) {
      const Node &e = nd(kid(i, 0));
      int64_t c = 0;
      if (!(e.kind == Node::Atomic && PL_is_integer(e.ref) && PL_get_int64(e.ref, &c)) || c < 0 ||
          c > 0x10FFFF)
        return false;
      cs.push_back(c);
      i = kid(i, 1);
    }
    return nd(i).kind == Node::Atomic && PL_get_nil(nd(i).ref);
  }
  // format_kinds//1: per argument the text takes, whether it is ground
  // when the call succeeds; false on a directive that is not listed.
  static bool format_kinds(const std::vector<int64_t> &cs, std::vector<bool> &kinds) {
    const std::string_view ground = format_ground, open = format_open, two = format_two, none = format_none;
    auto in = [](std::string_view set, int64_t c) {
      return c > 0 && c < 128 && set.find(static_cast<char>(c)) != std::string_view::npos;
    };
    size_t i = 0;
    while (i < cs.size()) {
      if (cs[i++] != '~') continue;
      if (i < cs.size() && cs[i] == '*') {
        kinds.push_back(true);
        ++i;
      } else if (i < cs.size() && cs[i] == '`') {
        if (++i >= cs.size()) return false;
        ++i;
      } else {
        while (i < cs.size() && cs[i] >= '0' && cs[i] <= '9') ++i;
      }
      if (i < cs.size() && cs[i] == ':') ++i;
      if (i >= cs.size()) return false;
      int64_t d = cs[i++];
      if (in(ground, d)) {
        kinds.push_back(true);
      } else if (in(open, d)) {
        kinds.push_back(false);
      } else if (in(two, d)) {
        kinds.push_back(false);
        kinds.push_back(false);
      } else if (!in(none, d)) {
        return false;
      }
    }
    return true;
  }
  // sink_goals/3: what holds once the text sink t of format/3 or
  // with_output_to/2 (v stands for it) has received the output: atom(A),
  // string(S), codes(Cs), chars(Cs) are ground; in codes(Cs, T) and
  // chars(Cs, T), Cs has T's groundness (Cs = T).
  void sink_goals(int32_t t, int32_t v, std::vector<Goal> &gs) {
    if (isvar(t) || nd(t).kind != Node::Compound) return;
    atom_t f = nd(t).name;
    int32_t k = nd(t).arity;
    if (k == 1 && (f == A.atom || f == A.string || f == A.codes || f == A.chars)) {
      Goal g = Goal::of(Goal::Gnd);
      g.vars = {v};
      gs.push_back(std::move(g));
    } else if (k == 2 && (f == A.codes || f == A.chars)) {
      Goal gc, gt;
      int32_t cv = arg_var(kid(t, 0), gc);
      int32_t tv = arg_var(kid(t, 1), gt);
      gs.push_back(std::move(gc));
      gs.push_back(std::move(gt));
      gs.push_back(eq(cv, tv));
    }
  }
  static Goal out_goal(int32_t v) {
    Goal g = Goal::of(Goal::Out);
    g.vars = {v};
    return g;
  }
  static Goal not_(Goal g0) {
    Goal g = Goal::of(Goal::Not);
    g.kids.push_back(std::move(g0));
    return g;
  }
  static Goal ite(Goal c, Goal t, Goal e) {
    Goal g = Goal::of(Goal::Ite);
    g.kids.reserve(3);
    g.kids.push_back(std::move(c));
    g.kids.push_back(std::move(t));
    g.kids.push_back(std::move(e));
    return g;
  }

  // args_vars/3 and the calln goal (in context module m) that follows it,
  // after the goals in all.
  Goal call_unknown(int32_t v, const std::vector<int32_t> &extra, atom_t m, std::vector<Goal> all = {}) {
    std::vector<int32_t> vs;
    for (int32_t t : extra) {
      Goal g;
      vs.push_back(arg_var(t, g));
      all.push_back(std::move(g));
    }
    Goal c = Goal::of(Goal::CallN);
    c.module = m;
    c.vars.push_back(v);
    c.vars.insert(c.vars.end(), vs.begin(), vs.end());
    all.push_back(std::move(c));
    return seq(Goal::And, std::move(all));
  }

  // qualified_goal/4: Mod:G with Mod unknown when reading, called with the
  // extra arguments: the whole term t is the goal.
  Goal qualified_goal(int32_t t, const std::vector<int32_t> &extra, atom_t m) {
    int32_t v = fresh();
    std::vector<Goal> all;
    all.push_back(bind(v, t));
    return call_unknown(v, extra, m, std::move(all));
  }

  // library_load/1: loading library files. (Its gvars(G, []) holds for
  // any G: a variable's mark is a compound without variables to gvars/3
  // when the list is closed, so the goal may have variables.)
  bool library_load(int32_t g) const {
    const Node &n = nd(g);
    if (n.kind != Node::Compound || n.arity < 1) return false;
    if (n.name != A.use_module && n.name != A.ensure_loaded && n.name != A.autoload && n.name != A.load_files &&
        n.name != A.reexport)
      return false;
    return library_specs(kid(g, 0));
  }
  bool library_specs(int32_t s) const {
    std::vector<int32_t> todo{s};
    while (!todo.empty()) {
      int32_t i = todo.back();
      todo.pop_back();
      const Node &n = nd(i);
      if (n.kind == Node::Atomic && PL_get_nil(n.ref)) continue;
      if (is_compound(i, A.list, 2)) {
        todo.push_back(kid(i, 1));
        todo.push_back(kid(i, 0));
        continue;
      }
      if (is_compound(i, A.library, 1)) continue;
      return false;
    }
    return true;
  }

  Goal call_extra(int32_t c, const std::vector<int32_t> &extra, atom_t m) {
    for (;;) {
      if (isvar(c)) return call_unknown(nd(c).var, extra, m);
      if (is_compound(c, A.colon, 2)) {
        int32_t m2 = kid(c, 0);
        if (nd(m2).kind == Node::Atom) {
          m = nd(m2).name;
          c = kid(c, 1);
          continue;
        }
        if (isvar(m2)) return qualified_goal(c, extra, m);
        return Goal::of(Goal::True);
      }
      // A lambda called with extra arguments is called as the term it is.
      int32_t lf, lp, lb;
      if (!extra.empty() && (lambda_parts(c, lf, lp, lb) || slash_parts(c, lf, lb))) {
        int32_t v = fresh();
        std::vector<Goal> all;
        all.push_back(closure_bind(v, c, m));
        return call_unknown(v, extra, m, std::move(all));
      }
      if (callable(c)) {
        if (extra.empty()) return body(c, m);
        // The goal built is made where the closure is written.
        if (src) src->meet(tr, c);
        std::vector<int32_t> args;
        if (nd(c).kind == Node::Compound)
          for (int32_t k = 0; k < nd(c).arity; ++k) args.push_back(kid(c, k));
        args.insert(args.end(), extra.begin(), extra.end());
        return body(tr.make_compound(nd(c).name, args), m);
      }
      return maybe_bound(extra);
    }
  }

  // The goals that follow these extra arguments of a call of a term that
  // is no goal (a string as a grammar body, a number): they may be bound,
  // to what is not known. Out of line, as the other helpers below, so
  // that the frames of the recursive walk stay small.
  __attribute__((noinline)) Goal maybe_bound(const std::vector<int32_t> &extra) {
    std::vector<Goal> all;
    for (int32_t t : extra) {
      Goal gt;
      int32_t v = arg_var(t, gt);
      Goal gnd = Goal::of(Goal::Gnd);
      gnd.vars = {v};
      std::vector<Goal> alt;
      alt.push_back(std::move(gnd));
      alt.push_back(Goal::of(Goal::True));
      std::vector<Goal> one;
      one.push_back(std::move(gt));
      one.push_back(seq(Goal::Or, std::move(alt)));
      all.push_back(seq(Goal::And, std::move(one)));
    }
    return seq(Goal::And, std::move(all));
  }

  Goal collect(Goal::Kind kind, int32_t t, int32_t g, int32_t l, atom_t m) {
    Goal gt, gl;
    int32_t tv = arg_var(t, gt);
    int32_t lv = arg_var(l, gl);
    Goal c = Goal::of(kind);
    c.kids.push_back(body(g, m));
    c.vars = {tv, lv};
    std::vector<Goal> all;
    all.push_back(std::move(gt));
    all.push_back(std::move(gl));
    all.push_back(std::move(c));
    return seq(Goal::And, std::move(all));
  }

  int32_t strip_carets(int32_t g) const {
    while (is_compound(g, A.caret, 2)) g = kid(g, 1);
    return g;
  }

  Goal aggregate(int32_t s, int32_t g, int32_t r, atom_t m) {
    if (!isvar(s) && (is_atom(s, A.count) || is_compound(s, A.count, 1) || is_compound(s, A.sum, 1))) {
      Goal gr;
      int32_t rv = arg_var(r, gr);
      Goal og = body(g, m);
      Goal gnd = Goal::of(Goal::Gnd);
      gnd.vars = {rv};
      std::vector<Goal> all;
      all.push_back(std::move(gr));
      all.push_back(not_(std::move(og)));
      all.push_back(std::move(gnd));
      return seq(Goal::And, std::move(all));
    }
    if (!isvar(s) && (is_compound(s, A.bag, 1) || is_compound(s, A.set, 1)))
      return collect(Goal::Findall, kid(s, 0), g, r, m);
    // The result is bound by the call (to a term made of the aggregation's).
    return aggregate_bound(body(g, m), s, r);
  }

  __attribute__((noinline)) Goal aggregate_bound(Goal og, int32_t s, int32_t r) {
    Goal gs, gr;
    int32_t sv = arg_var(s, gs);
    int32_t rv = arg_var(r, gr);
    std::vector<Goal> alt;
    alt.push_back(eq(rv, sv));
    alt.push_back(Goal::of(Goal::True));
    std::vector<Goal> all;
    all.push_back(not_(std::move(og)));
    all.push_back(std::move(gs));
    all.push_back(std::move(gr));
    all.push_back(seq(Goal::Or, std::move(alt)));
    return seq(Goal::And, std::move(all));
  }

  // call_with_depth_limit/3: the depth is ground after the goal.
  __attribute__((noinline)) Goal depth_bound(Goal og, int32_t depth) {
    Goal gr;
    int32_t rv = arg_var(depth, gr);
    Goal gnd = Goal::of(Goal::Gnd);
    gnd.vars = {rv};
    std::vector<Goal> all;
    all.push_back(std::move(og));
    all.push_back(std::move(gr));
    all.push_back(std::move(gnd));
    return seq(Goal::And, std::move(all));
  }

  // findall/4: the list is a cell before the tail, or the tail itself.
  __attribute__((noinline)) Goal findall4_bound(Goal og, int32_t list, int32_t tail) {
    Goal gl, gt;
    int32_t lv = arg_var(list, gl);
    int32_t tv = arg_var(tail, gt);
    int32_t xv = fresh();
    Goal gc = bind(lv, tr.make_compound(A.list, {tr.make_var(xv), tr.make_var(tv)}));
    std::vector<Goal> alt;
    alt.push_back(std::move(gc));
    alt.push_back(Goal::of(Goal::True));
    std::vector<Goal> all;
    all.push_back(not_(std::move(og)));
    all.push_back(std::move(gl));
    all.push_back(std::move(gt));
    all.push_back(seq(Goal::Or, std::move(alt)));
    return seq(Goal::And, std::move(all));
  }

  void dynamic_target(atom_t m, int32_t c) {
    for (;;) {
      int32_t h = is_compound(c, A.neck, 2) ? kid(c, 0) : c;
      if (is_compound(h, A.colon, 2) && nd(kid(h, 0)).kind == Node::Atom) {
        m = nd(kid(h, 0)).name;
        c = kid(h, 1);
        continue;
      }
      if (callable(h) && !is_compound(h, A.colon, 2)) {
        note_pred(defined_in_file, m, nd(h).name, nd(h).kind == Node::Compound ? nd(h).arity : 0);
        out += "D dynamic ";
        out += enc(m);
        out += ' ';
        out += enc(nd(h).name);
        out += ' ';
        out += std::to_string(nd(h).kind == Node::Compound ? nd(h).arity : 0);
        out += '\n';
      }
      return;
    }
  }

  void assert_target(int32_t g, atom_t m) {
    const Node &n = nd(g);
    if (n.kind != Node::Compound) return;
    if (!database_builtins.count(n.name)) return;
    if (n.arity == 0) return;  // assert() calls assert/0, which changes nothing
    dynamic_target(m, kid(g, 0));
  }

  void note_called(atom_t n, int32_t k) {
    uint64_t key = pred_key(n, k);
    if (called_in_file.count(key) || !new_call_seen.insert(key).second) return;
    new_calls.emplace_back(n, k);
  }

  Goal body(int32_t g, atom_t m) {
    check_stack();
    if (src) src->meet(tr, g);
    if (isvar(g)) {
      Goal c = Goal::of(Goal::CallN);
      c.module = m;
      c.vars = {nd(g).var};
      return c;
    }
    const Node &n = nd(g);
    if (n.kind == Node::Compound) {
      atom_t f = n.name;
      int32_t k = n.arity;
      if (f == A.colon && k == 2) {
        int32_t m2 = kid(g, 0);
        if (nd(m2).kind == Node::Atom) return body(kid(g, 1), nd(m2).name);
        if (isvar(m2)) return qualified_goal(g, {}, m);
        return Goal::of(Goal::True);
      }
      if (f == A.comma && k == 2) {
        Goal a = Goal::of(Goal::And);
        conj(g, m, a.kids);
        return a;
      }
      if (f == A.semicolon && k == 2) {
        int32_t l = kid(g, 0);
        if (is_compound(l, A.arrow, 2) || is_compound(l, A.soft_arrow, 2)) {
          Goal c = body(kid(l, 0), m);
          Goal t = body(kid(l, 1), m);
          Goal e = body(kid(g, 1), m);
          return ite(std::move(c), std::move(t), std::move(e));
        }
      }
      if ((f == A.semicolon || f == A.bar) && k == 2) {
        std::vector<Goal> gs;
        gs.push_back(body(kid(g, 0), m));
        gs.push_back(body(kid(g, 1), m));
        return seq(Goal::Or, std::move(gs));
      }
      if ((f == A.arrow || f == A.soft_arrow) && k == 2) {
        Goal c = body(kid(g, 0), m);
        Goal t = body(kid(g, 1), m);
        return ite(std::move(c), std::move(t), Goal::of(Goal::Fail));
      }
      if ((f == A.not_provable || f == A.not_) && k == 1) return not_(body(kid(g, 0), m));
      if (f == A.forall && k == 2) {
        Goal oc = body(kid(g, 0), m);
        Goal oa = body(kid(g, 1), m);
        std::vector<Goal> gs;
        gs.push_back(std::move(oc));
        gs.push_back(not_(std::move(oa)));
        return not_(seq(Goal::And, std::move(gs)));
      }
    } else if (n.kind == Node::Atom) {
      if (n.name == A.true_ || n.name == A.otherwise || n.name == A.cut) return Goal::of(Goal::True);
      if (n.name == A.fail || n.name == A.false_) return Goal::of(Goal::Fail);
    }
    if (n.kind == Node::Compound) {
      atom_t f = n.name;
      int32_t k = n.arity;
      if (f == A.equals && k == 2) return eq_goal(kid(g, 0), kid(g, 1), m);
      if (f == A.call && k == 1) return body(kid(g, 0), m);
      if (f == A.call) {
        if (k == 0) throw NoClause();  // compound_name_arguments(G, call, [C|Extra]) fails
        std::vector<int32_t> extra;
        for (int32_t i = 1; i < k; ++i) extra.push_back(kid(g, i));
        return call_extra(kid(g, 0), extra, m);
      }
      if (f == A.phrase && k == 2) return call_extra(kid(g, 0), {kid(g, 1), nil_node()}, m);
      if (f == A.phrase && k == 3) return call_extra(kid(g, 0), {kid(g, 1), kid(g, 2)}, m);
      if ((f == A.once || f == A.time) && k == 1) return body(kid(g, 0), m);
      if (f == A.ignore && k == 1) {
        std::vector<Goal> gs;
        gs.push_back(body(kid(g, 0), m));
        gs.push_back(Goal::of(Goal::True));
        return seq(Goal::Or, std::move(gs));
      }
      if (f == A.call_cleanup && k == 2) {
        Goal oc = body(kid(g, 1), m);
        Goal og = body(kid(g, 0), m);
        std::vector<Goal> gs;
        gs.push_back(not_(std::move(oc)));
        gs.push_back(std::move(og));
        return seq(Goal::And, std::move(gs));
      }
      if (f == A.setup_call_cleanup && k == 3) {
        Goal os = body(kid(g, 0), m);
        Goal oc = body(kid(g, 2), m);
        Goal og = body(kid(g, 1), m);
        std::vector<Goal> gs;
        gs.push_back(std::move(os));
        gs.push_back(not_(std::move(oc)));
        gs.push_back(std::move(og));
        return seq(Goal::And, std::move(gs));
      }
      // The sink of with_output_to/2 and the catcher of catch/3 receive
      // terms made outside the program's data.
      if (f == A.with_output_to && k == 2) {
        Goal og = body(kid(g, 1), m);
        Goal gs_;
        int32_t sv = arg_var(kid(g, 0), gs_);
        std::vector<Goal> gs;
        gs.push_back(std::move(og));
        gs.push_back(std::move(gs_));
        gs.push_back(out_goal(sv));
        sink_goals(kid(g, 0), sv, gs);
        return seq(Goal::And, std::move(gs));
      }
      if ((f == A.catch_ || f == A.catch_with_backtrace) && k == 3) {
        Goal og = body(kid(g, 0), m);
        Goal gc;
        int32_t cv = arg_var(kid(g, 1), gc);
        Goal orr = body(kid(g, 2), m);
        std::vector<Goal> rs;
        rs.push_back(std::move(gc));
        rs.push_back(out_goal(cv));
        rs.push_back(std::move(orr));
        std::vector<Goal> gs;
        gs.push_back(std::move(og));
        gs.push_back(seq(Goal::And, std::move(rs)));
        return seq(Goal::Or, std::move(gs));
      }
      // The outputs of call_with_depth_limit/3 and findall/4 are bound by
      // the call (the depth is ground; the list is a cell before the tail).
      if (f == A.call_with_depth_limit && k == 3) return depth_bound(body(kid(g, 0), m), kid(g, 2));
      if (f == A.call_with_time_limit && k == 2) return body(kid(g, 1), m);
      if (f == A.findall && k == 3) return collect(Goal::Findall, kid(g, 0), kid(g, 1), kid(g, 2), m);
      if ((f == A.bagof || f == A.setof) && k == 3)
        return collect(Goal::Bagof, kid(g, 0), strip_carets(kid(g, 1)), kid(g, 2), m);
      if (f == A.aggregate_all && k == 3) return aggregate(kid(g, 0), kid(g, 1), kid(g, 2), m);
      if (f == A.findall && k == 4) return findall4_bound(body(kid(g, 1), m), kid(g, 2), kid(g, 3));
    }
    // Loading a library file while the program runs loads the system's
    // own code.
    if (library_load(g)) return Goal::of(Goal::True);
    if (callable(g)) {
      assert_target(g, m);
      atom_t name = n.name;
      int32_t k = n.kind == Node::Compound ? n.arity : 0;
      std::vector<Goal> all;
      Goal c = Goal::of(Goal::Call);
      c.module = m;
      c.name = name;
      c.arity = k;
      // The call is where the goal is, whatever the lambdas among its
      // arguments meet.
      int64_t at_line = src ? src->line : 0, at_col = src ? src->col : 0;
      for (int32_t i = 0; i < k; ++i) {
        int32_t t = kid(g, i);
        if (isvar(t)) {
          c.vars.push_back(nd(t).var);
        } else {
          int32_t v = fresh();
          c.vars.push_back(v);
          all.push_back(closure_bind(v, t, m));
        }
      }
      note_called(name, k);
      note_pred(module_calls_in_file, m, name, k);
      if (src) {
        src->line = c.line = at_line;
        src->col = c.col = at_col;
      }
      // text_sink/2: format/3 and its kin write to a sink
      bool sink = k > 0 && text_sinks.count(pred_key(name, k));
      int32_t sink_var = sink ? c.vars[0] : -1;
      all.push_back(std::move(c));
      if (name == A.format && (k == 2 || k == 3)) format_goals(kid(g, k - 2), kid(g, k - 1), all);
      if (sink_var >= 0) sink_goals(kid(g, 0), sink_var, all);
      return seq(Goal::And, std::move(all));
    }
    return Goal::of(Goal::True);
  }

  // conj/4: the goals of a conjunction, however it nests, as one list.
  void conj(int32_t g, atom_t m, std::vector<Goal> &gs) {
    while (is_compound(g, A.comma, 2)) {
      conj(kid(g, 0), m, gs);
      g = kid(g, 1);
    }
    gs.push_back(body(g, m));
  }

  int32_t nil_node() {
    if (nil < 0) {
      term_t t = PL_new_term_ref();
      if (!PL_put_nil(t)) throw NoClause();
      nil = tr.make_atomic(t);
    }
    return nil;
  }
};

// ---------------------------------------------------------------------
// simplify/2

bool has_call(const Goal &g) {
  check_stack();
  if (g.kind == Goal::Call || g.kind == Goal::CallN) return true;
  for (const Goal &k : g.kids)
    if (has_call(k)) return true;
  return false;
}

Goal simplify(Goal g) {
  check_stack();
  switch (g.kind) {
    case Goal::And: {
      std::vector<Goal> l2;
      for (Goal &k : g.kids) {
        Goal s = simplify(std::move(k));
        if (s.kind == Goal::And) {
          for (Goal &x : s.kids) l2.push_back(std::move(x));
        } else if (s.kind != Goal::True) {
          l2.push_back(std::move(s));
        }
      }
      // Goals after a failure are dropped.
      for (size_t i = 0; i < l2.size(); ++i)
        if (l2[i].kind == Goal::Fail) {
          l2.resize(i + 1);
          break;
        }
      if (l2.empty()) return Goal::of(Goal::True);
      if (l2.size() == 1) return std::move(l2[0]);
      g.kids = std::move(l2);
      return g;
    }
    case Goal::Or: {
      std::vector<Goal> l2;
      for (Goal &k : g.kids) {
        Goal s = simplify(std::move(k));
        if (s.kind == Goal::Or) {
          for (Goal &x : s.kids)
            if (x.kind != Goal::Fail) l2.push_back(std::move(x));
        } else if (s.kind != Goal::Fail) {
          l2.push_back(std::move(s));
        }
      }
      if (l2.empty()) return Goal::of(Goal::Fail);
      if (l2.size() == 1) return std::move(l2[0]);
      g.kids = std::move(l2);
      return g;
    }
    case Goal::Ite: {
      Goal c = simplify(std::move(g.kids[0]));
      Goal t = simplify(std::move(g.kids[1]));
      Goal e = simplify(std::move(g.kids[2]));
      if (c.kind == Goal::Fail) return e;
      g.kids[0] = std::move(c);
      g.kids[1] = std::move(t);
      g.kids[2] = std::move(e);
      return g;
    }
    case Goal::Findall:
    case Goal::Bagof:
      g.kids[0] = simplify(std::move(g.kids[0]));
      return g;
    case Goal::Yall:
      g.kids[0] = simplify(std::move(g.kids[0]));
      g.kids[1] = simplify(std::move(g.kids[1]));
      return g;
    case Goal::Not: {
      Goal s = simplify(std::move(g.kids[0]));
      if (!has_call(s)) return Goal::of(Goal::True);
      g.kids[0] = std::move(s);
      return g;
    }
    default:
      return g;
  }
}

// ---------------------------------------------------------------------
// The records

void write_ints(std::string &o, const std::vector<int32_t> &vs, size_t from) {
  for (size_t i = from; i < vs.size(); ++i) {
    o += ' ';
    o += std::to_string(vs[i]);
  }
}

void write_names(std::string &o, const std::vector<atom_t> &ns) {
  for (atom_t a : ns) {
    o += ' ';
    o += enc(a);
  }
}

void write_goal(std::string &o, const Goal &g) {
  check_stack();
  switch (g.kind) {
    case Goal::True: o += "true"; break;
    case Goal::Fail: o += "fail"; break;
    case Goal::And:
    case Goal::Or:
      o += g.kind == Goal::And ? "(and" : "(or";
      for (const Goal &k : g.kids) {
        o += ' ';
        write_goal(o, k);
      }
      o += ')';
      break;
    case Goal::Ite:
      o += "(ite ";
      write_goal(o, g.kids[0]);
      o += ' ';
      write_goal(o, g.kids[1]);
      o += ' ';
      write_goal(o, g.kids[2]);
      o += ')';
      break;
    case Goal::Eq:
      o += "(eq " + std::to_string(g.vars[0]) + ' ' + std::to_string(g.vars[1]) + ')';
      break;
    case Goal::Gnd:
      o += "(gnd " + std::to_string(g.vars[0]);
      write_names(o, g.names);
      o += ')';
      break;
    case Goal::Out: o += "(out " + std::to_string(g.vars[0]) + ")"; break;
    case Goal::Tm:
      o += "(tm " + std::to_string(g.vars[0]) + ' ';
      o += enc(g.name);
      o += ' ' + std::to_string(g.arity) + ' ' + std::to_string(g.vars.size() - 1);
      write_ints(o, g.vars, 1);
      write_names(o, g.names);
      o += ')';
      break;
    case Goal::Call:
      o += "(call ";
      o += enc(g.module);
      o += ' ';
      o += enc(g.name);
      o += ' ' + std::to_string(g.arity);
      write_ints(o, g.vars, 0);
      o += ')';
      break;
    case Goal::CallN:
      o += "(calln ";
      o += enc(g.module);
      o += ' ' + std::to_string(g.vars[0]) + ' ' + std::to_string(g.vars.size() - 1);
      write_ints(o, g.vars, 1);
      o += ')';
      break;
    case Goal::Findall:
    case Goal::Bagof:
      o += g.kind == Goal::Findall ? "(findall " : "(bagof ";
      o += std::to_string(g.vars[0]) + ' ';
      write_goal(o, g.kids[0]);
      o += ' ' + std::to_string(g.vars[1]) + ')';
      break;
    case Goal::Not:
      o += "(not ";
      write_goal(o, g.kids[0]);
      o += ')';
      break;
    case Goal::Cl: {
      o += "(cl " + std::to_string(g.vars[0]) + ' ';
      o += g.module ? enc(g.module) : std::string("-");
      o += ' ';
      o += enc(g.name);
      o += ' ' + std::to_string(g.arity);
      for (size_t i = 0, t = 0; i < g.shape.size();) {
        int32_t s = g.shape[i++];
        if (s >= 0) {
          o += ' ' + std::to_string(s);
          continue;
        }
        atom_t f = g.shape_names[t];
        int32_t fa = g.shape_arities[t++];
        if (!f) {
          o += " ()";
          continue;
        }
        o += " (";
        o += enc(f);
        o += ' ' + std::to_string(fa);
        for (int32_t n = -1 - s, j = 0; j < n; ++j) o += ' ' + std::to_string(g.shape[i++]);
        o += ')';
      }
      write_names(o, g.names);
      o += ')';
      break;
    }
    case Goal::Yall: {
      o += "(yall " + std::to_string(g.vars[0]) + ' ';
      o += enc(g.module);
      size_t nf = static_cast<size_t>(g.arity);
      o += ' ' + std::to_string(nf);
      for (size_t i = 1; i <= nf; ++i) o += ' ' + std::to_string(g.vars[i]);
      if (g.name == A.slash) {
        o += " -";
      } else {
        o += ' ' + std::to_string(g.vars.size() - 1 - nf);
        write_ints(o, g.vars, 1 + nf);
      }
      o += ' ';
      write_goal(o, g.kids[0]);
      o += ' ';
      write_goal(o, g.kids[1]);
      o += ')';
      break;
    }
  }
}

bool write_out(const std::string &s) {
  if (s.empty()) return true;
  IOSTREAM *os = Scurrent_output;
  return Sfwrite(s.data(), 1, s.size(), os) == s.size();
}

// The records of one clause of module m: those written before a failure
// (pre: the D records of assertions) and, unless it fails, the N and C
// records (rec); the calls that no earlier clause of the file made are
// noted and added to calls, failure or not. False when the clause cannot
// be normalised.
enum class Records { Done, Failed, Deep };

Records clause_records(atom_t m, term_t head, term_t body, std::string &pre, std::string &rec,
                       std::vector<std::pair<atom_t, int32_t>> &calls, SourceGoals *src) {
  Records result = Records::Failed;
  atom_t stored_name = 0;
  int32_t stored_arity = 0;
  size_t first_call = calls.size();
  begin_walk(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  fid_t fid = PL_open_foreign_frame();
  try {
    // One tree for every clause: its vectors keep their room.
    static Tree tr;
    tr.nodes.clear();
    tr.kids.clear();
    tr.temps = 0;
    tr.keep_terms = src != nullptr;
    int32_t h = tr.convert(head);
    int32_t b = tr.convert(body);
    Node hn = tr.nodes[h];
    // [] is no atom, but SWI-Prolog defines []/0 of a clause [] :- Body.
    if (hn.kind == Node::Atomic && PL_get_nil(hn.ref) && PL_get_atom(hn.ref, &hn.name)) hn.kind = Node::Atom;
    if (hn.kind != Node::Atom && hn.kind != Node::Compound) throw NoClause();
    // A compound of no arguments (stop() :- ...) defines Name/0, as an atom.
    int32_t arity = hn.kind == Node::Compound ? hn.arity : 0;
    // Its C record, or the I record of a clause that cannot be normalised.
    note_pred(defined_in_file, m, hn.name, arity);
    stored_name = hn.name;
    stored_arity = arity;
    // Head arguments that are variables met there first keep their place;
    // the other variables follow in the order in which they occur.
    std::vector<int32_t> final_of(static_cast<size_t>(tr.temps), -1);
    std::vector<int32_t> pending;
    for (int32_t i = 0; i < arity; ++i) {
      const Node &a = tr.nodes[tr.kids[hn.first + i]];
      if (a.kind == Node::Var && final_of[a.var] < 0)
        final_of[a.var] = i;
      else
        pending.push_back(i);
    }
    int32_t n = arity;
    for (int32_t &f : final_of)
      if (f < 0) f = n++;
    for (Node &nd : tr.nodes)
      if (nd.kind == Node::Var) nd.var = final_of[nd.var];
    if (src) src->read(final_of);
    Normaliser nz{tr, n, {}, calls, 0, 0, {}, pre, -1, src};
    std::vector<Goal> all;
    for (int32_t i : pending) all.push_back(nz.unify(tr.make_var(i), tr.kids[hn.first + i]));
    all.push_back(nz.body(b, m));
    Goal g = simplify(Normaliser::seq(Goal::And, std::move(all)));
    if (src) src->records(rec, g, arity, final_of);
    rec += "C ";
    rec += enc(m);
    rec += ' ';
    rec += enc(hn.name);
    rec += ' ' + std::to_string(arity) + ' ' + std::to_string(nz.next) + ' ';
    write_goal(rec, g);
    rec += '\n';
    result = Records::Done;
  } catch (const TooDeep &) {
    // As for a clause that cannot be normalised; the reader says why.
    rec.clear();
    result = Records::Deep;
  } catch (const NoClause &) {
    // the records written before the failure stay (pre), as in Prolog
    PL_clear_exception();
    rec.clear();
  } catch (const std::bad_alloc &) {
    PL_clear_exception();
    rec.clear();
  }
  PL_discard_foreign_frame(fid);
  stack_base = 0;
  // A clause too deep to walk is lost (its predicate claims nothing).
  if (stored_name && result != Records::Deep) store_clause(m, stored_name, stored_arity, head, body);
  for (size_t i = first_call; i < calls.size(); ++i) {
    const auto &c = calls[i];
    called_in_file.insert(pred_key(c.first, c.second));
    PL_register_atom(c.first);
    called_atoms.push_back(c);
  }
  return result;
}

// The calls (Name/Arity) that no earlier clause of the file made, as a list.
bool unify_calls(term_t new_calls, const std::vector<std::pair<atom_t, int32_t>> &calls) {
  term_t l = PL_copy_term_ref(new_calls), hd = PL_new_term_ref();
  static functor_t slash = PL_new_functor(PL_new_atom("/"), 2);
  for (auto &c : calls)
    if (!PL_unify_list(l, hd, l) || !PL_unify_term(hd, PL_FUNCTOR, slash, PL_ATOM, c.first, PL_INT, c.second))
      return false;
  return PL_unify_nil(l);
}

// The goals of the text (source(...)) or none; ptr gets the entry to look
// at first for the next clause of the same term (0 for none).
struct SourceArg {
  SourceGoals goals;
  bool on = false;
  explicit SourceArg(term_t source) { on = goals.get(source); }
  SourceGoals *get() { return on ? &goals : nullptr; }
  bool unify_ptr(term_t ptr) const { return PL_unify_int64(ptr, on ? static_cast<int64_t>(goals.ptr) : 0); }
};

// gn_clause(+Module, +Head, +Body, +Source, -Ptr, -NewCalls, -Ok)
foreign_t gn_clause(term_t module, term_t head, term_t body, term_t source, term_t ptr, term_t new_calls,
                    term_t ok) {
  atom_t m;
  if (!PL_get_atom(module, &m)) return FALSE;
  SourceArg sa(source);
  std::string pre, rec;
  std::vector<std::pair<atom_t, int32_t>> calls;
  Records r = clause_records(m, head, body, pre, rec, calls, sa.get());
  if (!write_out(pre) || !write_out(rec)) return FALSE;
  return unify_calls(new_calls, calls) && sa.unify_ptr(ptr) &&
         PL_unify_atom_chars(ok, r == Records::Done ? "true" : r == Records::Deep ? "deep" : "false");
}

bool has_dot_or_dict(term_t t, bool &dict);

// A clause or fact of module m that term1/3 of terms.pl would hand to
// clause_mod2/3 unchanged (no directive, CHR rule, module qualification,
// DCG or => rule, dict, qualified head, term_expansion definition): its
// records are added to out (the I record when it cannot be normalised).
// False, adding nothing, for any other term.
bool plain_term(term_t t, atom_t m, std::string &out, std::vector<std::pair<atom_t, int32_t>> &calls,
                SourceGoals *src) {
  atom_t name;
  size_t arity = 0;
  term_t head = PL_new_term_ref(), body = PL_new_term_ref();
  if (PL_get_compound_name_arity_sz(t, &name, &arity)) {
    if (name == A.neck && arity == 2) {
      if (!PL_get_arg(1, t, head) || !PL_get_arg(2, t, body)) return false;
    } else {
      if ((arity == 1 && (name == A.neck || name == A.query)) ||
          (arity == 2 && (name == A.chr_simp || name == A.chr_prop || name == A.at || name == A.pragma ||
                          name == A.colon || name == A.dcg || name == A.ssu)))
        return false;
      if (!PL_put_term(head, t) || !PL_put_atom(body, A.true_)) return false;
    }
  } else if (PL_is_atom(t)) {
    if (!PL_put_term(head, t) || !PL_put_atom(body, A.true_)) return false;
  } else {
    return false;
  }
  bool dict = false;
  if (has_dot_or_dict(t, dict) || dict) return false;
  atom_t hname;
  size_t harity = 0;
  if (PL_get_compound_name_arity_sz(head, &hname, &harity)) {
    if (hname == A.colon && harity == 2) return false;
  } else if (!PL_get_atom(head, &hname)) {
    return false;
  }
  if (hname == A.term_expansion && (harity == 2 || harity == 4)) return false;
  std::string pre, rec;
  Records r = clause_records(m, head, body, pre, rec, calls, src);
  if (r == Records::Deep) return false;
  if (r == Records::Failed) rec = "I " + enc(m) + ' ' + enc(hname) + ' ' + std::to_string(harity) + '\n';
  out += pre;
  out += rec;
  return true;
}

// gn_term(+Term, +Module, +Source, -Ptr, -NewCalls): plain_term/5 for one
// term, its records written. Fails, writing nothing, for any other term.
foreign_t gn_term(term_t t, term_t module, term_t source, term_t ptr, term_t new_calls) {
  atom_t m;
  if (!PL_get_atom(module, &m)) return FALSE;
  SourceArg sa(source);
  std::string out;
  std::vector<std::pair<atom_t, int32_t>> calls;
  if (!plain_term(t, m, out, calls, sa.get())) return FALSE;
  return write_out(out) && unify_calls(new_calls, calls) && sa.unify_ptr(ptr);
}

// gn_read(+In, +SyntaxModule, +Module, -P0, -Term, -TermPos, -Error, -NewCalls)
// reads terms from In as read_loop/5 does (read_term/3 with
// module(SyntaxModule), syntax_errors(error), term_position(TermPos)) and
// writes the records of the plain clauses among them (plain_term/4), up to
// the first term that the read loop must see itself: Term is that term
// (end_of_file at the end), P0 the stream position before it, and Error
// the error that reading it raised, or none. The caller makes sure that
// no condition is skipping and no library waits or expands, which plain
// clauses do not change.
foreign_t gn_read(term_t in, term_t sm, term_t module, term_t p0, term_t term, term_t tpos, term_t error,
                  term_t new_calls) {
  atom_t m;
  if (!PL_get_atom(module, &m)) return FALSE;
  static predicate_t read_term3 = PL_predicate("read_term", 3, "system");
  static functor_t module1 = PL_new_functor(PL_new_atom("module"), 1);
  static functor_t syntax_errors1 = PL_new_functor(PL_new_atom("syntax_errors"), 1);
  static functor_t term_position1 = PL_new_functor(PL_new_atom("term_position"), 1);
  static functor_t stream_position4 = PL_new_functor(PL_new_atom("$stream_position"), 4);
  static atom_t error_atom = PL_new_atom("error"), eof = PL_new_atom("end_of_file");
  std::vector<std::pair<atom_t, int32_t>> calls;
  std::string out;
  for (;;) {
    fid_t fid = PL_open_foreign_frame();
    IOSTREAM *s = nullptr;
    if (!PL_get_stream(in, &s, SIO_INPUT)) {
      PL_close_foreign_frame(fid);
      return FALSE;
    }
    IOPOS pos{};
    if (s->position) pos = *s->position;
    PL_release_stream(s);
    term_t args = PL_new_term_refs(3), tp = PL_new_term_ref(), pt = PL_new_term_ref();
    if (!PL_put_term(args, in) ||
        !PL_unify_term(args + 2, PL_LIST, 3, PL_FUNCTOR, module1, PL_TERM, sm, PL_FUNCTOR, syntax_errors1,
                       PL_ATOM, error_atom, PL_FUNCTOR, term_position1, PL_TERM, tp) ||
        !PL_unify_term(pt, PL_FUNCTOR, stream_position4, PL_INT64, pos.charno, PL_INT, pos.lineno, PL_INT,
                       pos.linepos, PL_INT64, pos.byteno)) {
      PL_close_foreign_frame(fid);
      return FALSE;
    }
    qid_t q = PL_open_query(nullptr, PL_Q_CATCH_EXCEPTION, read_term3, args);
    int ok = PL_next_solution(q);
    term_t ex = ok ? 0 : PL_exception(q);
    record_t rec = ex ? PL_record(ex) : 0;
    PL_cut_query(q);
    atom_t a;
    bool handled = false;
    if (ok && !(PL_get_atom(args + 1, &a) && a == eof)) {
      size_t before = out.size();
      handled = plain_term(args + 1, m, out, calls, nullptr);
      if (!handled) out.resize(before);
    }
    if (handled) {
      PL_discard_foreign_frame(fid);  // the term's memory with it
      if (out.size() >= (1u << 16)) {
        if (!write_out(out)) return FALSE;
        out.clear();
      }
      continue;
    }
    // The read loop sees this term (or error) itself.
    if (!write_out(out)) return FALSE;
    term_t e = PL_new_term_ref();
    if (rec) {
      if (!PL_recorded(rec, e)) return FALSE;
      PL_erase(rec);
    } else if (!ok) {
      return FALSE;  // read_term/3 failed without an error
    } else if (!PL_put_atom_chars(e, "none")) {
      return FALSE;
    }
    int r = PL_unify(p0, pt) && PL_unify(error, e) && (rec || (PL_unify(term, args + 1) && PL_unify(tpos, tp))) &&
            unify_calls(new_calls, calls);
    PL_close_foreign_frame(fid);
    return r;
  }
}

// gn_emit(+Items): one record, as emit/1 of records.pl writes it, when
// every item is an atom or a small integer; fails, writing nothing,
// otherwise.
foreign_t gn_emit(term_t items) {
  term_t l = PL_copy_term_ref(items), h = PL_new_term_ref();
  std::string line;
  bool first = true;
  while (PL_get_list(l, h, l)) {
    if (!first) line += ' ';
    first = false;
    atom_t a;
    int64_t i;
    if (PL_is_integer(h)) {
      if (!PL_get_int64(h, &i)) return FALSE;
      line += std::to_string(i);
    } else if (PL_get_atom(h, &a) && PL_is_atom(h)) {
      try {
        line += enc(a);
      } catch (const NoClause &) {
        return FALSE;
      }
    } else {
      return FALSE;
    }
  }
  if (!PL_get_nil(l)) return FALSE;
  line += '\n';
  return write_out(line);
}

// gn_file_kind(+Path, -Kind): what the path names, following symbolic
// links: file, directory, missing, fifo, device, socket, loop (too many
// levels of symbolic links) or error(Text). Nothing is opened: opening a
// FIFO waits for a writer.
foreign_t gn_file_kind(term_t path, term_t kind) {
  char *name = nullptr;
  if (!PL_get_file_name(path, &name, PL_FILE_OSPATH)) return FALSE;
  struct stat st;
  const char *k = nullptr;
  if (stat(name, &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR)
      k = "missing";
    else if (e == ELOOP)
      k = "loop";
    else {
      static functor_t error1 = PL_new_functor(PL_new_atom("error"), 1);
      return PL_unify_term(kind, PL_FUNCTOR, error1, PL_UTF8_CHARS, std::strerror(e));
    }
  } else if (S_ISREG(st.st_mode)) {
    k = "file";
  } else if (S_ISDIR(st.st_mode)) {
    k = "directory";
  } else if (S_ISFIFO(st.st_mode)) {
    k = "fifo";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    k = "device";
  } else if (S_ISSOCK(st.st_mode)) {
    k = "socket";
  } else {
    k = "device";
  }
  return PL_unify_atom_chars(kind, k);
}

// gn_encode(+Atom, -Encoded): the percent-encoded text of an atom.
foreign_t gn_encode(term_t atom, term_t encoded) {
  atom_t a;
  if (!PL_get_atom(atom, &a)) return FALSE;
  try {
    const std::string &e = enc(a);
    return PL_unify_atom_nchars(encoded, e.size(), e.data());
  } catch (const NoClause &) {
    return FALSE;
  }
}

// gn_database_builtins(+Names): the names of the database builtins.
foreign_t gn_database_builtins(term_t names) {
  term_t l = PL_copy_term_ref(names), h = PL_new_term_ref();
  atom_t a;
  while (PL_get_list(l, h, l))
    if (PL_get_atom(h, &a) && database_builtins.insert(a).second) PL_register_atom(a);
  return PL_get_nil(l);
}

// gn_text_sinks(+Preds): Name/Arity of the predicates whose first
// argument is a text sink (text_sink/2 of clauses.pl).
foreign_t gn_text_sinks(term_t preds) {
  term_t l = PL_copy_term_ref(preds), h = PL_new_term_ref(), a = PL_new_term_ref();
  atom_t n;
  int k;
  while (PL_get_list(l, h, l)) {
    if (!PL_get_arg(1, h, a) || !PL_get_atom(a, &n) || !PL_get_arg(2, h, a) || !PL_get_integer(a, &k))
      return FALSE;
    if (text_sinks.insert(pred_key(n, k)).second) PL_register_atom(n);
  }
  return PL_get_nil(l);
}

// gn_format_directives(+Kinds): Kind-Codes pairs, the directives of
// format/2,3 by what they do with their arguments (format_directives/2 of
// clauses.pl): ground, open, two, none.
foreign_t gn_format_directives(term_t kinds) {
  term_t l = PL_copy_term_ref(kinds), h = PL_new_term_ref(), a = PL_new_term_ref();
  while (PL_get_list(l, h, l)) {
    char *kind = nullptr, *codes = nullptr;
    if (!PL_get_arg(1, h, a) || !PL_get_atom_chars(a, &kind) || !PL_get_arg(2, h, a) ||
        !PL_get_list_chars(a, &codes, CVT_LIST))
      return FALSE;
    std::string k = kind;
    std::string *set = k == "ground" ? &format_ground : k == "open" ? &format_open : k == "two" ? &format_two
                       : k == "none" ? &format_none : nullptr;
    if (!set) return FALSE;
    *set = codes;
  }
  return PL_get_nil(l);
}

// gn_outside_names(+Names): the names of the system's built-in predicates
// and of the autoload library's.
foreign_t gn_outside_names(term_t names) {
  for (atom_t a : outside_names) PL_unregister_atom(a);
  outside_names.clear();
  term_t l = PL_copy_term_ref(names), h = PL_new_term_ref();
  atom_t a;
  while (PL_get_list(l, h, l))
    if (PL_get_atom(h, &a) && outside_names.insert(a).second) PL_register_atom(a);
  return PL_get_nil(l);
}

// gn_data_names(-Names): the names of the file's data so far, in the order
// met, that are among the outside names (the only ones outside_arity/2 of
// resolution.pl has an answer for).
foreign_t gn_data_names(term_t names) {
  term_t l = PL_copy_term_ref(names), h = PL_new_term_ref();
  for (atom_t a : data_order)
    if (outside_names.count(a) && (!PL_unify_list(l, h, l) || !PL_unify_atom(h, a))) return FALSE;
  return PL_unify_nil(l);
}

// gn_note_definition(+Module, +Name, +Arity), gn_note_call(+Module, +Name,
// +Arity): a definition or a call that the reader's own records make.
foreign_t gn_note_definition(term_t module, term_t name, term_t arity) {
  atom_t m, n;
  int k;
  if (!PL_get_atom(module, &m) || !PL_get_atom(name, &n) || !PL_get_integer(arity, &k)) return FALSE;
  note_pred(defined_in_file, m, n, k);
  return TRUE;
}

foreign_t gn_note_call(term_t module, term_t name, term_t arity) {
  atom_t m, n;
  int k;
  if (!PL_get_atom(module, &m) || !PL_get_atom(name, &n) || !PL_get_integer(arity, &k)) return FALSE;
  note_pred(module_calls_in_file, m, n, k);
  return TRUE;
}

// gn_library_call(+Name, +Arity): some call of Name/Arity in the file is
// made from a module that the file gives no definition of it, nor user.
foreign_t gn_library_call(term_t name, term_t arity) {
  atom_t n;
  int k;
  if (!PL_get_atom(name, &n) || !PL_get_integer(arity, &k)) return FALSE;
  static atom_t user = PL_new_atom("user");
  if (defined_in_file.count({user, n, k})) return FALSE;
  for (const PredKey &c : module_calls_in_file)
    if (c.n == n && c.k == k && !defined_in_file.count(c)) return TRUE;
  return FALSE;
}

// gn_stored_clauses(+Module, +Name, +Arity, -Clauses): the clauses
// (Head :- Body) the file has given Module:Name/Arity so far, as read, or
// overflow when it has more than are kept; fails when it has given none.
foreign_t gn_stored_clauses(term_t module, term_t name, term_t arity, term_t clauses) {
  atom_t m, n;
  int k;
  if (!PL_get_atom(module, &m) || !PL_get_atom(name, &n) || !PL_get_integer(arity, &k)) return FALSE;
  auto it = stored_clauses.find(PredKey{m, n, k});
  if (it == stored_clauses.end()) return FALSE;
  if (it->second.overflow) return PL_unify_atom_chars(clauses, "overflow");
  term_t l = PL_copy_term_ref(clauses), h = PL_new_term_ref(), c = PL_new_term_ref();
  for (record_t r : it->second.clauses)
    if (!PL_recorded(r, c) || !PL_unify_list(l, h, l) || !PL_unify(h, c)) return FALSE;
  return PL_unify_nil(l);
}

foreign_t gn_new_file() {
  forget_stored();
  forget_preds(defined_in_file);
  forget_preds(module_calls_in_file);
  called_in_file.clear();
  for (atom_t a : data_in_file) PL_unregister_atom(a);
  data_in_file.clear();
  data_order.clear();
  for (auto &c : called_atoms) PL_unregister_atom(c.first);
  called_atoms.clear();
  return TRUE;
}

// Whether t has a '.'/2 subterm; dict tells whether it has a dict.
bool has_dot_or_dict(term_t t0, bool &dict) {
  term_t t = PL_copy_term_ref(t0);
  dict = false;
  if (!PL_is_compound(t)) return false;
  static atom_t dot = PL_new_atom(".");
  struct Frame {
    term_t t;
    size_t next, arity;
  };
  std::vector<Frame> stack;
  std::vector<term_t> spare;
  term_t cur = t;
  for (;;) {
    atom_t name;
    size_t arity = 0;
    if (PL_get_compound_name_arity_sz(cur, &name, &arity)) {
      if (name == dot && arity == 2) return true;
      if (name == dict_functor_name) dict = true;
      if (arity > 0)
        stack.push_back({cur, 0, arity});
      else
        spare.push_back(cur);
    } else {
      spare.push_back(cur);
    }
    if (stack.empty()) return false;
    Frame &f = stack.back();
    size_t k = f.next++;
    if (f.next == f.arity) {
      term_t p = f.t;
      stack.pop_back();
      if (!PL_get_arg_sz(k + 1, p, p)) return false;
      cur = p;
    } else {
      if (spare.empty()) spare.push_back(PL_new_term_ref());
      cur = spare.back();
      spare.pop_back();
      if (!PL_get_arg_sz(k + 1, f.t, cur)) return false;
    }
  }
}

// dict_use/2 of terms.pl.
foreign_t gn_dict_use(term_t t, term_t use) {
  bool dict = false;
  bool call = has_dot_or_dict(t, dict);
  return PL_unify_atom_chars(use, call ? "call" : dict ? "dict" : "none");
}

}  // namespace

extern "C" install_t install_normalise_clauses() {
  A.init();
  term_t d = PL_new_term_ref();
  size_t arity;
  if (PL_chars_to_term("_{}", d) && PL_get_compound_name_arity_sz(d, &dict_functor_name, &arity))
    PL_register_atom(dict_functor_name);
  PL_register_foreign("gn_clause", 7, reinterpret_cast<pl_function_t>(gn_clause), 0);
  PL_register_foreign("gn_new_file", 0, reinterpret_cast<pl_function_t>(gn_new_file), 0);
  PL_register_foreign("gn_stored_clauses", 4, reinterpret_cast<pl_function_t>(gn_stored_clauses), 0);
  PL_register_foreign("gn_dict_use", 2, reinterpret_cast<pl_function_t>(gn_dict_use), 0);
  PL_register_foreign("gn_term", 5, reinterpret_cast<pl_function_t>(gn_term), 0);
  PL_register_foreign("gn_read", 8, reinterpret_cast<pl_function_t>(gn_read), 0);
  PL_register_foreign("gn_emit", 1, reinterpret_cast<pl_function_t>(gn_emit), 0);
  PL_register_foreign("gn_encode", 2, reinterpret_cast<pl_function_t>(gn_encode), 0);
  PL_register_foreign("gn_note_definition", 3, reinterpret_cast<pl_function_t>(gn_note_definition), 0);
  PL_register_foreign("gn_note_call", 3, reinterpret_cast<pl_function_t>(gn_note_call), 0);
  PL_register_foreign("gn_library_call", 2, reinterpret_cast<pl_function_t>(gn_library_call), 0);
  PL_register_foreign("gn_database_builtins", 1, reinterpret_cast<pl_function_t>(gn_database_builtins), 0);
  PL_register_foreign("gn_text_sinks", 1, reinterpret_cast<pl_function_t>(gn_text_sinks), 0);
  PL_register_foreign("gn_format_directives", 1, reinterpret_cast<pl_function_t>(gn_format_directives), 0);
  PL_register_foreign("gn_file_kind", 2, reinterpret_cast<pl_function_t>(gn_file_kind), 0);
  PL_register_foreign("gn_outside_names", 1, reinterpret_cast<pl_function_t>(gn_outside_names), 0);
  PL_register_foreign("gn_data_names", 1, reinterpret_cast<pl_function_t>(gn_data_names), 0);
}
