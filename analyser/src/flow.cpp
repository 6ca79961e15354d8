#include "flow.h"

#include <algorithm>
#include <numeric>

namespace ground {

namespace {

// What a system predicate does with the terms of its arguments, one code
// per argument:
//   n  nothing flows (tests, arithmetic, output)
//   s  the s and d arguments are parts of one another
//   d  as s, and the term is changed in place
//   t  receives a term made outside the program's data (from text, the
//      system, a stream): it can carry any name
//   a  joins the asserted clauses
//   g  joins the values of global variables (set and read anywhere)
//   m  its goals are called (with any number of extra arguments)
//   f  a format string: the m arguments are goals only when it may hold ~@
// A system predicate without a row: every argument t, or, for a
// meta-predicate, every argument s with its goal arguments called.
struct FlowRow {
  const char *name;
  int arity;
  const char *codes;
};

const FlowRow kFlowRows[] = {
    // Type tests, comparison, arithmetic.
    {"var", 1, "n"}, {"nonvar", 1, "n"}, {"atom", 1, "n"}, {"number", 1, "n"},
    {"integer", 1, "n"}, {"float", 1, "n"}, {"atomic", 1, "n"}, {"compound", 1, "n"},
    {"callable", 1, "n"}, {"is_list", 1, "n"}, {"string", 1, "n"}, {"ground", 1, "n"},
    {"rational", 1, "n"}, {"is_dict", 1, "n"}, {"is_assoc", 1, "n"}, {"blob", 2, "nn"},
    {"cyclic_term", 1, "n"}, {"acyclic_term", 1, "n"}, {"is_stream", 1, "n"},
    {"==", 2, "nn"}, {"\\==", 2, "nn"}, {"@<", 2, "nn"}, {"@>", 2, "nn"}, {"@=<", 2, "nn"},
    {"@>=", 2, "nn"}, {"=@=", 2, "nn"}, {"\\=@=", 2, "nn"}, {"\\=", 2, "nn"}, {"?=", 2, "nn"},
    {"subsumes_term", 2, "nn"}, {"compare", 3, "tnn"}, {"is", 2, "nn"}, {"<", 2, "nn"},
    {">", 2, "nn"}, {"=<", 2, "nn"}, {">=", 2, "nn"}, {"=:=", 2, "nn"}, {"=\\=", 2, "nn"},
    {"succ", 2, "nn"}, {"plus", 3, "nnn"}, {"between", 3, "nnn"}, {"length", 2, "nn"},
    {"term_hash", 2, "nn"}, {"term_hash", 4, "nnnn"}, {"tab", 1, "n"}, {"tab", 2, "nn"},
    {"dif", 2, "nn"}, {"get_time", 1, "n"}, {"statistics", 2, "nt"},
    {"garbage_collect", 0, ""}, {"true", 0, ""}, {"fail", 0, ""}, {"false", 0, ""},
    {"throw", 1, "n"}, {"halt", 0, ""}, {"halt", 1, "n"}, {"abort", 0, ""},
    {"numbervars", 3, "nnn"}, {"atom_length", 2, "nn"}, {"string_length", 2, "nn"},
    {"number_codes", 2, "nn"}, {"number_string", 2, "nn"}, {"string_codes", 2, "nn"},
    {"string_concat", 3, "nnn"}, {"sub_string", 5, "nnnnn"}, {"split_string", 4, "nnnn"},
    {"string_code", 3, "nnn"}, {"sub_atom_icasechk", 3, "nnn"},
    {"nb_current", 2, "tg"},
    // Terms that are parts of one another.
    {"=", 2, "ss"}, {"unify_with_occurs_check", 2, "ss"}, {"=..", 2, "ss"},
    {"functor", 3, "ssn"}, {"functor", 4, "ssnn"}, {"arg", 3, "nss"},
    {"compound_name_arity", 3, "ssn"}, {"compound_name_arguments", 3, "sss"},
    {"copy_term", 2, "ss"}, {"copy_term", 3, "sss"}, {"copy_term_nat", 2, "ss"},
    {"duplicate_term", 2, "ss"}, {"term_variables", 2, "ss"}, {"term_variables", 3, "sss"},
    {"sort", 2, "ss"}, {"msort", 2, "ss"}, {"keysort", 2, "ss"}, {"sort", 4, "nnss"},
    {"get_dict", 3, "sss"}, {"put_dict", 4, "ssss"}, {"put_dict", 3, "sss"},
    {"dict_pairs", 3, "sss"}, {"del_dict", 4, "ssss"}, {"dict_create", 3, "sss"},
    {"get_dict", 5, "sssss"}, {".", 3, "sss"},
    // Changed in place.
    {"setarg", 3, "nds"}, {"nb_setarg", 3, "nds"}, {"nb_linkarg", 3, "nds"},
    {"b_set_dict", 3, "nds"}, {"nb_set_dict", 3, "nds"}, {"nb_link_dict", 3, "nds"},
    // Terms from text and from the system.
    {"atom_codes", 2, "tt"}, {"atom_chars", 2, "tt"}, {"char_code", 2, "tt"},
    {"atom_number", 2, "tt"}, {"atom_string", 2, "tt"}, {"number_chars", 2, "tt"},
    {"atom_concat", 3, "ttt"}, {"atomic_list_concat", 2, "tt"},
    {"atomic_list_concat", 3, "ttt"}, {"upcase_atom", 2, "tt"}, {"downcase_atom", 2, "tt"},
    {"term_to_atom", 2, "tt"}, {"term_string", 2, "tt"}, {"term_string", 3, "ttn"},
    {"atom_to_term", 3, "ttt"}, {"read_term", 2, "tn"}, {"read_term", 3, "ntn"},
    {"read", 1, "t"}, {"read", 2, "nt"}, {"read_term_from_atom", 3, "ttn"},
    {"sub_atom", 5, "tnnnt"}, {"string_chars", 2, "tt"}, {"string_to_atom", 2, "tt"},
    {"name", 2, "tt"}, {"char_type", 2, "tt"}, {"code_type", 2, "nt"},
    {"text_concat", 3, "ttt"}, {"get_char", 1, "t"}, {"get_char", 2, "nt"},
    {"peek_char", 1, "t"}, {"peek_char", 2, "nt"}, {"current_op", 3, "ttt"},
    {"current_prolog_flag", 2, "tt"}, {"clause", 2, "tt"}, {"clause", 3, "ttn"},
    {"nth_clause", 3, "tnn"}, {"current_predicate", 1, "t"}, {"current_predicate", 2, "tt"},
    {"predicate_property", 2, "tt"}, {"current_module", 1, "t"},
    // Global state.
    {"nb_getval", 2, "ng"}, {"b_getval", 2, "ng"}, {"nb_setval", 2, "ng"},
    {"b_setval", 2, "ng"}, {"nb_linkval", 2, "ng"}, {"recorda", 2, "ng"},
    {"recorda", 3, "ngn"}, {"recordz", 2, "ng"}, {"recordz", 3, "ngn"},
    {"recorded", 2, "ng"}, {"recorded", 3, "ngn"}, {"erase", 1, "n"}, {"flag", 3, "ngg"},
    // The database.
    {"assert", 1, "a"}, {"asserta", 1, "a"}, {"assertz", 1, "a"}, {"assert", 2, "an"},
    {"asserta", 2, "an"}, {"assertz", 2, "an"}, {"retract", 1, "a"}, {"retractall", 1, "a"},
    // Output and streams.
    {"write", 1, "n"}, {"write", 2, "nn"}, {"writeln", 1, "n"}, {"writeln", 2, "nn"},
    {"print", 1, "n"}, {"print", 2, "nn"}, {"writeq", 1, "n"}, {"writeq", 2, "nn"},
    {"write_canonical", 1, "n"}, {"write_canonical", 2, "nn"}, {"write_term", 2, "nn"},
    {"write_term", 3, "nnn"}, {"nl", 0, ""}, {"nl", 1, "n"}, {"put_char", 1, "n"},
    {"put_char", 2, "nn"}, {"flush_output", 0, ""}, {"flush_output", 1, "n"},
    {"portray_clause", 1, "n"}, {"portray_clause", 2, "nn"}, {"print_message", 2, "nn"},
    {"format", 1, "n"}, {"format", 2, "fm"}, {"format", 3, "tfm"}, {"open", 3, "nnn"},
    {"open", 4, "nnnn"}, {"close", 1, "n"}, {"close", 2, "nn"}, {"current_output", 1, "n"},
    {"current_input", 1, "n"}, {"set_output", 1, "n"}, {"set_input", 1, "n"},
    {"get_code", 1, "n"}, {"get_code", 2, "nn"}, {"peek_code", 1, "n"}, {"peek_code", 2, "nn"},
    {"op", 3, "nnn"}, {"set_prolog_flag", 2, "nn"}, {"style_check", 1, "n"},
};

// System predicates that load or expand code while the program runs: what
// they run is not in the program. (Loading a library file is read as
// loading nothing new: the reader drops such calls.)
const FlowRow kLoaders[] = {
    {"consult", 1, ""}, {"load_files", 1, ""}, {"load_files", 2, ""},
    {"ensure_loaded", 1, ""}, {"use_module", 1, ""}, {"use_module", 2, ""},
    {"reexport", 1, ""}, {"reexport", 2, ""}, {"require", 1, ""}, {"autoload", 1, ""},
    {"autoload", 2, ""}, {"[|]", 2, ""}, {"qcompile", 1, ""}, {"qcompile", 2, ""},
    {"make", 0, ""}, {"use_foreign_library", 1, ""}, {"use_foreign_library", 2, ""},
    {"expand_term", 2, ""}, {"expand_goal", 2, ""}, {"load_foreign_library", 1, ""},
};

// Hooks that the system calls while a program runs (in whatever module
// defines them). Hooks of loading (term_expansion, goal_expansion) run
// only while files are loaded, which the loaders above stand for.
const FlowRow kRunHooks[] = {
    {"portray", 1, ""}, {"message_hook", 3, ""}, {"message", 3, ""},
    {"message_prefix_hook", 2, ""}, {"message_line_element", 2, ""},
    {"exception", 3, ""}, {"prolog_exception_hook", 4, ""}, {"prolog_exception_hook", 5, ""},
    {"message_property", 2, ""}, {"attr_unify_hook", 2, ""}, {"attribute_goals", 3, ""},
    {"attr_portray_hook", 2, ""}, {"thread_message_hook", 3, ""},
    {"prolog_trace_interception", 4, ""}, {"assertion_failed", 2, ""},
    {"file_search_path", 2, ""}, {"library_directory", 1, ""}, {"error_message", 3, ""},
    {"message_context", 3, ""}, {"message_location", 3, ""}, {"halt_hook", 1, ""},
};

// ':' arguments of these system predicates are goals run later (callbacks);
// other ':' arguments are module-sensitive data.
const FlowRow kCallbacks[] = {
    {"prolog_listen", 2, ""}, {"prolog_listen", 3, ""}, {"on_signal", 3, ""},
    {"thread_wait", 2, ""}, {"thread_update", 2, ""}, {"apply", 2, ""},
};

template <size_t N>
const FlowRow *find_row(const FlowRow (&rows)[N], const std::string &name, int arity) {
  for (const FlowRow &r : rows)
    if (r.arity == arity && name == r.name) return &r;
  return nullptr;
}

bool merge_sorted(std::vector<int32_t> &into, const std::vector<int32_t> &from) {
  if (from.empty()) return false;
  std::vector<int32_t> out;
  out.reserve(into.size() + from.size());
  std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(out));
  if (out.size() == into.size()) return false;
  into.swap(out);
  return true;
}

constexpr uint8_t kGlobal = 1, kAsserted = 2;
constexpr size_t kMaxNames = 64;

}  // namespace

bool Flow::Desc::join(const Desc &o) {
  bool grew = false;
  if (o.top && !top) top = grew = true;
  if (o.destruct && !destruct) destruct = grew = true;
  if (!top && merge_sorted(names, o.names)) grew = true;
  // Past kMaxNames a class is taken to carry any name: the lists stay short,
  // and a class of that much data is seldom a goal term.
  if (!top && names.size() > kMaxNames) top = true;
  if (top && !names.empty()) names.clear();  // any name: the list says nothing more
  return grew;
}

bool Flow::Meta::join(const Meta &o) {
  bool grew = goal_desc.join(o.goal_desc);
  for (size_t j = 0; j < ws_desc.size(); ++j) grew = ws_desc[j].join(o.ws_desc[j]) || grew;
  grew = merge_sorted(modules, o.modules) || grew;
  return grew;
}

bool Flow::Meta::operator==(const Meta &o) const {
  return goal == o.goal && extra == o.extra && ws == o.ws && guard == o.guard &&
         goal_desc == o.goal_desc &&
         ws_desc == o.ws_desc && modules == o.modules;
}

// The classes of one clause: union-find over its variables and the fresh
// terms that callee summaries bring in; the goal terms it calls.
struct Flow::Clause {
  int32_t ci = -1;     // -1: a call from outside, or the asserted clauses
  int32_t pred = -1;   // whose clause, -1 for those
  int32_t owner = -1;  // whose evaluation runs it: pred, the predicate called
                       // from outside, or -1 for the asserted clauses
  int32_t heads = 0;  // variables 0..heads-1 are the head's arguments
  std::vector<int32_t> parent;
  std::vector<Desc> desc;       // at roots
  std::vector<uint8_t> links;   // at roots: kGlobal, kAsserted
  struct Local {
    int32_t node = -1, extra = 0;
    std::vector<int32_t> ws, modules;
    // Where the goal term comes from: a site written in the clause
    // (origin), or a goal term of a callee's summary (from_pred, from_meta).
    int32_t origin = -1, from_pred = -1, from_meta = -1;
    std::set<std::tuple<int32_t, int32_t, int32_t>> linked;  // (module, name, arity)
    int32_t guard = -1;         // a format string: a goal term only when it may hold ~@
    int all = 0;                // resolved as a term from outside: 1 library code, 2 anywhere
    std::vector<int32_t> hits;  // predicates of the program it reached
  };
  std::vector<Local> sites;
  // The sites already there, by (class, extra, classes of the extra
  // arguments, modules, provenance): a goal term called twice alike is one
  // site.
  std::set<std::tuple<int32_t, int32_t, std::vector<int32_t>, std::vector<int32_t>, int32_t,
                      int32_t, int32_t>>
      site_keys;
  bool changed = false;
  bool deferred = false;  // transparent: every goal term resolves in the callers
  bool library = false;   // the library's asserted clauses

  explicit Clause(int32_t n) : parent(static_cast<size_t>(n)), desc(static_cast<size_t>(n)),
                               links(static_cast<size_t>(n), 0) {
    std::iota(parent.begin(), parent.end(), 0);
  }
  int32_t find(int32_t x) {
    while (parent[static_cast<size_t>(x)] != x) {
      parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
      x = parent[static_cast<size_t>(x)];
    }
    return x;
  }
  Desc &at(int32_t x) { return desc[static_cast<size_t>(find(x))]; }
  void unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);  // the smaller stays the root: head variables first
    desc[static_cast<size_t>(a)].join(desc[static_cast<size_t>(b)]);
    links[static_cast<size_t>(a)] |= links[static_cast<size_t>(b)];
    desc[static_cast<size_t>(b)] = Desc();
    parent[static_cast<size_t>(b)] = a;
    changed = true;
  }
  // The term of a callee's summary that carries d: one node per (callee,
  // goal term of its summary, argument), however often the call is met.
  std::map<std::tuple<int32_t, size_t, int32_t>, int32_t> fresh_of;
  int32_t fresh_for(int32_t q, size_t meta, int32_t which, const Desc &d) {
    auto it = fresh_of.find({q, meta, which});
    if (it == fresh_of.end()) return fresh_of[{q, meta, which}] = fresh(d);
    join(it->second, d);
    return it->second;
  }
  // Adds s unless an equal site is there; true if added.
  bool add_site(Local s) {
    std::vector<int32_t> ws;
    for (int32_t w : s.ws) ws.push_back(find(w));
    if (!site_keys.insert({find(s.node), s.extra, ws, s.modules, s.origin, s.from_pred, s.from_meta})
             .second)
      return false;
    sites.push_back(std::move(s));
    changed = true;
    return true;
  }
  int32_t fresh(const Desc &d) {
    int32_t x = static_cast<int32_t>(parent.size());
    parent.push_back(x);
    desc.push_back(d);
    links.push_back(0);
    return x;
  }
  void join(int32_t x, const Desc &d) {
    if (at(x).join(d)) changed = true;
  }
  void link(int32_t x, uint8_t what) {
    uint8_t &l = links[static_cast<size_t>(find(x))];
    if ((l & what) != what) {
      l |= what;
      changed = true;
    }
  }
  // The smallest head variable in x's class, -1 none.
  int32_t head_of(int32_t x) {
    int32_t r = find(x);
    return r < heads ? r : -1;
  }
};

Flow::Flow(const Program &p, Prepared &prep, bool closed) : p_(p), prep_(prep), closed_(closed) {
  size_t n = p_.preds.size();
  sum_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Predicate &pr = p_.preds[i];
    sum_[i].part.resize(static_cast<size_t>(pr.arity));
    std::iota(sum_[i].part.begin(), sum_[i].part.end(), 0);
    sum_[i].desc.resize(static_cast<size_t>(pr.arity));
    module_names_.insert(pr.module);
    if (!pr.clauses.empty()) read_modules_.insert(pr.module);
    by_name_[pr.name].push_back(static_cast<int32_t>(i));
    // What the specialisation made (specialise.h) no goal term can name:
    // it is not among "every predicate".
    if (pr.made) continue;
    all_.push_back({static_cast<int32_t>(i), true});
    if (p_.library_code(static_cast<int32_t>(i))) {
      library_preds_.push_back(static_cast<int32_t>(i));
      library_all_.push_back({static_cast<int32_t>(i), true});
      library_forced_all_.push_back({static_cast<int32_t>(i), false});
    }
    forced_all_.push_back({static_cast<int32_t>(i), false});
  }
  for (auto &[m, imps] : p_.imports) {
    module_names_.insert(m);
    for (const Import &im : imps) module_names_.insert(im.from);
  }
  for (auto &[key, module] : p_.resolution)
    if (module >= 0) outside_arities_[key.first].push_back(key.second);
  reached_.assign(n, false);
  outside_.assign(n, false);
  forced_.assign(n, false);
  entry_.assign(n, false);
  queued_.assign(n, false);
  users_.resize(n);
  clause_users_.resize(n);
  shared_.assign(n, false);
  contrib_.resize(p_.clauses.size());
  valid_.assign(p_.clauses.size(), false);
  // Callees first, as the fixpoint solves them: a caller is evaluated once
  // its callees' summaries are there.
  rank_.assign(n, -1);
  for (size_t k = 0; k < prep_.sccs.size(); ++k)
    for (int32_t q : prep_.sccs[k]) rank_[static_cast<size_t>(q)] = static_cast<int32_t>(k);
  global_.top = true;  // set and read by code elsewhere too
  colon_ = const_cast<Program &>(p_).atom(":");
  tilde_at_ = const_cast<Program &>(p_).atom("~@");
}

// What name/arity denotes in module, looked up once.
Prepared::Origin Flow::origin(int32_t module, int32_t name, int32_t arity) {
  uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(module)) << 40) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(name)) << 20) ^
                 static_cast<uint64_t>(static_cast<uint32_t>(arity));
  auto it = origins_.find(key);
  if (it != origins_.end() && it->second.first == std::make_tuple(module, name, arity))
    return it->second.second;
  Prepared::Origin o = prep_.origin(module, name, arity);
  if (it == origins_.end()) origins_.emplace(key, std::make_pair(std::make_tuple(module, name, arity), o));
  return o;
}

std::string Flow::pred_text(int32_t pred) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  return p_.atom_name(pr.module) + ":" + p_.atom_name(pr.name) + "/" + std::to_string(pr.arity);
}

void Flow::reach(int32_t pred) {
  size_t q = static_cast<size_t>(pred);
  if (reached_[q]) return;
  reached_[q] = true;
  requeue(pred);
}

// Clause ci is to be evaluated again: a callee of it changed.
void Flow::invalidate(int32_t ci) {
  if (!valid_[static_cast<size_t>(ci)]) return;
  valid_[static_cast<size_t>(ci)] = false;
  int32_t pred = p_.clauses[static_cast<size_t>(ci)].pred;
  if (reached_[static_cast<size_t>(pred)]) requeue(pred);
}

void Flow::requeue(int32_t pred) {
  size_t q = static_cast<size_t>(pred);
  if (!queued_[q]) {
    queued_[q] = true;
    queue_.insert({rank_[q], pred});
  }
}

// Called from outside with anything; without precise, also forced.
void Flow::outside_call(int32_t pred) {
  size_t q = static_cast<size_t>(pred);
  if (outside_[q]) return;
  outside_[q] = true;
  outside_list_.push_back(pred);
  if (reached_[q]) requeue(pred);
  reach(pred);
}

void Flow::force(int32_t pred) {
  outside_call(pred);
  if (forced_[static_cast<size_t>(pred)]) return;
  forced_[static_cast<size_t>(pred)] = true;
  forced_list_.push_back(pred);
}

// A format string's goal arguments are goals only when it may hold ~@.
bool Flow::guard_holds(Clause &c, int32_t guard) const {
  if (guard < 0) return true;
  const Desc &f = c.at(guard);
  return f.top || std::binary_search(f.names.begin(), f.names.end(), tilde_at_);
}

bool Flow::library_code(const Clause &c) const {
  if (c.library) return true;
  if (c.ci >= 0) {
    int32_t f = p_.clauses[static_cast<size_t>(c.ci)].file;
    return f >= 0 && p_.files[static_cast<size_t>(f)].library;
  }
  // A call from outside of an entry is the user's, whatever the entry's
  // code; the system calls its hooks with terms it makes itself.
  return c.owner >= 0 && !entry_[static_cast<size_t>(c.owner)] && p_.library_code(c.owner);
}

void Flow::make_open(const std::string &why, bool library) {
  if (library) {
    library_open_ = true;
    return;
  }
  if (open_) return;
  open_ = true;
  open_reason_ = why;
}

int32_t Flow::origin_site(const Goal *g, int arg, int32_t extra, bool primary) {
  auto it = site_of_.find({g, arg});
  if (it != site_of_.end()) return it->second;
  int32_t id = static_cast<int32_t>(sites_.size());
  Site s;
  s.goal = g;
  s.arg = arg;
  s.extra = extra;
  s.primary = primary;
  sites_.push_back(std::move(s));
  site_of_[{g, arg}] = id;
  return id;
}

void Flow::add_target(int32_t site, int32_t pred) {
  const Site &s = sites_[static_cast<size_t>(site)];
  if (!(s.primary && s.extra >= 0)) mark_forced(pred);
  found_.push_back({site, pred});
}

void Flow::mark_forced(int32_t pred) {
  if (forced_[static_cast<size_t>(pred)]) return;
  forced_[static_cast<size_t>(pred)] = true;
  forced_list_.push_back(pred);
}

// --- One clause ---------------------------------------------------------

void Flow::eval_clause(Clause &c) {
  const ::ground::Clause &cl = p_.clauses[static_cast<size_t>(c.ci)];
  std::vector<const Goal *> todo{&cl.body};
  auto node = [](const Goal &g, size_t i) { return g.vars[i]; };
  while (!todo.empty()) {
    const Goal &g = *todo.back();
    todo.pop_back();
    switch (g.kind) {
      case Goal::Findall:
      case Goal::Bagof:
        c.unite(node(g, 0), node(g, 1));
        break;
      case Goal::Eq:
        c.unite(node(g, 0), node(g, 1));
        break;
      case Goal::Out: {
        Desc any;
        any.top = true;
        c.join(node(g, 0), any);
        break;
      }
      case Goal::Tm: {
        for (size_t i = 1; i < g.vars.size(); ++i) c.unite(node(g, 0), node(g, i));
        Desc d;
        d.names = g.names;
        c.join(node(g, 0), d);
        break;
      }
      case Goal::Gnd: {
        Desc d;
        d.names = g.names;
        c.join(node(g, 0), d);
        break;
      }
      case Goal::CallN: {
        Clause::Local s;
        s.node = node(g, 0);
        s.extra = static_cast<int32_t>(g.vars.size()) - 1;
        for (size_t i = 1; i < g.vars.size(); ++i) s.ws.push_back(node(g, i));
        s.modules = {g.module};
        s.origin = origin_site(&g, 0, s.extra, true);
        c.add_site(std::move(s));
        break;
      }
      case Goal::Call: {
        std::vector<int32_t> args(g.vars.begin(), g.vars.end());
        Prepared::Origin o = origin(g.module, g.name, static_cast<int32_t>(args.size()));
        callee(c, o, g.name, g.module, args, &g);
        break;
      }
      default:
        break;
    }
    for (const Goal &k : g.kids) todo.push_back(&k);
  }
  settle(c);
}

// The goal terms of c resolved until nothing more joins: resolving one may
// apply a summary that relates classes or brings names to others.
void Flow::settle(Clause &c) {
  do {
    c.changed = false;
    for (size_t x = 0; x < c.parent.size(); ++x) {
      if (c.find(static_cast<int32_t>(x)) != static_cast<int32_t>(x)) continue;
      if (c.links[x] & kGlobal) c.join(static_cast<int32_t>(x), global_);
      if (c.links[x] & kAsserted) {
        c.join(static_cast<int32_t>(x), asserted_[0]);
        c.join(static_cast<int32_t>(x), asserted_[1]);
      }
    }
    for (size_t si = 0; si < c.sites.size(); ++si)
      if (resolve(c, si)) c.changed = true;
  } while (c.changed);
  // What the clause put into the global classes.
  bool grew = false;
  for (size_t x = 0; x < c.parent.size(); ++x) {
    if (c.find(static_cast<int32_t>(x)) != static_cast<int32_t>(x)) continue;
    if (c.links[x] & kGlobal) grew = global_.join(c.desc[x]) || grew;
    if (c.links[x] & kAsserted) {  // clauses are asserted as copies: nothing shared
      Desc d = c.desc[x];
      d.destruct = false;
      grew = asserted_[library_code(c)].join(d) || grew;
    }
    if (c.links[x] && c.ci >= 0) global_users_.insert(c.ci);
  }
  if (grew) globals_changed_ = true;
  if (final_)
    for (const Clause::Local &l : c.sites)
      if (l.all || !l.hits.empty())
        hits_.push_back({{l.origin, l.from_pred, l.from_meta}, l.all, l.hits});
}

// Site si of c, with what its goal term carries now. True if it linked
// something new. A goal term that comes in through a head argument is left
// to the callers (the summary carries it); so is every goal term of a
// transparent predicate.
bool Flow::resolve(Clause &c, size_t si) {
  Clause::Local &s = c.sites[si];
  if (c.deferred || c.head_of(s.node) >= 0) return false;
  if (!guard_holds(c, s.guard)) return false;
  Desc d = c.at(s.node);
  if (d.top) {
    if (s.all) return false;
    s.all = true;
    // Any predicate (of the library, for library code); the extra arguments
    // get whatever it makes of them.
    bool library = library_code(c);
    int scope = library ? 1 : 2;
    c.sites[si].all = scope;
    // Once for each scope: every later goal term from outside reaches what
    // the first did.
    if (!(everything_done_ & (1u << scope))) {
      everything_done_ |= 1u << scope;
      if (library) {
        for (int32_t q : library_preds_) outside_call(q);
      } else {
        for (const Target &t : all_) outside_call(t.pred);
      }
    }
    // What it reaches may change its terms in place, when something can (the
    // library's goals reach the library, which is taken to change terms in
    // place only where its code shows it).
    Desc any;
    any.top = true;
    any.destruct = any_destruct_ && !library;
    for (int32_t w : c.sites[si].ws) c.join(w, any);
    if (any.destruct) c.join(c.sites[si].node, any);
    return true;
  }
  std::vector<int32_t> ms = s.modules;
  if (std::binary_search(d.names.begin(), d.names.end(), colon_))
    for (int32_t n : d.names)
      if (module_names_.count(n)) ms.push_back(n);
  if (ms.empty()) ms.assign(module_names_.begin(), module_names_.end());  // any caller's module
  int32_t extra = s.extra;
  size_t before = s.linked.size();
  for (int32_t n : d.names) {
    std::set<int32_t> arities;
    auto bn = by_name_.find(n);
    if (bn != by_name_.end())
      for (int32_t q : bn->second) arities.insert(p_.preds[static_cast<size_t>(q)].arity);
    auto oa = outside_arities_.find(n);
    if (oa != outside_arities_.end()) arities.insert(oa->second.begin(), oa->second.end());
    for (int32_t a : arities) {
      if (extra > a) continue;
      for (int32_t m : ms) link(c, si, n, a, m);
    }
  }
  return c.sites[si].linked.size() != before;
}

// Site si of c calls name/arity in module.
void Flow::link(Clause &c, size_t si, int32_t name, int32_t arity, int32_t module) {
  if (!c.sites[si].linked.insert({module, name, arity}).second) return;
  Prepared::Origin o = origin(module, name, arity);
  if (o.kind == Prepared::Origin::Undefined &&
      !std::any_of(std::begin(asserted_), std::end(asserted_), [&](const Desc &a) {
        return a.top || std::binary_search(a.names.begin(), a.names.end(), name);
      }))
    return;  // an existence error: no clause for it is ever asserted
  // The callee's arguments: parts of the goal term, then the extra ones.
  const Clause::Local &s = c.sites[si];
  int32_t extra = s.extra < 0 ? 0 : s.extra;
  std::vector<int32_t> args;
  for (int32_t i = 0; i < arity; ++i) {
    int32_t j = i - (arity - extra);
    args.push_back(j >= 0 && static_cast<size_t>(j) < s.ws.size() ? s.ws[static_cast<size_t>(j)]
                                                                  : s.node);
  }
  callee(c, o, name, module, args, nullptr);
  if (o.kind == Prepared::Origin::Program) c.sites[si].hits.push_back(o.index);
}

// A call of name/arity with the terms of args, in module, resolved as o.
// g: the goal when the call is written in the clause (its goal arguments
// are then sites that the state at g describes).
void Flow::callee(Clause &c, const Prepared::Origin &o, int32_t name, int32_t module,
                  const std::vector<int32_t> &args, const Goal *g) {
  int32_t arity = static_cast<int32_t>(args.size());
  switch (o.kind) {
    case Prepared::Origin::Program: {
      const Predicate &pr = p_.preds[static_cast<size_t>(o.index)];
      call_summary(c, o.index, args, module);
      if (pr.dynamic)
        for (int32_t a : args) c.link(a, kAsserted);
      if (pr.dynamic && asserted_modules_[library_code(c)].insert(pr.module).second)
        globals_changed_ = true;
      break;
    }
    case Prepared::Origin::Builtin:
    case Prepared::Origin::System:
      system_call(c, name, module, args, g);
      break;
    case Prepared::Origin::Library: {
      Desc any;
      any.top = true;
      // In a module the program read, it is foreign (or made by an
      // expansion): the system's own code, like a system predicate. In one
      // it did not read, it may do anything, to its arguments too.
      bool known = read_modules_.count(o.index) != 0;
      any.destruct = !known && !library_code(c);
      for (int32_t a : args) c.join(a, any);
      if (!known)
        make_open(p_.atom_name(name) + "/" + std::to_string(arity) +
                      " is a library predicate that is not read" +
                      (c.pred >= 0 ? " (called in " + pred_text(c.pred) + ")" : ""),
                  library_code(c));
      break;
    }
    case Prepared::Origin::Undefined:
      if (library_code(c)) {  // foreign: the system's own code
        Desc any;
        any.top = true;
        for (int32_t a : args) c.join(a, any);
        break;
      }
      // An existence error, unless a clause for it is asserted.
      for (int32_t a : args) c.link(a, kAsserted);
      if (asserted_modules_[library_code(c)].insert(module).second) globals_changed_ = true;
      break;
  }
}

// The callee's summary applied to the caller's classes of args.
void Flow::call_summary(Clause &c, int32_t q, const std::vector<int32_t> &args, int32_t module) {
  if (c.ci >= 0) clause_users_[static_cast<size_t>(q)].insert(c.ci);
  else if (c.owner >= 0) users_[static_cast<size_t>(q)].insert(c.owner);
  else globals_user_.insert(q);
  reach(q);
  const Summary &s = sum_[static_cast<size_t>(q)];
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  for (size_t i = 0; i < args.size(); ++i) c.unite(args[i], args[static_cast<size_t>(s.part[i])]);
  for (size_t i = 0; i < args.size(); ++i)
    if (s.part[i] == static_cast<int32_t>(i)) c.join(args[i], s.desc[i]);
  for (size_t mi = 0; mi < s.metas.size(); ++mi) {
    const Meta &e = s.metas[mi];
    Clause::Local l;
    l.node = e.goal >= 0 ? args[static_cast<size_t>(e.goal)] : c.fresh_for(q, mi, -1, e.goal_desc);
    l.extra = e.extra;
    l.guard = e.guard >= 0 ? args[static_cast<size_t>(e.guard)] : -1;
    for (size_t j = 0; j < e.ws.size(); ++j)
      l.ws.push_back(e.ws[j] >= 0 ? args[static_cast<size_t>(e.ws[j])]
                                  : c.fresh_for(q, mi, static_cast<int32_t>(j), e.ws_desc[j]));
    l.modules = e.modules;
    // A transparent predicate's goals run in its caller's module; called
    // from outside, in any module (an empty list).
    if (pr.transparent && module >= 0) {
      merge_sorted(l.modules, {module});
    } else if (pr.transparent) {
      l.modules.clear();
    }
    l.from_pred = q;
    l.from_meta = static_cast<int32_t>(mi);
    c.add_site(std::move(l));
  }
}

void Flow::system_call(Clause &c, int32_t name, int32_t module, const std::vector<int32_t> &args,
                       const Goal *g) {
  const std::string &n = p_.atom_name(name);
  int arity = static_cast<int>(args.size());
  Desc any;
  any.top = true;
  if (find_row(kLoaders, n, arity)) {
    for (int32_t a : args) c.join(a, any);
    make_open(n + "/" + std::to_string(arity) + " loads or expands code while the program runs" +
                  (c.pred >= 0 ? " (in " + pred_text(c.pred) + ")" : ""),
              library_code(c));
    return;
  }
  auto site = [&](size_t i, int32_t extra, bool primary, int32_t guard = -1) {
    Clause::Local s;
    s.node = args[i];
    s.extra = extra;
    s.guard = guard;
    s.modules = {module};
    if (g) s.origin = origin_site(g, static_cast<int>(i), extra, primary);
    c.add_site(std::move(s));
  };
  if (const FlowRow *row = find_row(kFlowRows, n, arity)) {
    int32_t first = -1, format = -1;
    for (size_t i = 0; i < args.size(); ++i)
      if (row->codes[i] == 'f') format = args[i];
    for (size_t i = 0; i < args.size(); ++i) {
      switch (row->codes[i]) {
        case 's':
        case 'd':
          if (first < 0) first = args[i];
          else c.unite(first, args[i]);
          if (row->codes[i] == 'd') {
            Desc d;
            d.destruct = true;
            c.join(args[i], d);
          }
          break;
        case 't':
          c.join(args[i], any);
          break;
        case 'a':
          c.link(args[i], kAsserted);
          break;
        case 'g':
          c.link(args[i], kGlobal);
          break;
        case 'm':
          site(i, -1, false, format);
          break;
        default:
          break;
      }
    }
    return;
  }
  auto meta = p_.system_meta.find({name, arity});
  if (meta == p_.system_meta.end()) {
    for (int32_t a : args) c.join(a, any);
    return;
  }
  for (size_t i = 1; i < args.size(); ++i) c.unite(args[0], args[i]);
  const std::vector<std::string> &specs = meta->second;
  bool callbacks = find_row(kCallbacks, n, arity) != nullptr;
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::string &s = specs[i];
    if (s.size() == 1 && s[0] >= '0' && s[0] <= '9') site(i, s[0] - '0', true);
    else if (s == "^") site(i, 0, true);
    else if (s == "//") site(i, 2, true);
    else if (s == ":" && callbacks) site(i, -1, false);
  }
}

// Joins clause c into summary s: the positions it relates, what it puts
// there, and the goal terms that come in through them.
// What clause c contributes to its predicate's summary: the positions it
// relates, what it puts there, and the goal terms that come in through
// them. In the last evaluation, also which of those goal terms each site of
// the clause stands for.
Flow::Summary Flow::contribution(Clause &c, size_t n) {
  Summary s;
  s.part.resize(n);
  s.desc.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t r = static_cast<int32_t>(i) < c.heads ? c.find(static_cast<int32_t>(i)) : static_cast<int32_t>(i);
    s.part[i] = r < c.heads ? r : static_cast<int32_t>(i);  // a head variable's class root is its smallest
    if (s.part[i] == static_cast<int32_t>(i) && static_cast<int32_t>(i) < c.heads) s.desc[i] = c.desc[i];
  }
  for (size_t si = 0; si < c.sites.size(); ++si) {
    Clause::Local &l = c.sites[si];
    int32_t h = c.head_of(l.node);
    if (h < 0 && !c.deferred) continue;
    Meta e;
    // A guard that comes in through the head is the callers' to test.
    e.guard = l.guard >= 0 ? c.head_of(l.guard) : -1;
    if (e.guard < 0 && !guard_holds(c, l.guard)) continue;
    e.goal = h;
    if (h < 0) e.goal_desc = c.at(l.node);
    e.extra = l.extra;
    for (int32_t w : l.ws) {
      int32_t hw = c.head_of(w);
      e.ws.push_back(hw);
      e.ws_desc.push_back(hw < 0 ? c.at(w) : Desc());
    }
    e.modules = l.modules;
    if (final_)
      intos_.push_back({{l.origin, l.from_pred, l.from_meta}, c.owner, e.goal, e.extra, e.ws, e.guard});
    s.metas.push_back(std::move(e));
  }
  canonical(s);
  return s;
}

// The goal terms of s sorted and merged by (goal, extra, ws), in terms of
// the smallest position of each class.
void Flow::canonical(Summary &s) {
  for (Meta &e : s.metas) {
    if (e.goal >= 0) e.goal = s.part[static_cast<size_t>(e.goal)];
    for (int32_t &w : e.ws)
      if (w >= 0) w = s.part[static_cast<size_t>(w)];
  }
  for (Meta &e : s.metas)
    if (e.guard >= 0) e.guard = s.part[static_cast<size_t>(e.guard)];
  auto key = [](const Meta &e) { return std::make_tuple(e.goal, e.extra, std::cref(e.ws), e.guard); };
  std::sort(s.metas.begin(), s.metas.end(), [&](const Meta &a, const Meta &b) { return key(a) < key(b); });
  std::vector<Meta> merged;
  for (Meta &e : s.metas) {
    if (!merged.empty() && key(merged.back()) == key(e)) merged.back().join(e);
    else merged.push_back(std::move(e));
  }
  // A goal term that may come from outside reaches everything whatever its
  // module: its modules say nothing.
  for (Meta &e : merged)
    if (e.goal >= 0 ? s.desc[static_cast<size_t>(e.goal)].top : e.goal_desc.top) e.modules.clear();
  s.metas = std::move(merged);
}

// into ⊔= from.
void Flow::join_summary(Summary &into, const Summary &from) {
  size_t n = into.part.size();
  std::vector<int32_t> up(n);
  std::iota(up.begin(), up.end(), 0);
  auto find = [&](int32_t x) {
    while (up[static_cast<size_t>(x)] != x) x = up[static_cast<size_t>(x)];
    return x;
  };
  auto unite = [&](int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a > b) std::swap(a, b);
    if (a != b) up[static_cast<size_t>(b)] = a;
  };
  for (size_t i = 0; i < n; ++i) {
    unite(static_cast<int32_t>(i), into.part[i]);
    unite(static_cast<int32_t>(i), from.part[i]);
  }
  std::vector<Desc> desc(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t r = find(static_cast<int32_t>(i));
    if (into.part[i] == static_cast<int32_t>(i)) desc[static_cast<size_t>(r)].join(into.desc[i]);
    if (from.part[i] == static_cast<int32_t>(i)) desc[static_cast<size_t>(r)].join(from.desc[i]);
  }
  for (size_t i = 0; i < n; ++i) into.part[i] = find(static_cast<int32_t>(i));
  into.desc = std::move(desc);
  into.metas.insert(into.metas.end(), from.metas.begin(), from.metas.end());
  canonical(into);
}

// --- Predicates -----------------------------------------------------------

// What pred's summary gets from what the program does not show: lost
// clauses, other files' clauses of a multifile predicate, and the
// predicate that combines its answers.
void Flow::unseen(int32_t pred, Summary &s) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  if (pr.incomplete && !p_.library_code(pred)) {  // lost clauses may do anything
    for (Desc &d : s.desc) {
      d.top = d.destruct = true;
      d.names.clear();
    }
    make_open(pred_text(pred) + " has clauses the reader could not take", false);
  } else if (pr.incomplete) {
    // The library's lost clauses, as the library is taken to do: they may
    // call any goal handed to them, and library code.
    for (int32_t i = 0; i < pr.arity; ++i) {
      Meta e;
      e.goal = s.part[static_cast<size_t>(i)];
      e.extra = -1;
      e.modules = {pr.module};
      s.metas.push_back(std::move(e));
    }
    canonical(s);
    library_open_ = true;
  }
  if (pr.multifile && !closed_)  // other files' clauses may put anything there
    for (Desc &d : s.desc) d.join(Desc{{}, true, false});
  // Answers combined by a predicate of the program (answer subsumption):
  // it is called with the answers, and the answer is what it makes of them.
  for (const Predicate::Combiner &cb : pr.combined) {
    s.desc[static_cast<size_t>(s.part[static_cast<size_t>(cb.position)])].join(Desc{{}, true, false});
    Prepared::Origin o = origin(cb.module, cb.name, cb.arity);
    if (o.kind == Prepared::Origin::Program) force(o.index);
    else if (o.kind == Prepared::Origin::Library)
      make_open(p_.atom_name(cb.name) + "/" + std::to_string(cb.arity) + " is not read",
                p_.library_code(pred));
  }
}

// The clauses of a dynamic predicate that its files hold are read back by
// retract/1 and clause/2 as asserted ones are: their terms, and the names
// of the goals in their bodies, join the asserted clauses.
void Flow::stored(int32_t pred, const Summary &s) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  Desc d;
  for (size_t i = 0; i < s.desc.size(); ++i)
    if (s.part[i] == static_cast<int32_t>(i)) d.join(s.desc[i]);
  Desc names;
  std::vector<const Goal *> todo;
  for (int32_t ci : pr.clauses) todo.push_back(&p_.clauses[static_cast<size_t>(ci)].body);
  while (!todo.empty()) {
    const Goal *g = todo.back();
    todo.pop_back();
    if (g->kind == Goal::Call) names.names.push_back(g->name);
    if (g->kind == Goal::CallN) names.top = true;
    for (const Goal &k : g->kids) todo.push_back(&k);
  }
  std::sort(names.names.begin(), names.names.end());
  names.names.erase(std::unique(names.names.begin(), names.names.end()), names.names.end());
  d.join(names);
  d.destruct = false;  // read back as copies
  if (asserted_[p_.library_code(pred)].join(d)) globals_changed_ = true;
}

// Re-evaluates pred's clauses; true if its summary grew.
bool Flow::eval_pred(int32_t pred) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  Summary s = sum_[static_cast<size_t>(pred)];
  // Called from outside, its arguments may share parts: when it may change
  // one in place, it may change them all.
  bool shared = outside_[static_cast<size_t>(pred)] &&
                std::any_of(s.desc.begin(), s.desc.end(), [](const Desc &d) { return d.destruct; });
  if (shared != shared_[static_cast<size_t>(pred)]) {
    shared_[static_cast<size_t>(pred)] = shared;
    for (int32_t ci : pr.clauses) valid_[static_cast<size_t>(ci)] = false;
  }
  // Only the clauses whose callees changed are evaluated again.
  for (int32_t ci : pr.clauses) {
    const ::ground::Clause &cl = p_.clauses[static_cast<size_t>(ci)];
    if (!valid_[static_cast<size_t>(ci)]) {
      Clause c(cl.nvars);
      c.ci = ci;
      c.pred = c.owner = pred;
      c.heads = std::min(pr.arity, cl.nvars);
      c.deferred = pr.transparent;
      if (shared)
        for (int32_t i = 1; i < c.heads; ++i) c.unite(0, i);
      eval_clause(c);
      contrib_[static_cast<size_t>(ci)] = contribution(c, static_cast<size_t>(pr.arity));
      valid_[static_cast<size_t>(ci)] = true;
      if (final_) {
        std::vector<int32_t> &u = unstable_[static_cast<size_t>(ci)];
        u.clear();
        for (int32_t v = 0; v < cl.nvars; ++v)
          if (c.at(v).destruct) u.push_back(v);
      }
    }
    join_summary(s, contrib_[static_cast<size_t>(ci)]);
  }
  unseen(pred, s);
  for (const Desc &d : s.desc) any_destruct_new_ = any_destruct_new_ || d.destruct;
  if (pr.dynamic) stored(pred, s);
  bool changed = !(s == sum_[static_cast<size_t>(pred)]);
  sum_[static_cast<size_t>(pred)] = std::move(s);
  if (outside_[static_cast<size_t>(pred)]) from_outside(pred);
  return changed;
}

// A call of pred from outside: every argument anything, sharing parts with
// the others; what its summary calls is resolved with that.
void Flow::from_outside(int32_t pred) {
  int32_t n = p_.preds[static_cast<size_t>(pred)].arity;
  Clause c(n);
  c.owner = pred;
  Desc any;
  any.top = true;
  std::vector<int32_t> args;
  for (int32_t i = 0; i < n; ++i) {
    args.push_back(i);
    c.join(i, any);
    if (i > 0) c.unite(0, i);
  }
  call_summary(c, pred, args, -1);
  settle(c);
}

// The asserted clauses run when a dynamic predicate is called (or one with
// no clauses at all): their bodies are goals made of what assert/1 and its
// kin were given.
void Flow::globals_clause(int scope) {
  Clause c(1);
  c.library = scope == 1;
  c.join(0, asserted_[scope]);
  Clause::Local s;
  s.node = 0;
  s.extra = -1;
  s.modules.assign(asserted_modules_[scope].begin(), asserted_modules_[scope].end());
  if (s.modules.empty()) return;
  c.sites.push_back(std::move(s));
  settle(c);
}

// After the queue has run dry: what became true of the whole program
// (unknown code may run, a summary changes terms in place, the global
// classes grew) reaches further. True if there is more to evaluate.
bool Flow::widen_reach() {
  bool again = false;
  if (open_ && !opened_) {
    opened_ = true;
    for (const Target &t : all_) force(t.pred);
    global_.destruct = true;
    globals_changed_ = true;
  }
  if (library_open_ && !library_opened_) {
    library_opened_ = true;
    for (int32_t q : library_preds_) force(q);
  }
  if (any_destruct_new_ && !any_destruct_) {
    // Goal terms from outside may now reach code that changes their extra
    // arguments in place.
    any_destruct_ = true;
    for (size_t ci = 0; ci < p_.clauses.size(); ++ci) invalidate(static_cast<int32_t>(ci));
    again = true;
  }
  size_t modules = asserted_modules_[0].size() + asserted_modules_[1].size();
  if (globals_changed_ || modules != asserted_modules_seen_) {
    globals_changed_ = false;
    asserted_modules_seen_ = modules;
    for (int32_t ci : global_users_) invalidate(ci);
    globals_clause(0);
    globals_clause(1);
    again = true;
  }
  return again || !queue_.empty();
}

void Flow::run(const std::vector<int32_t> &entries, const std::vector<int32_t> &hooks) {
  for (int32_t r : entries) entry_[static_cast<size_t>(r)] = true;
  for (int32_t r : entries) outside_call(r);
  for (int32_t r : hooks) force(r);
  do {
    while (!queue_.empty()) {
      int32_t q = queue_.begin()->second;
      queue_.erase(queue_.begin());
      queued_[static_cast<size_t>(q)] = false;
      if (eval_pred(q)) {
        for (int32_t ci : clause_users_[static_cast<size_t>(q)]) invalidate(ci);
        for (int32_t u : users_[static_cast<size_t>(q)]) requeue(u);
        if (globals_user_.count(q)) globals_changed_ = true;
      }
    }
  } while (widen_reach());
  // Once more, for the unstable variables of every clause and for what
  // each goal term reached.
  final_ = true;
  unstable_.assign(p_.clauses.size(), {});
  valid_.assign(p_.clauses.size(), false);
  for (size_t q = 0; q < p_.preds.size(); ++q)
    if (reached_[q]) eval_pred(static_cast<int32_t>(q));
  globals_clause(0);
  globals_clause(1);
  attribute();
  std::sort(found_.begin(), found_.end());
  found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
  for (auto [si, q] : found_) {
    Site &s = sites_[static_cast<size_t>(si)];
    s.list.push_back({q, s.primary && s.extra >= 0});
  }
  found_.clear();
  found_.shrink_to_fit();
}

// What the goal terms reached, given to the sites they were written at:
// a goal term of a summary stands for the sites whose terms come in
// through it, wherever the summary is applied.
void Flow::attribute() {
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> of = origins_of();
  auto origins = [&](const Prov &p) {
    if (p.origin >= 0) return std::vector<int32_t>{p.origin};
    auto it = p.from_pred < 0 ? of.end() : of.find({p.from_pred, p.from_meta});
    return it == of.end() ? std::vector<int32_t>{} : it->second;
  };
  unsigned forced_scopes = 0;  // scopes whose every predicate is forced already
  for (const Hit &h : hits_) {
    std::vector<int32_t> os = origins(h.prov);
    bool any_primary = false;
    for (int32_t o : os) {
      Site &s = sites_[static_cast<size_t>(o)];
      for (int32_t q : h.preds) add_target(o, q);
      s.all = std::max(s.all, h.all);
      any_primary = any_primary || (s.primary && s.extra >= 0);
    }
    if (os.empty())
      for (int32_t q : h.preds) mark_forced(q);
    if (h.all && !any_primary && !(forced_scopes & (1u << h.all))) {  // called with anything
      forced_scopes |= 1u << h.all;
      if (h.all == 1) {
        for (int32_t q : library_preds_) mark_forced(q);
      } else {
        for (const Target &t : all_) mark_forced(t.pred);
      }
    }
  }
}

// The sites each goal term of a summary stands for: its own sites, and
// those of the goal terms of callees that went into it, propagated along
// those edges.
std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> Flow::origins_of() {
  // Each site's goal term of its predicate's summary, by its key there.
  for (Into &i : intos_) {
    const Summary &s = sum_[static_cast<size_t>(i.pred)];
    int32_t goal = i.goal >= 0 ? s.part[static_cast<size_t>(i.goal)] : -1;
    int32_t guard = i.guard >= 0 ? s.part[static_cast<size_t>(i.guard)] : -1;
    std::vector<int32_t> ws = i.ws;
    for (int32_t &w : ws)
      if (w >= 0) w = s.part[static_cast<size_t>(w)];
    for (size_t mi = 0; mi < s.metas.size(); ++mi)
      if (s.metas[mi].goal == goal && s.metas[mi].extra == i.extra && s.metas[mi].ws == ws &&
          s.metas[mi].guard == guard) {
        i.meta = static_cast<int32_t>(mi);
        break;
      }
  }
  std::map<std::pair<int32_t, int32_t>, int32_t> id;  // (pred, meta) -> node
  auto node = [&](int32_t pred, int32_t meta) {
    auto it = id.emplace(std::make_pair(pred, meta), static_cast<int32_t>(id.size())).first;
    return it->second;
  };
  std::vector<std::vector<int32_t>> of, next;  // per node: its sites; the nodes it goes into
  auto grow = [&](size_t n) {
    if (of.size() < n) {
      of.resize(n);
      next.resize(n);
    }
  };
  std::vector<int32_t> work;
  for (const Into &i : intos_) {
    if (i.meta < 0) continue;
    int32_t to = node(i.pred, i.meta);
    grow(id.size());
    if (i.prov.origin >= 0) {
      if (merge_sorted(of[static_cast<size_t>(to)], {i.prov.origin})) work.push_back(to);
    } else if (i.prov.from_pred >= 0) {
      int32_t from = node(i.prov.from_pred, i.prov.from_meta);
      grow(id.size());
      next[static_cast<size_t>(from)].push_back(to);
      work.push_back(from);
    }
  }
  while (!work.empty()) {
    int32_t n = work.back();
    work.pop_back();
    for (int32_t to : next[static_cast<size_t>(n)])
      if (merge_sorted(of[static_cast<size_t>(to)], of[static_cast<size_t>(n)])) work.push_back(to);
  }
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> out;
  for (auto &[key, n] : id) out[key] = std::move(of[static_cast<size_t>(n)]);
  return out;
}

const std::vector<int32_t> &Flow::unstable(int32_t ci) const {
  static const std::vector<int32_t> none;
  if (ci < 0 || static_cast<size_t>(ci) >= unstable_.size()) return none;
  return unstable_[static_cast<size_t>(ci)];
}

// Goal terms made in library code reach the library's predicates, and
// what else they were found to reach.
Flow::Targets Flow::targets(const Goal *g, int arg) const {
  auto it = site_of_.find({g, arg});
  if (it == site_of_.end()) return {};
  const Site &s = sites_[static_cast<size_t>(it->second)];
  bool precise = s.primary && s.extra >= 0;
  if (s.all == 2) return {precise ? &all_ : &forced_all_};
  if (s.all == 1) return {precise ? &library_all_ : &library_forced_all_, &s.list};
  return {&s.list};
}

int Flow::extra(const Goal *g, int arg) const {
  auto it = site_of_.find({g, arg});
  return it == site_of_.end() ? 0 : sites_[static_cast<size_t>(it->second)].extra;
}

bool Flow::outside(const Goal *g, int arg) const {
  auto it = site_of_.find({g, arg});
  return it != site_of_.end() && sites_[static_cast<size_t>(it->second)].all != 0;
}

long Flow::outside_sites() const {
  long n = 0;
  for (const Site &s : sites_) n += s.all != 0;
  return n;
}

std::vector<int32_t> Flow::hooks(const Program &p, const Prepared &prep) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < p.preds.size(); ++i) {
    const Predicate &pr = p.preds[i];
    bool hook = find_row(kRunHooks, p.atom_name(pr.name), pr.arity) != nullptr;
    if (hook || (pr.given && (pr.dynamic || pr.multifile))) out.push_back(static_cast<int32_t>(i));
  }
  for (auto [m, n] : p.hook_names)
    for (size_t i = 0; i < p.preds.size(); ++i)
      if (p.preds[i].name == n) {
        Prepared::Origin o = prep.origin(m, n, p.preds[i].arity);
        if (o.kind == Prepared::Origin::Program) out.push_back(o.index);
      }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace ground
