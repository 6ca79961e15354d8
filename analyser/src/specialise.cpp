// The specialisation of calls of closures (specialise.h).
#include "specialise.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clock.h"
#include "prepare.h"

namespace ground {

namespace {

// A closure known at a point of a clause: a plain closure's name, or a
// lambda; the module that qualifies it (-1: none, it is resolved where it
// is called); its carried arguments (a plain closure's arguments; a
// lambda's term and free variables), each a variable, or -1 - n followed
// by the n variables of the argument's term; the atoms of its term.
struct Info {
  int32_t functor = -1, lambda = -1, module = -1, arity = 0;
  std::vector<int32_t> shape;
  std::vector<int32_t> names;
};

// The closures known at a point: the latest binding of each variable (a
// chain of unifications looks each one up once).
struct Env {
  std::unordered_map<int32_t, Info> latest;
  void emplace_back(int32_t v, Info in) { latest.insert_or_assign(v, std::move(in)); }
};

const Info *find(const Env &env, int32_t v) {
  auto it = env.latest.find(v);
  return it == env.latest.end() ? nullptr : &it->second;
}

// Calls f(v) on every variable of g and of its kids, and returns in place.
template <class F>
void map_vars(Goal &g, F &f) {
  for (int32_t &v : g.vars) v = f(v);
  if (!g.shape.empty())
    for (size_t i = 1; i < g.shape.size();) {
      int32_t s = g.shape[i];
      if (s >= 0) {
        g.shape[i++] = f(s);
        continue;
      }
      i += 3;  // past the count, the functor and its arity
      for (int32_t n = -1 - s; n-- > 0; ++i) g.shape[i] = f(g.shape[i]);
    }
  for (Goal &k : g.kids) map_vars(k, f);
}

template <class F>
void map_lambda_vars(Lambda &l, F &f) {
  l.var = f(l.var);
  for (int32_t &v : l.free) v = f(v);
  for (int32_t &v : l.params) v = f(v);
  for (int32_t &v : l.locals) v = f(v);
  map_vars(l.bind, f);
  map_vars(l.body, f);
}

void clear_marks(Goal &g) {
  g.shape.clear();
  g.functor = g.qualifier = g.lambda = -1;
  for (Goal &k : g.kids) clear_marks(k);
}

Goal leaf(Goal::Kind kind, std::vector<int32_t> vars) {
  Goal g;
  g.kind = kind;
  g.vars = std::move(vars);
  return g;
}

// vs[0] bound to a term of functor name/arity over the variables vs[1..]
// (ground when there are none), of those atoms.
Goal binding(std::vector<int32_t> vs, int32_t name, int32_t arity, const std::vector<int32_t> &names) {
  Goal g;
  g.kind = vs.size() > 1 ? Goal::Tm : Goal::Gnd;
  g.vars = std::move(vs);
  if (g.kind == Goal::Tm) {
    g.name = name;
    g.arity = arity;
  }
  g.names = names;
  return g;
}

class Specialiser {
 public:
  Specialiser(Program &p, bool closed, long max_made)
      : p_(p), res_(p), closed_(closed), max_made_(max_made) {}
  SpecialiseStats run();

 private:
  struct Work {
    enum Kind { Walk, Clone, Lift } kind;
    int32_t clause = -1;  // Walk: the clause
    Env env;              // Walk: the closures known at its start
    int32_t pred = -1, from = -1, pos = -1;  // Clone: pred is a clone of from at pos
    Info info;                               // Clone: its closure (module: the context)
  };
  struct LambdaRef {
    int32_t clause, index;
    std::map<int32_t, int32_t> preds;  // per number of extra arguments: the predicate made
  };

  bool fixed(int32_t q) const;
  void uses_of(const Goal &g, int32_t arity, std::vector<std::pair<int32_t, int32_t>> &own,
               std::vector<std::tuple<int32_t, int32_t, int32_t>> &edges);
  void compute_uses();
  void walk(Goal &g, Env &env, int32_t ci);
  // Out of the walk's frame, which the recursion repeats.
  [[gnu::noinline]] void call(Goal &g, const Env &env, int32_t ci);
  [[gnu::noinline]] void bound(const Goal &g, Env &env, int32_t ci);
  bool goal_call(Goal &g, const Env &env, int32_t ci, std::vector<Goal> &binds);
  void specialise_call(Goal &g, const Env &env, int32_t ci, std::vector<Goal> &binds);
  bool meta_position(int32_t q, int32_t pos) const;
  bool plain_transparent(int32_t q) const;
  bool useful(int32_t q, int32_t pos, const Info &in, int32_t cm) const;
  bool lambda_call(const Info &in, int32_t module, int32_t extra) const;
  std::vector<int32_t> carried(const Info &in, int32_t ci, std::vector<Goal> &binds);
  int32_t lambda_id(int32_t ci, int32_t index);
  int32_t make_pred(int32_t module, const std::string &name, int32_t arity, int32_t file);
  int32_t clone(int32_t q, int32_t pos, const Info &in, int32_t cm);
  int32_t lift(int32_t id, int32_t extra);
  void fill_clone(const Work &w);
  void fill_lambda(int32_t id, int32_t extra);
  int32_t add_clause(Clause &&cl);

  Program &p_;
  Resolver res_;
  bool closed_;
  long max_made_;
  SpecialiseStats stats_;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> uses_;  // per predicate: (position, extra)
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>, int32_t> clones_;
  std::vector<LambdaRef> lambdas_;
  std::map<std::pair<int32_t, int32_t>, int32_t> lambda_ids_;
  std::vector<Work> work_;
  size_t own_clauses_ = 0, made_clauses_ = 0;
  int32_t yall_ = -1, lambda_name_ = -1, slash_ = -1, system_ = -1, duplicate_term_ = -1, colon_ = -1;
};

// Predicates whose clauses are not all known (their summary is fixed to
// true) are not cloned.
bool Specialiser::fixed(int32_t q) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  if (pr.made) return false;  // its clauses may be still to come
  return pr.clauses.empty() || pr.dynamic || pr.incomplete || (pr.multifile && !closed_) ||
         !pr.combined.empty();
}

// The positions of a predicate of that arity that g calls as goals with a
// number of extra arguments: call/N on a head variable (into own), or the
// head variable passed on to a callee (an edge: callee, its position, the
// head variable).
void Specialiser::uses_of(const Goal &g, int32_t arity, std::vector<std::pair<int32_t, int32_t>> &own,
                          std::vector<std::tuple<int32_t, int32_t, int32_t>> &edges) {
  if (g.kind == Goal::CallN && g.vars[0] < arity)
    own.emplace_back(g.vars[0], static_cast<int32_t>(g.vars.size()) - 1);
  if (g.kind == Goal::Call) {
    bool head = false;
    for (int32_t v : g.vars) head = head || v < arity;
    Resolver::Origin o = head ? res_.origin(g.module, g.name, static_cast<int32_t>(g.vars.size()))
                              : Resolver::Origin{Resolver::Origin::Undefined, -1};
    if (o.kind == Resolver::Origin::Program)
      for (size_t i = 0; i < g.vars.size(); ++i)
        if (g.vars[i] < arity) edges.emplace_back(o.index, static_cast<int32_t>(i), g.vars[i]);
  }
  for (const Goal &k : g.kids) uses_of(k, arity, own, edges);
}

// The closure positions of every predicate of the program, to a fixpoint
// over the edges: a predicate's positions grow when a callee's do.
void Specialiser::compute_uses() {
  size_t n = p_.preds.size();
  uses_.assign(n, {});
  std::vector<std::vector<std::tuple<int32_t, int32_t, int32_t>>> edges(n);
  std::vector<std::vector<int32_t>> callers(n);
  std::vector<int32_t> todo;
  for (size_t q = 0; q < n; ++q) {
    if (fixed(static_cast<int32_t>(q))) continue;
    for (int32_t ci : p_.preds[q].clauses)
      uses_of(p_.clauses[static_cast<size_t>(ci)].body, p_.preds[q].arity, uses_[q], edges[q]);
    for (const auto &e : edges[q]) callers[static_cast<size_t>(std::get<0>(e))].push_back(static_cast<int32_t>(q));
    std::sort(uses_[q].begin(), uses_[q].end());
    uses_[q].erase(std::unique(uses_[q].begin(), uses_[q].end()), uses_[q].end());
    if (!uses_[q].empty()) todo.push_back(static_cast<int32_t>(q));
  }
  for (auto &c : callers) {
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
  }
  std::vector<std::pair<int32_t, int32_t>> grown;
  while (!todo.empty()) {
    int32_t r = todo.back();
    todo.pop_back();
    for (int32_t q : callers[static_cast<size_t>(r)]) {
      std::vector<std::pair<int32_t, int32_t>> &u = uses_[static_cast<size_t>(q)];
      grown = u;
      for (const auto &e : edges[static_cast<size_t>(q)]) {
        if (std::get<0>(e) != r) continue;
        for (const auto &x : uses_[static_cast<size_t>(r)])
          if (x.first == std::get<1>(e)) grown.emplace_back(std::get<2>(e), x.second);
      }
      std::sort(grown.begin(), grown.end());
      grown.erase(std::unique(grown.begin(), grown.end()), grown.end());
      if (grown != u) {
        u.swap(grown);
        todo.push_back(q);
      }
    }
  }
}

bool Specialiser::meta_position(int32_t q, int32_t pos) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  auto it = p_.meta_marks.find({pr.module, pr.name, pr.arity});
  if (it == p_.meta_marks.end() || static_cast<size_t>(pos) >= it->second.size()) return false;
  const std::string &s = it->second[static_cast<size_t>(pos)];
  return s == "^" || s == "//" || s == ":" || (s.size() == 1 && s[0] >= '0' && s[0] <= '9');
}

// module_transparent without meta_predicate: its goals run in the context
// module of its caller.
bool Specialiser::plain_transparent(int32_t q) const {
  const Predicate &pr = p_.preds[static_cast<size_t>(q)];
  return p_.plain_transparent.count({pr.module, pr.name, pr.arity}) > 0;
}

// Whether calling the lambda with extra arguments in module runs its body
// as the reader normalised it: >> (or /) of library(yall) in that module,
// the lambda's own module, and as many extra arguments as parameters (any
// number for Free/Closure).
bool Specialiser::lambda_call(const Info &in, int32_t module, int32_t extra) const {
  const LambdaRef &r = lambdas_[static_cast<size_t>(in.lambda)];
  const Lambda &l = p_.clauses[static_cast<size_t>(r.clause)].lambdas[static_cast<size_t>(r.index)];
  if ((!l.slash && static_cast<int32_t>(l.params.size()) != extra) || module != l.module || yall_ < 0)
    return false;
  Resolver::Origin o = res_.origin(module, l.slash ? slash_ : lambda_name_, extra + 2);
  return (o.kind == Resolver::Origin::Program &&
          p_.preds[static_cast<size_t>(o.index)].module == yall_) ||
         (o.kind == Resolver::Origin::Library && o.index == yall_);
}

// Whether a clone of q for the closure would call a known predicate.
bool Specialiser::useful(int32_t q, int32_t pos, const Info &in, int32_t cm) const {
  for (const auto &u : uses_[static_cast<size_t>(q)]) {
    if (u.first != pos) continue;
    if (in.lambda >= 0) {
      if (cm < 0 || lambda_call(in, cm, u.second)) return true;
      continue;
    }
    int32_t m = cm >= 0 ? cm : p_.preds[static_cast<size_t>(q)].module;
    Resolver::Origin o = res_.origin(m, in.functor, in.arity + u.second);
    if (o.kind == Resolver::Origin::Program || o.kind == Resolver::Origin::Builtin) return true;
  }
  return false;
}

// The variables standing for the carried arguments; an argument that is a
// term gets a variable of its own, bound in binds.
std::vector<int32_t> Specialiser::carried(const Info &in, int32_t ci, std::vector<Goal> &binds) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < in.shape.size();) {
    int32_t s = in.shape[i++];
    if (s >= 0) {
      out.push_back(s);
      continue;
    }
    Clause &cl = p_.clauses[static_cast<size_t>(ci)];
    int32_t t = cl.nvars++;
    p_.max_vars = std::max(p_.max_vars, cl.nvars);
    std::vector<int32_t> vs{t};
    int32_t functor = in.shape[i++], arity = in.shape[i++];
    for (int32_t n = -1 - s; n-- > 0;) vs.push_back(in.shape[i++]);
    std::sort(vs.begin() + 1, vs.end());
    vs.erase(std::unique(vs.begin() + 1, vs.end()), vs.end());
    binds.push_back(binding(std::move(vs), functor, arity, in.names));
    out.push_back(t);
  }
  return out;
}

int32_t Specialiser::lambda_id(int32_t ci, int32_t index) {
  auto it = lambda_ids_.find({ci, index});
  if (it != lambda_ids_.end()) return it->second;
  int32_t id = static_cast<int32_t>(lambdas_.size());
  lambdas_.push_back({ci, index, {}});
  lambda_ids_.emplace(std::make_pair(ci, index), id);
  return id;
}

// A closure bound by g (a Tm or Gnd with a shape) is known from here on;
// X = Y passes what one side is known to be to the other.
void Specialiser::bound(const Goal &g, Env &env, int32_t ci) {
  if (g.kind == Goal::Eq) {
    const Info *a = find(env, g.vars[0]), *b = find(env, g.vars[1]);
    if ((a == nullptr) == (b == nullptr)) return;
    Info known = a ? *a : *b;
    env.emplace_back(a ? g.vars[1] : g.vars[0], std::move(known));
    return;
  }
  // Mod:G with Mod unknown when reading is no closure of a known name.
  if (g.shape.empty() || (g.functor == colon_ && g.shape[0] == 2 && g.lambda < 0)) return;
  Info in;
  in.names = g.names;
  if (g.lambda >= 0) {
    in.lambda = lambda_id(ci, g.lambda);
    in.module = g.qualifier;
    const Lambda &l = p_.clauses[static_cast<size_t>(ci)].lambdas[static_cast<size_t>(g.lambda)];
    in.shape.push_back(g.vars[0]);
    in.shape.insert(in.shape.end(), l.free.begin(), l.free.end());
    in.shape.insert(in.shape.end(), l.locals.begin(), l.locals.end());
    in.arity = static_cast<int32_t>(in.shape.size());
  } else {
    in.functor = g.functor;
    in.module = g.qualifier;
    in.arity = g.shape[0];
    in.shape.assign(g.shape.begin() + 1, g.shape.end());
  }
  env.emplace_back(g.vars[0], std::move(in));
}

// call/N of a closure known at the call: the call of its predicate, when
// it resolves to a predicate of the program or a builtin with a row (or,
// for a lambda, to the lambda's body).
bool Specialiser::goal_call(Goal &g, const Env &env, int32_t ci, std::vector<Goal> &binds) {
  const Info *in = find(env, g.vars[0]);
  if (!in) return false;
  int32_t caller = p_.clauses[static_cast<size_t>(ci)].pred;
  int32_t extra = static_cast<int32_t>(g.vars.size()) - 1;
  int32_t module = in->module;
  if (module < 0) {
    if (plain_transparent(caller)) return false;
    module = g.module;
  }
  int32_t name;
  if (in->lambda >= 0) {
    if (!lambda_call(*in, module, extra)) return false;
    int32_t q = lift(in->lambda, extra);
    if (q < 0) return false;
    name = p_.preds[static_cast<size_t>(q)].name;
  } else {
    Resolver::Origin o = res_.origin(module, in->functor, in->arity + extra);
    if (o.kind != Resolver::Origin::Program && o.kind != Resolver::Origin::Builtin) return false;
    name = in->functor;
  }
  Info copy = *in;
  std::vector<int32_t> args = carried(copy, ci, binds);
  args.insert(args.end(), g.vars.begin() + 1, g.vars.end());
  g.kind = Goal::Call;
  g.module = module;
  g.name = name;
  g.vars = std::move(args);
  ++stats_.goal_calls;
  return true;
}

// A call of a predicate whose closure positions hold known closures goes to
// the clones for them, one position after the other.
void Specialiser::specialise_call(Goal &g, const Env &env, int32_t ci, std::vector<Goal> &binds) {
  int32_t caller = p_.clauses[static_cast<size_t>(ci)].pred;
  for (int round = 0; round < 8; ++round) {
    Resolver::Origin o = res_.origin(g.module, g.name, static_cast<int32_t>(g.vars.size()));
    if (o.kind != Resolver::Origin::Program || fixed(o.index)) return;
    int32_t q = o.index;
    bool sent = false;
    int32_t last = -1;
    for (const auto &u : uses_[static_cast<size_t>(q)]) {
      int32_t pos = u.first;
      if (pos == last || static_cast<size_t>(pos) >= g.vars.size()) continue;
      last = pos;
      const Info *in = find(env, g.vars[static_cast<size_t>(pos)]);
      if (!in) continue;
      int32_t cm = in->module;
      if (cm < 0 && meta_position(q, pos)) {
        if (plain_transparent(caller)) continue;
        cm = g.module;
      }
      if (!useful(q, pos, *in, cm)) continue;
      Info copy = *in;
      int32_t c = clone(q, pos, copy, cm);
      if (c < 0) continue;
      std::vector<int32_t> args = carried(copy, ci, binds);
      g.name = p_.preds[static_cast<size_t>(c)].name;
      g.vars.insert(g.vars.end(), args.begin(), args.end());
      ++stats_.calls;
      sent = true;
      break;
    }
    if (!sent) return;
  }
}

// The copies of the closures known that a branch takes are on the heap:
// the walk recurses once per level of nesting.
void Specialiser::walk(Goal &g, Env &env, int32_t ci) {
  switch (g.kind) {
    case Goal::And:
      for (Goal &k : g.kids) walk(k, env, ci);
      return;
    case Goal::Or:
      for (Goal &k : g.kids) {
        auto e = std::make_unique<Env>(env);
        walk(k, *e, ci);
      }
      return;
    case Goal::Ite: {
      auto c = std::make_unique<Env>(env);
      walk(g.kids[0], *c, ci);
      walk(g.kids[1], *c, ci);
      c = std::make_unique<Env>(env);
      walk(g.kids[2], *c, ci);
      return;
    }
    case Goal::Not:
    case Goal::Findall:
    case Goal::Bagof: {
      auto e = std::make_unique<Env>(env);
      walk(g.kids[0], *e, ci);
      return;
    }
    case Goal::Call:
    case Goal::CallN:
      call(g, env, ci);
      return;
    default:
      bound(g, env, ci);
      return;
  }
}

// A call met by the walk: a call of a known closure becomes its
// predicate's call, and a call with known closures goes to a clone.
void Specialiser::call(Goal &g, const Env &env, int32_t ci) {
  std::vector<Goal> binds;
  if (g.kind == Goal::CallN && !goal_call(g, env, ci, binds)) return;
  specialise_call(g, env, ci, binds);
  if (binds.empty()) return;
  Goal c = std::move(g);
  g = Goal();
  g.kind = Goal::And;
  g.kids = std::move(binds);
  g.kids.push_back(std::move(c));
}

int32_t Specialiser::make_pred(int32_t module, const std::string &name, int32_t arity, int32_t file) {
  int32_t a = p_.atom(name + "#" + std::to_string(p_.made_names.size()));
  int32_t q = p_.intern_predicate(module, a, arity, file);
  Predicate &pr = p_.preds[static_cast<size_t>(q)];
  pr.made = true;
  p_.made_names[a] = q;
  uses_.emplace_back();
  return q;
}

// The clone of q for the closure at pos, with context module cm (-1: it is
// resolved where it is called): made once per key, its clauses later.
int32_t Specialiser::clone(int32_t q, int32_t pos, const Info &in, int32_t cm) {
  auto key = std::make_tuple(q, pos, in.lambda >= 0 ? -2 - in.lambda : in.functor, in.arity, cm,
                             in.lambda >= 0 ? 1 : 0);
  auto it = clones_.find(key);
  if (it != clones_.end()) return it->second;
  // The bound, in predicates and in clauses (four times the program's own).
  size_t clauses = p_.preds[static_cast<size_t>(q)].clauses.size();
  if (stats_.clones + stats_.lambdas >= max_made_ || made_clauses_ + clauses > 4 * own_clauses_ + 1000) {
    ++stats_.capped;
    return -1;
  }
  made_clauses_ += clauses;
  const Predicate src = p_.preds[static_cast<size_t>(q)];
  std::string closure = in.lambda >= 0 ? "lambda" : p_.atom_name(in.functor);
  int32_t c = make_pred(src.module,
                        p_.atom_name(src.name) + "{" + closure + "/" + std::to_string(in.arity) + "}",
                        src.arity + in.arity, src.file);
  ++stats_.clones;
  clones_.emplace(key, c);
  Predicate &pr = p_.preds[static_cast<size_t>(c)];
  pr.clone_of = src.made ? src.clone_of : q;
  pr.transparent = src.transparent;
  pr.documented = p_.preds[static_cast<size_t>(pr.clone_of)].documented;
  auto self = std::make_tuple(pr.module, pr.name, pr.arity);
  auto from = std::make_tuple(src.module, src.name, src.arity);
  if (p_.transparent.count(from)) p_.transparent.insert(self);
  if (p_.plain_transparent.count(from)) p_.plain_transparent.insert(self);
  auto marks = p_.meta_marks.find(from);
  if (marks != p_.meta_marks.end()) {
    std::vector<std::string> s = marks->second;
    s.resize(static_cast<size_t>(pr.arity), "?");
    p_.meta_marks[self] = s;
  }
  for (const auto &u : uses_[static_cast<size_t>(q)])
    if (u.first != pos) uses_[static_cast<size_t>(c)].push_back(u);
  Work w;
  w.kind = Work::Clone;
  w.pred = c;
  w.from = q;
  w.pos = pos;
  w.info = in;
  w.info.module = cm;
  work_.push_back(std::move(w));
  return c;
}

// The lambda's predicate for calls with that many extra arguments.
int32_t Specialiser::lift(int32_t id, int32_t extra) {
  LambdaRef &r = lambdas_[static_cast<size_t>(id)];
  auto it = r.preds.find(extra);
  if (it != r.preds.end()) return it->second;
  if (stats_.clones + stats_.lambdas >= max_made_) {
    ++stats_.capped;
    return -1;
  }
  const Clause &cl = p_.clauses[static_cast<size_t>(r.clause)];
  const Lambda &l = cl.lambdas[static_cast<size_t>(r.index)];
  int32_t arity = static_cast<int32_t>(1 + l.free.size() + l.locals.size()) + extra;
  int32_t owner = own_predicate(p_, cl.pred), file = cl.file;
  int32_t q = make_pred(l.module, "lambda", arity, file);
  ++stats_.lambdas;
  p_.preds[static_cast<size_t>(q)].made_in = owner;
  lambdas_[static_cast<size_t>(id)].preds.emplace(extra, q);
  Work w;
  w.kind = Work::Lift;
  w.pred = id;
  w.pos = extra;
  work_.push_back(std::move(w));
  return q;
}

int32_t Specialiser::add_clause(Clause &&cl) {
  int32_t idx = static_cast<int32_t>(p_.clauses.size());
  p_.max_vars = std::max(p_.max_vars, cl.nvars);
  p_.preds[static_cast<size_t>(cl.pred)].clauses.push_back(idx);
  p_.clauses.push_back(std::move(cl));
  return idx;
}

// The clone's clauses: q's, with the closure's carried arguments as
// arguments of their own after q's, the closure's position bound to its
// term, and the closure known in the clause from its start.
void Specialiser::fill_clone(const Work &w) {
  int32_t n = p_.preds[static_cast<size_t>(w.from)].arity, k = w.info.arity;
  std::vector<int32_t> from = p_.preds[static_cast<size_t>(w.from)].clauses;
  Env env;
  Info in = w.info;
  in.shape.clear();
  for (int32_t i = 0; i < k; ++i) in.shape.push_back(n + i);
  env.emplace_back(w.pos, in);
  auto shift = [n, k](int32_t v) { return v < n ? v : v + k; };
  for (int32_t ci : from) {
    Clause cl = p_.clauses[static_cast<size_t>(ci)];
    map_vars(cl.body, shift);
    for (Lambda &l : cl.lambdas) map_lambda_vars(l, shift);
    cl.nvars += k;
    cl.pred = w.pred;
    if (!cl.head_names.empty()) cl.head_names.resize(static_cast<size_t>(n + k));
    Goal b;
    if (in.lambda >= 0) {
      b = leaf(Goal::Eq, {w.pos, n});
    } else {
      std::vector<int32_t> vs{w.pos};
      for (int32_t i = 0; i < k; ++i) vs.push_back(n + i);
      b = in.module >= 0 ? binding(std::move(vs), colon_, 2, in.names)
                         : binding(std::move(vs), in.functor, k, in.names);
    }
    Goal body;
    body.kind = Goal::And;
    body.kids.push_back(std::move(b));
    if (cl.body.kind == Goal::And) {
      for (Goal &g : cl.body.kids) body.kids.push_back(std::move(g));
    } else {
      body.kids.push_back(std::move(cl.body));
    }
    cl.body = std::move(body);
    Work walk;
    walk.kind = Work::Walk;
    walk.clause = add_clause(std::move(cl));
    walk.env = env;
    work_.push_back(std::move(walk));
  }
}

// The lambda's clause: head (its term, its free variables, its other
// variables, the places of the extra arguments); its other variables are
// local, each a copy of its place by duplicate_term/2, which carries the
// names of its value and claims no groundness; the goals that bind its
// parameters, each unified with its place, then its body (for
// Free/Closure, the binding of the closure, then the call of the closure
// with the extra arguments).
void Specialiser::fill_lambda(int32_t id, int32_t extra) {
  const LambdaRef r = lambdas_[static_cast<size_t>(id)];
  Clause src = p_.clauses[static_cast<size_t>(r.clause)];
  Lambda l = src.lambdas[static_cast<size_t>(r.index)];
  int32_t nf = static_cast<int32_t>(l.free.size()), nl = static_cast<int32_t>(l.locals.size());
  int32_t np = l.slash ? extra : static_cast<int32_t>(l.params.size());
  int32_t at = 1 + nf + nl;  // the first extra argument's place
  int32_t next = at + np;
  std::vector<int32_t> to(static_cast<size_t>(src.nvars), -1);
  to[static_cast<size_t>(l.var)] = 0;
  for (int32_t i = 0; i < nf; ++i) to[static_cast<size_t>(l.free[static_cast<size_t>(i)])] = 1 + i;
  for (int32_t v : l.locals)
    if (to[static_cast<size_t>(v)] < 0) to[static_cast<size_t>(v)] = next++;
  auto renumber = [&to, &next](int32_t v) {
    if (to[static_cast<size_t>(v)] < 0) to[static_cast<size_t>(v)] = next++;
    return to[static_cast<size_t>(v)];
  };
  Goal bind = l.bind, body = l.body;
  std::vector<int32_t> params = l.params;
  for (int32_t &v : params) v = renumber(v);
  map_vars(bind, renumber);
  map_vars(body, renumber);
  std::vector<Lambda> inner = src.lambdas;
  for (Lambda &x : inner) map_lambda_vars(x, renumber);
  Clause cl;
  cl.pred = r.preds.at(extra);
  cl.file = src.file;
  cl.line = src.line;
  cl.source = src.source;
  cl.lambdas = std::move(inner);
  Goal all;
  all.kind = Goal::And;
  for (int32_t i = 0; i < nl; ++i) {
    Goal dup = leaf(Goal::Call, {1 + nf + i, to[static_cast<size_t>(l.locals[static_cast<size_t>(i)])]});
    dup.module = system_;
    dup.name = duplicate_term_;
    dup.copy = true;
    all.kids.push_back(std::move(dup));
  }
  all.kids.push_back(std::move(bind));
  if (l.slash) {
    // The closure's call: its arguments (a term's its own variable, bound
    // as it is), then the extra ones.
    Goal call = leaf(Goal::Call, {});
    call.module = body.qualifier >= 0 ? body.qualifier : l.module;
    call.name = body.functor;
    std::vector<Goal> binds;
    for (size_t i = 1; i < body.shape.size();) {
      int32_t sh = body.shape[i++];
      if (sh >= 0) {
        call.vars.push_back(sh);
        continue;
      }
      std::vector<int32_t> vs{next++};
      int32_t functor = body.shape[i++], arity = body.shape[i++];
      for (int32_t n = -1 - sh; n-- > 0;) vs.push_back(body.shape[i++]);
      std::sort(vs.begin() + 1, vs.end());
      vs.erase(std::unique(vs.begin() + 1, vs.end()), vs.end());
      call.vars.push_back(vs[0]);
      binds.push_back(binding(std::move(vs), functor, arity, body.names));
    }
    for (int32_t j = 0; j < np; ++j) call.vars.push_back(at + j);
    all.kids.push_back(std::move(body));
    for (Goal &b : binds) all.kids.push_back(std::move(b));
    all.kids.push_back(std::move(call));
  } else {
    for (int32_t j = 0; j < np; ++j)
      all.kids.push_back(leaf(Goal::Eq, {params[static_cast<size_t>(j)], at + j}));
    all.kids.push_back(std::move(body));
  }
  cl.body = std::move(all);
  cl.nvars = next;
  Work walk;
  walk.kind = Work::Walk;
  walk.clause = add_clause(std::move(cl));
  work_.push_back(std::move(walk));
}

SpecialiseStats Specialiser::run() {
  double t0 = now_s();
  yall_ = p_.find_atom("yall");
  lambda_name_ = p_.find_atom(">>");
  slash_ = p_.find_atom("/");
  colon_ = p_.atom(":");
  system_ = p_.atom("system");
  compute_uses();
  size_t own = p_.clauses.size();
  own_clauses_ = own;
  for (size_t ci = 0; ci < own; ++ci) {
    Work w;
    w.kind = Work::Walk;
    w.clause = static_cast<int32_t>(ci);
    work_.push_back(std::move(w));
  }
  for (size_t i = 0; i < work_.size(); ++i) {
    Work w = std::move(work_[i]);
    switch (w.kind) {
      case Work::Walk: {
        // The body is walked in a copy: the walk may make predicates (not
        // their clauses), but nothing else moves the clause.
        Goal body = std::move(p_.clauses[static_cast<size_t>(w.clause)].body);
        walk(body, w.env, w.clause);
        p_.clauses[static_cast<size_t>(w.clause)].body = std::move(body);
        break;
      }
      case Work::Clone:
        fill_clone(w);
        break;
      case Work::Lift:
        if (duplicate_term_ < 0) {
          duplicate_term_ = p_.atom("duplicate_term");
          // A system predicate, whether or not a file calls it.
          p_.resolution.emplace(std::make_pair(duplicate_term_, 2), system_);
        }
        fill_lambda(w.pred, w.pos);
        break;
    }
  }
  for (Clause &cl : p_.clauses) {
    clear_marks(cl.body);
    cl.lambdas.clear();
  }
  stats_.seconds = now_s() - t0;
  return stats_;
}

}  // namespace

SpecialiseStats specialise(Program &p, bool closed, long max_made) {
  return Specialiser(p, closed, max_made).run();
}

int32_t own_predicate(const Program &p, int32_t pred) {
  for (int k = 0; k < 64 && pred >= 0; ++k) {
    const Predicate &pr = p.preds[static_cast<size_t>(pred)];
    if (!pr.made) return pred;
    pred = pr.clone_of >= 0 ? pr.clone_of : pr.made_in;
  }
  return pred;
}

}  // namespace ground
