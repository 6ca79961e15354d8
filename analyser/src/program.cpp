// The program model: atoms and predicates interned, clauses added, and the
// marks of lost clauses applied once every file is read.
#include "program.h"

#include <tuple>

namespace ground {

int32_t Program::atom(const std::string &s) {
  auto it = atom_ids_.find(s);
  if (it != atom_ids_.end()) return it->second;
  int32_t id = static_cast<int32_t>(atoms_.size());
  atoms_.push_back(s);
  atom_ids_.emplace(s, id);
  return id;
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
  for (auto &[m, names] : incomplete_names)
    for (auto &p : preds)
      if (p.module == m)
        for (int32_t nm : names)
          if (p.name == nm) p.incomplete = true;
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

}  // namespace ground
