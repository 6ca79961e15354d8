// The driver's side of the reader protocol (reader/PROTOCOL.md, where every
// record and body goal is described): tokens, requests, Q records, the
// records of a failed file, and the parsers of the records and of the
// clause bodies, which build the program. The parsers' comments name the
// records only.
#include "protocol.h"

#include "token.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <iterator>

namespace ground {

// Turns the reader's text records into the program model, and builds the requests and failure
// records exchanged around it. Text is cut into lines, the tag of a line picks its parser from a
// table, and a clause's body goes to a recursive parser with a table of its own; both draw words
// from one lexer. Some state outlives a line: the current file, the source file, and the positions
// and head names waiting for a clause. Order therefore matters: a file's record comes before its
// contents, and position records before their clause. A malformed record stops the parse, and what
// earlier lines built remains.
std::string encode_token(const std::string &s) {
  std::string o;
  reader_token::encode(s, o);
  return o;
}

std::string decode_token(const std::string &tok) { return reader_token::decode(tok); }

// Interns a token's atom. A token with no percent sign, other than '', stands for itself and is
// interned straight from the view, which spares the decoding.
int32_t token_atom(Program &p, std::string_view tok) {
  if (tok.find('%') == std::string_view::npos && tok != "''") return p.atom(tok);
  return p.atom(reader_token::decode(tok));
}

namespace {

// Tokens of a line, with the parentheses of the body split off.
struct Lexer {
  // Held by reference, so the line must outlive the lexer.
  const std::string &s;
  size_t pos = 0;
  explicit Lexer(const std::string &str) : s(str) {}
  // Returns "(" or ")" or a word; empty at the end.
  std::string next() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    // The empty string can only mean the end of the line, since a word has at least one character;
    // callers test for it to detect a missing field.
    if (pos >= s.size()) return std::string();
    char c = s[pos];
    if (c == '(' || c == ')') {
      ++pos;
      return std::string(1, c);
    }
    // A parenthesis ends a word even without a space before it: "(not true)" gives "(", "not",
    // "true" and ")".
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '(' && s[pos] != ')') ++pos;
    return s.substr(start, pos - start);
  }
  // Reads a token and puts the position back, so peeking costs a full scan of the token each time.
  std::string peek() {
    size_t save = pos;
    std::string t = next();
    pos = save;
    return t;
  }
};

// Accepts a token only when the number takes up all of it: "12" passes, "12x" and the empty token
// fail. Range is left to the callers.
bool to_int(const std::string &t, int64_t &v) {
  if (t.empty()) return false;
  char *end = nullptr;
  v = std::strtoll(t.c_str(), &end, 10);
  return end && *end == 0;
}

// Recursive descent over one clause body. A parser that returns false has left the reason in err,
// except where too_deep tells the caller to refuse the clause instead of the record.
struct BodyParser {
  Program &prog;
  Lexer &lx;
  int32_t nvars;
  std::string err;
  std::vector<Lambda> *lambdas = nullptr;  // of the clause
  bool yall_here_ = false;  // the goal being parsed is a kid of a sequence
  int32_t yall_ = -1;       // the lambda a yall record just read, for the kid before it

  // Accepts only 0..nvars-1, so later stages can index per-variable tables with the numbers of a
  // parsed body.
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
  // Appends n variables to those already there, which lets a caller push vars[0] first and read
  // the rest after it.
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

  // A body goal; each compound goal "(op ...)" goes to the row of its op.
  bool goal(Goal &g, int depth) {
    if (depth > kMaxDepth) {
      too_deep = true;
      err = "body nested too deeply";
      return false;
    }
    std::string t = lx.next();
    if (t == "true" || t == "fail") {
      g.kind = t == "true" ? Goal::True : Goal::Fail;
      return true;
    }
    if (t != "(") {
      err = "unexpected '" + t + "' in body";
      return false;
    }
    std::string op = lx.next();
    // Taken and cleared before any nested goal is read, so the permission covers this goal alone:
    // in a sequence, (not (yall ...)) is refused because the inner goal is no direct kid.
    bool here = yall_here_;
    yall_here_ = false;
    if (op == "yall" && !here) {
      err = "a yall record out of a sequence";
      return false;
    }
    for (const GoalRow &row : kGoalRows)
      if (op == row.op) {
        // The kind is set before the row's parser runs, so that a parser may replace it, as
        // closure does for a term without variables.
        g.kind = row.kind;
        return (this->*row.parse)(g, depth) && close();
      }
    err = "unknown goal '" + op + "'";
    return false;
  }

  // (and), (or); a yall record describes the kid before it.
  bool sequence(Goal &g, int depth) {
    while (lx.peek() != ")") {
      if (lx.peek().empty()) {
        err = "unterminated body";
        return false;
      }
      // The kid is parsed in place. When it turns out to be a yall record it is only a placeholder
      // and is popped again below, so the record never becomes a goal.
      g.kids.emplace_back();
      yall_here_ = true;
      if (!goal(g.kids.back(), depth + 1)) return false;
      if (yall_ >= 0) {
        g.kids.pop_back();
        int32_t idx = yall_;
        // Reset at once, or the next kid would be taken for another yall record.
        yall_ = -1;
        const Lambda &l = (*lambdas)[static_cast<size_t>(idx)];
        // The shape is tested before vars[0] is read: a goal with a shape came from closure, which
        // always gives it a first variable. The last test keeps a second lambda off the same term.
        if (g.kids.empty() || g.kids.back().shape.empty() || g.kids.back().vars[0] != l.var ||
            g.kids.back().lambda >= 0) {
          err = "a yall record after no closure of its variable";
          return false;
        }
        g.kids.back().lambda = idx;
        Lambda &lb = (*lambdas)[static_cast<size_t>(idx)];
        lb.names = g.kids.back().names;
        // Starts at 1 because vars[0] is the variable the term is bound to. The others were sorted
        // by closure, so locals comes out ascending: vars {5, 1, 2, 3} with free {2} gives locals
        // {1, 3}.
        for (size_t i = 1; i < g.kids.back().vars.size(); ++i) {
          int32_t v = g.kids.back().vars[i];
          if (std::find(lb.free.begin(), lb.free.end(), v) == lb.free.end()) lb.locals.push_back(v);
        }
      }
    }
    return true;
  }
  // (ite)
  bool ite(Goal &g, int depth) {
    // Exactly three goals are read; a fourth would fail the check for the closing parenthesis.
    g.kids.resize(3);
    for (auto &k : g.kids)
      if (!goal(k, depth + 1)) return false;
    return true;
  }
  bool two_vars(Goal &g, int) { return vars(g, 2); }
  bool one_var(Goal &g, int) { return vars(g, 1); }
  // The atoms up to the closing parenthesis.
  bool names(Goal &g) {
    while (lx.peek() != ")") {
      std::string t = lx.next();
      if (t.empty() || t == "(") {
        err = "unterminated term";
        return false;
      }
      g.names.push_back(token_atom(prog, t));
    }
    // Kept as a set (sorted by atom id, each once), as the flow analysis
    // joins them.
    std::sort(g.names.begin(), g.names.end());
    // unique drops only neighbouring repeats, so it depends on the sort before it.
    g.names.erase(std::unique(g.names.begin(), g.names.end()), g.names.end());
    return true;
  }
  // (gnd)
  bool ground(Goal &g, int) { return vars(g, 1) && names(g); }
  // (cl): Tm over the variables of the shapes, or
  // Gnd when there are none.
  bool closure(Goal &g, int) {
    // Builds the shape while reading. For f(V1, g(V2)) bound to variable 0, the shape is {2, V1,
    // -2, g, 1, V2}: arity 2, a plain variable, then a nested term with -1 - 1 for its one
    // variable, its functor, its arity and that variable. The distinct variables, sorted, follow 0
    // in vars.
    int32_t v, k;
    if (!var(v)) return false;
    std::string q = lx.next(), n = lx.next();
    if (q.empty() || q == "(" || q == ")" || n.empty() || n == "(" || n == ")" || !count(k)) {
      // count leaves its own message, which is kept; the tests on the two words leave none.
      if (err.empty()) err = "bad closure";
      return false;
    }
    g.qualifier = q == "-" ? -1 : token_atom(prog, q);
    g.functor = token_atom(prog, n);
    g.shape.push_back(k);
    std::vector<int32_t> all;
    for (int32_t i = 0; i < k; ++i) {
      if (lx.peek() != "(") {
        int32_t w;
        if (!var(w)) return false;
        g.shape.push_back(w);
        all.push_back(w);
        continue;
      }
      lx.next();
      // Remembers where the argument's marker sits. It starts at -1 and drops by one for each
      // variable read, ending at -1 - n, so a reader of the shape knows how many entries to skip.
      size_t at = g.shape.size();
      g.shape.push_back(-1);
      std::string f = lx.peek();
      // An argument written as empty parentheses is atomic and is stored as -1, -1, 0.
      if (f == ")") {  // atomic
        g.shape.push_back(-1);
        g.shape.push_back(0);
      } else {
        int32_t fk;
        if (f.empty() || f == "(") {
          err = "bad closure argument";
          return false;
        }
        g.shape.push_back(token_atom(prog, lx.next()));
        if (!count(fk)) return false;
        g.shape.push_back(fk);
      }
      while (lx.peek() != ")") {
        int32_t w;
        if (!var(w)) return false;
        g.shape.push_back(w);
        all.push_back(w);
        --g.shape[at];
      }
      lx.next();
    }
    std::sort(all.begin(), all.end());
    // The shape keeps repeated variables, but vars must hold each one once.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // With no variables inside, the term is ground whatever its arguments are, so the goal becomes
    // Gnd.
    g.kind = all.empty() ? Goal::Gnd : Goal::Tm;
    // The term's own functor, as a tm record gives it (':' when qualified).
    g.name = g.qualifier >= 0 ? prog.atom(":") : g.functor;
    g.arity = g.qualifier >= 0 ? 2 : k;
    g.vars.push_back(v);
    g.vars.insert(g.vars.end(), all.begin(), all.end());
    return names(g);
  }
  // (yall), for Params>>Body or Free/Closure, kept in
  // the clause's lambdas.
  bool lambda(Goal &, int depth) {
    // Built in a local and stored at the end, because bind and body may hold lambdas that are
    // appended to the same vector meanwhile.
    Lambda l;
    int32_t nf, np;
    std::string m;
    if (!var(l.var)) return false;
    m = lx.next();
    if (m.empty() || m == "(" || m == ")") {
      err = "bad lambda";
      return false;
    }
    l.module = token_atom(prog, m);
    if (!count(nf)) return false;
    for (int32_t i = 0; i < nf; ++i) {
      int32_t w;
      if (!var(w)) return false;
      l.free.push_back(w);
    }
    // A "-" in place of the parameter count marks the Free/Closure form, which has no parameters.
    if (lx.peek() == "-") {
      lx.next();
      l.slash = true;
    } else {
      if (!count(np)) return false;
      for (int32_t i = 0; i < np; ++i) {
        int32_t w;
        if (!var(w)) return false;
        l.params.push_back(w);
      }
    }
    if (!goal(l.bind, depth + 1) || !goal(l.body, depth + 1)) return false;
    // In this form the body has to be the closure's own record, as its shape is what tells which
    // goal is meant.
    if (l.slash && l.body.shape.empty()) {
      err = "a Free/Closure lambda without its closure";
      return false;
    }
    lambdas->push_back(std::move(l));
    // Inner lambdas were stored first, so this one is last and its index is size - 1. The
    // enclosing sequence picks it up from yall_ and attaches it to the kid before.
    yall_ = static_cast<int32_t>(lambdas->size()) - 1;
    return true;
  }
  // (tm)
  bool term(Goal &g, int) {
    int32_t v, k, l;
    if (!var(v)) return false;
    g.vars.push_back(v);
    std::string f = lx.next();
    if (f.empty() || f == "(" || f == ")") {
      err = "bad term";
      return false;
    }
    g.name = token_atom(prog, f);
    // Two separate counts: k is the functor's arity, l the number of variables listed after it,
    // which need not agree.
    if (!count(k) || !count(l)) return false;
    g.arity = k;
    return vars(g, l) && names(g);
  }
  // (call)
  bool call(Goal &g, int) {
    std::string m = lx.next(), n = lx.next();
    int32_t k;
    if (m.empty() || n.empty() || !count(k)) {
      if (err.empty()) err = "bad call";
      return false;
    }
    g.module = token_atom(prog, m);
    g.name = token_atom(prog, n);
    return vars(g, k);
  }
  // (calln)
  bool calln(Goal &g, int) {
    int32_t v, k;
    std::string m = lx.next();
    if (m.empty() || m == "(" || m == ")") {
      err = "bad call";
      return false;
    }
    g.module = token_atom(prog, m);
    if (!var(v) || !count(k)) return false;
    // The called goal goes first and the extra arguments after it, the layout that CallN promises.
    g.vars.push_back(v);
    return vars(g, k);
  }
  // (not)
  bool negation(Goal &g, int depth) {
    g.kids.emplace_back();
    return goal(g.kids.back(), depth + 1);
  }
  // (findall), (bagof)
  bool collect(Goal &g, int depth) {
    // The record puts the goal between the two variables, so T is held until L has been read.
    int32_t t, l;
    if (!var(t)) return false;
    g.kids.emplace_back();
    if (!goal(g.kids.back(), depth + 1) || !var(l)) return false;
    g.vars = {t, l};
    return true;
  }

  struct GoalRow {
    std::string_view op;
    Goal::Kind kind;
    bool (BodyParser::*parse)(Goal &, int);
  };
  // The size must match the number of rows. A missing row would be zero-filled, and its empty op
  // would match the empty word read at the end of a line and call a null parser.
  static const GoalRow kGoalRows[14];
  // Every stage walks a body by recursion; a body that nests control
  // constructs deeper than this is refused rather than overflow the stack.
  static constexpr int kMaxDepth = 2000;
  // Set beside err when the depth limit is hit, so that the clause parser can tell a body that is
  // too deep from a malformed one.
  bool too_deep = false;
};

const BodyParser::GoalRow BodyParser::kGoalRows[14] = {
    {"and", Goal::And, &BodyParser::sequence},    {"or", Goal::Or, &BodyParser::sequence},
    {"ite", Goal::Ite, &BodyParser::ite},         {"eq", Goal::Eq, &BodyParser::two_vars},
    {"gnd", Goal::Gnd, &BodyParser::ground},      {"tm", Goal::Tm, &BodyParser::term},
    {"call", Goal::Call, &BodyParser::call},      {"calln", Goal::CallN, &BodyParser::calln},
    {"findall", Goal::Findall, &BodyParser::collect}, {"bagof", Goal::Bagof, &BodyParser::collect},
    {"not", Goal::Not, &BodyParser::negation},    {"out", Goal::Out, &BodyParser::one_var},
    {"cl", Goal::Tm, &BodyParser::closure},       {"yall", Goal::True, &BodyParser::lambda},
};

// One line of the reader's output; each record tag has its row.
struct LineParser {
  // The lexer and err belong to one line; st is shared by all lines, and is how a record affects
  // those after it.
  Program &p;
  RecordParser::State &st;
  Lexer lx;
  std::string err;

  bool word(std::string &w) {
    w = lx.next();
    if (w.empty() || w == "(" || w == ")") {
      err = "missing field";
      return false;
    }
    return true;
  }
  // Bounds are inclusive. Callers pass limits that fit the type they later cast to.
  bool integer(int64_t &v, int64_t lo, int64_t hi) {
    std::string t = lx.next();
    if (!to_int(t, v) || v < lo || v > hi) {
      err = "bad number '" + t + "'";
      return false;
    }
    return true;
  }
  // The atom of the next (percent-encoded) word.
  bool atom(int32_t &a) {
    std::string w;
    if (!word(w)) return false;
    a = token_atom(p, w);
    return true;
  }
  bool arity(int32_t &n) {
    int64_t v;
    if (!integer(v, 0, 1 << 20)) return false;
    n = static_cast<int32_t>(v);
    return true;
  }
  // The newest file of that path, or -1.
  int32_t file_index(const std::string &path) const {
    // Searched from the end, so when a path was read twice its latest entry wins.
    for (size_t i = p.files.size(); i-- > 0;)
      if (p.files[i].path == path) return static_cast<int32_t>(i);
    return -1;
  }
  bool in_given_file() const { return st.file >= 0 && p.files[st.file].given; }

  // F
  bool file() {
    std::string a, b;
    if (!word(a) || !word(b)) return false;
    // The index the file is about to get; from here on, records belong to it.
    st.file = static_cast<int32_t>(p.files.size());
    // The class is optional: a missing one counts as the user's, and anything but "user" marks a
    // library file.
    std::string cls = lx.next();
    p.files.push_back({decode_token(a), b == "given", !cls.empty() && cls != "user"});
    st.source = p.intern_source(p.files.back().path);
    return true;
  }
  // P
  bool mode_line() {
    ModeLine m;
    int64_t line;
    if (!atom(m.module) || !atom(m.name) || !arity(m.arity) || !integer(line, 0, INT64_MAX))
      return false;
    m.line = line;
    m.source = st.source;
    m.given = in_given_file();
    std::string ind, name, type, ground;
    // Arguments come in groups of four words: indicator, name, type and groundness. The line may
    // end only between groups, and the four vectors grow together, so one index serves them all.
    while (!(ind = lx.next()).empty()) {
      if ((name = lx.next()).empty() || (type = lx.next()).empty() ||
          (ground = lx.next()).empty()) {
        err = "mode line: an indicator without a name, a type and its groundness";
        return false;
      }
      if (ground != "g" && ground != "_") {
        err = "mode line: bad type groundness '" + ground + "'";
        return false;
      }
      std::string i = decode_token(ind);
      static const char *const kIndicators[] = {"++", "+", "-", "--", "?", ":", "@", "!"};
      if (std::find(std::begin(kIndicators), std::end(kIndicators), i) == std::end(kIndicators)) {
        err = "bad mode indicator '" + i + "'";
        return false;
      }
      m.modes.push_back(i);
      m.names.push_back(decode_token(name));
      m.types.push_back(decode_token(type));
      m.ground_types.push_back(ground == "g");
    }
    // Ensures that the per-argument vectors have exactly arity entries, which lets ground_at_call
    // index them without a check.
    if (static_cast<int64_t>(m.modes.size()) != m.arity) {
      err = "mode line: " + std::to_string(m.modes.size()) + " arguments for arity " +
            std::to_string(m.arity);
      return false;
    }
    p.mode_lines.push_back(std::move(m));
    return true;
  }
  // S
  bool source_file() {
    std::string a;
    if (!word(a)) return false;
    // Changes only where source positions are counted. st.file stays, so clauses still belong to
    // the file being read.
    st.source = p.intern_source(decode_token(a));
    return true;
  }
  // L
  bool lines() {
    std::string kind;
    // The limits are INT32_MAX because the clause and its calls store these numbers as int32_t.
    if (!integer(st.line, 0, INT32_MAX) || !integer(st.column, 0, INT32_MAX) || !word(kind)) return false;
    if (kind != "c" && kind != "g") {
      err = "bad clause kind '" + kind + "'";
      return false;
    }
    st.grammar = kind == "g";
    // Positions from an earlier record are dropped, so they cannot be given to the next clause.
    st.call_lines.clear();
    while (!lx.peek().empty()) {
      int64_t l, c;
      if (!integer(l, 0, INT32_MAX) || !integer(c, 0, INT32_MAX)) return false;
      st.call_lines.emplace_back(l, c);
    }
    return true;
  }
  // A
  bool head_names() {
    st.head_names.clear();
    std::string w;
    while (!(w = lx.next()).empty()) st.head_names.push_back(decode_token(w));
    return true;
  }
  // The calls of g, in the order of the record, take the next lines and
  // columns (those of a lambda's goals, whose record follows its term's,
  // after the term's binding); false when there are fewer than calls.
  static bool give_lines(Goal &g, std::vector<Lambda> &ls, const std::vector<std::pair<int64_t, int64_t>> &lines,
                         size_t &k) {
    if (g.kind == Goal::Call) {
      if (k >= lines.size()) return false;
      g.line = static_cast<int32_t>(lines[k].first);
      g.column = static_cast<int32_t>(lines[k++].second);
    }
    if (g.lambda >= 0) {
      // A lambda's goals hang off the term's index and not its kids, so they are visited here,
      // binding first and body second, to keep to the record's order.
      Lambda &l = ls[static_cast<size_t>(g.lambda)];
      if (!give_lines(l.bind, ls, lines, k) || !give_lines(l.body, ls, lines, k)) return false;
    }
    for (Goal &kid : g.kids)
      if (!give_lines(kid, ls, lines, k)) return false;
    return true;
  }
  // M
  bool module() {
    int32_t m;
    std::string cls;
    if (!atom(m) || !word(cls)) return false;
    if (in_given_file()) p.given_modules.insert(m);
    // Raises the file's library mark but never lowers it, so a class given by the file record
    // stands.
    if (cls != "user" && st.file >= 0) p.files[st.file].library = true;
    return true;
  }
  // H
  bool hook_name() {
    int32_t m, a;
    if (!atom(m) || !atom(a)) return false;
    if (in_given_file()) p.hook_names.insert({m, a});
    return true;
  }
  // T
  bool combined() {
    int32_t m, n, k, pos, cn, ck;
    if (!atom(m) || !atom(n) || !arity(k) || !arity(pos) || !atom(cn) || !arity(ck)) return false;
    // Positions count from 0, so for arity 3 the last valid one is 2.
    if (pos >= k) {
      err = "bad position";
      return false;
    }
    p.preds[p.intern_predicate(m, n, k, st.file)].combined.push_back({pos, m, cn, ck});
    return true;
  }
  // X
  bool exported() {
    int32_t m, n, k;
    if (!atom(m) || !atom(n) || !arity(k)) return false;
    p.exports[m].emplace_back(n, k);
    // Remembers which files exported from the module, so that the finishing step can tell whether
    // an export's clauses may have been lost with one of them.
    if (st.file >= 0) p.export_files[m].insert(st.file);
    return true;
  }
  // U
  bool import() {
    int32_t m;
    Import imp;
    if (!atom(m) || !atom(imp.from)) return false;
    std::string t;
    while (!(t = lx.next()).empty()) {
      int32_t k;
      if (!arity(k)) return false;
      // Cleared at the first name/arity pair; a record that lists none imports everything.
      imp.all = false;
      imp.only.emplace_back(token_atom(p, t), k);
    }
    p.imports[m].push_back(imp);
    return true;
  }
  // FL
  bool foreign_library() {
    int32_t m;
    if (!atom(m)) return false;
    p.foreign_modules.insert(m);
    return true;
  }
  // UA
  bool import_alias() {
    int32_t m, from, n, k, as;
    if (!atom(m) || !atom(from) || !atom(n) || !arity(k) || !atom(as)) return false;
    // Keyed by the alias, the name a call uses; the value gives the module and the original name
    // to look up.
    p.import_aliases[{m, as, k}] = {from, n};
    return true;
  }
  // D
  bool declared() {
    std::string kind;
    int32_t m, n, k;
    if (!word(kind) || !atom(m) || !atom(n) || !arity(k)) return false;
    // Transparency is a property of a predicate the program defines; it
    // makes none (a foreign predicate may be declared so).
    if (kind == "transparent") {
      p.transparent.insert({m, n, k});
      // Without "meta" the predicate is transparent only. With it, one mark per argument must
      // follow.
      if (lx.next() != "meta") {
        p.plain_transparent.insert({m, n, k});
        return true;
      }
      std::vector<std::string> marks;
      for (std::string t; !(t = lx.next()).empty();) marks.push_back(decode_token(t));
      if (static_cast<int32_t>(marks.size()) != k) {
        err = "bad meta argument marks";
        return false;
      }
      p.meta_marks[{m, n, k}] = marks;
      return true;
    }
    // Unlike transparency, these declarations make the predicate, so one with no clauses is still
    // known to the program.
    Predicate &pr = p.preds[p.intern_predicate(m, n, k, st.file)];
    if (kind == "dynamic" || kind == "thread_local") pr.dynamic = true;
    if (kind == "multifile") pr.multifile = true;
    if (kind == "public") pr.declared_public = true;
    if (in_given_file()) pr.given = true;
    return true;
  }
  // I
  bool incomplete() {
    int32_t m, n, k;
    if (!atom(m) || !atom(n) || !arity(k)) return false;
    Predicate &pr = p.preds[p.intern_predicate(m, n, k, st.file)];
    // Interned if need be, so that a predicate whose clauses were all lost still exists and is
    // marked.
    pr.incomplete = true;
    if (in_given_file()) pr.given = true;
    return true;
  }
  // IN
  bool incomplete_name() {
    int32_t m, n;
    if (!atom(m) || !atom(n)) return false;
    // Only noted here. The mark is applied by name once all predicates are known, since later
    // records may add some.
    p.incomplete_names[m].push_back(n);
    return true;
  }
  // IF
  bool incomplete_file() {
    std::string a;
    if (!word(a)) return false;
    int32_t f = file_index(decode_token(a));
    // A path that no file record gave is ignored.
    if (f >= 0) p.incomplete_files.push_back(f);
    return true;
  }
  // R
  bool resolution() {
    std::string b;
    int32_t n, k;
    if (!atom(n) || !arity(k) || !word(b)) return false;
    std::string m = decode_token(b);
    // An empty module name is stored as -1, so an answer of "none" differs from a name that was
    // never resolved, which has no entry.
    p.resolution[{n, k}] = m.empty() ? -1 : p.atom(m);
    if (lx.next() != "meta") return true;
    std::vector<std::string> marks;
    for (std::string t; !(t = lx.next()).empty();) marks.push_back(decode_token(t));
    // An empty list is accepted and stored: it stands for a predicate that is only transparent. A
    // list with marks must have one for each argument.
    if (!marks.empty() && static_cast<int32_t>(marks.size()) != k) {
      err = "bad meta argument marks";
      return false;
    }
    p.system_meta[{n, k}] = marks;
    return true;
  }
  // E
  bool error() {
    std::string a;
    int64_t line;
    if (!word(a) || !integer(line, 0, INT64_MAX)) return false;
    std::string msg = decode_token(lx.next()), path = decode_token(a);
    int32_t f = file_index(path);
    if (f < 0) {
      f = static_cast<int32_t>(p.files.size());
      // An error may name a file that no record introduced; it gets an entry of its own, not
      // given, so the error has an index to point to. The current file does not change.
      p.files.push_back({path, false});
    }
    p.errors.push_back({f, line, msg});
    return true;
  }
  // EG: printed once for the run, with the number of files that gave it.
  bool run_error() {
    std::string msg = decode_token(lx.next());
    if (msg.empty() || !lx.next().empty()) return false;
    auto it = std::find_if(p.run_errors.begin(), p.run_errors.end(),
                           [&](const RunError &e) { return e.message == msg; });
    if (it == p.run_errors.end()) it = p.run_errors.insert(p.run_errors.end(), RunError{msg});
    // Counts a file once however often it repeats the message in a row. The test for 0 covers a
    // fresh entry, whose last_file of -1 would otherwise equal st.file when no file is current.
    if (it->files == 0 || it->last_file != st.file) {
      ++it->files;
      it->last_file = st.file;
    }
    return true;
  }
  // C
  bool clause() {
    int32_t m, n, k;
    int64_t nv;
    // The variable count runs from the arity up to 1 << 24, that is 16777216.
    if (!atom(m) || !atom(n) || !arity(k) || !integer(nv, k, 1 << 24)) return false;
    Clause cl;
    cl.pred = p.intern_predicate(m, n, k, st.file);
    cl.nvars = static_cast<int32_t>(nv);
    cl.file = st.file;
    BodyParser bp{p, lx, cl.nvars, {}};
    bp.lambdas = &cl.lambdas;
    if (!bp.goal(cl.body, 0)) {
      // Not an error of the protocol: the pending position and names are dropped, as they were
      // this clause's, and parsing goes on with the next record.
      if (bp.too_deep) {
        st.line = -1;
        st.call_lines.clear();
        st.head_names.clear();
        return refuse_deep(cl.pred);
      }
      err = bp.err;
      return false;
    }
    if (!lx.next().empty()) {
      err = "text after the body";
      return false;
    }
    if (st.line >= 0) {
      size_t k = 0;
      // The positions must run out exactly with the calls. One too few fails inside give_lines,
      // and one too many leaves k short of the size.
      if (!give_lines(cl.body, cl.lambdas, st.call_lines, k) || k != st.call_lines.size()) {
        err = "the L record's lines do not match the clause's calls";
        return false;
      }
      cl.line = static_cast<int32_t>(st.line);
      cl.column = static_cast<int32_t>(st.column);
      cl.source = st.source;
      cl.grammar = st.grammar;
      cl.head_names.swap(st.head_names);
    }
    // Consumed by this clause whether used or not, or the next clause without records of its own
    // would inherit them.
    st.line = -1;
    st.call_lines.clear();
    st.head_names.clear();
    p.add_clause(std::move(cl));
    return true;
  }

  // A clause too deeply nested to analyse: its predicate claims nothing.
  bool refuse_deep(int32_t pred) {
    Predicate &pr = p.preds[pred];
    pr.incomplete = true;
    if (in_given_file()) pr.given = true;
    // An error needs a valid file index. With no current file, 0 is used, and the line below makes
    // sure that entry exists.
    int32_t f = st.file >= 0 ? st.file : 0;
    if (p.files.empty()) p.files.push_back({"", false});
    p.errors.push_back({f, 0,
                        "a clause of " + p.atom_name(pr.name) + "/" + std::to_string(pr.arity) +
                            " nests control constructs more than " +
                            std::to_string(BodyParser::kMaxDepth) +
                            " deep; the predicate claims nothing"});
    return true;
  }

  struct Row {
    std::string_view tag;
    bool (LineParser::*parse)();
  };
  // As with the goal rows, the size must match: an empty tag in a zero-filled row would match a
  // line of blanks.
  static const Row kRows[20];
};

const LineParser::Row LineParser::kRows[20] = {
    {"F", &LineParser::file},           {"M", &LineParser::module},
    {"X", &LineParser::exported},       {"U", &LineParser::import},
    {"UA", &LineParser::import_alias},  {"FL", &LineParser::foreign_library},
    {"D", &LineParser::declared},       {"I", &LineParser::incomplete},
    {"IN", &LineParser::incomplete_name}, {"IF", &LineParser::incomplete_file},
    {"R", &LineParser::resolution},     {"E", &LineParser::error},
    {"C", &LineParser::clause},         {"H", &LineParser::hook_name},
    {"T", &LineParser::combined},       {"EG", &LineParser::run_error},
    {"P", &LineParser::mode_line},      {"S", &LineParser::source_file},
    {"L", &LineParser::lines},          {"A", &LineParser::head_names},
};

}  // namespace

// Parses a single record. An empty line is accepted; an unknown tag is an error.
bool RecordParser::parse_line(const std::string &line, std::string &err) {
  if (line.empty()) return true;
  LineParser lp{p_, state_, Lexer(line), {}};
  std::string tag = lp.lx.next();
  for (const LineParser::Row &row : LineParser::kRows)
    if (tag == row.tag) {
      bool ok = (lp.*row.parse)();
      if (!ok) err = lp.err;
      return ok;
    }
  err = "unknown record '" + tag + "'";
  return false;
}

std::string request_line(const std::string &path, bool given, const std::string &text) {
  std::string r = std::string(given ? "given " : "lib ") + encode_token(path);
  // Empty text is left off, so the request then ends after the path.
  return text.empty() ? r : r + " " + encode_token(text);
}

// Collects the paths of the Q records, in order and with repeats. In "Q a\nF b" the first line
// ends at 3, so the path is the single character at 2.
std::vector<std::string> asked_files(const std::string &records) {
  std::vector<std::string> asked;
  for (size_t pos = 0; pos < records.size();) {
    size_t nl = records.find('\n', pos);
    if (nl == std::string::npos) nl = records.size();
    if (records.compare(pos, 2, "Q ") == 0)
      asked.push_back(decode_token(records.substr(pos + 2, nl - pos - 2)));
    pos = nl + 1;
  }
  return asked;
}

std::string failed_file_records(std::string records, const std::string &path, bool given,
                                const std::string &message) {
  std::string p = encode_token(path);
  // The file must be introduced before the records below: IF ignores an unknown path, and E would
  // enter the file as not given. Whatever the reader managed to write is kept between them.
  if (records.compare(0, 2, "F ") != 0)
    records = "F " + p + (given ? " given\n" : " lib\n") + records;
  records += "E " + p + " 0 " + encode_token(message) + "\n";
  records += "IF " + p + "\n";
  return records;
}

bool RecordParser::parse(const std::string &records, std::string &err) {
  size_t pos = 0;
  while (pos < records.size()) {
    size_t nl = records.find('\n', pos);
    if (nl == std::string::npos) nl = records.size();
    std::string line = records.substr(pos, nl - pos);
    pos = nl + 1;
    // These lines are no part of the program; without the skip they would be refused as unknown
    // records.
    if (line.compare(0, 2, "Q ") == 0 || line.compare(0, 2, "N ") == 0 || line.compare(0, 3, "ND ") == 0 ||
        line == "NX")
      continue;
    if (!parse_line(line, err)) return false;
  }
  return true;
}

}  // namespace ground
