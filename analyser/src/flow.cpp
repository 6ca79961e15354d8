#include "flow.h"

#include <algorithm>
#include <numeric>

namespace ground {
namespace {

// What a system predicate does with the terms of its arguments, one code
// per argument:
//   n  nothing flows (tests, arithmetic, output)
//   s  the s and d arguments are parts of one another (in no known way)
//   d  as s, and the term is changed in place
//   e  the e and x arguments are the same term
//   x  as e, and the term is changed in place
//   c  a part of the e term
//   l  a list of parts of the e term
//   u  a list of the e term's functor and its arguments
//   t  receives a term made outside the program's data (from text, the
//      system): it can carry any name
//   k  a stream or a text sink: its parts receive such terms
//   w  receives a term read from the world (a stream): it names what a
//      caller outside the program can name
//   a  joins the asserted clauses
//   g  joins the values of global variables (set and read anywhere)
//   m  its goals are called (with any number of extra arguments)
//   f  a format string: the m arguments are goals only when it may hold ~@
//   p  a message: its parts are goals when a format string among them may
//      hold ~@
// A system predicate without a row gives back terms of its own, which
// name what a caller outside can name (w); a meta-predicate without one:
// every argument s, its goal arguments called.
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
    {"=", 2, "ee"}, {"unify_with_occurs_check", 2, "ee"}, {"=..", 2, "eu"},
    {"functor", 3, "een"}, {"functor", 4, "eenn"}, {"arg", 3, "nec"},
    {"compound_name_arity", 3, "een"}, {"compound_name_arguments", 3, "eel"},
    {"copy_term", 2, "ee"}, {"copy_term", 3, "sss"}, {"copy_term_nat", 2, "ee"},
    {"duplicate_term", 2, "ee"}, {"term_variables", 2, "ss"}, {"term_variables", 3, "sss"},
    {"sort", 2, "ee"}, {"msort", 2, "ee"}, {"keysort", 2, "ee"}, {"sort", 4, "nnee"},
    {"get_dict", 3, "cec"}, {"put_dict", 4, "cece"}, {"put_dict", 3, "eee"},
    {"dict_pairs", 3, "sss"}, {"del_dict", 4, "cece"}, {"dict_create", 3, "sss"},
    {"get_dict", 5, "sssss"}, {".", 3, "sss"},
    // Changed in place.
    {"setarg", 3, "nxc"}, {"nb_setarg", 3, "nxc"}, {"nb_linkarg", 3, "nxc"},
    {"b_set_dict", 3, "cxc"}, {"nb_set_dict", 3, "cxc"}, {"nb_link_dict", 3, "cxc"},
    // Terms from text and from the system. Codes, numbers and strings name
    // nothing (none is callable): such an argument receives nothing.
    {"atom_codes", 2, "tn"}, {"atom_chars", 2, "tt"}, {"char_code", 2, "tn"},
    {"atom_number", 2, "tn"}, {"atom_string", 2, "tn"}, {"number_chars", 2, "nt"},
    {"atom_concat", 3, "ttt"}, {"atomic_list_concat", 2, "tt"},
    {"atomic_list_concat", 3, "ttt"}, {"upcase_atom", 2, "tt"}, {"downcase_atom", 2, "tt"},
    {"term_to_atom", 2, "tt"}, {"term_string", 2, "tt"}, {"term_string", 3, "ttn"},
    {"atom_to_term", 3, "ttt"}, {"read_term", 2, "wn"}, {"read_term", 3, "nwn"},
    {"read", 1, "w"}, {"read", 2, "nw"}, {"read_term_from_atom", 3, "ttn"},
    {"sub_atom", 5, "tnnnt"}, {"string_chars", 2, "nt"}, {"string_to_atom", 2, "nt"},
    {"name", 2, "tn"}, {"char_type", 2, "tt"}, {"code_type", 2, "nt"},
    {"text_concat", 3, "ttt"}, {"get_char", 1, "w"}, {"get_char", 2, "nw"},
    {"peek_char", 1, "w"}, {"peek_char", 2, "nw"}, {"current_op", 3, "ttt"},
    {"current_prolog_flag", 2, "tt"}, {"clause", 2, "tt"}, {"clause", 3, "ttn"},
    {"nth_clause", 3, "tnn"}, {"current_predicate", 1, "t"}, {"current_predicate", 2, "tt"},
    {"predicate_property", 2, "tt"}, {"current_module", 1, "t"},
    // Names of the running program and of the system, and names made of
    // text.
    {"module_property", 2, "tt"}, {"current_functor", 2, "tt"}, {"current_blob", 2, "tt"},
    {"current_atom", 1, "t"}, {"source_file", 1, "t"}, {"source_file", 2, "tt"},
    {"source_file_property", 2, "tt"}, {"clause_property", 2, "tt"},
    {"prolog_load_context", 2, "tt"}, {"current_key", 1, "t"}, {"current_flag", 1, "t"},
    {"current_arithmetic_function", 1, "t"}, {"current_format_predicate", 2, "tt"},
    {"current_table", 2, "tt"}, {"current_trie", 1, "t"}, {"current_char_conversion", 2, "tt"},
    {"current_locale", 1, "t"}, {"current_signal", 3, "ttt"}, {"current_transaction", 1, "t"},
    {"predicate_name", 2, "tt"}, {"sformat", 3, "ttt"}, {"sformat", 2, "tt"},
    {"text_to_string", 2, "tn"}, {"string_lower", 2, "nn"}, {"string_upper", 2, "nn"},
    {"normalize_space", 2, "tt"}, {"with_output_to", 3, "kmn"}, {"atomics_to_string", 2, "nn"},
    {"memberchk", 2, "ce"},
    {"get_attr", 3, "enc"}, {"put_attr", 3, "enc"}, {"del_attr", 2, "en"},
    {"get_attrs", 2, "ec"}, {"put_attrs", 2, "ec"}, {"term_attvars", 2, "ss"},
    {"prolog_frame_attribute", 3, "nnt"}, {"prolog_choice_attribute", 3, "nnt"},
    {"thread_send_message", 2, "ng"}, {"thread_send_message", 3, "ngn"},
    {"thread_get_message", 1, "g"}, {"thread_get_message", 2, "ng"},
    {"thread_get_message", 3, "ngn"}, {"thread_peek_message", 1, "g"},
    {"thread_peek_message", 2, "ng"}, {"nb_setval", 2, "ng"}, {"b_setval", 2, "ng"},
    {"term_to_atom", 3, "ttt"},
    // The system's internals that give names of the running program.
    {"$c_current_predicate", 2, "tt"}, {"$get_predicate_attribute", 3, "ttt"},
    {"$current_module", 2, "tt"}, {"$module_property", 2, "tt"}, {"$def_modules", 2, "tt"},
    {"$xr_member", 2, "tt"}, {"$fetch_vm", 4, "tttt"}, {"$clause", 4, "tttt"},
    {"$get_clause_attribute", 3, "ttt"}, {"$source_file_predicates", 2, "tt"},
    {"$closure_predicate", 2, "tt"}, {"$wrapped_predicate", 2, "tt"},
    {"$wrapped_implementation", 3, "ttt"}, {"$dwim_predicate", 2, "tt"},
    {"$atom_completions", 2, "tt"}, {"$complete_atom", 3, "ttt"},
    {"$current_typein_module", 1, "t"}, {"$current_source_module", 1, "t"},
    {"$local_op", 3, "ttt"}, {"$atom_references", 2, "tt"}, {"$visible", 2, "tt"},
    {"$tbl_table_pi", 2, "tt"}, {"$tbl_variant_table", 6, "tttttt"},
    {"$tbl_abstract_table", 6, "tttttt"}, {"$tbl_moded_variant_table", 6, "tttttt"},
    {"$tbl_existing_variant_table", 5, "ttttt"}, {"$tbl_answer", 3, "ttt"},
    {"$tbl_implementation", 2, "tt"}, {"$tnot_implementation", 2, "tt"},
    {"$rule", 2, "tt"}, {"$rule", 3, "ttt"}, {"$clause_from_source", 4, "tttt"},
    {"$default_predicate", 2, "tt"}, {"$undefined_export", 2, "tt"},
    {"$qlf_info", 6, "tttttt"}, {"$qlf_info", 7, "ttttttt"}, {"$source_file", 2, "tt"},
    {"$source_file_property", 3, "ttt"}, {"$time_source_file", 3, "ttt"},
    {"$cmd_option_val", 2, "tt"},
    {"$prof_procedure_data", 8, "tttttttt"}, {"$prof_node", 8, "tttttttt"},
    {"$current_break", 2, "tt"}, {"$vmi_property", 2, "tt"}, {"$trie_property", 2, "tt"},
    {"$is_answer_trie", 2, "tt"}, {"$term_attvar_variables", 2, "ss"},
    {"$factorize_term", 3, "sss"}, {"$term_multitons", 2, "ss"}, {"$free_variable_set", 3, "sss"},
    {"$skip_list", 3, "nen"}, {"$seek_list", 4, "nenc"}, {"$memberchk", 3, "cen"},
    {"$length", 2, "nn"}, {"$filled_array", 4, "ennc"}, {"$get_dict_ex", 3, "cec"},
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
    {"portray_clause", 1, "n"}, {"portray_clause", 2, "nn"}, {"print_message", 2, "np"},
    {"print_message_lines", 3, "nnp"}, {"translate_message", 3, "sss"}, {"message_to_codes", 3, "sss"},
    {"format", 1, "n"}, {"format", 2, "fm"}, {"format", 3, "kfm"}, {"open", 3, "nnn"},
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

constexpr uint8_t kGlobal = 1, kAsserted = 2, kAssertedPart = 4, kAssertedOther = 8;
constexpr size_t kMaxNames = 64;

}  // namespace

bool Flow::Desc::join(const Desc &o) {
  bool grew = false;
  if (o.top && !top) top = grew = true;
  if (o.outside && !outside) outside = grew = true;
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
  grew = goal_parts.join(o.goal_parts) || grew;
  for (size_t j = 0; j < ws_desc.size(); ++j) grew = ws_desc[j].join(o.ws_desc[j]) || grew;
  grew = merge_sorted(modules, o.modules) || grew;
  return grew;
}

bool Flow::Meta::operator==(const Meta &o) const {
  return goal == o.goal && extra == o.extra && ws == o.ws && guard == o.guard &&
         goal_desc == o.goal_desc && goal_parts == o.goal_parts &&
         ws_desc == o.ws_desc && modules == o.modules && exact == o.exact;
}

// The classes of one clause: union-find over its variables and the fresh
// terms that callee summaries bring in; the goal terms it calls.
//
// A class describes its terms themselves (their principal functors, as
// names); the arguments of its terms, at any depth, are a class of their
// own, its kid, created when first needed. A kid is its own kid: below the
// principal functors, terms and their parts are one class. So a goal term
// built as number(Y) keeps the name number whatever Y holds, and a clause
// term asserted as q(A) stays a fact of q.
struct Flow::Clause {
  int32_t ci = -1;     // -1: a call from outside, or the asserted clauses
  int32_t pred = -1;   // whose clause, -1 for those
  int32_t owner = -1;  // whose evaluation runs it: pred, the predicate called
                       // from outside, or -1 for the asserted clauses
  int32_t heads = 0;   // variables 0..heads-1 are the head's arguments
  int32_t arity = 0;   // of the summary it makes: slot arity + i is the kid of position i
  std::vector<int32_t> parent;
  std::vector<Desc> desc;       // at roots
  std::vector<uint8_t> links;   // at roots: kGlobal, kAsserted (the clause term), kAssertedPart
  std::vector<int32_t> kid;     // at roots: the class of the arguments of its terms, -1 none yet
  struct Local {
    int32_t node = -1, extra = 0;
    std::vector<int32_t> ws, modules;
    // Where the goal term comes from: a site written in the clause
    // (origin), or a goal term of a callee's summary (from_pred, from_meta).
    int32_t origin = -1, from_pred = -1, from_meta = -1;
    std::set<std::tuple<int32_t, int32_t, int32_t>> linked;  // (module, name, arity)
    int32_t guard = -1;         // a format string: a goal term only when it may hold ~@
    int all = 0;                // resolved as a term of any name: 1 library code, 2 anywhere
    int nameable = 0;           // resolved as a term from outside: 1 library code, 2 anywhere
    std::vector<int32_t> hits;  // predicates of the program it reached
    // The unification that bound the goal term before the call, on every
    // way there: its functor is the one that goal gave it, whatever else
    // its class may hold (bindings never change a term's functor).
    const Goal *fixed = nullptr;
    // The goal term is the term node stands for itself (not an element or
    // a part of it, nor another term of its class through a callee).
    bool exact = true;
  };
  std::vector<Local> sites;
  // The sites already there, by (class, extra, classes of the extra
  // arguments, modules, provenance): a goal term called twice alike is one
  // site.
  std::set<std::tuple<int32_t, int32_t, std::vector<int32_t>, std::vector<int32_t>, int32_t,
                      int32_t, int32_t, const Goal *, bool>>
      site_keys;
  // Per call written in the clause: for each argument, the unification
  // that bound it before the call on every way there, or none.
  std::unordered_map<const Goal *, std::vector<const Goal *>> bound_at;
  bool changed = false;
  bool deferred = false;  // transparent: every goal term resolves in the callers
  bool library = false;   // the library's asserted clauses
  std::vector<std::pair<int32_t, int32_t>> pending;  // unions still to make

  explicit Clause(int32_t n) : parent(static_cast<size_t>(n)), desc(static_cast<size_t>(n)),
                               links(static_cast<size_t>(n), 0), kid(static_cast<size_t>(n), -1) {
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
  // The two classes become one; so do their kids (a class united with its
  // own kid is its own kid from then on).
  void unite(int32_t a, int32_t b) {
    pending.emplace_back(a, b);
    while (!pending.empty()) {
      auto [x, y] = pending.back();
      pending.pop_back();
      x = find(x);
      y = find(y);
      if (x == y) continue;
      if (x > y) std::swap(x, y);  // the smaller stays the root: head variables first
      size_t ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
      desc[ux].join(desc[uy]);
      links[ux] |= links[uy];
      desc[uy] = Desc();
      parent[uy] = x;
      int32_t ky = kid[uy];
      kid[uy] = -1;
      if (kid[ux] < 0) kid[ux] = ky;
      else if (ky >= 0) pending.emplace_back(kid[ux], ky);
      changed = true;
      spread(x);
    }
  }
  // A term from outside, or of any name, has such parts too.
  void spread(int32_t x) {
    for (int32_t r = find(x);;) {
      int32_t k = kid[static_cast<size_t>(r)];
      if (k < 0) return;
      k = find(k);
      const Desc &d = desc[static_cast<size_t>(r)];
      Desc &e = desc[static_cast<size_t>(k)];
      if (k == r || ((!d.top || e.top) && (!d.outside || e.outside))) return;
      e.top = e.top || d.top;
      e.outside = e.outside || d.outside;
      if (e.top) e.names.clear();
      changed = true;
      r = k;
    }
  }
  // The class of the arguments of x's terms.
  int32_t kid_of(int32_t x) {
    int32_t r = find(x);
    if (kid[static_cast<size_t>(r)] < 0) {
      Desc d;
      d.top = desc[static_cast<size_t>(r)].top;
      d.outside = desc[static_cast<size_t>(r)].outside;
      int32_t k = fresh(d);
      kid[static_cast<size_t>(k)] = k;
      kid[static_cast<size_t>(find(x))] = k;
    }
    return find(kid[static_cast<size_t>(find(x))]);
  }
  // What x's terms carry at any depth.
  Desc deep(int32_t x) {
    Desc d = at(x);
    int32_t k = kid[static_cast<size_t>(find(x))];
    if (k >= 0) d.join(at(k));
    return d;
  }
  // x's terms, or their parts, may be changed in place.
  bool unstable(int32_t x) {
    if (at(x).destruct) return true;
    int32_t k = kid[static_cast<size_t>(find(x))];
    return k >= 0 && at(k).destruct;
  }
  // The term of a callee's summary that carries d: one node per (callee,
  // goal term of its summary, argument), however often the call is met; a
  // term and its parts alike.
  std::map<std::tuple<int32_t, size_t, int32_t>, int32_t> fresh_of;
  int32_t fresh_for(int32_t q, size_t meta, int32_t which, const Desc &d) {
    auto it = fresh_of.find({q, meta, which});
    if (it == fresh_of.end()) {
      int32_t x = fresh(d);
      kid[static_cast<size_t>(x)] = x;
      return fresh_of[{q, meta, which}] = x;
    }
    join(it->second, d);
    return it->second;
  }
  // The goal term of a callee's summary made inside it: one node, with its
  // parts, per (callee, goal term of its summary).
  int32_t fresh_goal(int32_t q, size_t meta, const Desc &d, const Desc &parts) {
    auto it = fresh_of.find({q, meta, -2});
    int32_t x;
    if (it == fresh_of.end()) {
      x = fresh(d);
      fresh_of[{q, meta, -2}] = x;
    } else {
      x = it->second;
      join(x, d);
    }
    join(kid_of(x), parts);
    return x;
  }
  // Adds s unless an equal site is there; true if added.
  bool add_site(Local s) {
    std::vector<int32_t> ws;
    for (int32_t w : s.ws) ws.push_back(find(w));
    if (!site_keys
             .insert({find(s.node), s.extra, ws, s.modules, s.origin, s.from_pred, s.from_meta, s.fixed,
                      s.exact})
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
    kid.push_back(-1);
    return x;
  }
  void join(int32_t x, const Desc &d) {
    if (at(x).join(d)) {
      changed = true;
      spread(x);
    }
  }
  // x's terms, and their parts at any depth, carry d too.
  void join_deep(int32_t x, const Desc &d) {
    join(x, d);
    join(kid_of(x), d);
  }
  // x is an argument of a clause of that name, which may be an asserted one.
  std::vector<std::pair<int32_t, int32_t>> part_links;
  void link_part(int32_t x, int32_t name) {
    link(x, kAssertedPart);
    for (auto [y, n] : part_links)
      if (n == name && find(y) == find(x)) return;
    part_links.emplace_back(x, name);
    changed = true;
  }
  void link(int32_t x, uint8_t what) {
    uint8_t &l = links[static_cast<size_t>(find(x))];
    if ((l & what) != what) {
      l |= what;
      changed = true;
    }
  }
  // The slot of x's class in the summary: a head variable's position, or
  // arity + i for the kid of position i's class (the smallest such); -1
  // none.
  int32_t head_of(int32_t x) {
    int32_t r = find(x);
    if (r < heads) return r;
    for (int32_t i = 0; i < heads; ++i) {
      int32_t k = kid[static_cast<size_t>(find(i))];
      if (k >= 0 && find(k) == r) return arity + i;
    }
    return -1;
  }
};

Flow::Flow(const Program &p, Prepared &prep, const AnalysisOptions &o)
    : p_(p), prep_(prep), closed_(o.closed), open_world_(o.open_world) {
  size_t n = p_.preds.size();
  sum_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Predicate &pr = p_.preds[i];
    sum_[i].part.resize(2 * static_cast<size_t>(pr.arity));
    std::iota(sum_[i].part.begin(), sum_[i].part.end(), 0);
    sum_[i].desc.resize(2 * static_cast<size_t>(pr.arity));
    module_names_.insert(pr.module);
    if (!pr.clauses.empty()) read_modules_.insert(pr.module);
    by_name_[pr.name].push_back(static_cast<int32_t>(i));
    // What the specialisation made (specialise.h) no goal term can name:
    // it is not among "every predicate".
    if (pr.made) continue;
    all_.push_back({static_cast<int32_t>(i), true});
    forced_all_.push_back({static_cast<int32_t>(i), false});
    if (p_.library_code(static_cast<int32_t>(i))) {
      library_all_.push_back({static_cast<int32_t>(i), true});
      library_forced_all_.push_back({static_cast<int32_t>(i), false});
    }
  }
  // A goal term from outside names what a caller can name without breaking
  // a module's encapsulation: as SWI-Prolog qualifies a goal passed to a
  // meta argument with its caller's module, the world outside the program
  // reaches a module through its interface only.
  // Modules of the program with lost clauses: a name they call that is
  // defined nowhere may be defined there.
  for (size_t i = 0; i < n; ++i)
    if (p_.preds[i].incomplete && !p_.library_code(static_cast<int32_t>(i)))
      lost_modules_.insert(p_.preds[i].module);
  for (auto &[m, names] : p_.incomplete_names) lost_modules_.insert(m);
  // Modules of files whose imports or includes were not all found: a name
  // they call may be defined there (existence_error).
  {
    std::set<int32_t> files;
    for (const ReadError &e : p_.errors)
      if (e.message.rfind("cannot find the ", 0) == 0) files.insert(e.file);
    if (!files.empty())
      for (const ::ground::Clause &cl : p_.clauses)
        if (files.count(cl.file)) missing_imports_.insert(p_.preds[static_cast<size_t>(cl.pred)].module);
  }
  for (size_t i = 0; i < n; ++i) {
    const Predicate &pr = p_.preds[i];
    if (!pr.clauses.empty() || pr.dynamic || pr.multifile) program_modules_.insert(pr.module);
  }
  for (auto &[m, list] : p_.exports) program_modules_.insert(m);
  // Goal expansion hooks of the program's code (and of libraries not the
  // system's): a call they may rewrite is not the call that runs, so its
  // name need not be defined (existence_error). A hook expands the goals
  // of its own module, one of user or system those of every module; the
  // goals it may rewrite are those of the functor its first argument is
  // bound to by the head, any goal when that is not known. A hook of term
  // expansion in user or system makes the terms of other files what it
  // makes of them, which the reader does not apply: any name may be
  // defined there.
  {
    int32_t ge = p_.find_atom("goal_expansion"), te = p_.find_atom("term_expansion");
    int32_t user = p_.find_atom("user"), system = p_.find_atom("system"), colon = p_.find_atom(":");
    // A clause of the system's library (a hook in user of many files is
    // one predicate, with clauses of each) is no hook of the program.
    auto library_clause = [&](const ::ground::Clause &cl) {
      return cl.file >= 0 && p_.files[static_cast<size_t>(cl.file)].library;
    };
    for (size_t i = 0; i < n; ++i) {
      const Predicate &pr = p_.preds[i];
      if (p_.library_code(static_cast<int32_t>(i)) || pr.clauses.empty() || (pr.arity != 2 && pr.arity != 4))
        continue;
      if (pr.name == te && te >= 0 && (pr.module == user || pr.module == system)) {
        for (int32_t ci : pr.clauses)
          if (!library_clause(p_.clauses[static_cast<size_t>(ci)])) expanded_[pr.module].insert({-1, -1});
        continue;
      }
      if (pr.name != ge || ge < 0) continue;
      for (int32_t ci : pr.clauses) {
        const ::ground::Clause &cl = p_.clauses[static_cast<size_t>(ci)];
        if (library_clause(cl)) continue;
        std::pair<int32_t, int32_t> pat{-1, -1};
        std::vector<const Goal *> first{&cl.body};
        if (cl.body.kind == Goal::And) {
          first.clear();
          for (const Goal &k : cl.body.kids) first.push_back(&k);
        }
        for (const Goal *g : first) {
          if (g->kind == Goal::Tm && !g->vars.empty() && g->vars[0] == 0) {
            if (g->name != colon) pat = {g->name, g->arity};
            break;
          }
          if (g->kind != Goal::Tm && g->kind != Goal::Gnd && g->kind != Goal::Eq && g->kind != Goal::True) break;
        }
        expanded_[pr.module].insert(pat);
      }
    }
  }
  // Modules whose code loads a foreign library, which may define the
  // names they call (existence_error).
  {
    int32_t lfl = p_.find_atom("load_foreign_library"), ufl = p_.find_atom("use_foreign_library");
    std::vector<const Goal *> todo;
    if (lfl >= 0 || ufl >= 0)
      for (const ::ground::Clause &cl : p_.clauses) {
        todo.assign(1, &cl.body);
        while (!todo.empty()) {
          const Goal *g = todo.back();
          todo.pop_back();
          if (g->kind == Goal::Call && (g->name == lfl || g->name == ufl))
            foreign_loaders_.insert(p_.preds[static_cast<size_t>(cl.pred)].module);
          for (const Goal &k : g->kids) todo.push_back(&k);
        }
      }
  }
  nameable_flag_.assign(n, false);
  loader_.assign(n, false);
  for (size_t i = 0; i < n; ++i)
    loader_[i] = p_.library_code(static_cast<int32_t>(i)) &&
                 find_row(kLoaders, p_.atom_name(p_.preds[i].name), p_.preds[i].arity) != nullptr;
  std::set<std::tuple<int32_t, int32_t, int32_t>> exported;
  for (auto &[m, list] : p_.exports)
    for (auto &[name, arity] : list) exported.insert({m, name, arity});
  int32_t user = const_cast<Program &>(p_).atom("user"), system = const_cast<Program &>(p_).atom("system");
  for (size_t i = 0; i < n; ++i) {
    const Predicate &pr = p_.preds[i];
    // The system's internals ($-names) are no part of what a caller names.
    bool internal = pr.module == system && !p_.atom_name(pr.name).empty() &&
                    p_.atom_name(pr.name)[0] == '$';
    if (pr.made) continue;
    if (open_world_ || pr.module == user || (pr.module == system && !internal) || pr.multifile ||
        pr.declared_public || exported.count({pr.module, pr.name, pr.arity})) {
      nameable_.push_back(static_cast<int32_t>(i));
      nameable_flag_[i] = true;
      nameable_all_.push_back({static_cast<int32_t>(i), true});
      nameable_forced_all_.push_back({static_cast<int32_t>(i), false});
      if (p_.library_code(static_cast<int32_t>(i))) {
        library_nameable_.push_back({static_cast<int32_t>(i), true});
        library_nameable_forced_.push_back({static_cast<int32_t>(i), false});
      }
    }
  }
  for (auto &[m, imps] : p_.imports) {
    module_names_.insert(m);
    for (const Import &im : imps) module_names_.insert(im.from);
  }
  for (auto &[key, module] : p_.resolution)
    if (module >= 0) outside_arities_[key.first].push_back(key.second);
  reached_.assign(n, false);
  outside_.assign(n, false);
  any_name_.assign(n, false);
  forced_.assign(n, false);
  cause_.assign(n, std::string());
  entry_.assign(n, false);
  queued_.assign(n, false);
  users_.resize(n);
  clause_users_.resize(n);
  shared_.assign(n, false);
  contrib_.resize(p_.clauses.size());
  unseen_.resize(n);
  valid_.assign(p_.clauses.size(), false);
  // Callees first, as the fixpoint solves them: a caller is evaluated once
  // its callees' summaries are there.
  rank_.assign(n, -1);
  for (size_t k = 0; k < prep_.sccs.size(); ++k)
    for (int32_t q : prep_.sccs[k]) rank_[static_cast<size_t>(q)] = static_cast<int32_t>(k);
  global_.outside = true;  // set and read by code elsewhere too
  colon_ = const_cast<Program &>(p_).atom(":");
  colon_dash_ = const_cast<Program &>(p_).atom(":-");
  user_ = const_cast<Program &>(p_).atom("user");
  list_cell_ = const_cast<Program &>(p_).atom("[|]");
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
void Flow::outside_call(int32_t pred, bool any_name) {
  size_t q = static_cast<size_t>(pred);
  if (any_name && !any_name_[q]) {
    any_name_[q] = true;
    if (outside_[q]) requeue(pred);
  }
  if (outside_[q]) return;
  outside_[q] = true;
  outside_list_.push_back(pred);
  if (reached_[q]) requeue(pred);
  reach(pred);
}

void Flow::force(int32_t pred, const std::string &why, bool any_name) {
  outside_call(pred, any_name);
  mark_forced(pred, why);
}

// A format string's goal arguments are goals only when it may hold ~@.
bool Flow::guard_holds(Clause &c, int32_t guard) const {
  if (guard < 0) return true;
  const Desc &f = c.at(guard);
  return f.top || f.outside || std::binary_search(f.names.begin(), f.names.end(), tilde_at_);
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

// A loader called in c, in module: what it loads runs there. A foreign
// library that the library loads is the library's own code, which calls
// the program only through the goals it is handed and its hooks.
void Flow::opens_code(Clause &c, const std::string &name, int arity, int32_t module) {
  bool library = library_code(c);
  std::string where = c.pred >= 0 ? " (in " + pred_text(c.pred) + ")" : "";
  if (name == "expand_term" || name == "expand_goal") {
    // It runs the expansion hooks, of every module, on its argument.
    for (size_t q = 0; q < p_.preds.size(); ++q) {
      const std::string &n = p_.atom_name(p_.preds[q].name);
      int a = p_.preds[q].arity;
      if ((n == "term_expansion" || n == "goal_expansion") && (a == 2 || a == 4))
        force(static_cast<int32_t>(q), name + "/" + std::to_string(arity) + " runs it" + where,
              open_world_);
    }
    return;
  }
  bool foreign = name == "use_foreign_library" || name == "load_foreign_library";
  if (library && foreign) return;
  // What the library loads is taken to be the library's code.
  make_open(name + "/" + std::to_string(arity) + " loads code while the program runs" + where,
            module, library);
}

// Code the program does not show runs in module (lost clauses, a library
// predicate that is not read, a file loaded while the program runs): it
// may call what that module can name, every predicate of the module and
// what any caller can name, with anything. The library's such code is
// taken to call only the library's predicates.
void Flow::make_open(const std::string &why, int32_t module, bool library) {
  if (!library && !open_) {
    open_ = true;
    open_reason_ = why;
  }
  if (open_seen_.insert({module, library}).second) opens_.push_back({module, library, why});
}

int32_t Flow::origin_site(const Goal *g, int arg, int32_t extra, bool primary, int32_t owner) {
  auto it = site_of_.find({g, arg});
  if (it != site_of_.end()) return it->second;
  int32_t id = static_cast<int32_t>(sites_.size());
  Site s;
  s.goal = g;
  s.arg = arg;
  s.extra = extra;
  s.primary = primary;
  s.owner = owner;
  sites_.push_back(std::move(s));
  site_of_[{g, arg}] = id;
  return id;
}

void Flow::add_target(int32_t site, int32_t pred) {
  const Site &s = sites_[static_cast<size_t>(site)];
  if (!(s.primary && s.extra >= 0)) mark_forced(pred, "called with its arguments unknown by " + site_text(site));
  found_.push_back({site, pred});
}

void Flow::mark_forced(int32_t pred, const std::string &why) {
  if (forced_[static_cast<size_t>(pred)]) return;
  forced_[static_cast<size_t>(pred)] = true;
  forced_list_.push_back(pred);
  cause_[static_cast<size_t>(pred)] = why;
}

// --- One clause ---------------------------------------------------------

// The unifications that bind a variable (to a term of a known functor)
// before each call of g, on every way there; bound holds those before g,
// and after it those after it.
static void bindings(const Goal &g, std::unordered_map<int32_t, const Goal *> &bound,
                     std::unordered_map<const Goal *, std::vector<const Goal *>> &at) {
  auto meet = [](std::unordered_map<int32_t, const Goal *> &a,
                 const std::unordered_map<int32_t, const Goal *> &b) {
    for (auto it = a.begin(); it != a.end();) {
      auto jt = b.find(it->first);
      if (jt == b.end() || jt->second != it->second) it = a.erase(it);
      else ++it;
    }
  };
  switch (g.kind) {
    case Goal::And:
      for (const Goal &k : g.kids) bindings(k, bound, at);
      break;
    case Goal::Or: {
      std::unordered_map<int32_t, const Goal *> out;
      bool first = true;
      for (const Goal &k : g.kids) {
        std::unordered_map<int32_t, const Goal *> b = bound;
        bindings(k, b, at);
        if (first) out = std::move(b);
        else meet(out, b);
        first = false;
      }
      bound = std::move(out);
      break;
    }
    case Goal::Ite: {
      std::unordered_map<int32_t, const Goal *> t = bound, e = bound;
      bindings(g.kids[0], t, at);
      bindings(g.kids[1], t, at);
      bindings(g.kids[2], e, at);
      meet(t, e);
      bound = std::move(t);
      break;
    }
    case Goal::Not:
    case Goal::Findall:
    case Goal::Bagof: {  // no binding survives
      std::unordered_map<int32_t, const Goal *> b = bound;
      for (const Goal &k : g.kids) bindings(k, b, at);
      break;
    }
    case Goal::Tm:
    case Goal::Gnd:
      bound.emplace(g.vars[0], &g);
      break;
    case Goal::Eq: {
      auto x = bound.find(g.vars[0]), y = bound.find(g.vars[1]);
      if (x != bound.end() && y == bound.end()) bound.emplace(g.vars[1], x->second);
      else if (y != bound.end() && x == bound.end()) bound.emplace(g.vars[0], y->second);
      break;
    }
    case Goal::Call:
    case Goal::CallN: {
      std::vector<const Goal *> &v = at[&g];
      v.assign(g.vars.size(), nullptr);
      for (size_t i = 0; i < g.vars.size(); ++i) {
        auto it = bound.find(g.vars[i]);
        if (it != bound.end()) v[i] = it->second;
      }
      break;
    }
    default:
      break;
  }
}

void Flow::eval_clause(Clause &c) {
  const ::ground::Clause &cl = p_.clauses[static_cast<size_t>(c.ci)];
  {
    std::unordered_map<int32_t, const Goal *> bound;
    bindings(cl.body, bound, c.bound_at);
  }
  std::vector<const Goal *> todo{&cl.body};
  auto node = [](const Goal &g, size_t i) { return g.vars[i]; };
  while (!todo.empty()) {
    const Goal &g = *todo.back();
    todo.pop_back();
    switch (g.kind) {
      case Goal::Findall:
      case Goal::Bagof:  // the list's elements are copies of the template
        c.unite(node(g, 0), c.kid_of(node(g, 1)));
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
        // The term's functor names it (a list cell names no goal); its
        // variables, and the names below its functor, are its parts.
        int32_t parts = c.kid_of(node(g, 0));
        for (size_t i = 1; i < g.vars.size(); ++i) c.unite(parts, node(g, i));
        Desc d;
        d.names = g.names;
        c.join(c.kid_of(node(g, 0)), d);
        if (g.name != list_cell_) {
          Desc f;
          f.names = {g.name};
          c.join(node(g, 0), f);
        }
        break;
      }
      case Goal::Gnd: {
        // Which of its names is the functor is not recorded: all of them.
        if (g.names.empty()) break;
        Desc d;
        d.names = g.names;
        c.join_deep(node(g, 0), d);
        break;
      }
      case Goal::CallN: {
        Clause::Local s;
        s.node = node(g, 0);
        s.extra = static_cast<int32_t>(g.vars.size()) - 1;
        for (size_t i = 1; i < g.vars.size(); ++i) s.ws.push_back(node(g, i));
        s.modules = {g.module};
        s.origin = origin_site(&g, 0, s.extra, true, c.pred);
        s.fixed = c.bound_at[&g][0];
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
      int32_t xi = static_cast<int32_t>(x);
      if (c.links[x] & kGlobal) c.join_deep(xi, global_);
      if (c.links[x] & kAsserted)  // a clause term: those it may be
        for (const Stored *a : stored_as(c, xi)) {
          c.join(xi, a->term);
          c.join(c.kid_of(xi), a->parts);
        }
    }
    for (auto [x, name] : c.part_links)  // an argument of a clause of that name
      for (const Store &st : asserted_) {
        auto it = st.by_name.find(name);
        if (it != st.by_name.end()) c.join_deep(x, it->second.parts);
        c.join_deep(x, st.unknown.parts);
      }
    for (size_t si = 0; si < c.sites.size(); ++si)
      if (resolve(c, si)) c.changed = true;
  } while (c.changed);
  // What the clause put into the global classes.
  bool grew = false;
  for (size_t x = 0; x < c.parent.size(); ++x) {
    if (c.find(static_cast<int32_t>(x)) != static_cast<int32_t>(x)) continue;
    int32_t xi = static_cast<int32_t>(x);
    if (c.links[x] & kGlobal) grew = global_.join(c.deep(xi)) || grew;
    // Clauses are asserted as copies: nothing shared. A fact is kept by
    // its name, a rule by the names of its parts (its head's among them),
    // a clause of a shape not known as such.
    if (c.links[x] & kAsserted) {
      Store &st = asserted_[library_code(c)];
      Desc d = c.desc[x], e = c.deep(c.kid_of(xi));
      d.destruct = e.destruct = false;
      bool other = (c.links[x] & kAssertedOther) != 0 || library_code(c);
      auto keep = [&](Stored &a) {
        grew = a.term.join(d) || grew;
        grew = a.parts.join(e) || grew;
        if (other && !a.other) a.other = grew = true;
      };
      if (d.top || d.outside) keep(st.unknown);
      for (int32_t n : d.names) {
        if (n != colon_dash_) {
          keep(st.by_name[n]);
        } else if (e.top || e.outside) {
          keep(st.unknown);
        } else {
          for (int32_t m : e.names) keep(st.by_name[m]);
        }
      }
    }
    if (c.links[x] && c.ci >= 0) global_users_.insert(c.ci);
  }
  if (grew) globals_changed_ = true;
  if (final_)
    for (const Clause::Local &l : c.sites)
      if (l.all || l.nameable || !l.hits.empty())
        hits_.push_back({{l.origin, l.from_pred, l.from_meta}, l.all, l.nameable, l.hits});
}

// Site si of c, with what its goal term carries now. True if it linked
// something new. A goal term that comes in through a head argument is left
// to the callers (the summary carries it); so is every goal term of a
// transparent predicate.
bool Flow::resolve(Clause &c, size_t si) {
  int32_t node = c.sites[si].node;
  const Goal *fixed = c.sites[si].fixed;
  if (c.deferred || (!fixed && c.head_of(node) >= 0)) return false;
  if (!guard_holds(c, c.sites[si].guard)) return false;
  // The goal term's functors name what it calls, with its parts as the
  // callee's arguments; under Mod:G, G's functors do, in the modules that
  // Mod names, with G's parts (the parts of Mod:G are one class with their
  // own parts).
  Desc d = fixed ? functor_desc(fixed) : c.at(node);
  int32_t inner = -1;
  Desc di;
  if (std::binary_search(d.names.begin(), d.names.end(), colon_)) {
    inner = c.kid_of(node);
    di = c.at(inner);
  }
  bool top = d.top || di.top, outside = d.outside || di.outside;
  bool library = library_code(c);
  // What it reaches may change its terms in place, when something can (the
  // library's goals reach the library, which is taken to change terms in
  // place only where its code shows it); the extra arguments get whatever
  // it makes of them: a term of any name, or, from what a caller outside
  // can name, a term it can name.
  auto any_result = [&](bool any_name) {
    Desc any;
    if (any_name) any.top = true;
    else any.outside = true;
    any.destruct = any_destruct_ && !library;
    for (int32_t w : c.sites[si].ws) c.join_deep(w, any);
    if (any.destruct) {
      Desc changed;
      changed.destruct = true;
      c.join(node, changed);
      c.join_deep(c.kid_of(node), any);
    }
  };
  if (top) {
    // Any name at all: every predicate (of the library, for library code).
    if (c.sites[si].all) return false;
    c.sites[si].all = library ? 1 : 2;
    if (!library) any_goal_ = true;
    reach_scope(library ? kLibraryEvery : kEvery);
    any_result(true);
    return true;
  }
  bool grew = false;
  if (outside && !c.sites[si].nameable) {
    // A term from outside the program's data names what a caller can name
    // (of the library, for library code), besides the names the program's
    // own data brought to it.
    c.sites[si].nameable = library ? 1 : 2;
    reach_scope(library ? kLibraryNameable : kNameable);
    any_result(false);
    grew = true;
  }
  std::vector<int32_t> ms = c.sites[si].modules;
  if (inner >= 0)
    for (int32_t n : di.names)
      if (module_names_.count(n)) ms.push_back(n);
  if (ms.empty()) ms.assign(module_names_.begin(), module_names_.end());  // any caller's module
  int32_t extra = c.sites[si].extra;
  size_t before = c.sites[si].linked.size();
  auto link_names = [&](const std::vector<int32_t> &names, int32_t term) {
    for (int32_t n : names) {
      if (n == colon_ && term == node) continue;
      std::set<int32_t> arities;
      auto bn = by_name_.find(n);
      if (bn != by_name_.end())
        for (int32_t q : bn->second) arities.insert(p_.preds[static_cast<size_t>(q)].arity);
      auto oa = outside_arities_.find(n);
      if (oa != outside_arities_.end()) arities.insert(oa->second.begin(), oa->second.end());
      for (int32_t a : arities) {
        if (extra > a) continue;
        for (int32_t m : ms) link(c, si, n, a, m, term);
      }
    }
  };
  link_names(d.names, node);
  if (inner >= 0) link_names(di.names, inner);
  return grew || c.sites[si].linked.size() != before;
}

// Every predicate of a scope called from outside, once for each scope:
// every later goal term of that kind reaches what the first did.
void Flow::reach_scope(unsigned scope) {
  if (everything_done_ & (1u << scope)) return;
  everything_done_ |= 1u << scope;
  for (int32_t q : scope_preds(scope)) outside_call(q, scope == kEvery || scope == kLibraryEvery);
}

std::vector<int32_t> Flow::scope_preds(unsigned scope) const {
  std::vector<int32_t> out;
  for (size_t q = 0; q < p_.preds.size(); ++q) {
    if (p_.preds[q].made) continue;
    bool library = p_.library_code(static_cast<int32_t>(q));
    bool named = nameable_flag_[q];
    if (scope == kEvery || (scope == kLibraryEvery && library) || (scope == kNameable && named) ||
        (scope == kLibraryNameable && library && named))
      out.push_back(static_cast<int32_t>(q));
  }
  return out;
}

// Site si of c calls name/arity in module, the parts of parts_of's terms
// its first arguments.
void Flow::link(Clause &c, size_t si, int32_t name, int32_t arity, int32_t module, int32_t parts_of) {
  if (!c.sites[si].linked.insert({module, name, arity}).second) return;
  Prepared::Origin o = origin(module, name, arity);
  if (o.kind == Prepared::Origin::Undefined && !asserted_may_name(name))
    return;  // an existence error: no clause for it is ever asserted
  // The callee's arguments: parts of the goal term, then the extra ones.
  const Clause::Local &s = c.sites[si];
  int32_t extra = s.extra < 0 ? 0 : s.extra;
  std::vector<int32_t> args;
  // An extra argument that the site does not know (a system
  // meta-predicate's own) is taken to be one of the parts too.
  int32_t parts = -1;
  for (int32_t i = 0; i < arity; ++i) {
    int32_t j = i - (arity - extra);
    if (j >= 0 && static_cast<size_t>(j) < c.sites[si].ws.size()) {
      args.push_back(c.sites[si].ws[static_cast<size_t>(j)]);
    } else {
      if (parts < 0) parts = c.kid_of(parts_of);
      args.push_back(parts);
    }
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
      apply_summary(c, o.index, sum_[static_cast<size_t>(o.index)], args, module, g);
      if (pr.dynamic)  // its clauses may be asserted ones: the arguments are their parts
        for (int32_t a : args) c.link_part(a, name);
      if (pr.dynamic && asserted_modules_[library_code(c)].insert(pr.module).second)
        globals_changed_ = true;
      break;
    }
    case Prepared::Origin::Builtin:
    case Prepared::Origin::System:
      system_call(c, name, module, args, g);
      break;
    case Prepared::Origin::Library: {
      // In a module the program read, it is foreign (or made by an
      // expansion): the system's own code, like a system predicate. In one
      // it did not read, it is the library's code that the program does not
      // show.
      bool known = read_modules_.count(o.index) != 0;
      if (known) {
        system_call(c, name, module, args, g);
        break;
      }
      unknown_call(c, name, arity, module, o.index, args, g, " is a library predicate that is not read");
      break;
    }
    case Prepared::Origin::Undefined:
      if (library_code(c)) {  // foreign: the system's own code
        system_call(c, name, module, args, g);
        break;
      }
      if (lost_modules_.count(module)) {
        // The module's lost clauses may define it.
        unknown_call(c, name, arity, module, module, args, g, " may be defined by lost clauses");
        break;
      }
      // An existence error, unless a clause for it is asserted.
      for (int32_t a : args) c.link_part(a, name);
      if (asserted_modules_[library_code(c)].insert(module).second) globals_changed_ = true;
      break;
  }
}

// A call of name/arity, in module, of code that the program does not show,
// in module where: it calls the goals it is handed (any argument may be
// one) and what its module can name, and gives back terms of its own,
// which name what a caller outside can name; called from the program's
// code, it may change in place what it is handed.
void Flow::unknown_call(Clause &c, int32_t name, int32_t arity, int32_t module, int32_t where,
                        const std::vector<int32_t> &args, const Goal *g, const char *why) {
  Desc world;
  world.outside = true;
  world.destruct = !library_code(c);
  for (int32_t a : args) c.join(a, world);
  for (size_t i = 0; i < args.size(); ++i) {
    Clause::Local s;
    s.node = args[i];
    s.extra = -1;
    s.modules = {module};
    merge_sorted(s.modules, {where});
    if (g) {
      s.origin = origin_site(g, static_cast<int>(i), -1, false, c.pred);
      auto it = c.bound_at.find(g);
      if (it != c.bound_at.end()) s.fixed = it->second[i];
    }
    c.add_site(std::move(s));
  }
  make_open(p_.atom_name(name) + "/" + std::to_string(arity) + why +
                (c.pred >= 0 ? " (called in " + pred_text(c.pred) + ")" : ""),
            where, library_code(c));
}

// The callee's summary applied to the caller's classes of args.
void Flow::call_summary(Clause &c, int32_t q, const std::vector<int32_t> &args, int32_t module) {
  apply_summary(c, q, sum_[static_cast<size_t>(q)], args, module);
}

// Summary s of q (its own, or the part of one way it runs) applied to
// the caller's classes of args.
void Flow::apply_summary(Clause &c, int32_t q, const Summary &s, const std::vector<int32_t> &args,
                         int32_t module, const Goal *g) {
  if (loader_[static_cast<size_t>(q)]) {
    // The system's loader, read with the program: what it loads and runs
    // is not in the program.
    Desc world;
    world.outside = true;
    for (int32_t a : args) c.join(a, world);
    const Predicate &pr = p_.preds[static_cast<size_t>(q)];
    opens_code(c, p_.atom_name(pr.name), pr.arity, module >= 0 ? module : pr.module);
    return;
  }
  const std::vector<const Goal *> *bound = nullptr;
  if (g) {
    auto it = c.bound_at.find(g);
    if (it != c.bound_at.end()) bound = &it->second;
  }
  if (c.ci >= 0) clause_users_[static_cast<size_t>(q)].insert(c.ci);
  else if (c.owner >= 0) users_[static_cast<size_t>(q)].insert(c.owner);
  else globals_user_.insert(q);
  reach(q);
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  bool own = &s == &sum_[static_cast<size_t>(q)];
  size_t n = args.size();
  // A slot's class in the caller: an argument's, or the kid of one. A kid
  // slot that the summary says nothing of is left alone.
  auto node = [&](int32_t k) {
    size_t u = static_cast<size_t>(k);
    return u < n ? args[u] : c.kid_of(args[u - n]);
  };
  std::vector<bool> used(2 * n, false);
  for (size_t k = 0; k < 2 * n; ++k)
    if (s.part[k] != static_cast<int32_t>(k)) used[k] = used[static_cast<size_t>(s.part[k])] = true;
  for (const Meta &e : s.metas) {
    if (e.goal >= 0) used[static_cast<size_t>(e.goal)] = true;
    if (e.guard >= 0) used[static_cast<size_t>(e.guard)] = true;
    for (int32_t w : e.ws)
      if (w >= 0) used[static_cast<size_t>(w)] = true;
  }
  auto says = [&](size_t k) {
    const Desc &d = s.desc[k];
    return k < n || used[k] || d.top || d.outside || d.destruct || !d.names.empty();
  };
  for (size_t k = 0; k < 2 * n; ++k)
    if (s.part[k] != static_cast<int32_t>(k)) c.unite(node(static_cast<int32_t>(k)), node(s.part[k]));
  for (size_t k = 0; k < 2 * n; ++k)
    if (s.part[k] == static_cast<int32_t>(k) && says(k)) c.join(node(static_cast<int32_t>(k)), s.desc[k]);
  for (size_t mi = 0; mi < s.metas.size(); ++mi) {
    const Meta &e = s.metas[mi];
    Clause::Local l;
    // A goal term that is an argument itself stays that argument.
    l.exact = e.exact >= 0 && static_cast<size_t>(e.exact) < n;
    l.node = l.exact ? args[static_cast<size_t>(e.exact)]
           : e.goal >= 0 ? node(e.goal) : c.fresh_goal(q, mi, e.goal_desc, e.goal_parts);
    l.extra = e.extra;
    l.guard = e.guard >= 0 ? node(e.guard) : -1;
    for (size_t j = 0; j < e.ws.size(); ++j)
      l.ws.push_back(e.ws[j] >= 0 ? node(e.ws[j])
                                  : c.fresh_for(q, mi, static_cast<int32_t>(j), e.ws_desc[j]));
    l.modules = e.modules;
    // A transparent predicate's goals run in its caller's module; called
    // from outside, in the caller's (user, as the caller outside can name
    // no other), or in any module (an empty list) with --open.
    if (pr.transparent && module >= 0) {
      merge_sorted(l.modules, {module});
    } else if (pr.transparent && !open_world_) {
      merge_sorted(l.modules, {user_});
    } else if (pr.transparent) {
      l.modules.clear();
    }
    l.from_pred = q;
    l.from_meta = own ? static_cast<int32_t>(mi) : meta_index(q, s, e);
    // The argument's functor is the goal term's only when the goal term is
    // that argument itself, not another term of the callee's class there.
    if (bound && l.exact) l.fixed = (*bound)[static_cast<size_t>(e.exact)];
    c.add_site(std::move(l));
  }
}

// The rows of name/arity, looked up once: its flow row, whether it loads
// code, whether its ':' arguments are callbacks.
const Flow::Rows &Flow::rows_of(int32_t name, int arity) {
  uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(name)) << 32) | static_cast<uint32_t>(arity);
  auto it = rows_.find(key);
  if (it != rows_.end()) return it->second;
  const std::string &n = p_.atom_name(name);
  const FlowRow *f = find_row(kFlowRows, n, arity);
  Rows r{f ? f->codes : nullptr, find_row(kLoaders, n, arity) != nullptr,
         find_row(kCallbacks, n, arity) != nullptr};
  return rows_.emplace(key, r).first->second;
}

void Flow::system_call(Clause &c, int32_t name, int32_t module, const std::vector<int32_t> &args,
                       const Goal *g) {
  const std::string &n = p_.atom_name(name);
  int arity = static_cast<int>(args.size());
  const Rows rows = rows_of(name, arity);
  Desc any;
  any.top = true;
  if (rows.loader) {
    Desc world;
    world.outside = true;
    for (int32_t a : args) c.join(a, world);
    opens_code(c, n, arity, module);
    return;
  }
  // Argument i called as a goal; with parts, its elements too (a list of
  // goals: format/2's arguments under ~@), as sites of their own.
  auto site = [&](size_t i, int32_t extra, bool primary, int32_t guard = -1, bool parts = false) {
    Clause::Local s;
    s.node = args[i];
    s.extra = extra;
    s.guard = guard;
    s.modules = {module};
    if (g) {
      s.origin = origin_site(g, static_cast<int>(i), extra, primary, c.pred);
      auto it = c.bound_at.find(g);
      if (it != c.bound_at.end()) s.fixed = it->second[i];
    }
    if (parts) {
      Clause::Local e = s;
      e.node = c.kid_of(args[i]);
      e.fixed = nullptr;
      e.exact = false;
      if (g) e.origin = origin_site(g, kElements + static_cast<int>(i), extra, false, c.pred);
      c.add_site(std::move(e));
    }
    c.add_site(std::move(s));
  };
  if (const char *codes = rows.codes) {
    int32_t first = -1, format = -1, whole = -1;
    for (size_t i = 0; i < args.size(); ++i) {
      if (codes[i] == 'f') format = args[i];
      if (whole < 0 && (codes[i] == 'e' || codes[i] == 'x')) whole = args[i];
    }
    Desc changed;
    changed.destruct = true;
    for (size_t i = 0; i < args.size(); ++i) {
      switch (codes[i]) {
        case 's':
        case 'd':
          // Parts of one another, in no known way: one class with its parts.
          if (first < 0) first = args[i];
          c.unite(first, args[i]);
          c.unite(first, c.kid_of(first));
          if (codes[i] == 'd') c.join(args[i], changed);
          break;
        case 'e':
        case 'x':
          c.unite(whole, args[i]);
          if (codes[i] == 'x') c.join(args[i], changed);
          break;
        case 'c':
          c.unite(c.kid_of(whole), args[i]);
          break;
        case 'l':
          c.unite(c.kid_of(whole), c.kid_of(args[i]));
          break;
        case 'u':  // T =.. [F|Args]: F and Args' elements are T, its functor and its arguments
          c.unite(whole, c.kid_of(args[i]));
          break;
        case 't':
          c.join(args[i], any);
          break;
        case 'k':  // a stream, or a sink (atom(A), codes(C, T), ...) whose parts get text
          c.join_deep(c.kid_of(args[i]), any);
          break;
        case 'w': {
          Desc world;
          world.outside = true;
          c.join(args[i], world);
          break;
        }
        case 'a': {
          // An assert written in a clause, of a term that an earlier goal
          // bound to a fact of a known name, adds a clause of that shape;
          // any other may add clauses of any shape to what it names.
          c.link(args[i], kAsserted);
          bool adds = n == "assert" || n == "asserta" || n == "assertz";
          const Goal *fixed = nullptr;
          if (g) {
            auto it = c.bound_at.find(g);
            if (it != c.bound_at.end()) fixed = it->second[i];
          }
          auto names = [&](int32_t a) {
            return std::binary_search(fixed->names.begin(), fixed->names.end(), a);
          };
          bool fact = fixed && (fixed->kind == Goal::Tm ? fixed->name != colon_dash_ && fixed->name != colon_
                                                        : !names(colon_dash_) && !names(colon_));
          if (adds && fact && c.ci >= 0 && !library_code(c)) {
            if (final_) assert_sites_.push_back({c.ci, g, fixed, module});
          } else if (adds) {
            c.link(args[i], kAssertedOther);
          }
          break;
        }
        case 'g':
          c.link(args[i], kGlobal);
          break;
        case 'm':
          site(i, -1, false, format, true);
          break;
        case 'p': {
          // A message: its parts are goals when one of them, a format
          // string, may hold ~@.
          Clause::Local s;
          s.node = c.kid_of(args[i]);
          s.extra = -1;
          s.guard = s.node;
          s.modules = {module};
          s.exact = false;
          if (g) s.origin = origin_site(g, kElements + static_cast<int>(i), -1, false, c.pred);
          c.add_site(std::move(s));
          break;
        }
        default:
          break;
      }
    }
    return;
  }
  auto meta = p_.system_meta.find({name, arity});
  if (meta == p_.system_meta.end()) {
    // Another system predicate gives back terms of its own making, which
    // name what a caller outside can name: those that hand back terms they
    // were given, or the program's stored data, have rows, and so do
    // those that make names from text or from the running program
    // (reflection).
    Desc world;
    world.outside = true;
    for (int32_t a : args) c.join(a, world);
    return;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    c.unite(args[0], args[i]);
    c.unite(args[0], c.kid_of(args[0]));
  }
  const std::vector<std::string> &marks = meta->second;
  bool callbacks = rows.callback;
  for (size_t i = 0; i < marks.size(); ++i) {
    const std::string &s = marks[i];
    if (s.size() == 1 && s[0] >= '0' && s[0] <= '9') site(i, s[0] - '0', true);
    else if (s == "^") site(i, 0, true);
    else if (s == "//") site(i, 2, true);
    else if (s == ":" && callbacks) site(i, -1, false);
  }
}

// The functor that unification g (X = f(...), or X = a ground term) gives
// a term: its name, or, for a ground term, the names it holds (which of them
// is the functor is not recorded).
Flow::Desc Flow::functor_desc(const Goal *g) const {
  Desc d;
  if (g->kind == Goal::Tm) {
    if (g->name != list_cell_) d.names = {g->name};
  } else {
    d.names = g->names;
  }
  return d;
}

// The index in q's summary of goal term e of s, a part of it.
int32_t Flow::meta_index(int32_t q, const Summary &s, const Meta &e) const {
  const Summary &all = sum_[static_cast<size_t>(q)];
  auto slot = [&](int32_t k) {
    return k < 0 ? k : all.part[static_cast<size_t>(s.part[static_cast<size_t>(k)])];
  };
  std::vector<int32_t> ws;
  for (int32_t w : e.ws) ws.push_back(slot(w));
  for (size_t mi = 0; mi < all.metas.size(); ++mi) {
    const Meta &m = all.metas[mi];
    if (m.goal == slot(e.goal) && m.extra == e.extra && m.ws == ws && m.guard == slot(e.guard) &&
        m.exact == e.exact)
      return static_cast<int32_t>(mi);
  }
  return -1;
}

// Joins clause c into summary s: the positions it relates, what it puts
// there, and the goal terms that come in through them.
// What clause c contributes to its predicate's summary: the positions it
// relates, what it puts there, and the goal terms that come in through
// them. In the last evaluation, also which of those goal terms each site of
// the clause stands for.
Flow::Summary Flow::contribution(Clause &c, size_t n) {
  Summary s;
  s.part.resize(2 * n);
  s.desc.resize(2 * n);
  // Each slot's class in the clause: the head variables' and their kids'
  // (a position beyond the clause's variables is a class of its own).
  std::vector<int32_t> root(2 * n, -1);
  for (size_t i = 0; i < n && static_cast<int32_t>(i) < c.heads; ++i) {
    root[n + i] = c.kid_of(static_cast<int32_t>(i));
    root[i] = c.find(static_cast<int32_t>(i));
  }
  for (size_t i = 0; i < n && static_cast<int32_t>(i) < c.heads; ++i) root[n + i] = c.find(root[n + i]);
  std::unordered_map<int32_t, int32_t> first;
  for (size_t k = 0; k < 2 * n; ++k) {
    if (root[k] < 0) {
      s.part[k] = static_cast<int32_t>(k);
      continue;
    }
    auto [it, added] = first.emplace(root[k], static_cast<int32_t>(k));
    s.part[k] = it->second;
    if (added) s.desc[k] = c.desc[static_cast<size_t>(root[k])];
  }
  for (size_t si = 0; si < c.sites.size(); ++si) {
    Clause::Local &l = c.sites[si];
    int32_t h = l.fixed ? -1 : c.head_of(l.node);
    if (h < 0 && !c.deferred) continue;
    Meta e;
    // A guard that comes in through the head is the callers' to test.
    e.guard = l.guard >= 0 ? c.head_of(l.guard) : -1;
    if (e.guard < 0 && !guard_holds(c, l.guard)) continue;
    e.goal = h;
    e.exact = l.exact && h >= 0 && l.node < c.heads && l.node < static_cast<int32_t>(n) ? l.node : -1;
    if (h < 0) {  // its functors (the one its unification gave it), and what its parts carry
      e.goal_desc = l.fixed ? functor_desc(l.fixed) : c.at(l.node);
      e.goal_parts = c.deep(c.kid_of(l.node));
    }
    e.extra = l.extra;
    for (int32_t w : l.ws) {
      int32_t hw = c.head_of(w);
      e.ws.push_back(hw);
      e.ws_desc.push_back(hw < 0 ? c.deep(w) : Desc());
    }
    e.modules = l.modules;
    if (final_)
      intos_.push_back({{l.origin, l.from_pred, l.from_meta}, c.owner, e.goal, e.extra, e.ws, e.guard, e.exact});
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
  // A goal term that is an argument itself is kept apart from the others
  // of its class.
  auto key = [](const Meta &e) {
    return std::make_tuple(e.goal, e.extra, std::cref(e.ws), e.guard, e.exact);
  };
  std::sort(s.metas.begin(), s.metas.end(), [&](const Meta &a, const Meta &b) { return key(a) < key(b); });
  std::vector<Meta> merged;
  for (Meta &e : s.metas) {
    if (!merged.empty() && key(merged.back()) == key(e)) merged.back().join(e);
    else merged.push_back(std::move(e));
  }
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
  spread(into);
  canonical(into);
}

// The parts of a term from outside, or of any name, are such terms too.
void Flow::spread(Summary &s) {
  size_t n = s.part.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const Desc &d = s.desc[static_cast<size_t>(s.part[i])];
    Desc &e = s.desc[static_cast<size_t>(s.part[n + i])];
    if (&d == &e) continue;
    e.top = e.top || d.top;
    e.outside = e.outside || d.outside;
    if (e.top) e.names.clear();
  }
}

// --- Predicates -----------------------------------------------------------

// What pred's summary gets from what the program does not show (lost
// clauses, other files' clauses of a multifile predicate, and the
// predicate that combines its answers), beside what its clauses give,
// joined in read.
Flow::Summary Flow::unseen(int32_t pred, const Summary &read) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  Summary s;
  s.part.resize(read.part.size());
  std::iota(s.part.begin(), s.part.end(), 0);
  s.desc.resize(read.part.size());
  if (pr.incomplete) {
    // Lost clauses may call any goal handed to them, and what their module
    // can name; the program's own may also bind and change in place what
    // they are handed (the library is taken to do so only where its code
    // shows it, and to call goals only where it is handed them: at the
    // arguments of a meta-predicate).
    // What they bind there they make of what their module can name (its
    // predicates are all called from them, with anything).
    bool library = p_.library_code(pred);
    if (!library)
      for (Desc &d : s.desc) d.outside = d.destruct = true;
    // Handed goals are the meta arguments: any argument of the program's
    // lost clauses; of the library's, those that its read clauses call
    // (with any number of extra arguments).
    std::set<int32_t> goals;
    for (const Meta &m : read.metas)
      if (m.goal >= 0 && m.goal < pr.arity) goals.insert(read.part[static_cast<size_t>(m.goal)]);
    for (int32_t i = 0; i < pr.arity; ++i) {
      int32_t g = i;
      if (library && !goals.count(read.part[static_cast<size_t>(i)])) continue;
      Meta e;
      e.goal = g;
      e.extra = -1;
      e.modules = {pr.module};
      s.metas.push_back(std::move(e));
    }
    canonical(s);
    make_open(pred_text(pred) + " has clauses the reader could not take", pr.module,
              p_.library_code(pred));
  }
  if (pr.multifile && !closed_)  // other files' clauses may put anything there
    for (Desc &d : s.desc) d.join(Desc{{}, false, true, false});
  // Answers combined by a predicate of the program (answer subsumption):
  // it is called with the answers, and the answer is what it makes of them.
  for (const Predicate::Combiner &cb : pr.combined) {
    s.desc[static_cast<size_t>(cb.position)].join(Desc{{}, true, false});
    Prepared::Origin o = origin(cb.module, cb.name, cb.arity);
    if (o.kind == Prepared::Origin::Program)
      force(o.index, "it combines the tabled answers of " + pred_text(pred));
    else if (o.kind == Prepared::Origin::Library)
      make_open(p_.atom_name(cb.name) + "/" + std::to_string(cb.arity) + " is not read", o.index,
                p_.library_code(pred));
  }
  spread(s);
  return s;
}

// The clauses of a dynamic predicate that its files hold are read back by
// retract/1 and clause/2 as asserted ones are: facts of its name, or rules
// (':-'), whose parts are its arguments' terms and the goals of its bodies.
void Flow::stored(int32_t pred, const Summary &s) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  Stored d;
  d.term.names = {pr.name};
  for (size_t i = 0; i < s.desc.size(); ++i)
    if (s.part[i] == static_cast<int32_t>(i)) d.parts.join(s.desc[i]);
  Desc names;
  std::vector<const Goal *> todo;
  for (int32_t ci : pr.clauses) todo.push_back(&p_.clauses[static_cast<size_t>(ci)].body);
  while (!todo.empty()) {
    const Goal *g = todo.back();
    todo.pop_back();
    if (g->kind == Goal::Call) names.names.push_back(g->name);
    if (g->kind == Goal::CallN) names.top = true;
    if (g->kind == Goal::Call || g->kind == Goal::CallN || g->kind == Goal::Findall ||
        g->kind == Goal::Bagof || g->kind == Goal::Not)
      d.term.names.push_back(colon_dash_);
    for (const Goal &k : g->kids) todo.push_back(&k);
  }
  for (std::vector<int32_t> *v : {&names.names, &d.term.names}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  d.parts.join(names);
  d.parts.destruct = false;  // read back as copies
  Stored &a = asserted_[p_.library_code(pred)].by_name[pr.name];
  bool grew = a.term.join(d.term);
  grew = a.parts.join(d.parts) || grew;
  if (grew) globals_changed_ = true;
}

// The asserted clauses that the clause term x may be: those of the names
// of its functors (of its parts' names, for a rule), and those of a shape
// not known; every one, for a term of any name or from outside.
std::vector<const Flow::Stored *> Flow::stored_as(Clause &c, int32_t x) {
  std::vector<const Stored *> out;
  const Desc d = c.at(x);
  const Desc e = std::binary_search(d.names.begin(), d.names.end(), colon_dash_) ? c.deep(c.kid_of(x))
                                                                                : Desc();
  for (const Store &st : asserted_) {
    out.push_back(&st.unknown);
    if (d.top || d.outside || e.top || e.outside) {
      for (auto &[n, a] : st.by_name) out.push_back(&a);
      continue;
    }
    for (const std::vector<int32_t> *names : {&d.names, &e.names})
      for (int32_t n : *names) {
        auto it = st.by_name.find(n);
        if (it != st.by_name.end()) out.push_back(&it->second);
      }
  }
  return out;
}

bool Flow::existence_error(int32_t module, int32_t name, int32_t arity) const {
  if (prep_.origin(module, name, arity).kind != Prepared::Origin::Undefined) return false;
  // A module that loads a foreign library has predicates that it defines;
  // one that uses CHR, predicates that its rules define (the reader does
  // not read CHR rules).
  if (p_.foreign_modules.count(module) || foreign_loaders_.count(module) || missing_imports_.count(module))
    return false;
  if (expands_any_module(module, name, arity)) return false;
  // A call into a module that nothing read defines (no header, no
  // predicate: cliopatria:entailment/2 of a file read without the files
  // that define the hook, a module of the system's boot files) calls code
  // the program does not show.
  if (module != p_.find_atom("user") && module != p_.find_atom("system") && !program_modules_.count(module))
    return false;
  // XPCE's goal expansion (pce_goal_expansion, in system) rewrites the
  // calls of these names and arities (send/N and get/N of the old form,
  // the methods' send_super/N and get_super/N, which no predicate defines)
  // into calls of its own predicates.
  {
    static const struct {
      const char *name;
      int32_t least, most;
    } xpce[] = {{"send", 2, 99}, {"get", 3, 99}, {"send_super", 2, 99}, {"get_super", 3, 99},
                {"pce_catch_error", 2, 2}};
    const std::string &s = p_.atom_name(name);
    for (const auto &r : xpce)
      if (s == r.name && arity >= r.least && arity <= r.most) return false;
  }
  int32_t chr = p_.find_atom("chr");
  auto imp = p_.imports.find(module);
  if (chr >= 0 && imp != p_.imports.end())
    for (const Import &im : imp->second)
      if (im.from == chr) return false;
  return !lost_modules_.count(module) && !asserted_may_name(name);
}

// Whether a goal expansion hook of the program may rewrite a call of
// name/arity in module.
bool Flow::expands_any_module(int32_t module, int32_t name, int32_t arity) const {
  for (int32_t m : {module, p_.find_atom("user"), p_.find_atom("system")}) {
    auto it = expanded_.find(m);
    if (it != expanded_.end() && (it->second.count({-1, -1}) || it->second.count({name, arity}))) return true;
  }
  return false;
}

// Whether an asserted clause can have that name: a fact's, or a rule's
// head, or a clause of a shape not known.
bool Flow::asserted_facts_only(int32_t pred) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  if (!pr.dynamic || pr.multifile || pr.incomplete || open_world_ || p_.library_code(pred)) return false;
  // A directive that names it may assert into it while the file loads; a
  // goal term of any name may be an assert of anything.
  if (p_.hook_names.count({pr.module, pr.name}) || any_goal_) return false;
  for (const Opening &o : opens_)
    if (!o.library && o.module == pr.module) return false;
  for (int scope = 0; scope < 2; ++scope) {
    const Store &st = asserted_[scope];
    const Desc &t = st.unknown.term;
    if (t.top || t.outside || !t.names.empty()) return false;
    auto it = st.by_name.find(pr.name);
    if (it != st.by_name.end() && (scope == 1 || it->second.other)) return false;
  }
  return true;
}

bool Flow::asserted_may_name(int32_t name) const {
  for (const Store &st : asserted_) {
    const Desc &t = st.unknown.term;
    if (t.top || t.outside || !t.names.empty() || st.by_name.count(name)) return true;
  }
  return false;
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
      c.arity = pr.arity;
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
          if (c.unstable(v)) u.push_back(v);
      }
    }
    join_summary(s, contrib_[static_cast<size_t>(ci)]);
  }
  unseen_[static_cast<size_t>(pred)] = unseen(pred, s);
  join_summary(s, unseen_[static_cast<size_t>(pred)]);
  for (const Desc &d : s.desc) any_destruct_new_ = any_destruct_new_ || d.destruct;
  if (pr.dynamic) stored(pred, s);
  bool changed = !(s == sum_[static_cast<size_t>(pred)]);
  sum_[static_cast<size_t>(pred)] = std::move(s);
  if (outside_[static_cast<size_t>(pred)]) from_outside(pred);
  return changed;
}

// A call of pred from outside: every argument anything, sharing parts with
// the others; what its summary calls is resolved with that. Each clause
// is one way such a call runs, and so is what the program does not show:
// a goal term of one is resolved with what that way puts into the
// arguments, not what the others put there (their bindings are undone
// before another runs).
void Flow::from_outside(int32_t pred) {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  if (loader_[static_cast<size_t>(pred)]) {
    Clause c(0);
    c.owner = pred;
    opens_code(c, p_.atom_name(pr.name), pr.arity, user_);
    return;
  }
  int32_t n = pr.arity;
  // An entry's arguments come from outside the program; the system, code
  // not shown and goal terms of any name may pass the program's own data.
  Desc any;
  if (any_name_[static_cast<size_t>(pred)]) any.top = true;
  else any.outside = true;
  std::vector<const Summary *> ways;
  for (int32_t ci : pr.clauses)
    if (valid_[static_cast<size_t>(ci)]) ways.push_back(&contrib_[static_cast<size_t>(ci)]);
  ways.push_back(&unseen_[static_cast<size_t>(pred)]);
  for (const Summary *w : ways) {
    if (w->metas.empty()) continue;  // it calls no goal term
    Clause c(n);
    c.owner = pred;
    std::vector<int32_t> args;
    for (int32_t i = 0; i < n; ++i) {
      args.push_back(i);
      c.join(i, any);
      if (i > 0) c.unite(0, i);
    }
    apply_summary(c, pred, *w, args, -1);
    settle(c);
  }
}

// The asserted clauses run when a dynamic predicate is called (or one with
// no clauses at all): their bodies are goals made of what assert/1 and its
// kin were given.
void Flow::globals_clause(int scope) {
  // Facts run no body: only a rule, or a clause of a shape not known, does.
  const Store &st = asserted_[scope];
  Desc bodies;
  bool any = false;
  auto add = [&](const Stored &a) {
    if (a.term.top || a.term.outside ||
        std::binary_search(a.term.names.begin(), a.term.names.end(), colon_dash_)) {
      bodies.join(a.parts);
      any = true;
    }
  };
  add(st.unknown);
  for (auto &[n, a] : st.by_name) add(a);
  if (!any) return;
  Clause c(1);
  c.library = scope == 1;
  c.kid[0] = 0;  // the bodies and the heads, and their parts
  c.join(0, bodies);
  Clause::Local s;
  s.node = 0;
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
  for (; opens_done_ < opens_.size(); ++opens_done_) {
    const Opening o = opens_[opens_done_];
    std::string why = "code the program does not show may call it: " + o.why;
    for (size_t q = 0; q < p_.preds.size(); ++q) {
      const Predicate &pr = p_.preds[q];
      bool library = p_.library_code(static_cast<int32_t>(q));
      if (pr.made || (o.library && !library)) continue;
      // Its terms name what its module can name: each of those is called
      // from here.
      if (open_world_ || pr.module == o.module || nameable_flag_[q])
        force(static_cast<int32_t>(q), why, open_world_);
    }
    if (!o.library && !global_.destruct) {  // it may change global variables' values in place
      global_.destruct = true;
      globals_changed_ = true;
    }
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
  for (int32_t r : entries) outside_call(r, open_world_);
  // Hooks are called with terms that name what a caller outside the
  // program can name: the system's own terms (the library is taken to call
  // the program only through the goals it is handed and its documented
  // hooks), other files' terms, and a directive's (every predicate a
  // directive names is a hook itself).
  for (int32_t r : hooks) force(r, hook_cause(r), open_world_);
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
      s.nameable = std::max(s.nameable, h.nameable);
      any_primary = any_primary || (s.primary && s.extra >= 0);
    }
    if (os.empty())
      for (int32_t q : h.preds)
        mark_forced(q, "a goal term that no clause writes calls it (asserted, or called from outside)");
    unsigned scope = h.all == 2 ? kEvery : h.all == 1 ? kLibraryEvery
                   : h.nameable == 2 ? kNameable : h.nameable == 1 ? kLibraryNameable : 0;
    if (scope && !any_primary && !(forced_scopes & (1u << scope))) {  // called with anything
      forced_scopes |= 1u << scope;
      std::string why = h.all ? "a goal term of any name may call it"
                              : "a goal term from outside the program's data may call it";
      if (!os.empty()) why += " (" + site_text(os.front()) + ")";
      else if (h.prov.from_pred >= 0) why += " (through " + pred_text(h.prov.from_pred) + ")";
      for (int32_t q : scope_preds(scope)) mark_forced(q, why);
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
          s.metas[mi].guard == guard && s.metas[mi].exact == i.exact) {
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

// Where site si is: the goal that calls its term, and the predicate whose
// clause writes it.
std::string Flow::site_text(int32_t si) const {
  const Site &s = sites_[static_cast<size_t>(si)];
  std::string what = s.goal->kind == Goal::CallN
                         ? "call/" + std::to_string(s.goal->vars.size())
                         : p_.atom_name(s.goal->name) + "/" + std::to_string(s.goal->vars.size());
  return what + (s.owner >= 0 ? " in " + pred_text(s.owner) : std::string());
}

// Why the system may call hook pred with anything.
std::string Flow::hook_cause(int32_t pred) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(pred)];
  if (find_row(kRunHooks, p_.atom_name(pr.name), pr.arity)) return "the system calls it as a hook";
  if (pr.given && pr.dynamic) return "it is dynamic: asserted clauses and the system may call it";
  if (pr.given && pr.multifile) return "it is multifile: other files may call it";
  return "a directive of a given file names it";
}

const std::string &Flow::cause(int32_t pred) const { return cause_[static_cast<size_t>(pred)]; }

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
  Targets out;
  if (s.all == 1) out.push_back(precise ? &library_all_ : &library_forced_all_);
  if (s.nameable == 2) out.push_back(precise ? &nameable_all_ : &nameable_forced_all_);
  if (s.nameable == 1) out.push_back(precise ? &library_nameable_ : &library_nameable_forced_);
  out.push_back(&s.list);
  return out;
}

int Flow::extra(const Goal *g, int arg) const {
  auto it = site_of_.find({g, arg});
  return it == site_of_.end() ? 0 : sites_[static_cast<size_t>(it->second)].extra;
}

bool Flow::outside(const Goal *g, int arg) const {
  auto it = site_of_.find({g, arg});
  return it != site_of_.end() && (sites_[static_cast<size_t>(it->second)].all != 0 ||
                                  sites_[static_cast<size_t>(it->second)].nameable != 0);
}

long Flow::outside_sites() const {
  long n = 0;
  for (const Site &s : sites_) n += s.all != 0 || s.nameable != 0;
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
