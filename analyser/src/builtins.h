// Pos abstractions of SWI-Prolog's system predicates, over argument
// positions A1..An. System predicates not listed are the identity (sound
// by closure under instantiation).
#ifndef GROUNDNESS_BUILTINS_H
#define GROUNDNESS_BUILTINS_H

namespace ground {

struct BuiltinRow {
  const char *name;
  int arity;
  const char *formula;
};

// copy_term/2 is not listed: "A1 → A2" holds at the call but not for later
// instances (binding X afterwards leaves the copy open), so it is handled
// by a rule that looks at the state before the call (kCopyRules). Nor is '.'/3 (dict
// functions, Dict.f()): a function the program defines on dicts may
// return a term that is not ground. Each row is checked against
// SWI-Prolog on random calls (tests/builtins.pl): at every success, and
// for every later instance, the groundness of the arguments is a model.
static const BuiltinRow kBuiltins[] = {
    {"is", 2, "A1 ∧ A2"},       {"<", 2, "A1 ∧ A2"},        {">", 2, "A1 ∧ A2"},
    {"=<", 2, "A1 ∧ A2"},       {">=", 2, "A1 ∧ A2"},       {"=:=", 2, "A1 ∧ A2"},
    {"=\\=", 2, "A1 ∧ A2"},     {"succ", 2, "A1 ∧ A2"},     {"plus", 3, "A1 ∧ A2 ∧ A3"},
    {"between", 3, "A1 ∧ A2 ∧ A3"},
    {"atom", 1, "A1"},          {"number", 1, "A1"},        {"integer", 1, "A1"},
    {"float", 1, "A1"},         {"atomic", 1, "A1"},        {"string", 1, "A1"},
    {"ground", 1, "A1"},        {"rational", 1, "A1"},      {"blob", 2, "A1 ∧ A2"},
    {"==", 2, "A1 ↔ A2"},       {"unify_with_occurs_check", 2, "A1 ↔ A2"},
    {"compare", 3, "A1"},       {"functor", 3, "A2 ∧ A3"},  {"arg", 3, "A1 ∧ (A2 → A3)"},
    {"=..", 2, "A1 ↔ A2"},      {"compound_name_arity", 3, "A2 ∧ A3"},
    {"compound_name_arguments", 3, "A2 ∧ (A1 ↔ A3)"},
    {"term_variables", 2, "A1 ↔ A2"},
    {"numbervars", 3, "A1 ∧ A2 ∧ A3"},
    {"atom_codes", 2, "A1 ∧ A2"},  {"atom_chars", 2, "A1 ∧ A2"}, {"char_code", 2, "A1 ∧ A2"},
    {"atom_length", 2, "A1 ∧ A2"}, {"atom_number", 2, "A1 ∧ A2"},
    {"number_codes", 2, "A1 ∧ A2"}, {"number_chars", 2, "A1 ∧ A2"},
    {"atom_string", 2, "A1 ∧ A2"}, {"upcase_atom", 2, "A1 ∧ A2"},
    {"downcase_atom", 2, "A1 ∧ A2"}, {"string_chars", 2, "A1 ∧ A2"},
    {"string_codes", 2, "A1 ∧ A2"}, {"string_length", 2, "A1 ∧ A2"},
    {"number_string", 2, "A1 ∧ A2"}, {"string_to_atom", 2, "A1 ∧ A2"},
    {"string_code", 3, "A1 ∧ A2 ∧ A3"},
    {"atom_concat", 3, "A1 ∧ A2 ∧ A3"}, {"string_concat", 3, "A1 ∧ A2 ∧ A3"},
    {"sub_atom", 5, "A1 ∧ A2 ∧ A3 ∧ A4 ∧ A5"}, {"sub_string", 5, "A1 ∧ A2 ∧ A3 ∧ A4 ∧ A5"},
    {"atomic_list_concat", 2, "A1 ∧ A2"}, {"atomic_list_concat", 3, "A1 ∧ A2 ∧ A3"},
    {"split_string", 4, "A1 ∧ A2 ∧ A3 ∧ A4"},
    {"term_to_atom", 2, "A2"},   {"term_string", 2, "A2"},   {"atom_to_term", 3, "A1"},
    {"char_type", 2, "A1 ∧ A2"}, {"code_type", 2, "A1 ∧ A2"},
    {"length", 2, "A2"},
    {"msort", 2, "A1 ↔ A2"},     {"sort", 2, "A1 ↔ A2"},     {"keysort", 2, "A1 ↔ A2"},
    {"sort", 4, "A1 ∧ A2 ∧ (A3 → A4)"},
    {"get_dict", 3, "A1 ∧ (A2 → A3)"},
    {"put_dict", 4, "A1 ∧ ((A2 ∧ A3) → A4)"},
    {"dict_pairs", 3, "((A2 ∧ A3) → A1) ∧ (A1 → A3)"},
    {"nb_getval", 2, "A1"},      {"b_getval", 2, "A1"},      {"nb_setval", 2, "A1"},
    {"b_setval", 2, "A1"},       {"recorda", 3, "A3"},       {"recordz", 3, "A3"},
    {"recorded", 3, "A3"},       {"erase", 1, "A1"},         {"flag", 3, "A2 ∧ A3"},
    {"tab", 1, "A1"},            {"tab", 2, "A1 ∧ A2"},
    {"throw", 1, "false"},       {"halt", 0, "false"},       {"halt", 1, "false"},
    {"abort", 0, "false"},
    {"open", 3, "A1 ∧ A2 ∧ A3"}, {"open", 4, "A1 ∧ A2 ∧ A3"}, {"get_time", 1, "A1"},
    {"current_op", 3, "A1 ∧ A2 ∧ A3"},
    {"$skip_list", 3, "A1 ∧ (A2 → A3)"},
    {"memberchk", 2, "A2 → A1"},
    // Terms and text.
    {"functor", 4, "A2 ∧ A3 ∧ A4"},
    {"term_variables", 3, "A2 ↔ (A1 ∧ A3)"},
    {"term_attvars", 2, "A1 → A2"},
    {"numbervars", 4, "A2 ∧ A3"},
    {"variant_sha1", 2, "A2"},   {"variant_hash", 2, "A2"},
    {"strip_module", 3, "A2 ∧ (A1 ↔ A3)"},
    {"name", 2, "A1 ∧ A2"},      {"term_string", 3, "A2"},
    {"read_term_from_atom", 3, "A1"},
    {"string_upper", 2, "A1 ∧ A2"}, {"string_lower", 2, "A1 ∧ A2"},
    {"string_bytes", 3, "A1 ∧ A2 ∧ A3"},
    {"text_to_string", 2, "A1 ∧ A2"}, {"atomics_to_string", 2, "A1 ∧ A2"},
    {"normalize_space", 2, "A2"}, {"sub_atom_icasechk", 3, "A1 ∧ A2 ∧ A3"},
    {"collation_key", 2, "A1 ∧ A2"}, {"atomics_to_string", 3, "A1 ∧ A2 ∧ A3"},
    {"term_singletons", 2, "A1 → A2"}, {"is_trie", 1, "A1"},
    {"$is_char_list", 2, "A1 ∧ A2"}, {"$is_code_list", 2, "A1 ∧ A2"},
    // Dicts.
    {"del_dict", 4, "A1 ∧ (A2 ↔ (A3 ∧ A4))"}, {"put_dict", 3, "(A1 ∧ A2) → A3"},
    {"dict_create", 3, "A1 ↔ (A2 ∧ A3)"},
    // Streams: a stream argument is a stream or an alias once the call
    // succeeds; what is read is text or a number.
    {"is_stream", 1, "A1"},      {"current_output", 1, "A1"}, {"current_input", 1, "A1"},
    {"set_input", 1, "A1"},      {"set_output", 1, "A1"},
    {"stream_property", 2, "A1 ∧ A2"}, {"set_stream", 2, "A1 ∧ A2"},
    {"close", 1, "A1"},          {"close", 2, "A1 ∧ A2"},
    {"open_null_stream", 1, "A1"}, {"open_string", 2, "A1 ∧ A2"},
    {"read_term", 3, "A1"},      {"read", 2, "A1"},          {"read_clause", 3, "A1"},
    {"get_char", 1, "A1"},       {"get_char", 2, "A1 ∧ A2"}, {"peek_char", 1, "A1"},
    {"peek_char", 2, "A1 ∧ A2"}, {"get_code", 1, "A1"},      {"get_code", 2, "A1 ∧ A2"},
    {"peek_code", 1, "A1"},      {"peek_code", 2, "A1 ∧ A2"}, {"get_byte", 1, "A1"},
    {"get_byte", 2, "A1 ∧ A2"},  {"peek_byte", 1, "A1"},     {"peek_byte", 2, "A1 ∧ A2"},
    {"put_char", 1, "A1"},       {"put_char", 2, "A1 ∧ A2"}, {"put_code", 1, "A1"},
    {"put_code", 2, "A1 ∧ A2"},  {"nl", 1, "A1"},            {"write", 2, "A1"},
    {"writeln", 2, "A1"},        {"print", 2, "A1"},         {"writeq", 2, "A1"},
    {"write_canonical", 2, "A1"}, {"write_term", 3, "A1"},   {"portray_clause", 2, "A1"},
    {"flush_output", 1, "A1"},   {"at_end_of_stream", 1, "A1"},
    {"character_count", 2, "A1 ∧ A2"}, {"line_count", 2, "A1 ∧ A2"},
    {"line_position", 2, "A1 ∧ A2"}, {"byte_count", 2, "A1 ∧ A2"},
    {"read_pending_codes", 3, "A1 ∧ (A2 ↔ A3)"}, {"read_pending_chars", 3, "A1 ∧ (A2 ↔ A3)"},
    {"read_string", 3, "A1 ∧ A2 ∧ A3"}, {"read_string", 5, "A1 ∧ A2 ∧ A3 ∧ A4 ∧ A5"},
    {"copy_stream_data", 2, "A1 ∧ A2"}, {"copy_stream_data", 3, "A1 ∧ A2 ∧ A3"},
    {"seek", 4, "A1 ∧ A2 ∧ A3 ∧ A4"}, {"set_stream_position", 2, "A1 ∧ A2"},
    {"stream_position_data", 3, "A1 ∧ (A2 → A3)"},
    {"skip", 2, "A1 ∧ A2"},      {"prompt", 2, "A1 ∧ A2"},   {"write_length", 3, "A2"},
    {"prompt1", 1, "A1"},        {"get0", 2, "A1 ∧ A2"},     {"put", 1, "A1"},
    {"put", 2, "A1 ∧ A2"},       {"stream_pair", 3, "A1"},
    // Flags, modules, predicates and clauses: names, modules, indicators,
    // clause references and properties (but the values of flags, of
    // global variables and of a thread's status, which may hold any term;
    // nth_clause/3 takes a number it is not given from the reference).
    // absolute_file_name/3 takes its options second too (the older order).
    {"current_prolog_flag", 2, "A1"}, {"set_prolog_flag", 2, "A1"},
    {"create_prolog_flag", 3, "A1"}, {"nb_current", 2, "A1"}, {"nb_delete", 1, "A1"},
    {"op", 3, "A1 ∧ A2 ∧ A3"},
    {"current_predicate", 1, "A1"}, {"current_predicate", 2, "A1"},
    {"predicate_property", 2, "A2"}, {"current_module", 1, "A1"},
    {"module_property", 2, "A1 ∧ A2"}, {"source_file", 1, "A1"},
    {"source_file", 2, "A2"},
    {"context_module", 1, "A1"}, {"$current_source_module", 1, "A1"},
    {"$current_typein_module", 1, "A1"}, {"$set_source_module", 1, "A1"},
    {"$set_source_module", 2, "A1 ∧ A2"}, {"default_module", 2, "A1 ∧ A2"},
    {"import_module", 2, "A1 ∧ A2"}, {"nth_clause", 3, "A3"}, {"clause", 3, "A3"},
    {"clause_property", 2, "A1 ∧ A2"}, {"prolog_load_context", 2, "A1"},
    {"current_functor", 2, "A1 ∧ A2"},
    {"assert", 2, "A2"},         {"asserta", 2, "A2"},       {"assertz", 2, "A2"},
    {"instance", 2, "A1"},
    {"statistics", 2, "A1 ∧ A2"}, {"thread_self", 1, "A1"},  {"thread_property", 2, "A1"},
    {"message_queue_create", 1, "A1"}, {"message_queue_destroy", 1, "A1"},
    {"thread_send_message", 2, "A1"}, {"thread_statistics", 3, "A1 ∧ A2 ∧ A3"},
    {"mutex_create", 1, "A1"},   {"thread_create", 3, "A2"}, {"thread_join", 2, "A1"},
    {"thread_detach", 1, "A1"},  {"message_queue_create", 2, "A1"},
    {"thread_get_message", 3, "A1"}, {"message_queue_property", 2, "A1 ∧ A2"},
    {"setlocale", 3, "A1 ∧ A2"},
    {"prolog_current_frame", 1, "A1"}, {"prolog_frame_attribute", 3, "A1 ∧ A2"},
    {"prolog_current_choice", 1, "A1"}, {"deterministic", 1, "A1"},
    {"sleep", 1, "A1"},          {"getenv", 2, "A1 ∧ A2"},   {"setenv", 2, "A1 ∧ A2"},
    {"date_time_stamp", 2, "A2"}, {"stamp_date_time", 3, "A1 ∧ A2 ∧ A3"},
    {"get_flag", 2, "A2"},      {"set_flag", 2, "A2"},
    // Files: names are text, properties numbers or atoms.
    {"exists_file", 1, "A1"},    {"exists_directory", 1, "A1"},
    {"access_file", 2, "A1 ∧ A2"}, {"size_file", 2, "A1 ∧ A2"}, {"time_file", 2, "A1 ∧ A2"},
    {"same_file", 2, "A1 ∧ A2"}, {"file_base_name", 2, "A1 ∧ A2"},
    {"file_directory_name", 2, "A1 ∧ A2"}, {"file_name_extension", 3, "A1 ∧ A2 ∧ A3"},
    {"expand_file_name", 2, "A1 ∧ A2"}, {"prolog_to_os_filename", 2, "A1 ↔ A2"},
    {"is_absolute_file_name", 1, "A1"}, {"absolute_file_name", 2, "A2"},
    {"absolute_file_name", 3, "A2 ∨ A3"}, {"$absolute_file_name", 2, "A2"},
    {"directory_files", 2, "A1 ∧ A2"}, {"working_directory", 2, "A1 ∧ A2"},
    {"wildcard_match", 2, "A1 ∧ A2"}, {"tmp_file", 2, "A1 ∧ A2"},
    {"expand_file_search_path", 2, "A2"},
    {"make_directory", 1, "A1"}, {"delete_directory", 1, "A1"}, {"delete_file", 1, "A1"},
    {"rename_file", 2, "A1 ∧ A2"},
    // The system's own predicates written in Prolog (boot/*.pl), that its
    // library calls: list helpers, and those that always raise an error.
    {"$pi_head", 2, "A2 → A1"}, {"$current_module", 2, "A1 ∧ A2"},
    {"$compilation_mode", 1, "A1"}, {"$head_name_arity", 3, "A2 ∧ A3"},
    {"$style_check", 2, "A1 ∧ A2"}, {"$time_source_file", 3, "A1 ∧ A2 ∧ A3"},
    {"$set_typein_module", 1, "A1"},
    {"$append", 3, "(A1 ∧ A2) ↔ A3"}, {"$member", 2, "A2 → A1"},
    {"$last", 2, "A1 → A2"},     {"$select", 3, "A2 ↔ (A1 ∧ A3)"},
    {"$reverse", 2, "A1 ↔ A2"},
    {"$type_error", 2, "false"}, {"$domain_error", 2, "false"},
    {"$existence_error", 2, "false"}, {"$permission_error", 3, "false"},
    {"$instantiation_error", 1, "false"}, {"$uninstantiation_error", 1, "false"},
};

// Predicates of two arguments whose second is ground once the call
// succeeds when the first is ground at the call, and only then: copies
// (later bindings of the original leave the copy open) and term_hash/2
// (no hash of a term that is not ground). A rule of the analysis that
// looks at the state before the call, as no formula can say it
// (tests/builtins.pl checks it on random calls too).
static const char *const kCopyRules[] = {"copy_term", "copy_term_nat", "duplicate_term",
                                         "term_hash"};

// System predicates that raise an instantiation error unless some of their
// arguments are ground at the call: the formula, a disjunction of
// conjunctions of positions, says which (for atomic arguments ground and
// bound are the same; rows where a bound argument is enough, as for
// functor/3 or throw/1, are not here). --check-modes warns at a call where
// the state does not entail it. Each row was checked against SWI-Prolog
// 9: ground at a model the call raises no instantiation error, unbound
// where no model holds it raises one (tests/builtins.pl).
static const BuiltinRow kInstantiation[] = {
    {"is", 2, "A2"},            {"<", 2, "A1 ∧ A2"},        {">", 2, "A1 ∧ A2"},
    {"=<", 2, "A1 ∧ A2"},       {">=", 2, "A1 ∧ A2"},       {"=:=", 2, "A1 ∧ A2"},
    {"=\\=", 2, "A1 ∧ A2"},
    {"succ", 2, "A1 ∨ A2"},     {"plus", 3, "(A1 ∧ A2) ∨ (A1 ∧ A3) ∨ (A2 ∧ A3)"},
    {"between", 3, "A1 ∧ A2"},
    {"atom_length", 2, "A1"},   {"string_length", 2, "A1"},
    {"atom_codes", 2, "A1 ∨ A2"},  {"atom_chars", 2, "A1 ∨ A2"}, {"char_code", 2, "A1 ∨ A2"},
    {"atom_number", 2, "A1 ∨ A2"}, {"number_codes", 2, "A1 ∨ A2"},
    {"number_chars", 2, "A1 ∨ A2"}, {"atom_string", 2, "A1 ∨ A2"},
    {"string_chars", 2, "A1 ∨ A2"}, {"string_codes", 2, "A1 ∨ A2"},
    {"string_to_atom", 2, "A1 ∨ A2"}, {"number_string", 2, "A1 ∨ A2"},
    {"upcase_atom", 2, "A1"},   {"downcase_atom", 2, "A1"},
    {"string_lower", 2, "A1"},  {"string_upper", 2, "A1"},
    {"string_code", 3, "A2"},
    {"atom_concat", 3, "(A1 ∧ A2) ∨ A3"}, {"string_concat", 3, "(A1 ∧ A2) ∨ A3"},
    {"sub_atom", 5, "A1"},      {"sub_string", 5, "A1"},
    {"atomic_list_concat", 2, "A1"},
    {"atomic_list_concat", 3, "(A1 ∧ A2) ∨ (A2 ∧ A3)"},
    {"split_string", 4, "A1 ∧ A2 ∧ A3"},
    {"atom_to_term", 3, "A1"},  {"read_term_from_atom", 3, "A1"},
    {"nb_getval", 2, "A1"},     {"b_getval", 2, "A1"},
    {"nb_setval", 2, "A1"},     {"b_setval", 2, "A1"},
    {"flag", 3, "A1 ∧ A3"},
    {"setarg", 3, "A1"},        {"nb_setarg", 3, "A1"},
    {"sort", 4, "A1 ∧ A2"},
    {"format", 1, "A1"},        {"format", 2, "A1"},        {"format", 3, "A2"},
    {"tab", 1, "A1"},           {"tab", 2, "A2"},
    {"open", 3, "A1 ∧ A2"},     {"open", 4, "A1 ∧ A2"},
    {"sleep", 1, "A1"},         {"halt", 1, "A1"},
    {"stamp_date_time", 3, "A1"},
};

// System predicates that never bind some of their arguments: called with
// an unbound variable there that shares with no other argument, every
// success leaves it so (and shares it with no other argument). The
// positions, 1-based, as a string of digits. The definite freeness of
// --check-modes (freeness.h) lets such a variable through the call; any
// other call of a system predicate may bind every argument. Each row is
// checked against SWI-Prolog on random calls (tests/builtins.pl freeness).
struct KeepRow {
  const char *name;
  int arity;
  const char *positions;
};
static const KeepRow kKeepsFree[] = {
    {"var", 1, "1"},          {"nonvar", 1, "1"},       {"atom", 1, "1"},
    {"number", 1, "1"},       {"integer", 1, "1"},      {"float", 1, "1"},
    {"atomic", 1, "1"},       {"compound", 1, "1"},     {"callable", 1, "1"},
    {"is_list", 1, "1"},      {"string", 1, "1"},       {"is_dict", 1, "1"},
    {"ground", 1, "1"},       {"rational", 1, "1"},     {"cyclic_term", 1, "1"},
    {"acyclic_term", 1, "1"}, {"==", 2, "12"},          {"\\==", 2, "12"},
    {"@<", 2, "12"},          {"@>", 2, "12"},          {"@=<", 2, "12"},
    {"@>=", 2, "12"},         {"compare", 3, "23"},     {"\\=", 2, "12"},
    {"?=", 2, "12"},          {"subsumes_term", 2, "12"},
    {"is", 2, "2"},           {"=:=", 2, "12"},         {"<", 2, "12"},
    {">", 2, "12"},           {"=<", 2, "12"},          {">=", 2, "12"},
    {"=\\=", 2, "12"},
    {"write", 1, "1"},        {"writeln", 1, "1"},      {"writeq", 1, "1"},
    {"write_canonical", 1, "1"}, {"write", 2, "12"},    {"writeln", 2, "12"},
    {"writeq", 2, "12"},      {"nl", 1, "1"},           {"tab", 1, "1"},
    {"tab", 2, "12"},         {"atom_length", 2, "1"},  {"string_length", 2, "1"},
    {"throw", 1, "1"},        {"nb_setval", 2, "12"},   {"assert", 1, "1"},
    {"asserta", 1, "1"},      {"assertz", 1, "1"},      {"copy_term", 2, "1"},
    {"msort", 2, "1"},        {"sort", 2, "1"},         {"sort", 4, "123"},
    {"keysort", 2, "1"},
};

// Positions of rows of kInstantiation that raise only when the argument is
// unbound: a bound term with variables is taken there (a flag's key may be
// a compound, a key of sort/4 a list). At every other position of every
// row a term that is not ground raises an error of some kind, as an
// unbound variable does (tests/builtins.pl checks both), so a call whose
// every alternative misses an argument that is not ground in any run
// raises in every run.
static const KeepRow kUnboundOnly[] = {
    {"flag", 3, "1"},
    {"sort", 4, "1"},
};

// The hooks that SWI-Prolog itself declares (dynamic or multifile) in
// user, system and prolog: a call of one of them is no existence error
// when the program defines none of their clauses (those of user and
// system are seen from every module, those of prolog when the call names
// prolog). tests/builtins.pl checks the table against the running
// SWI-Prolog, both ways.
struct HookRow {
  const char *module, *name;
  int arity;
};
static const HookRow kSystemHooks[] = {
    {"user", "exception", 3},          {"user", "expand_answer", 2},
    {"user", "expand_query", 4},       {"user", "file_search_path", 2},
    {"user", "goal_expansion", 2},     {"user", "goal_expansion", 4},
    {"user", "library_directory", 1},  {"user", "message_hook", 3},
    {"user", "message_property", 2},   {"user", "portray", 1},
    {"user", "prolog_file_type", 2},   {"user", "prolog_list_goal", 1},
    {"user", "prolog_load_file", 2},   {"user", "resource", 2},
    {"user", "resource", 3},           {"user", "term_expansion", 2},
    {"user", "term_expansion", 4},     {"user", "thread_message_hook", 3},
    {"system", "goal_expansion", 2},   {"system", "goal_expansion", 4},
    {"system", "term_expansion", 2},   {"system", "term_expansion", 4},
    {"system", "predicate_option_mode", 2}, {"system", "predicate_option_type", 2},
    {"prolog", "called_by", 2},        {"prolog", "comment_hook", 3},
    {"prolog", "confirm", 2},          {"prolog", "deprecated", 3},
    {"prolog", "deprecated", 4},       {"prolog", "error_message", 3},
    {"prolog", "error_message", 4},    {"prolog", "heartbeat", 0},
    {"prolog", "history_line", 2},     {"prolog", "initialize_now", 2},
    {"prolog", "message", 3},          {"prolog", "message", 4},
    {"prolog", "message_context", 3},  {"prolog", "message_context", 4},
    {"prolog", "message_line_element", 2}, {"prolog", "message_location", 3},
    {"prolog", "message_location", 4}, {"prolog", "message_prefix_hook", 2},
    {"prolog", "open_source_hook", 3}, {"prolog", "rename_predicate", 2},
    {"prolog", "sandbox_allowed_clause", 1}, {"prolog", "sandbox_allowed_directive", 1},
    {"prolog", "sandbox_allowed_expansion", 1}, {"prolog", "sandbox_allowed_goal", 1},
    {"prolog", "tripwire", 2},
};

// Rows of kInstantiation whose call binds an argument before it checks
// the ones it needs: flag(Key, Old, Old+1) unifies Old first. A needed
// argument that may share a variable with another one is not taken to
// miss there; at every other row it raises all the same
// (tests/builtins.pl freeness).
static const BuiltinRow kBindsFirst[] = {
    {"flag", 3, ""},
};

// System predicates that store a term in global state, or hand back one
// stored there, without a copy: the variables of their arguments may then
// be bound by any later call that reads it.
static const char *const kGlobalLinks[] = {"b_setval", "b_getval", "nb_getval", "nb_linkval",
                                           "nb_current"};

}  // namespace ground

#endif
