// The language server: its messages, its documents, the analysis processes
// it forks, and what it answers from their results.
#include "lsp.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "clock.h"
#include "json.h"
#include "lsp_text.h"
#include "run.h"

#ifndef ROBDD_GROUND_VERSION
// Reported as the server's version in the answer to initialize when the build defines no other.
#define ROBDD_GROUND_VERSION "0"
#endif

namespace ground {

namespace {

// JSON-RPC and LSP error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601,
              kInvalidParams = -32602, kServerNotInitialized = -32002, kRequestCancelled = -32800;

// The options a client may not give: they end the program or change what
// it prints rather than what it finds.
const char *const kRefused[] = {"--help", "-h", "--version", "--lsp"};

// A signal handler reaches globals only, so the pipe lives outside Server. run() makes it before
// it installs on_stop(), and polls its read end together with the client's input.
int stop_pipe[2] = {-1, -1};

// Nothing but a write happens here, since write() may be called from a handler and logging may
// not. The byte is the signal's number: SIGTERM arrives in run() as 15, is logged there and ends
// the loop.
void on_stop(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(stop_pipe[1], &b, 1);
  (void)n;
}

// A pipe may take fewer bytes than offered, so the rest is offered again from off. False can come
// after a part has gone out; send() therefore gives up on the client instead of trying the message
// again.
bool write_all(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// The text of a regular file. Anything else (a named pipe, which would
// wait for a writer, a device, a directory) reads as nothing: opened
// without blocking and looked at before it is read.
bool read_file(const std::string &path, std::string &out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// What a path resolves to, so that the reader's names and the client's
// meet; the path itself when it does not exist.
std::string canonical(const std::string &path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  return path;
}

// Strictly below dir, compared by whole path components: with dir "/a/b", "/a/b/c" is under it,
// while "/a/bc" and "/a/b" itself are not. A dir that ends in a slash, such as "/", needs no
// further slash in file. Both paths should be canonical, as the test compares text alone.
bool under(const std::string &file, const std::string &dir) {
  if (dir.empty()) return false;
  if (file.size() <= dir.size() || file.compare(0, dir.size(), dir) != 0) return false;
  return dir.back() == '/' || file[dir.size()] == '/';
}

// The callback for nftw() in run(). FTW_DEPTH hands over a directory after its entries, so
// remove() meets it empty. A nonzero return would end the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

// The results of an analysis as the analysis process hands them over.
Json results_json(const RunResults &r) {
  Json j = Json::object();
  j.set("status", r.status);
  Json ms = Json::array();
  for (auto &m : r.messages) ms.push(m);
  j.set("messages", ms);
  Json fs = Json::array();
  // A finding is an array of eight values that results_of() reads back by position and counts, so
  // an added or moved value has to change in both functions.
  for (const Finding &f : r.findings) {
    Json a = Json::array();
    a.push(f.file).push(static_cast<long long>(f.line)).push(static_cast<long long>(f.column));
    a.push(static_cast<long long>(f.end_column)).push(static_cast<int>(f.severity)).push(f.code);
    a.push(f.message).push(f.callee);
    fs.push(std::move(a));
  }
  j.set("findings", fs);
  Json ps = Json::array();
  for (const PredicateFacts &p : r.predicates) {
    Json o = Json::object();
    o.set("module", p.module).set("name", p.name).set("label", p.label).set("arity", p.arity);
    o.set("success", p.success).set("ground", p.ground).set("call", p.call);
    o.set("called_ground", p.called_ground).set("mode_line", p.mode_line);
    o.set("documented", p.documented).set("reached", p.reached);
    Json cs = Json::array();
    for (auto &c : p.clauses) {
      Json a = Json::array();
      a.push(c.first).push(static_cast<long long>(c.second));
      cs.push(std::move(a));
    }
    o.set("clauses", cs);
    ps.push(std::move(o));
  }
  j.set("predicates", ps);
  Json calls = Json::array();
  // c.predicate is an index into r.predicates. It stays valid on the other side because the
  // predicates are written, and read back, in their own order.
  for (const CallFacts &c : r.calls) {
    Json a = Json::array();
    a.push(c.file).push(static_cast<long long>(c.line)).push(c.predicate);
    calls.push(std::move(a));
  }
  j.set("calls", calls);
  return j;
}

// The inverse of results_json(), run in the server on what the child wrote. False means a shape
// that does not fit, and r may then be half filled: finish_child() drops it and keeps its earlier
// results.
bool results_of(const Json &j, RunResults &r) {
  if (!j.is_object()) return false;
  r.status = static_cast<int>(j["status"].as_int(1));
  for (const Json &m : j["messages"].items()) r.messages.push_back(m.as_string());
  for (const Json &a : j["findings"].items()) {
    if (a.size() != 8) return false;
    const std::vector<Json> &v = a.items();
    Finding f;
    f.file = v[0].as_string();
    f.line = v[1].as_int();
    f.column = v[2].as_int();
    f.end_column = v[3].as_int();
    int64_t s = v[4].as_int(2);
    // A severity that is absent or outside 1 to 4 becomes 2, so the cast yields a value that
    // publish() can send on: 4 stays 4, 7 becomes 2.
    f.severity = static_cast<Finding::Severity>(s < 1 || s > 4 ? 2 : s);
    f.code = v[5].as_string();
    f.message = v[6].as_string();
    f.callee = v[7].as_string();
    r.findings.push_back(std::move(f));
  }
  for (const Json &o : j["predicates"].items()) {
    PredicateFacts p;
    p.module = o["module"].as_string();
    p.name = o["name"].as_string();
    p.label = o["label"].as_string();
    p.arity = static_cast<int>(o["arity"].as_int());
    p.success = o["success"].as_string();
    p.ground = o["ground"].as_string();
    p.call = o["call"].as_string();
    p.called_ground = o["called_ground"].as_string();
    p.mode_line = o["mode_line"].as_string();
    p.documented = o["documented"].as_bool();
    p.reached = o["reached"].as_bool();
    for (const Json &c : o["clauses"].items())
      if (c.size() == 2) p.clauses.emplace_back(c.items()[0].as_string(), c.items()[1].as_int());
    r.predicates.push_back(std::move(p));
  }
  for (const Json &a : j["calls"].items()) {
    if (a.size() != 3) return false;
    int64_t k = a.items()[2].as_int(-1);
    // index() stores this number, and hover() and code_actions() then use it as a subscript
    // without a test, so the range is settled here. With three predicates 0 to 2 pass and 3 fails.
    // The predicates must have been read before this loop.
    if (k < 0 || static_cast<size_t>(k) >= r.predicates.size()) return false;
    r.calls.push_back({a.items()[0].as_string(), a.items()[1].as_int(), static_cast<int32_t>(k)});
  }
  return true;
}

// One analysis process, running or stopped and not yet reaped.
struct Child {
  // Negative means no process. This field, not fd, is what the server tests to learn whether an
  // analysis runs.
  pid_t pid = -1;
  int fd = -1;          // its results, until their end
  std::string out;      // what it wrote so far
  double deadline = 0;  // stopped: when it gets SIGKILL
};

// An open file under three names: uri as the client spells it, path as the analysis is given it,
// and key to match files in the results. text is what counts; the overlay file is a copy of it
// that start_analysis() brings up to date when overlay_current is false.
struct Document {
  std::string uri, path, key;  // key: canonical(path)
  std::string text;
  int64_t version = 0;
  std::string overlay;     // the file that holds its text for the reader
  bool overlay_current = false;
};

// A request that waits for the analysis of the documents as they are.
struct Waiting {
  Json id;
  std::string method;
  Json params;
};

// One thread does everything, in the loop of run(). Messages change docs_ and folders_ and set
// dirty_; the loop then forks an analysis, collects its output through a pipe, and finish_child()
// turns that into results_ and diagnostics. Hover and code action requests are answered from
// results_, or wait in waiting_ while those are out of date. A change during a run moves the child
// to dying_, and reap() collects it there.
class Server {
 public:
  Server(int argc, char **argv);
  int run();

 private:
  // Messages.
  void send(const Json &msg);
  void reply(const Json &id, Json result);
  void reply_error(const Json &id, int code, const std::string &message);
  void notify(const std::string &method, Json params);
  void log(const std::string &text);
  void handle(const std::string &body);
  void request(const Json &id, const std::string &method, const Json &params);
  void notification(const std::string &method, const Json &params);

  // Lifecycle and documents.
  Json initialize(const Json &params, std::string &err);
  void open_document(const Json &params);
  void change_document(const Json &params);
  void close_document(const Json &params);
  Document *document(const Json &params);

  // Analyses.
  void changed();
  void start_analysis();
  void stop(Child &c);
  void finish_child();
  void reap(bool all);
  std::vector<std::string> analysis_args() const;
  [[noreturn]] void child_main(const std::vector<std::string> &args,
                               const std::map<std::string, std::string> &texts, int out_fd, int err_fd,
                               pid_t parent);

  // Answers from the results.
  bool fresh() const { return !dirty_ && current_.pid < 0 && have_results_; }
  void answer(const Waiting &w);
  void answer_waiting();
  void publish();
  Json hover(const Json &params);
  Json code_actions(const Json &params);
  std::vector<std::string> lines_of(const std::string &key);
  Json position(const std::string &line, int64_t line_no, size_t byte) const;
  std::string uri_of(const std::string &key) const;
  bool shown_file(const std::string &key) const;
  void index();

  std::vector<std::string> cli_options_, cli_files_;
  std::vector<std::string> cli_keys_;  // canonical(cli_files_), as publish() found them
  std::vector<std::string> init_options_;
  std::vector<std::string> folders_;  // canonical
  std::map<std::string, Document> docs_;  // by uri
  bool initialized_ = false, shutdown_ = false, exit_ = false, input_open_ = true;
  bool utf16_ = true, markdown_ = false;
  FrameReader frames_;
  std::string tmp_;
  long overlays_ = 0;

  bool dirty_ = false;  // the documents changed since the last analysis started
  bool started_ = false;  // the first analysis was asked for (initialized, or a document)
  Child current_;
  std::vector<Child> dying_;
  long runs_ = 0;
  std::vector<Waiting> waiting_;

  bool have_results_ = false;
  RunResults results_;
  std::map<std::string, int64_t> analysed_versions_;  // uri -> version the results saw
  // Taken when an analysis starts and copied to analysed_versions_ when its results are accepted,
  // so the versions of a run that was stopped or failed are not attached to diagnostics.
  std::map<std::string, int64_t> running_versions_;
  std::set<std::string> published_;  // keys with diagnostics shown
  std::vector<std::string> shown_messages_;
  // By canonical file: (line, predicate) of clause starts and of calls.
  std::map<std::string, std::vector<std::pair<int64_t, int32_t>>> heads_, calls_;
};

Server::Server(int argc, char **argv) {
  // The files of the command line, wherever they are; its options (with
  // the files before a --) are given to every analysis.
  cli_files_ = parse_cli(argc, argv).inputs;
  // With "--lsp -x a.pl -- b.pl" this keeps "-x" and "a.pl". The b.pl after the -- reaches the
  // analysis through cli_files_, which start_analysis() puts behind a -- of its own. "--lsp" is
  // left out, as the child is to analyse and not to serve.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    if (a != "--lsp") cli_options_.push_back(a);
  }
}

// Replies and notifications all pass through here to standard output. run() ignores SIGPIPE, so a
// client that has gone shows as a failed write instead of killing the server before it can clean
// up.
void Server::send(const Json &msg) {
  if (!write_all(1, frame(msg.dump()))) {
    // The client is gone: nothing can be answered any more.
    exit_ = true;
    input_open_ = false;
  }
}

void Server::reply(const Json &id, Json result) {
  Json m = Json::object();
  m.set("jsonrpc", "2.0").set("id", id).set("result", std::move(result));
  send(m);
}

void Server::reply_error(const Json &id, int code, const std::string &message) {
  Json e = Json::object();
  e.set("code", code).set("message", message);
  Json m = Json::object();
  m.set("jsonrpc", "2.0").set("id", id).set("error", e);
  send(m);
}

void Server::notify(const std::string &method, Json params) {
  Json m = Json::object();
  m.set("jsonrpc", "2.0").set("method", method).set("params", std::move(params));
  send(m);
}

// Standard output belongs to the protocol, so text for people goes to standard error.
void Server::log(const std::string &text) { std::fprintf(stderr, "robdd-ground --lsp: %s\n", text.c_str()); }

// Checks the envelope before anything is dispatched: JSON, then object, id, method and params. An
// error found before a usable id is known is sent with a null id.
void Server::handle(const std::string &body) {
  Json msg;
  std::string err;
  if (!Json::parse(body, msg, err)) {
    reply_error(Json(), kParseError, "the message is no JSON: " + err);
    return;
  }
  if (!msg.is_object()) {
    reply_error(Json(), kInvalidRequest, "a message is a JSON object");
    return;
  }
  const Json &id = msg["id"];
  // msg["id"] is a null value both for a missing id and for one written as null. has() tells them
  // apart, and that decides between a request, which gets an answer, and a notification, which
  // gets none.
  bool has_id = msg.has("id");
  if (has_id && !id.is_number() && !id.is_string() && !id.is_null()) {
    reply_error(Json(), kInvalidRequest, "a request id is a number or a string");
    return;
  }
  if (!msg.has("method")) {
    if (has_id && (msg.has("result") || msg.has("error"))) return;  // an answer to no request of ours
    reply_error(has_id ? id : Json(), kInvalidRequest, "a message without a method");
    return;
  }
  if (!msg["method"].is_string()) {
    reply_error(has_id ? id : Json(), kInvalidRequest, "the method is no string");
    return;
  }
  const std::string &method = msg["method"].as_string();
  const Json &params = msg["params"];
  // Missing params are accepted: they reach the handlers as a null value, on which every lookup
  // gives null again. Params of a wrong type in a notification are dropped silently, as there is
  // no id to answer to.
  if (msg.has("params") && !params.is_object() && !params.is_array()) {
    if (has_id) reply_error(id, kInvalidParams, "params is an object or an array");
    return;
  }
  if (has_id)
    request(id, method, params);
  else
    notification(method, params);
}

// The order of the tests is the lifecycle: nothing but initialize is served until one has
// succeeded, a second initialize is an error, and after shutdown each request is refused. Methods
// added below these tests can rely on an initialized server.
void Server::request(const Json &id, const std::string &method, const Json &params) {
  if (method == "initialize") {
    if (initialized_) {
      reply_error(id, kInvalidRequest, "initialize was already sent");
      return;
    }
    std::string err;
    Json r = initialize(params, err);
    if (!err.empty()) {
      reply_error(id, kInvalidParams, err);
      return;
    }
    initialized_ = true;
    reply(id, r);
    return;
  }
  if (!initialized_) {
    reply_error(id, kServerNotInitialized, "the server is not initialized: send initialize first");
    return;
  }
  if (shutdown_) {
    reply_error(id, kInvalidRequest, "the server is shutting down: only exit is taken");
    return;
  }
  if (method == "shutdown") {
    shutdown_ = true;
    // No results will be wanted any more, so the running analysis is stopped. The waiting requests
    // are answered before shutdown itself, since no later analysis would answer them.
    if (current_.pid >= 0) stop(current_);
    for (const Waiting &w : waiting_) reply_error(w.id, kRequestCancelled, "the server is shutting down");
    waiting_.clear();
    reply(id, Json());
    return;
  }
  if (method == "textDocument/hover" || method == "textDocument/codeAction") {
    // Lookups on a missing member or on something that is no object give null, so this chain needs
    // no test at each level; params given as an array fails here too.
    if (!params["textDocument"]["uri"].is_string() || !params.is_object()) {
      reply_error(id, kInvalidParams, method + " needs textDocument.uri");
      return;
    }
    Waiting w{id, method, params};
    // Before the first analysis has been asked for, a request must not wait, as nothing is bound
    // to end the wait. It is answered at once without results: null for a hover, an empty list for
    // code actions. Otherwise it waits unless the results match the documents.
    if (fresh() || !started_)
      answer(w);
    else
      waiting_.push_back(std::move(w));
    return;
  }
  reply_error(id, kMethodNotFound, "unknown method " + method);
}

void Server::notification(const std::string &method, const Json &params) {
  // Taken in every state, even before initialize. Whether it was preceded by a shutdown shows in
  // the exit status that run() returns.
  if (method == "exit") {
    exit_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;  // dropped, as LSP says
  if (method == "initialized") {
    started_ = true;
    changed();
  } else if (method == "textDocument/didOpen") {
    open_document(params);
  } else if (method == "textDocument/didChange") {
    change_document(params);
  } else if (method == "textDocument/didSave") {
    if (document(params)) changed();
  } else if (method == "textDocument/didClose") {
    close_document(params);
  } else if (method == "workspace/didChangeWorkspaceFolders") {
    // Removals come before additions, so a folder named in both lists is kept. Both sides go
    // through canonical(), so a folder that was added by way of a symbolic link can be removed by
    // its real path.
    for (const Json &f : params["event"]["removed"].items()) {
      std::string p;
      if (uri_path(f["uri"].as_string(), p)) {
        std::string k = canonical(p);
        folders_.erase(std::remove(folders_.begin(), folders_.end(), k), folders_.end());
      }
    }
    for (const Json &f : params["event"]["added"].items()) {
      std::string p;
      if (uri_path(f["uri"].as_string(), p)) folders_.push_back(canonical(p));
    }
    changed();
  } else if (method == "workspace/didChangeWatchedFiles") {
    changed();
  } else if (method == "$/cancelRequest") {
    const Json &id = params["id"];
    // Just the requests still waiting can be cancelled; the others were answered while they were
    // handled, so their ids match nothing here. The id refers into params, not into waiting_, and
    // stays valid across the erase.
    for (size_t k = 0; k < waiting_.size(); ++k)
      if (waiting_[k].id == id) {
        reply_error(id, kRequestCancelled, "cancelled");
        waiting_.erase(waiting_.begin() + static_cast<long>(k));
        break;
      }
  }
  // Any other notification ($/setTrace, workspace/didChangeConfiguration,
  // ...) changes nothing here.
}

// A nonempty err is the refusal, and request() then ignores the returned value. The options are
// checked first, so a refusal leaves the folders and the client's capabilities untouched.
Json Server::initialize(const Json &params, std::string &err) {
  if (!params.is_object()) {
    err = "initialize needs its params";
    return Json();
  }
  // The options: a list of command-line arguments.
  const Json &io = params["initializationOptions"];
  // One arm is a reference and the other a temporary, so the expression yields a copy, which the
  // const reference keeps alive to the end of the function.
  const Json &opts = io.is_object() ? io["options"] : Json();
  if (!opts.is_null() && !opts.is_array()) {
    err = "initializationOptions.options is a list of command-line options";
    return Json();
  }
  for (const Json &o : opts.items()) {
    if (!o.is_string()) {
      err = "initializationOptions.options is a list of strings";
      return Json();
    }
    for (const char *r : kRefused)
      if (o.as_string() == r) {
        err = "initializationOptions.options: " + o.as_string() + " is not an option of the server";
        return Json();
      }
    init_options_.push_back(o.as_string());
  }
  {
    // Parsed here once, so that a bad option is the answer to initialize.
    std::vector<std::string> args = analysis_args();
    args.push_back("-");  // an input, since parse_cli wants one
    std::vector<char *> av;
    // The pointers lead into the strings of args, so args must be complete before this loop: a
    // later push_back could move the strings and leave av dangling.
    for (std::string &a : args) av.push_back(&a[0]);
    av.push_back(nullptr);
    CliErrorsThrow throwing;
    try {
      parse_cli(static_cast<int>(av.size() - 1), av.data());
    } catch (const CliError &e) {
      err = "initializationOptions.options: " + e.message;
      // analysis_args() gives these to each run, so refused options must not stay behind.
      init_options_.clear();
      return Json();
    }
  }
  // The program: the workspace folders, else the root.
  for (const Json &f : params["workspaceFolders"].items()) {
    std::string p;
    if (uri_path(f["uri"].as_string(), p)) folders_.push_back(canonical(p));
  }
  // rootUri, and then rootPath, count only when no workspace folder gave a path. With none of them
  // the list stays empty, and the analysis has just the command line's files and the open
  // documents.
  if (folders_.empty()) {
    std::string p;
    if (uri_path(params["rootUri"].as_string(), p))
      folders_.push_back(canonical(p));
    else if (params["rootPath"].is_string() && !params["rootPath"].as_string().empty())
      folders_.push_back(canonical(params["rootPath"].as_string()));
  }
  const Json &caps = params["capabilities"];
  // UTF-8 is taken whenever the client offers it, wherever it stands in the list; else positions
  // count UTF-16 units. The choice is reported as positionEncoding below, and all conversions of
  // columns go by utf16_, so both sides have to agree from here on.
  for (const Json &e : caps["general"]["positionEncodings"].items())
    if (e.as_string() == "utf-8") utf16_ = false;
  for (const Json &f : caps["textDocument"]["hover"]["contentFormat"].items())
    if (f.as_string() == "markdown") markdown_ = true;

  Json sync = Json::object();
  // The 1 asks the client for the whole text at each change.
  sync.set("openClose", true).set("change", 1);
  Json save = Json::object();
  save.set("includeText", false);
  sync.set("save", save);
  Json kinds = Json::array();
  kinds.push("refactor.rewrite");
  Json actions = Json::object();
  actions.set("codeActionKinds", kinds);
  Json wf = Json::object();
  wf.set("supported", true).set("changeNotifications", true);
  Json ws = Json::object();
  ws.set("workspaceFolders", wf);
  Json c = Json::object();
  c.set("positionEncoding", utf16_ ? "utf-16" : "utf-8");
  c.set("textDocumentSync", sync).set("hoverProvider", true).set("codeActionProvider", actions);
  c.set("workspace", ws);
  Json info = Json::object();
  info.set("name", "robdd-ground").set("version", ROBDD_GROUND_VERSION);
  Json r = Json::object();
  r.set("capabilities", c).set("serverInfo", info);
  return r;
}

// The client's uri is the key, compared as text, so another spelling of the same file finds
// nothing. The pointer holds until close_document() erases the entry, since a map does not move
// its elements.
Document *Server::document(const Json &params) {
  auto it = docs_.find(params["textDocument"]["uri"].as_string());
  return it == docs_.end() ? nullptr : &it->second;
}

void Server::open_document(const Json &params) {
  const Json &td = params["textDocument"];
  std::string path;
  if (!td["uri"].is_string() || !td["text"].is_string() || !uri_path(td["uri"].as_string(), path)) {
    log("didOpen of a document that is no file: ignored");
    return;
  }
  // Prolog only: by its language, or by the extensions of Prolog source
  // (editors take .pl for Perl).
  bool prolog = td["languageId"].as_string() == "prolog";
  for (const char *ext : {".pl", ".pro", ".prolog", ".P", ".plt"}) {
    size_t n = std::strlen(ext);
    prolog = prolog || (path.size() > n && path.compare(path.size() - n, n, ext) == 0);
  }
  if (!prolog) {
    log("didOpen of " + path + ", which is no Prolog: ignored");
    return;
  }
  // A second didOpen of the same uri replaces the text and keeps the entry. The name of its
  // overlay file stays too, and the file is written again because overlay_current goes back to
  // false.
  Document &d = docs_[td["uri"].as_string()];
  d.uri = td["uri"].as_string();
  d.path = path;
  d.key = canonical(path);
  d.text = td["text"].as_string();
  d.version = td["version"].as_int();
  d.overlay_current = false;
  started_ = true;
  changed();
}

void Server::change_document(const Json &params) {
  Document *d = document(params);
  if (!d) {
    log("didChange of a document that is not open: ignored");
    return;
  }
  // The changes apply one after another, each to the text the previous one left. That is why the
  // line starts are computed anew for each range and not once before the loop.
  for (const Json &c : params["contentChanges"].items()) {
    if (!c["text"].is_string()) continue;
    const Json &range = c["range"];
    if (!range.is_object()) {
      d->text = c["text"].as_string();
      continue;
    }
    // A change of a range (the server asks for whole texts, but takes these).
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < d->text.size(); ++i)
      if (d->text[i] == '\n') starts.push_back(i + 1);
    auto offset = [&](const Json &pos) {
      int64_t l = pos["line"].as_int();
      if (l < 0) return size_t(0);
      if (static_cast<size_t>(l) >= starts.size()) return d->text.size();
      size_t b = starts[static_cast<size_t>(l)];
      size_t e = static_cast<size_t>(l) + 1 < starts.size() ? starts[static_cast<size_t>(l) + 1] - 1 : d->text.size();
      return b + bytes_of(d->text.substr(b, e - b), pos["character"].as_int(), utf16_);
    };
    size_t b = offset(range["start"]), e = offset(range["end"]);
    if (e < b) std::swap(b, e);
    d->text.replace(b, e - b, c["text"].as_string());
  }
  // A change without a version keeps the one known before.
  d->version = params["textDocument"]["version"].as_int(d->version);
  d->overlay_current = false;
  changed();
}

void Server::close_document(const Json &params) {
  Document *d = document(params);
  if (!d) return;
  // The overlay goes with the document: the next analysis reads the file on disk, if the path
  // still belongs to its inputs.
  if (!d->overlay.empty()) ::unlink(d->overlay.c_str());
  docs_.erase(d->uri);
  changed();
}

// The documents changed: the analysis that runs is superseded.
void Server::changed() {
  // This marks the need and starts nothing. run() begins the next analysis when the messages
  // already read are handled, and stop() empties current_, which is what lets it.
  dirty_ = true;
  if (current_.pid >= 0) stop(current_);
}

std::vector<std::string> Server::analysis_args() const {
  // The first string stands where argv[0] would. initialize() checks this same list, so an option
  // that passed there reaches the child in the same order.
  std::vector<std::string> a{"robdd-ground", "--check-modes", "--modes"};
  a.insert(a.end(), cli_options_.begin(), cli_options_.end());
  a.insert(a.end(), init_options_.begin(), init_options_.end());
  return a;
}

void Server::start_analysis() {
  // Cleared before anything can fail: when the pipe or the fork fails, the next try comes with the
  // next change and not on every turn of the loop. A change that arrives during the run sets it
  // again.
  dirty_ = false;
  std::vector<std::string> args = analysis_args();
  args.push_back("--");
  std::set<std::string> inputs;
  for (const std::string &f : folders_) inputs.insert(f);
  for (const std::string &f : cli_files_) inputs.insert(f);
  std::map<std::string, std::string> texts;
  for (auto &[uri, d] : docs_) {
    // Open documents are given files too: one outside the folders, or not
    // saved yet, is read as well (the reader takes each file once).
    inputs.insert(d.path);
    // A document keeps one overlay file for as long as it is open, and it is written only after
    // its text changed. Editing one of ten open files therefore costs one write per analysis.
    if (!d.overlay_current) {
      if (d.overlay.empty()) d.overlay = tmp_ + "/text-" + std::to_string(++overlays_) + ".pl";
      FILE *f = std::fopen(d.overlay.c_str(), "wb");
      bool ok = f && std::fwrite(d.text.data(), 1, d.text.size(), f) == d.text.size();
      // Buffered bytes may be written as late as fclose(), so a full disk can show here first. The
      // document then stays out of texts and its overlay is tried again at the next run.
      if (f && std::fclose(f) != 0) ok = false;
      if (!ok) {
        log("cannot write the text of " + d.path + " to " + d.overlay + ": its saved text is read");
        continue;
      }
      d.overlay_current = true;
    }
    texts[d.path] = d.overlay;
  }
  if (inputs.empty()) return;  // nothing to analyse yet
  for (const std::string &i : inputs) args.push_back(i);
  running_versions_.clear();
  // The child works on the texts as they are at the fork, so this is the moment at which the
  // versions belong to its results.
  for (auto &[uri, d] : docs_) running_versions_[uri] = d.version;

  int fds[2];
  // The end of the results is the end of file on this pipe, so no stray copy of the write end may
  // stay open. The server closes its own copy after the fork, and O_CLOEXEC keeps it out of
  // programs the child might start.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    log(std::string("cannot make a pipe: ") + std::strerror(errno));
    return;
  }
  std::string err_path = tmp_ + "/run.err";
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t parent = getpid();
  // Text still in the buffer would be copied by the fork and could come out twice.
  std::fflush(stderr);
  // The stop signals wait until the child has its own dispositions: the
  // server's handler would take a SIGTERM meant for the child as its own.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &saved);
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    ::close(fds[0]);
    child_main(args, texts, fds[1], err_fd, parent);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  ::close(fds[1]);
  if (err_fd >= 0) ::close(err_fd);
  if (pid < 0) {
    ::close(fds[0]);
    log(std::string("cannot start an analysis: ") + std::strerror(errno));
    return;
  }
  // run() reads until the pipe is empty; on a blocking descriptor the last of those reads would
  // hold up the client's messages. The flag is set on the server's end alone, so the child's
  // writes still block and write_all() works there.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  current_ = Child();
  current_.pid = pid;
  current_.fd = fds[0];
  ++runs_;
}

void Server::child_main(const std::vector<std::string> &args, const std::map<std::string, std::string> &texts,
                        int out_fd, int err_fd, pid_t parent) {
  // The analysis ends with the server; SIGTERM lets it stop its readers.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The server may have ended between the fork and the prctl() above, and then no signal would
  // come. The child has another parent in that case, which the pid taken before the fork reveals.
  if (getppid() != parent) _exit(1);
  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);  // never the client's channel
  }
  // Messages of the analysis go to run.err, which finish_child() copies to the server's log and
  // searches for a reason. With the variable set they go straight to the server's standard error.
  if (err_fd >= 0 && !std::getenv("ROBDD_GROUND_DEBUG")) dup2(err_fd, 2);
  start_collector();
  RunResults r;
  std::vector<std::string> a = args;
  std::vector<char *> av;
  for (std::string &s : a) av.push_back(&s[0]);
  av.push_back(nullptr);
  Cli cli;
  try {
    CliErrorsThrow throwing;
    cli = parse_cli(static_cast<int>(av.size() - 1), av.data());
  } catch (const CliError &e) {
    // Options that do not parse are handed over as results with a message, with exit status 0. The
    // server then shows that message instead of reporting that the analysis broke down.
    r.status = 2;
    r.messages.push_back(e.message);
    write_all(out_fd, results_json(r).dump());
    _exit(0);
  }
  // Maps the path of an open document to the overlay file that holds its text, so unsaved edits
  // are analysed under the document's own name.
  cli.read.texts = texts;
  double t0 = now_s();
  r.status = run_program(cli, &r);
  double t1 = now_s();
  std::string dumped = results_json(r).dump();
  if (std::getenv("ROBDD_GROUND_LSP_TIMES"))
    std::fprintf(stderr, "robdd-ground --lsp: analysis %.3f s, results written %.3f s (%zu bytes)\n", t1 - t0,
                 now_s() - t1, dumped.size());
  write_all(out_fd, dumped);
  // _exit() and not exit(): the handlers and stdio buffers copied from the server by the fork are
  // not the child's to run or flush.
  _exit(0);
}

// Does not wait. The pipe is closed, so nothing of this run can become results, and the process
// moves to dying_, where reap() collects it or sends SIGKILL once two seconds are over. Emptying c
// comes last, as c is the server's current_ and its pid is needed until then.
void Server::stop(Child &c) {
  if (c.pid < 0) return;
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  kill(c.pid, SIGTERM);
  c.deadline = now_s() + 2;
  dying_.push_back(c);
  c = Child();
}

// With all false this is one pass that does not block, made on each turn of the loop in run().
// With all true, at the end, it repeats every 10 ms until dying_ is empty, but for no more than
// about 10 seconds, so that a process that cannot be killed does not hold the server.
void Server::reap(bool all) {
  double start = now_s();
  for (;;) {
    for (size_t k = 0; k < dying_.size();) {
      int st;
      pid_t r = waitpid(dying_[k].pid, &st, WNOHANG);
      // ECHILD means there is no such child left to wait for, so the entry goes as well. After an
      // erase k stays, because the next entry has moved into its place.
      if (r == dying_[k].pid || (r < 0 && errno == ECHILD)) {
        dying_.erase(dying_.begin() + static_cast<long>(k));
        continue;
      }
      // A process stopped at 100 s has its deadline at 102 s and gets SIGKILL in the first pass
      // after that. It stays in the list until a later pass finds it ended.
      if (now_s() > dying_[k].deadline) kill(dying_[k].pid, SIGKILL);
      ++k;
    }
    if (!all || dying_.empty() || now_s() - start > 10) return;
    usleep(10000);
  }
}

// Called by run() when the pipe reaches its end. current_ is emptied at once, so the loop no
// longer polls a descriptor closed here and is free to start the next analysis.
void Server::finish_child() {
  Child c = current_;
  current_ = Child();
  ::close(c.fd);
  int st = 0;
  while (waitpid(c.pid, &st, 0) < 0 && errno == EINTR) {
  }
  std::string err_text;
  read_file(tmp_ + "/run.err", err_text);
  if (!err_text.empty()) std::fputs(err_text.c_str(), stderr);
  double t0 = now_s();
  RunResults r;
  Json j;
  std::string why;
  // The tests run from left to right: a normal exit with status 0, then JSON, then the expected
  // shape. Until all three hold results_ is untouched, so after a failure the last diagnostics and
  // hovers stay. Output cut short with a clean exit fails in the parse and is reported as "ended
  // with status 0".
  bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 0 && Json::parse(c.out, j, why) && results_of(j, r);
  if (!ok) {
    std::string how = WIFSIGNALED(st) ? "was killed by signal " + std::to_string(WTERMSIG(st))
                                      : "ended with status " + std::to_string(WEXITSTATUS(st));
    Json p = Json::object();
    p.set("type", 1).set("message", "robdd-ground: the analysis " + how + " (the server's log may say why)");
    notify("window/showMessage", p);
    // Whoever waits gets what the last results say.
    answer_waiting();
    return;
  }
  // A run that could not read the program said why on its standard error.
  for (std::string &m : r.messages)
    if (m == "the program could not be read" && !err_text.empty()) {
      std::vector<std::string> lines = split_lines(err_text);
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      // The last line that is not empty is taken as the reason. "robdd-ground: no such file" loses
      // its 14-byte prefix, and the message reads "the program could not be read: no such file".
      if (lines.empty()) continue;
      std::string why = lines.back();
      if (why.compare(0, 14, "robdd-ground: ") == 0) why.erase(0, 14);
      m += ": " + why;
    }
  results_ = std::move(r);
  have_results_ = true;
  analysed_versions_ = running_versions_;
  // Must come before publish(): it rewrites the files of the findings to canonical paths, which
  // are what publish() compares with documents and folders.
  index();
  double t1 = now_s();
  publish();
  if (std::getenv("ROBDD_GROUND_LSP_TIMES"))
    std::fprintf(stderr, "robdd-ground --lsp: results read %.3f s, diagnostics published %.3f s\n", t1 - t0,
                 now_s() - t1);
  // An analysis follows nearly every edit, so the same messages again are not shown again; a set
  // that differs from the last one shown is sent in full.
  if (results_.messages != shown_messages_) {
    shown_messages_ = results_.messages;
    for (const std::string &m : results_.messages) {
      Json p = Json::object();
      p.set("type", 2).set("message", "robdd-ground: " + m);
      notify("window/showMessage", p);
    }
  }
  if (!dirty_) answer_waiting();
}

void Server::index() {
  heads_.clear();
  calls_.clear();
  std::map<std::string, std::string> keys;
  // Remembers what each name resolves to, so a file with hundreds of clauses costs one realpath()
  // call here. The reference it returns stays good while further names are added, as a map does
  // not move its elements.
  auto key = [&](const std::string &f) -> const std::string & {
    auto it = keys.find(f);
    if (it == keys.end()) it = keys.emplace(f, canonical(f)).first;
    return it->second;
  };
  for (size_t i = 0; i < results_.predicates.size(); ++i)
    for (auto &c : results_.predicates[i].clauses)
      heads_[key(c.first)].emplace_back(c.second, static_cast<int32_t>(i));
  for (const CallFacts &c : results_.calls) calls_[key(c.file)].emplace_back(c.line, c.predicate);
  // Sorted by line, then by predicate. code_actions() depends on this order to find the last
  // clause at or before a line.
  for (auto &m : {&heads_, &calls_})
    for (auto &e : *m) std::sort(e.second.begin(), e.second.end());
  for (Finding &f : results_.findings) f.file = key(f.file);
}

std::string Server::uri_of(const std::string &key) const {
  // An open document gets the uri the client used. One built from the canonical path may differ,
  // for instance behind a symbolic link, and the client would not connect the diagnostics with its
  // document.
  for (auto &[uri, d] : docs_)
    if (d.key == key) return uri;
  return path_uri(key);
}

// Keeps out findings in files that the program reads from elsewhere: a file counts when it is
// open, below a workspace folder, or named by or below an argument of the command line. key has to
// be canonical, and publish() has to fill cli_keys_ first.
bool Server::shown_file(const std::string &key) const {
  for (auto &[uri, d] : docs_)
    if (d.key == key) return true;
  for (const std::string &f : folders_)
    if (under(key, f)) return true;
  for (const std::string &f : cli_keys_)
    if (f == key || under(key, f)) return true;
  return false;
}

std::vector<std::string> Server::lines_of(const std::string &key) {
  // The open text wins over the saved one, so columns fit what the client shows. A file that
  // cannot be read gives the lines of an empty text.
  for (auto &[uri, d] : docs_)
    if (d.key == key) return split_lines(d.text);
  std::string text;
  read_file(key, text);
  return split_lines(text);
}

// line_no already counts from 0 here. byte is an offset into line, which is needed to convert it
// to the units agreed on in initialize().
Json Server::position(const std::string &line, int64_t line_no, size_t byte) const {
  Json p = Json::object();
  p.set("line", static_cast<long long>(line_no)).set("character", static_cast<long long>(units_of(line, byte, utf16_)));
  return p;
}

// Sends one message per file with all its findings, since each message replaces what the client
// showed for that file. Needs index() to have run on results_.
void Server::publish() {
  cli_keys_.clear();
  for (const std::string &f : cli_files_) cli_keys_.push_back(canonical(f));
  std::map<std::string, std::vector<const Finding *>> by_file;
  for (const Finding &f : results_.findings)
    if (shown_file(f.file)) by_file[f.file].push_back(&f);
  std::set<std::string> now;
  for (auto &[key, fs] : by_file) {
    now.insert(key);
    std::vector<std::string> lines = lines_of(key);
    Json ds = Json::array();
    for (const Finding *f : fs) {
      int64_t l = f->line > 0 ? f->line - 1 : 0;
      std::string text = static_cast<size_t>(l) < lines.size() ? lines[static_cast<size_t>(l)] : std::string();
      size_t b = 0, e = 0;
      if (f->column > 0) {
        // Columns are bytes counted from 1, with the end exclusive: column 5 and end column 8 give
        // the bytes 4 to 7, three of them. Without a usable end the range runs to the end of the
        // line.
        b = static_cast<size_t>(f->column - 1);
        e = f->end_column > f->column ? static_cast<size_t>(f->end_column - 1) : text.size();
      } else if (f->line > 0 && (f->callee.empty() || !call_in_line(text, f->callee, b, e))) {
        // The call is not found on its line: the line's text.
        size_t first = text.find_first_not_of(" \t");
        b = first == std::string::npos ? 0 : first;
        e = text.size();
      }
      // The text may be shorter than the one analysed, for instance a file on disk that changed
      // meanwhile. The range is cut to the line as it is now, and a line that no longer exists
      // leaves an empty range at 0.
      if (b > text.size()) b = text.size();
      if (e > text.size() || e < b) e = text.size();
      Json range = Json::object();
      range.set("start", position(text, l, b)).set("end", position(text, l, e));
      Json d = Json::object();
      d.set("range", range).set("severity", static_cast<int>(f->severity));
      if (!f->code.empty()) d.set("code", f->code);
      d.set("source", "robdd-ground").set("message", f->message);
      ds.push(std::move(d));
    }
    Json p = Json::object();
    std::string uri = uri_of(key);
    p.set("uri", uri);
    // Found just for documents that were open when the analysis started; for other files no
    // version is sent.
    auto v = analysed_versions_.find(uri);
    if (v != analysed_versions_.end()) p.set("version", static_cast<long long>(v->second));
    p.set("diagnostics", ds);
    notify("textDocument/publishDiagnostics", p);
  }
  // A file that had findings before and has none now gets an empty list, as the client keeps the
  // old ones until told otherwise.
  for (const std::string &key : published_)
    if (!now.count(key)) {
      Json p = Json::object();
      std::string uri = uri_of(key);
      p.set("uri", uri);
      auto v = analysed_versions_.find(uri);
      if (v != analysed_versions_.end()) p.set("version", static_cast<long long>(v->second));
      p.set("diagnostics", Json::array());
      notify("textDocument/publishDiagnostics", p);
    }
  published_ = now;
}

void Server::answer_waiting() {
  std::vector<Waiting> w;
  // The list is emptied before the answers go out, so each request is answered once.
  w.swap(waiting_);
  for (const Waiting &x : w) answer(x);
}

// request() lets two methods wait, so whatever is no hover is a code action. A third one would
// need its own branch here.
void Server::answer(const Waiting &w) {
  if (w.method == "textDocument/hover")
    reply(w.id, hover(w.params));
  else
    reply(w.id, code_actions(w.params));
}

// Null is the answer when there is nothing to show: no results, no such line, no atom there, or no
// predicate of its name. The line and the arity written then choose among predicates that share
// the name.
Json Server::hover(const Json &params) {
  std::string path;
  if (!have_results_ || !uri_path(params["textDocument"]["uri"].as_string(), path)) return Json();
  std::string key = canonical(path);
  std::vector<std::string> lines = lines_of(key);
  int64_t l = params["position"]["line"].as_int(-1);
  if (l < 0 || static_cast<size_t>(l) >= lines.size()) return Json();
  const std::string &text = lines[static_cast<size_t>(l)];
  // The client's column is converted to a byte offset first, and atom_at() sets b and e as bytes
  // too. They are turned back by position() for the range of the answer.
  size_t at = bytes_of(text, params["position"]["character"].as_int(), utf16_), b, e;
  std::string name;
  if (!atom_at(text, at, name, b, e)) return Json();
  int args = argument_count(lines, static_cast<size_t>(l), e);
  // The predicates of that name whose clause starts, or a call of which
  // is written, on this line; else those of that name of the program.
  std::vector<int32_t> found;
  // The index counts lines from 1 and l from 0, hence l + 1.
  auto on_line = [&](const std::map<std::string, std::vector<std::pair<int64_t, int32_t>>> &m) {
    auto it = m.find(key);
    if (it == m.end()) return;
    for (auto &[line, i] : it->second)
      if (line == l + 1 && results_.predicates[static_cast<size_t>(i)].name == name) found.push_back(i);
  };
  on_line(heads_);
  on_line(calls_);
  if (found.empty())
    for (size_t i = 0; i < results_.predicates.size(); ++i)
      if (results_.predicates[i].name == name) found.push_back(static_cast<int32_t>(i));
  // A predicate can be found several times, as a clause and as one or more calls on the same line.
  // unique() drops neighbours only, so the sort is needed.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // The arity written narrows them down (a grammar rule's two more too).
  std::vector<int32_t> exact, dcg;
  // With one argument written, a predicate of arity 1 is preferred; failing that one of arity 3,
  // since a grammar rule takes two hidden arguments. When neither exists, or args is negative, all
  // those found stay.
  for (int32_t i : found) {
    int a = results_.predicates[static_cast<size_t>(i)].arity;
    if (args >= 0 && a == args) exact.push_back(i);
    if (args >= 0 && a == args + 2) dcg.push_back(i);
  }
  if (!exact.empty())
    found = exact;
  else if (!dcg.empty())
    found = dcg;
  if (found.empty()) return Json();
  // A common name may have many predicates; the first four in the order of the results are shown.
  if (found.size() > 4) found.resize(4);
  std::string md;
  auto code = [&](const std::string &s) { return markdown_ ? "`" + s + "`" : s; };
  for (int32_t i : found) {
    const PredicateFacts &p = results_.predicates[static_cast<size_t>(i)];
    if (!md.empty()) md += "\n\n";
    md += (markdown_ ? "**" + p.label + "**" : p.label) + "\n\n";
    md += "success pattern: " + code(p.success) + "  ground: " + p.ground + "\n\n";
    if (p.call.empty())
      md += "call pattern: none (no entry)";
    else if (p.call == "false")
      md += "call pattern: " + code("false") + " (no entry reaches it)";
    else
      md += "call pattern: " + code(p.call) + "  called ground: " + p.called_ground;
    if (!p.mode_line.empty()) md += "\n\ninferred mode line: " + code(p.mode_line);
  }
  Json contents = Json::object();
  contents.set("kind", markdown_ ? "markdown" : "plaintext").set("value", md);
  Json range = Json::object();
  range.set("start", position(text, l, b)).set("end", position(text, l, e));
  Json r = Json::object();
  r.set("contents", contents).set("range", range);
  return r;
}

Json Server::code_actions(const Json &params) {
  Json actions = Json::array();
  std::string path;
  if (!have_results_ || !uri_path(params["textDocument"]["uri"].as_string(), path)) return actions;
  std::string key = canonical(path);
  auto it = heads_.find(key);
  if (it == heads_.end()) return actions;
  int64_t l = params["range"]["start"]["line"].as_int(-1) + 1;
  int64_t l_end = params["range"]["end"]["line"].as_int(l - 1) + 1;
  // The clauses that start in the range, or else the one the range is in.
  std::set<int32_t> preds;
  int32_t last = -1;
  for (auto &[line, i] : it->second) {
    if (line >= l && line <= l_end) preds.insert(i);
    // The entries are in order of line, so last ends as the nearest clause start at or above the
    // range. A cursor in the body of a clause finds its predicate this way.
    if (line <= l) last = i;
  }
  if (preds.empty() && last >= 0) preds.insert(last);
  for (int32_t i : preds) {
    const PredicateFacts &p = results_.predicates[static_cast<size_t>(i)];
    // A predicate that has its documentation, or for which no mode line was inferred, gets no
    // action.
    if (p.documented || p.mode_line.empty()) continue;
    // Above its first clause in this file.
    int64_t first = 0;
    // A predicate may have clauses in several files, so those elsewhere are passed over. first
    // stays 0 when none is in this file, and the test below then skips the predicate.
    for (auto &c : p.clauses)
      if (canonical(c.first) == key && (first == 0 || c.second < first)) first = c.second;
    if (first <= 0) continue;
    Json pos = Json::object();
    pos.set("line", static_cast<long long>(first - 1)).set("character", 0);
    Json range = Json::object();
    // Start and end are equal, so the edit inserts and replaces nothing. The newline at the end of
    // the text pushes the clause down by one line.
    range.set("start", pos).set("end", pos);
    Json edit = Json::object();
    edit.set("range", range).set("newText", p.mode_line + "\n");
    Json edits = Json::array();
    edits.push(edit);
    Json changes = Json::object();
    changes.set(params["textDocument"]["uri"].as_string(), edits);
    Json we = Json::object();
    we.set("changes", changes);
    Json a = Json::object();
    a.set("title", "Insert the inferred mode line " + p.mode_line).set("kind", "refactor.rewrite");
    a.set("edit", we);
    actions.push(std::move(a));
  }
  return actions;
}

// Each turn handles the messages that are complete, starts an analysis if one is due, and then
// sleeps in poll() until the client, a signal or the child has something. The exits from the loop
// lead to the cleanup below it, which stops the child and removes the temporary directory.
int Server::run() {
  char tmpl[PATH_MAX];
  const char *tmpdir = std::getenv("TMPDIR");
  std::snprintf(tmpl, sizeof tmpl, "%s/robdd-ground-lsp.XXXXXX", tmpdir && *tmpdir ? tmpdir : "/tmp");
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "robdd-ground: cannot make a temporary directory in %s: %s\n",
                 tmpdir && *tmpdir ? tmpdir : "/tmp", std::strerror(errno));
    return 1;
  }
  tmp_ = tmpl;
  // Made before the handler is installed, which writes to it. O_NONBLOCK keeps the handler from
  // hanging on a full pipe.
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);  // a client gone is a failed write

  char buf[1 << 16];
  while (!exit_) {
    // Every message that has arrived is handled before an analysis starts,
    // so that a burst of edits makes one analysis.
    for (;;) {
      std::string body, why;
      FrameReader::Result r = frames_.next(body, why);
      if (r == FrameReader::Incomplete) break;
      if (r == FrameReader::BadHeader) {
        log("the input lost its framing (" + why + "): the server stops");
        exit_ = true;
        break;
      }
      handle(body);
      if (exit_) break;
    }
    // Tested after the buffered messages and not where the input ends, so messages that came just
    // before the client closed its side are still handled.
    if (exit_ || !input_open_) break;
    if (dirty_ && started_ && current_.pid < 0 && !shutdown_) {
      start_analysis();
      // No process means there was nothing to analyse or the start failed. The waiting requests
      // are then answered from the results there are, because no finish_child() will come to do
      // it.
      if (current_.pid < 0 && !waiting_.empty()) answer_waiting();
    }
    struct pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {0, POLLIN, 0};
    fds[n++] = {stop_pipe[0], POLLIN, 0};
    int child_at = -1;
    if (current_.fd >= 0) {
      child_at = static_cast<int>(n);
      fds[n++] = {current_.fd, POLLIN, 0};
    }
    // While stopped processes remain, poll() returns at least every 50 ms so that reap() can
    // collect them and keep their deadlines. Otherwise it sleeps until something happens.
    int rc = poll(fds, n, dying_.empty() ? -1 : 50);
    if (rc < 0 && errno != EINTR) break;
    reap(false);
    // After a timeout or an interruption there are no events to look at. A signal's byte stays in
    // the pipe and is seen by the next poll().
    if (rc <= 0) continue;
    if (fds[1].revents) {
      unsigned char sig = 0;
      if (read(stop_pipe[0], &sig, 1) == 1) {
        log("stopped by signal " + std::to_string(sig));
        break;
      }
    }
    // Messages are handled at the top of the loop, so current_ is still the child that was polled.
    // Its output is drained now; a read of 0 bytes means the results are complete.
    if (child_at >= 0 && fds[child_at].revents) {
      for (;;) {
        ssize_t k = read(current_.fd, buf, sizeof buf);
        if (k > 0) {
          current_.out.append(buf, static_cast<size_t>(k));
          continue;
        }
        if (k == 0) finish_child();
        break;  // EAGAIN: more later
      }
    }
    // One read per turn. The bytes go to frames_, and the top of the loop takes out the messages
    // that are whole.
    if (fds[0].revents) {
      ssize_t k = read(0, buf, sizeof buf);
      if (k > 0)
        frames_.feed(buf, static_cast<size_t>(k));
      else if (k == 0 || (errno != EINTR && errno != EAGAIN))
        input_open_ = false;  // the client is gone
    }
  }
  // The children go first and the directory after them, since they read the overlays and write
  // run.err in it.
  if (current_.pid >= 0) stop(current_);
  reap(true);
  nftw(tmp_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  // Status 0 needs a shutdown request before the exit. An exit alone, a stop signal or an input
  // that just ends gives 1.
  return shutdown_ && exit_ ? 0 : 1;
}

}  // namespace

int serve_lsp(int argc, char **argv) {
  Server s(argc, argv);
  return s.run();
}

}  // namespace ground
