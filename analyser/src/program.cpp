#include "program.h"

#include <cstdlib>
#include <tuple>

namespace ground {

std::string decode(const std::string &tok) {
  if (tok == "''") return std::string();
  std::string out;
  out.reserve(tok.size());
  for (size_t i = 0; i < tok.size(); ++i) {
    if (tok[i] == '%' && i + 2 < tok.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
      };
      int h = hex(tok[i + 1]), l = hex(tok[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(tok[i]);
  }
  return out;
}

int32_t Program::atom(const std::string &s) {
  auto it = atom_ids_.find(s);
  if (it != atom_ids_.end()) return it->second;
  int32_t id = static_cast<int32_t>(atoms_.size());
  atoms_.push_back(s);
  atom_ids_.emplace(s, id);
  return id;
}

int32_t Program::predicate(int32_t module, int32_t name, int32_t arity, bool create) {
  auto key = std::make_tuple(module, name, arity);
  auto it = pred_ids_.find(key);
  if (it != pred_ids_.end()) return it->second;
  if (!create) return -1;
  int32_t id = static_cast<int32_t>(preds.size());
  Predicate p;
  p.module = module;
  p.name = name;
  p.arity = arity;
  p.file = cur_file_;
  preds.push_back(p);
  pred_ids_.emplace(key, id);
  return id;
}

int32_t Program::find_predicate(int32_t module, int32_t name, int32_t arity) const {
  auto it = pred_ids_.find(std::make_tuple(module, name, arity));
  return it == pred_ids_.end() ? -1 : it->second;
}

namespace {

// Tokens of a line, with the parentheses of the body split off.
struct Lexer {
  const std::string &s;
  size_t pos = 0;
  explicit Lexer(const std::string &str) : s(str) {}
  // Returns "(" or ")" or a word; empty at the end.
  std::string next() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos >= s.size()) return std::string();
    char c = s[pos];
    if (c == '(' || c == ')') {
      ++pos;
      return std::string(1, c);
    }
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '(' && s[pos] != ')') ++pos;
    return s.substr(start, pos - start);
  }
  std::string peek() {
    size_t save = pos;
    std::string t = next();
    pos = save;
    return t;
  }
};

bool to_int(const std::string &t, int64_t &v) {
  if (t.empty()) return false;
  char *end = nullptr;
  v = std::strtoll(t.c_str(), &end, 10);
  return end && *end == 0;
}

struct BodyParser {
  Program &prog;
  Lexer &lx;
  int32_t nvars;
  std::string err;

  bool var(int32_t &v) {
    int64_t x;
    std::string t = lx.next();
    if (!to_int(t, x) || x < 0 || x >= nvars) {
      err = "bad variable '" + t + "'";
      return false;
    }
    v = static_cast<int32_t>(x);
    return true;
  }
  bool count(int32_t &k) {
    int64_t x;
    std::string t = lx.next();
    if (!to_int(t, x) || x < 0 || x > 1000000) {
      err = "bad count '" + t + "'";
      return false;
    }
    k = static_cast<int32_t>(x);
    return true;
  }
  bool vars(Goal &g, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      int32_t v;
      if (!var(v)) return false;
      g.vars.push_back(v);
    }
    return true;
  }
  bool close() {
    if (lx.next() != ")") {
      err = "expected ')'";
      return false;
    }
    return true;
  }

  bool goal(Goal &g, int depth) {
    if (depth > 100000) {
      err = "body nested too deeply";
      return false;
    }
    std::string t = lx.next();
    if (t == "true") {
      g.kind = Goal::True;
      return true;
    }
    if (t == "fail") {
      g.kind = Goal::Fail;
      return true;
    }
    if (t != "(") {
      err = "unexpected '" + t + "' in body";
      return false;
    }
    std::string op = lx.next();
    if (op == "and" || op == "or") {
      g.kind = op == "and" ? Goal::And : Goal::Or;
      while (lx.peek() != ")") {
        if (lx.peek().empty()) {
          err = "unterminated body";
          return false;
        }
        g.kids.emplace_back();
        if (!goal(g.kids.back(), depth + 1)) return false;
      }
      return close();
    }
    if (op == "ite") {
      g.kind = Goal::Ite;
      g.kids.resize(3);
      for (auto &k : g.kids)
        if (!goal(k, depth + 1)) return false;
      return close();
    }
    if (op == "eq") {
      g.kind = Goal::Eq;
      return vars(g, 2) && close();
    }
    if (op == "gnd") {
      g.kind = Goal::Gnd;
      return vars(g, 1) && close();
    }
    if (op == "tm") {
      g.kind = Goal::Tm;
      int32_t v, k;
      if (!var(v)) return false;
      g.vars.push_back(v);
      lx.next();  // functor name
      if (!count(k)) return false;
      while (lx.peek() != ")") {
        if (lx.peek().empty()) {
          err = "unterminated term";
          return false;
        }
        if (!var(v)) return false;
        g.vars.push_back(v);
      }
      return close();
    }
    if (op == "call") {
      g.kind = Goal::Call;
      std::string m = lx.next(), n = lx.next();
      int32_t k;
      if (m.empty() || n.empty() || !count(k)) {
        if (err.empty()) err = "bad call";
        return false;
      }
      g.module = prog.atom(decode(m));
      g.name = prog.atom(decode(n));
      return vars(g, k) && close();
    }
    if (op == "calln") {
      g.kind = Goal::CallN;
      int32_t v, k;
      if (!var(v) || !count(k)) return false;
      g.vars.push_back(v);
      return vars(g, k) && close();
    }
    if (op == "not") {
      g.kind = Goal::Not;
      g.kids.emplace_back();
      return goal(g.kids.back(), depth + 1) && close();
    }
    if (op == "findall" || op == "bagof") {
      g.kind = op == "findall" ? Goal::Findall : Goal::Bagof;
      int32_t t, l;
      if (!var(t)) return false;
      g.kids.emplace_back();
      if (!goal(g.kids.back(), depth + 1)) return false;
      if (!var(l)) return false;
      g.vars = {t, l};
      return close();
    }
    err = "unknown goal '" + op + "'";
    return false;
  }
};

}  // namespace

bool Program::parse_line(const std::string &line, std::string &err) {
  if (line.empty()) return true;
  Lexer lx(line);
  std::string tag = lx.next();
  auto word = [&](std::string &w) {
    w = lx.next();
    if (w.empty() || w == "(" || w == ")") {
      err = "missing field";
      return false;
    }
    return true;
  };
  auto integer = [&](int64_t &v, int64_t lo, int64_t hi) {
    std::string t = lx.next();
    if (!to_int(t, v) || v < lo || v > hi) {
      err = "bad number '" + t + "'";
      return false;
    }
    return true;
  };
  std::string a, b, c, d;
  int64_t n = 0, nv = 0;
  if (tag == "F") {
    if (!word(a) || !word(b)) return false;
    FileInfo fi;
    fi.path = decode(a);
    fi.given = b == "given";
    cur_file_ = static_cast<int32_t>(files.size());
    files.push_back(fi);
    return true;
  }
  if (tag == "M") {
    if (!word(a)) return false;
    if (cur_file_ >= 0 && files[cur_file_].given) given_modules.insert(atom(decode(a)));
    return true;
  }
  if (tag == "H") {
    if (!word(a)) return false;
    hook_names.insert(atom(decode(a)));
    return true;
  }
  if (tag == "N") {
    pending_names_.clear();
    while (!(a = lx.next()).empty()) pending_names_.push_back(atom(decode(a)));
    return true;
  }
  if (tag == "X") {
    if (!word(a) || !word(b) || !integer(n, 0, 1 << 20)) return false;
    exports[atom(decode(a))].emplace_back(atom(decode(b)), static_cast<int32_t>(n));
    return true;
  }
  if (tag == "U") {
    if (!word(a) || !word(b)) return false;
    Import imp;
    imp.from = atom(decode(b));
    std::string t;
    while (!(t = lx.next()).empty()) {
      int64_t ar;
      if (!integer(ar, 0, 1 << 20)) return false;
      imp.all = false;
      imp.only.emplace_back(atom(decode(t)), static_cast<int32_t>(ar));
    }
    imports[atom(decode(a))].push_back(imp);
    return true;
  }
  if (tag == "D") {
    if (!word(a) || !word(b) || !word(c) || !integer(n, 0, 1 << 20)) return false;
    int32_t p = predicate(atom(decode(b)), atom(decode(c)), static_cast<int32_t>(n), true);
    if (a == "dynamic" || a == "thread_local") preds[p].dynamic = true;
    if (a == "multifile") preds[p].multifile = true;
    if (cur_file_ >= 0 && files[cur_file_].given) preds[p].given = true;
    return true;
  }
  if (tag == "I") {
    if (!word(a) || !word(b) || !integer(n, 0, 1 << 20)) return false;
    int32_t p = predicate(atom(decode(a)), atom(decode(b)), static_cast<int32_t>(n), true);
    preds[p].incomplete = true;
    if (cur_file_ >= 0 && files[cur_file_].given) preds[p].given = true;
    return true;
  }
  if (tag == "IN") {
    if (!word(a) || !word(b)) return false;
    incomplete_names[atom(decode(a))].push_back(atom(decode(b)));
    return true;
  }
  if (tag == "IF") {
    if (!word(a)) return false;
    std::string path = decode(a);
    for (size_t i = files.size(); i-- > 0;)
      if (files[i].path == path) {
        incomplete_files.push_back(static_cast<int32_t>(i));
        break;
      }
    return true;
  }
  if (tag == "R") {
    if (!word(a) || !integer(n, 0, 1 << 20) || !word(b)) return false;
    std::string m = decode(b);
    resolution[{atom(decode(a)), static_cast<int32_t>(n)}] = m.empty() ? -1 : atom(m);
    if (lx.next() == "meta") system_meta.insert({atom(decode(a)), static_cast<int32_t>(n)});
    return true;
  }
  if (tag == "E") {
    if (!word(a) || !integer(n, 0, INT64_MAX)) return false;
    std::string msg = decode(lx.next());
    int32_t f = -1;
    std::string path = decode(a);
    for (size_t i = files.size(); i-- > 0;)
      if (files[i].path == path) {
        f = static_cast<int32_t>(i);
        break;
      }
    if (f < 0) {
      FileInfo fi;
      fi.path = path;
      fi.given = false;
      f = static_cast<int32_t>(files.size());
      files.push_back(fi);
    }
    errors.push_back({f, n, msg});
    return true;
  }
  if (tag == "C") {
    if (!word(a) || !word(b) || !integer(n, 0, 1 << 20) || !integer(nv, n, 1 << 24))
      return false;
    Clause cl;
    cl.pred = predicate(atom(decode(a)), atom(decode(b)), static_cast<int32_t>(n), true);
    cl.nvars = static_cast<int32_t>(nv);
    cl.file = cur_file_;
    cl.data_names.swap(pending_names_);
    pending_names_.clear();
    BodyParser bp{*this, lx, cl.nvars, {}};
    if (!bp.goal(cl.body, 0)) {
      err = bp.err;
      return false;
    }
    if (!lx.next().empty()) {
      err = "text after the body";
      return false;
    }
    Predicate &p = preds[cl.pred];
    if (cur_file_ >= 0 && files[cur_file_].given) p.given = true;
    if (p.file < 0) p.file = cur_file_;
    p.clauses.push_back(static_cast<int32_t>(clauses.size()));
    if (cl.nvars > max_vars) max_vars = cl.nvars;
    clauses.push_back(std::move(cl));
    return true;
  }
  err = "unknown record '" + tag + "'";
  return false;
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
}

}  // namespace ground
