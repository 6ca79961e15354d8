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
// by a rule that looks at the state before the call. Nor is '.'/3 (dict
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
    {"char_type", 2, "A1"},      {"code_type", 2, "A1"},
    {"length", 2, "A2"},
    {"msort", 2, "A1 ↔ A2"},     {"sort", 2, "A1 ↔ A2"},     {"keysort", 2, "A1 ↔ A2"},
    {"sort", 4, "A1 ∧ A2 ∧ (A3 → A4)"},
    {"get_dict", 3, "A1 ∧ (A2 → A3)"},
    {"put_dict", 4, "A1 ∧ ((A2 ∧ A3) → A4)"},
    {"dict_pairs", 3, "((A2 ∧ A3) → A1) ∧ (A1 → A3)"},
    {"nb_getval", 2, "A1"},      {"b_getval", 2, "A1"},      {"nb_setval", 2, "A1"},
    {"b_setval", 2, "A1"},       {"recorda", 3, "A3"},       {"recordz", 3, "A3"},
    {"recorded", 3, "A3"},       {"erase", 1, "A1"},         {"flag", 3, "A2 ∧ A3"},
    {"tab", 1, "A1"},            {"tab", 2, "A2"},
    {"throw", 1, "false"},       {"halt", 0, "false"},       {"halt", 1, "false"},
    {"abort", 0, "false"},
    {"open", 3, "A3"},           {"open", 4, "A3"},          {"get_time", 1, "A1"},
    {"current_op", 3, "A1 ∧ A2 ∧ A3"},
    {"$skip_list", 3, "A1"},
};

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

}  // namespace ground

#endif
