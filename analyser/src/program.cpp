// The program model: atoms and predicates interned, clauses added, and the
// marks of lost clauses applied once every file is read.
#include "program.h"

#include <algorithm>

#include <functional>
#include <tuple>

namespace ground {

// Interns atoms and predicates to dense integer ids, stores clauses under their predicates, and at
// the end settles what lost clauses imply. Atoms are found through a hash table of ids, predicates
// through a map keyed by module, name and arity; a new entry takes the next index of its vector,
// so ids already handed out stay valid as the vectors grow. Clauses and marks pile up while
// records are read. The finishing step has to come after the last of them, because it looks up
// files and predicates that a later record could still add.
int32_t Program::atom(std::string_view s) {
  if (atom_slots_.empty()) grow_atom_slots();
  size_t mask = atom_slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>()(s) & mask;; i = (i + 1) & mask) {
    int32_t id = atom_slots_[i];
    if (id < 0) {
      id = static_cast<int32_t>(atoms_.size());
      atoms_.emplace_back(s);
      atom_slots_[i] = id;
      // Keeping the table at most half full leaves empty slots, which are what end a probe for an
      // unknown atom. With 1024 slots the 513th atom doubles the table to 2048.
      if (2 * atoms_.size() > atom_slots_.size()) grow_atom_slots();
      return id;
    }
    if (atoms_[static_cast<size_t>(id)] == s) return id;
  }
}

int32_t Program::find_atom(std::string_view s) const {
  if (atom_slots_.empty()) return -1;
  size_t mask = atom_slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>()(s) & mask;; i = (i + 1) & mask) {
    int32_t id = atom_slots_[i];
    if (id < 0) return -1;
    if (atoms_[static_cast<size_t>(id)] == s) return id;
  }
}

void Program::grow_atom_slots() {
  // Sizes start at 1024 and double, so they remain powers of two and hash & mask can reach every
  // slot. The ids are placed afresh because a slot depends on the mask; atoms_ is untouched.
  std::vector<int32_t> slots(atom_slots_.empty() ? 1024 : 2 * atom_slots_.size(), -1);
  size_t mask = slots.size() - 1;
  for (size_t id = 0; id < atoms_.size(); ++id) {
    size_t i = std::hash<std::string_view>()(atoms_[id]) & mask;
    while (slots[i] >= 0) i = (i + 1) & mask;
    slots[i] = static_cast<int32_t>(id);
  }
  atom_slots_.swap(slots);
}

int32_t Program::intern_predicate(int32_t module, int32_t name, int32_t arity, int32_t file) {
  auto key = std::make_tuple(module, name, arity);
  auto it = pred_ids_.find(key);
  if (it != pred_ids_.end()) return it->second;
  int32_t id = static_cast<int32_t>(preds.size());
  Predicate p;
  p.module = module;
  p.name = name;
  p.arity = arity;
  p.file = file;
  preds.push_back(p);
  pred_ids_.emplace(key, id);
  return id;
}

int32_t Program::find_predicate(int32_t module, int32_t name, int32_t arity) const {
  auto it = pred_ids_.find(std::make_tuple(module, name, arity));
  return it == pred_ids_.end() ? -1 : it->second;
}

void Program::add_clause(Clause &&cl) {
  Predicate &p = preds[cl.pred];
  if (cl.file >= 0 && files[cl.file].given) p.given = true;
  if (p.file < 0) p.file = cl.file;
  // The index the clause is about to get, so it is taken before the push below.
  p.clauses.push_back(static_cast<int32_t>(clauses.size()));
  if (cl.nvars > max_vars) max_vars = cl.nvars;
  clauses.push_back(std::move(cl));
}

int32_t Program::intern_source(const std::string &path) {
  auto it = source_ids_.find(path);
  if (it != source_ids_.end()) return it->second;
  int32_t id = static_cast<int32_t>(sources.size());
  sources.push_back(path);
  source_ids_.emplace(path, id);
  return id;
}

void Program::finish() {
  for (int32_t f : incomplete_files)
    for (auto &cl : clauses)
      if (cl.file == f) preds[cl.pred].incomplete = true;
  // An export of a module whose clauses were lost may be defined by them:
  // it is a predicate of the program that claims nothing.
  for (auto &[m, files] : export_files) {
    auto names = incomplete_names.find(m);
    for (auto [n, a] : exports[m]) {
      bool lost = std::any_of(files.begin(), files.end(), [&](int32_t f) {
        return std::find(incomplete_files.begin(), incomplete_files.end(), f) != incomplete_files.end();
      });
      // Lost names are kept without an arity, so one lost name covers the module's exports of that
      // name at every arity.
      lost = lost || (names != incomplete_names.end() &&
                      std::find(names->second.begin(), names->second.end(), n) != names->second.end());
      if (!lost || find_predicate(m, n, a) >= 0) continue;
      // The lowest file index stands for the whole set, which is not empty: its entry is made by
      // inserting a file.
      int32_t f = *files.begin();
      Predicate &pr = preds[static_cast<size_t>(intern_predicate(m, n, a, f))];
      pr.incomplete = true;
      pr.given = files_given(files);
    }
  }
  for (auto &[m, names] : incomplete_names)
    for (auto &p : preds)
      if (p.module == m)
        for (int32_t nm : names)
          if (p.name == nm) p.incomplete = true;
  // Looked up only now because a transparency declaration makes no predicate; one that matches
  // none is passed over.
  for (auto &[m, n, a] : transparent) {
    int32_t q = find_predicate(m, n, a);
    if (q >= 0) preds[static_cast<size_t>(q)].transparent = true;
  }
  // A mode line documents the predicate of its module, name and arity,
  // when the program has one.
  for (size_t k = 0; k < mode_lines.size(); ++k) {
    const ModeLine &m = mode_lines[k];
    int32_t q = find_predicate(m.module, m.name, m.arity);
    if (q >= 0) preds[q].documented.push_back(static_cast<int32_t>(k));
  }
}

bool Program::files_given(const std::set<int32_t> &fs) const {
  for (int32_t f : fs)
    if (f >= 0 && static_cast<size_t>(f) < files.size() && files[static_cast<size_t>(f)].given) return true;
  return false;
}

}  // namespace ground
