// The language server against a scripted JSON-RPC client: framing, errors,
// the order of the lifecycle, cancellation, edits that supersede an
// analysis, exit, a client that disappears, and no process left behind.
// Usage: lsp_protocol_test ROBDD_GROUND PROJECT (the program, and
// tests/lsp/project). Every wait has a deadline, a guard against a hang
// rather than a measurement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "lsp_text.h"

using ground::FrameReader;
using ground::Json;

namespace {

constexpr int kDeadlineMs = 60000;

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until at least n processes hold mark; false past the deadline.
bool at_least(const std::string &mark, size_t n);

// The processes whose environment holds mark (none but those a server of
// this test started).
std::vector<pid_t> marked(const std::string &mark) {
  std::vector<pid_t> out;
  DIR *d = opendir("/proc");
  if (!d) return out;
  std::string needle = "ROBDD_LSP_TEST_MARK=" + mark;
  while (dirent *e = readdir(d)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::string envs = read_all("/proc/" + std::to_string(pid) + "/environ");
    for (size_t p = 0; p < envs.size();) {
      size_t z = envs.find('\0', p);
      if (z == std::string::npos) z = envs.size();
      if (envs.compare(p, z - p, needle) == 0) {
        // A zombie is gone but for its parent's wait.
        std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
        size_t rp = stat.rfind(')');
        if (rp == std::string::npos || rp + 2 >= stat.size() || stat[rp + 2] != 'Z') out.push_back(pid);
        break;
      }
      p = z + 1;
    }
  }
  closedir(d);
  return out;
}

// The marked processes but these, after waiting up to 10 s for them to end.
std::vector<pid_t> left_over(const std::string &mark, std::vector<pid_t> but = {}) {
  std::vector<pid_t> left;
  for (int k = 0; k < 100; ++k) {
    left.clear();
    for (pid_t p : marked(mark))
      if (std::find(but.begin(), but.end(), p) == but.end()) left.push_back(p);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return left;
}

bool at_least(const std::string &mark, size_t n) {
  for (int k = 0; k < kDeadlineMs / 20; ++k) {
    if (marked(mark).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class Server {
 public:
  explicit Server(std::vector<std::string> extra_env = {}) {
    static int count = 0;
    mark_ = "lsp-protocol-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      setenv("ROBDD_LSP_TEST_MARK", mark_.c_str(), 1);
      for (const std::string &e : extra_env) putenv(strdup(e.c_str()));
      std::string exe = env("ROBDD_GROUND");
      execl(exe.c_str(), exe.c_str(), "--lsp", static_cast<char *>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~Server() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
  }

  pid_t pid() const { return pid_; }
  const std::string &mark() const { return mark_; }

  void raw(const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(to_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  void send(const Json &m) { raw(ground::frame(m.dump())); }
  void request(int id, const std::string &method, Json params = Json::object()) {
    Json m = Json::object();
    m.set("jsonrpc", "2.0").set("id", id).set("method", method).set("params", std::move(params));
    send(m);
  }
  void notify(const std::string &method, Json params = Json::object()) {
    Json m = Json::object();
    m.set("jsonrpc", "2.0").set("method", method).set("params", std::move(params));
    send(m);
  }
  void close_input() {
    ::close(to_);
    to_ = -1;
  }

  // The next message; a null Json when the server closed its output or the
  // deadline passed (timed_out says which).
  Json next(bool *timed_out = nullptr) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    for (;;) {
      std::string body, why;
      FrameReader::Result r = frames_.next(body, why);
      if (r == FrameReader::Message) {
        Json j;
        std::string err;
        EXPECT_TRUE(Json::parse(body, j, err)) << err << ": " << body;
        return j;
      }
      EXPECT_NE(r, FrameReader::BadHeader) << why;
      if (r == FrameReader::BadHeader) return Json();
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      struct pollfd p = {from_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) {
        if (timed_out) *timed_out = true;
        ADD_FAILURE() << "no message from the server within the deadline";
        return Json();
      }
      char buf[65536];
      ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) return Json();
      frames_.feed(buf, static_cast<size_t>(n));
    }
  }
  // The answer to request id (notifications before it are kept in seen).
  Json answer(int id) {
    for (;;) {
      Json m = next();
      if (m.is_null()) return m;
      if (m.has("id") && m["id"] == Json(id) && !m.has("method")) return m;
      seen.push_back(m);
    }
  }
  // The next publishDiagnostics.
  Json diagnostics() {
    for (size_t k = 0; k < seen.size(); ++k)
      if (seen[k]["method"].as_string() == "textDocument/publishDiagnostics") {
        Json m = seen[k];
        seen.erase(seen.begin() + static_cast<long>(k));
        return m["params"];
      }
    for (;;) {
      Json m = next();
      if (m.is_null()) return m;
      if (m["method"].as_string() == "textDocument/publishDiagnostics") return m["params"];
      seen.push_back(m);
    }
  }
  // The exit status once the server ends (-1 past the deadline).
  int wait_exit() {
    for (int k = 0; k < kDeadlineMs / 10; ++k) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::vector<Json> seen;

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int status_ = -1;
  std::string mark_;
  FrameReader frames_;
};

Json obj(std::initializer_list<std::pair<const char *, Json>> kv) {
  Json o = Json::object();
  for (auto &p : kv) o.set(p.first, p.second);
  return o;
}

// A copy of the test project in a directory of its own (empty: none).
class Project {
 public:
  explicit Project(bool files = true) {
    char t[] = "/tmp/robdd-lsp-test.XXXXXX";
    dir = mkdtemp(t);
    std::string src = env("LSP_PROJECT");
    if (files)
      for (const char *f : {"shop.pl", "util.pl"}) {
        std::string text = read_all(src + "/" + f);
        EXPECT_FALSE(text.empty()) << "the test project's " << f << " is not in " << src;
        write(f, text);
      }
  }
  ~Project() { std::system(("rm -rf '" + dir + "'").c_str()); }
  void write(const std::string &name, const std::string &text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string uri(const std::string &name) const { return ground::path_uri(dir + "/" + name); }
  std::string dir;
};

Json initialize_params(const Project &p, Json options = Json(), bool utf8 = false) {
  Json caps = Json::object();
  if (utf8) {
    Json encs = Json::array();
    encs.push("utf-8").push("utf-16");
    caps.set("general", obj({{"positionEncodings", encs}}));
  }
  Json folders = Json::array();
  folders.push(obj({{"uri", ground::path_uri(p.dir)}, {"name", "p"}}));
  Json params = obj({{"processId", Json()}, {"rootUri", ground::path_uri(p.dir)}, {"capabilities", caps},
                     {"workspaceFolders", folders}});
  if (!options.is_null()) params.set("initializationOptions", obj({{"options", options}}));
  return params;
}

void start(Server &s, const Project &p, bool utf8 = false) {
  s.request(1, "initialize", initialize_params(p, Json(), utf8));
  Json r = s.answer(1);
  ASSERT_TRUE(r["result"]["capabilities"].is_object()) << r.dump();
  s.notify("initialized");
}

Json open_params(const Project &p, const std::string &name, const std::string &text, int version = 1) {
  return obj({{"textDocument",
               obj({{"uri", p.uri(name)}, {"languageId", "prolog"}, {"version", version}, {"text", text}})}});
}

Json change_params(const Project &p, const std::string &name, const std::string &text, int version) {
  Json changes = Json::array();
  changes.push(obj({{"text", text}}));
  return obj({{"textDocument", obj({{"uri", p.uri(name)}, {"version", version}})}, {"contentChanges", changes}});
}

int error_code(const Json &answer) { return static_cast<int>(answer["error"]["code"].as_int(0)); }

TEST(LspProtocol, FramingAcrossWritesAndInOneWrite) {
  Project p;
  Server s;
  // A request written a byte at a time, with a header of another kind and
  // the length's name in another case.
  std::string body = Json(obj({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                               {"params", initialize_params(p)}}))
                         .dump();
  std::string msg = "content-length: " + std::to_string(body.size()) +
                    "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + body;
  for (char c : msg) s.raw(std::string(1, c));
  Json r = s.answer(1);
  EXPECT_TRUE(r["result"]["capabilities"]["hoverProvider"].as_bool()) << r.dump();
  EXPECT_EQ(r["result"]["capabilities"]["positionEncoding"].as_string(), "utf-16");
  // Two requests in one write, answered in order.
  Json a = obj({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "no/such"}});
  Json b = obj({{"jsonrpc", "2.0"}, {"id", "three"}, {"method", "no/such/either"}});
  s.raw(ground::frame(a.dump()) + ground::frame(b.dump()));
  Json ra = s.next(), rb = s.next();
  EXPECT_EQ(ra["id"], Json(2));
  EXPECT_EQ(rb["id"], Json("three"));
  EXPECT_EQ(error_code(rb), -32601);
}

// Each bad message gets its JSON-RPC error, and the server goes on.
TEST(LspProtocol, ErrorsAndTheServerGoesOn) {
  Project p;
  Server s;
  struct Case {
    std::string body;
    int code;
  } cases[] = {
      {"{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": ", -32700},   // cut short
      {"{\"id\": 1, \"method\": \"x\"} trailing", -32700},           // text after the value
      {"{\"id\": 1, \"method\": \"\\ud800\"}", -32700},               // a lone surrogate
      {std::string("{\"id\": 1, \"method\": \"\xff\"}"), -32700},     // not UTF-8
      {"[1, 2]", -32600},                                            // a batch: no request
      {"42", -32600},                                                // no object
      {"{\"jsonrpc\": \"2.0\", \"id\": 5}", -32600},                 // no method
      {"{\"jsonrpc\": \"2.0\", \"id\": {\"a\": 1}, \"method\": \"x\"}", -32600},  // a bad id
      {"{\"jsonrpc\": \"2.0\", \"id\": 6, \"method\": 7}", -32600},  // a method that is no string
      {"{\"jsonrpc\": \"2.0\", \"id\": 7, \"method\": \"textDocument/hover\"}", -32002},  // before initialize
      {"{\"jsonrpc\": \"2.0\", \"id\": 8, \"method\": \"shutdown\"}", -32002},
  };
  for (const Case &c : cases) {
    s.raw(ground::frame(c.body));
    Json r = s.next();
    EXPECT_EQ(error_code(r), c.code) << c.body << " -> " << r.dump();
  }
  // A notification before initialize is dropped; then initialize works.
  s.notify("textDocument/didOpen", open_params(p, "shop.pl", "p."));
  // Bad options are the answer to initialize, which may then be sent again.
  Json bad = Json::array();
  bad.push("--no-such-option");
  s.request(10, "initialize", initialize_params(p, bad));
  Json r = s.answer(10);
  EXPECT_EQ(error_code(r), -32602);
  EXPECT_NE(r["error"]["message"].as_string().find("--no-such-option"), std::string::npos) << r.dump();
  Json refused = Json::array();
  refused.push("--help");
  s.request(11, "initialize", initialize_params(p, refused));
  EXPECT_EQ(error_code(s.answer(11)), -32602);
  Json good = Json::array();
  good.push("--closed").push("-j").push("2");
  s.request(12, "initialize", initialize_params(p, good));
  EXPECT_TRUE(s.answer(12)["result"].is_object());
  s.request(13, "initialize", initialize_params(p));
  EXPECT_EQ(error_code(s.answer(13)), -32600);  // only once
  s.request(14, "workspace/symbol", obj({{"query", "x"}}));
  EXPECT_EQ(error_code(s.answer(14)), -32601);
  s.notify("no/such/notification");             // nothing comes back
  s.request(15, "shutdown");
  Json sh = s.answer(15);
  EXPECT_TRUE(sh.has("result") && sh["result"].is_null()) << sh.dump();
  s.request(16, "textDocument/hover", obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})}}));
  EXPECT_EQ(error_code(s.answer(16)), -32600);  // after shutdown
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(LspProtocol, ExitStatusAndLostFraming) {
  Project p;
  {
    Server s;  // exit without shutdown: 1
    start(s, p);
    s.notify("exit");
    EXPECT_EQ(s.wait_exit(), 1);
  }
  {
    Server s;  // input closed: the client is gone
    start(s, p);
    s.close_input();
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_TRUE(left_over(s.mark()).empty());
  }
  for (const char *header : {"Content-Length: x\r\n\r\n{}", "Content-Type: a\r\n\r\n{}", "no colon\r\n\r\n"}) {
    Server s;  // a header that cannot be read: the stream has lost its framing
    s.raw(header);
    EXPECT_EQ(s.wait_exit(), 1) << header;
  }
}

// A request that waits for the analysis of the documents as they are is
// cancelled by $/cancelRequest: the three messages come in one write, so
// that the analysis cannot have answered first.
TEST(LspProtocol, Cancellation) {
  Project p;
  Server s;
  start(s, p);
  Json hover = obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})},
                    {"position", obj({{"line", 5}, {"character", 6}})}});
  Json open = obj({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                   {"params", open_params(p, "shop.pl", read_all(p.dir + "/shop.pl"))}});
  Json req = obj({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/hover"}, {"params", hover}});
  Json cancel = obj({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", obj({{"id", 2}})}});
  s.raw(ground::frame(open.dump()) + ground::frame(req.dump()) + ground::frame(cancel.dump()));
  Json r = s.answer(2);
  EXPECT_EQ(error_code(r), -32800) << r.dump();
  // A hover that is not cancelled waits for the analysis and is answered.
  s.request(3, "textDocument/hover", hover);
  Json h = s.answer(3);
  EXPECT_NE(h["result"]["contents"]["value"].as_string().find("shop:total/2"), std::string::npos) << h.dump();
  s.request(4, "shutdown");
  s.answer(4);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Unsaved text is what is analysed; a read error is a diagnostic; an edit
// supersedes an analysis that a stalled reader holds up, which is stopped
// with its readers; positions in UTF-16 units or bytes as negotiated.
TEST(LspProtocol, EditsSupersedeAndUnsavedTextCounts) {
  Project p, lib(false);
  lib.write("slow.pl", ":- module(slow, [s/0]).\ns.\n");
  std::string slow = lib.dir + "/slow.pl";
  Server s({"ROBDD_GROUND_READER_FAULT=stall:" + slow});
  start(s, p);
  // Version 1 imports slow.pl, whose reader stalls: its analysis never ends.
  std::string v1 = ":- use_module('" + lib.dir + "/slow').\nq(X) :- atom_length(X, _).\nr :- q(_).\n";
  s.notify("textDocument/didOpen", open_params(p, "new.pl", v1, 1));
  // The server, the analysis, its readers.
  EXPECT_TRUE(at_least(s.mark(), 3));
  // Version 2, never saved (new.pl is not on disk): a syntax error on line 2.
  std::string v2 = "q(X) :- atom_length(X, _).\np(X :- q.\n";
  s.notify("textDocument/didChange", change_params(p, "new.pl", v2, 2));
  Json d = s.diagnostics();
  EXPECT_EQ(d["uri"].as_string(), p.uri("new.pl"));
  EXPECT_EQ(d["version"], Json(2)) << d.dump();
  bool read_error = false;
  for (const Json &x : d["diagnostics"].items())
    if (x["code"].as_string() == "read-error" && x["severity"] == Json(1) && x["range"]["start"]["line"] == Json(1))
      read_error = true;
  EXPECT_TRUE(read_error) << d.dump();
  // The stalled analysis and its reader are gone; only the server is left.
  EXPECT_TRUE(left_over(s.mark(), {s.pid()}).empty());
  // Closed, the unsaved document is no file of the program: its
  // diagnostics are taken away.
  s.notify("textDocument/didClose", obj({{"textDocument", obj({{"uri", p.uri("new.pl")}})}}));
  for (;;) {
    Json c = s.diagnostics();
    if (c.is_null() || c["uri"].as_string() == p.uri("new.pl")) {
      EXPECT_EQ(c["diagnostics"].size(), 0u) << c.dump();
      break;
    }
  }
  s.request(9, "shutdown");
  s.answer(9);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(left_over(s.mark()).empty());
}

// An unsaved document's text never enters the cache of read files, nor
// comes out of it: the records that a run kept for the file on disk are
// not taken for the text, and a run after the server reads the disk's.
TEST(LspProtocol, UnsavedTextAndTheCacheOfReadFiles) {
  Project p;
  p.write("edit.pl", ":- module(edit, [d/1]).\nd(X) :- atom_length(X, _).\n");
  // A run as the server's analyses read (--modes), with the run's cache.
  auto run = [&] {
    std::string out, cmd = "'" + env("ROBDD_GROUND") + "' --check-modes --modes '" + p.dir + "' 2>&1; echo status $?";
    if (FILE *f = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      pclose(f);
    }
    return out;
  };
  std::string before = run();
  EXPECT_NE(before.find("edit:d/1"), std::string::npos) << before;
  Server s;
  start(s, p);
  // The same file, a syntax error on line 2 in the editor only.
  s.notify("textDocument/didOpen", open_params(p, "edit.pl", "q(X) :- atom_length(X, _).\np(X :- q.\n", 1));
  Json d;
  do {
    d = s.diagnostics();
  } while (!d.is_null() && !(d["uri"].as_string() == p.uri("edit.pl") && d["version"] == Json(1)));
  ASSERT_FALSE(d.is_null());
  bool read_error = false;
  for (const Json &x : d["diagnostics"].items())
    if (x["code"].as_string() == "read-error" && x["range"]["start"]["line"] == Json(1)) read_error = true;
  EXPECT_TRUE(read_error) << d.dump();
  s.request(9, "shutdown");
  s.answer(9);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(run(), before);
}

// Folders added to the workspace and taken away: their files join the
// program and leave it, with their diagnostics; a save analyses again.
TEST(LspProtocol, WorkspaceFoldersAndSave) {
  Project p, other(false);
  other.write("q.pl", "%! q(-X) is det.\nq(X) :- atom_length(_, X).\n");
  Server s;
  start(s, p);
  auto folders = [&](const char *which) {
    Json list = Json::array();
    list.push(obj({{"uri", ground::path_uri(other.dir)}, {"name", "other"}}));
    Json event = obj({{"added", Json::array()}, {"removed", Json::array()}});
    event.set(which, list);
    s.notify("workspace/didChangeWorkspaceFolders", obj({{"event", event}}));
  };
  auto next_for = [&](const std::string &uri) {
    for (;;) {
      Json d = s.diagnostics();
      if (d.is_null() || d["uri"].as_string() == uri) return d;
    }
  };
  folders("added");
  Json d = next_for(other.uri("q.pl"));
  ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
  EXPECT_EQ(d["diagnostics"].items()[0]["range"]["start"], obj({{"line", 1}, {"character", 8}}));
  // Saved with the fault mended on disk: the save analyses the file again.
  other.write("q.pl", "%! q(-X) is det.\nq(X) :- atom_length(abc, X).\n");
  s.notify("textDocument/didSave", obj({{"textDocument", obj({{"uri", other.uri("q.pl")}})}}));
  // (Not open, so not analysed yet; opened and saved it is.)
  s.notify("textDocument/didOpen", open_params(other, "q.pl", "%! q(-X) is det.\nq(X) :- atom_length(abc, X).\n"));
  s.notify("textDocument/didSave", obj({{"textDocument", obj({{"uri", other.uri("q.pl")}})}}));
  d = next_for(other.uri("q.pl"));
  EXPECT_EQ(d["diagnostics"].size(), 0u) << d.dump();
  s.notify("textDocument/didClose", obj({{"textDocument", obj({{"uri", other.uri("q.pl")}})}}));
  other.write("q.pl", "%! q(-X) is det.\nq(X) :- atom_length(_, X).\n");
  folders("added");  // already there: nothing changes but the analysis
  d = next_for(other.uri("q.pl"));
  EXPECT_EQ(d["diagnostics"].size(), 1u) << d.dump();
  folders("removed");
  d = next_for(other.uri("q.pl"));
  EXPECT_EQ(d["diagnostics"].size(), 0u) << d.dump();
  // A document that is no Prolog is no part of the program.
  s.notify("textDocument/didOpen",
           obj({{"textDocument", obj({{"uri", other.uri("notes.md")}, {"languageId", "markdown"}, {"version", 1},
                                      {"text", "# p(X :- ."}})}}));
  s.request(4, "textDocument/hover", obj({{"textDocument", obj({{"uri", other.uri("notes.md")}})},
                                          {"position", obj({{"line", 0}, {"character", 2}})}}));
  EXPECT_TRUE(s.answer(4)["result"].is_null());
  for (const Json &m : s.seen) EXPECT_NE(m["params"]["uri"].as_string(), other.uri("notes.md")) << m.dump();
  s.request(3, "shutdown");
  s.answer(3);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A run that cannot read the program says why in a window message, and the
// server goes on answering.
TEST(LspProtocol, UnreadableProgramIsAMessage) {
  Project p;
  Server s({"ROBDD_GROUND_SWIPL=/nonexistent/swipl"});
  start(s, p);
  Json m;
  do {
    m = s.next();
  } while (!m.is_null() && m["method"].as_string() != "window/showMessage");
  std::string text = m["params"]["message"].as_string();
  EXPECT_NE(text.find("could not be read"), std::string::npos) << m.dump();
  EXPECT_NE(text.find("swipl"), std::string::npos) << m.dump();
  s.request(2, "textDocument/hover", obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})},
                                           {"position", obj({{"line", 4}, {"character", 1}})}}));
  Json h = s.answer(2);
  EXPECT_TRUE(h.has("result") && h["result"].is_null()) << h.dump();
  s.request(3, "shutdown");
  s.answer(3);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Files of the workspace that cannot be read (a symbolic link to nothing, a
// named pipe, which a reader must never open) are each an error diagnostic
// at the file's start, and the rest of the program is analysed as ever.
TEST(LspProtocol, UnreadableFilesAreDiagnostics) {
  Project p;
  ASSERT_EQ(symlink((p.dir + "/gone/nowhere.pl").c_str(), (p.dir + "/dangling.pl").c_str()), 0);
  ASSERT_EQ(mkfifo((p.dir + "/pipe.pl").c_str(), 0644), 0);
  Server s;
  start(s, p);
  struct Want {
    const char *file, *says;
    bool seen = false;
  } want[] = {{"dangling.pl", "no such file"}, {"pipe.pl", "named pipe"}, {"shop.pl", "atom_length/2"}};
  for (int k = 0; k < 20 && !(want[0].seen && want[1].seen && want[2].seen); ++k) {
    Json d = s.diagnostics();
    if (d.is_null()) break;
    for (Want &w : want) {
      if (d["uri"].as_string() != p.uri(w.file)) continue;
      ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
      const Json &x = d["diagnostics"].items()[0];
      bool unreadable = std::string(w.file) != "shop.pl";
      EXPECT_EQ(x["severity"], Json(unreadable ? 1 : 2)) << x.dump();
      if (unreadable) {
        EXPECT_EQ(x["code"].as_string(), "read-error") << x.dump();
        EXPECT_EQ(x["range"]["start"]["line"], Json(0)) << x.dump();
      }
      EXPECT_NE(x["message"].as_string().find(w.says), std::string::npos) << x.dump();
      w.seen = true;
    }
  }
  for (const Want &w : want) EXPECT_TRUE(w.seen) << "no diagnostics of " << w.file;
  s.request(2, "shutdown");
  s.answer(2);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(left_over(s.mark()).empty());
}

TEST(LspProtocol, ClientGoneWhileAnalysing) {
  Project p, lib(false);
  lib.write("slow.pl", ":- module(slow, [s/0]).\ns.\n");
  Server s({"ROBDD_GROUND_READER_FAULT=stall:" + lib.dir + "/slow.pl"});
  start(s, p);
  s.notify("textDocument/didOpen", open_params(p, "new.pl", ":- use_module('" + lib.dir + "/slow').\n", 1));
  EXPECT_TRUE(at_least(s.mark(), 3));
  s.close_input();
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_TRUE(left_over(s.mark()).empty());
}

TEST(LspProtocol, ServerKilledWhileAnalysing) {
  Project p, lib(false);
  lib.write("slow.pl", ":- module(slow, [s/0]).\ns.\n");
  Server s({"ROBDD_GROUND_READER_FAULT=stall:" + lib.dir + "/slow.pl"});
  start(s, p);
  s.notify("textDocument/didOpen", open_params(p, "new.pl", ":- use_module('" + lib.dir + "/slow').\n", 1));
  EXPECT_TRUE(at_least(s.mark(), 3));
  kill(s.pid(), SIGKILL);
  s.wait_exit();
  EXPECT_TRUE(left_over(s.mark()).empty());
}

// The diagnostic's range in the negotiated encoding: a line with a 2-byte
// and a 4-byte character (1 and 2 UTF-16 units) before the call.
TEST(LspProtocol, PositionEncodings) {
  std::string line = "p(X) :- Y = 'é𝄞', atom_length(X, Y).";
  size_t b = line.find("atom_length"), e = line.find(").") + 1;
  for (bool utf8 : {false, true}) {
    Project p;
    Server s;
    s.request(1, "initialize", initialize_params(p, Json(), utf8));
    Json r = s.answer(1);
    EXPECT_EQ(r["result"]["capabilities"]["positionEncoding"].as_string(), utf8 ? "utf-8" : "utf-16");
    s.notify("initialized");
    s.notify("textDocument/didOpen", open_params(p, "enc.pl", "%! q(-Z) is det.\nq(Z) :- p(Z).\n" + line + "\n"));
    Json d;
    for (;;) {
      d = s.diagnostics();
      if (d.is_null() || d["uri"].as_string() == p.uri("enc.pl")) break;
    }
    ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
    const Json &range = d["diagnostics"].items()[0]["range"];
    // é: 2 bytes, 1 unit; 𝄞: 4 bytes, 2 units.
    int64_t shift = utf8 ? 0 : 3;
    EXPECT_EQ(range["start"]["line"], Json(2));
    EXPECT_EQ(range["start"]["character"].as_int(), static_cast<int64_t>(b) - shift) << range.dump();
    EXPECT_EQ(range["end"]["character"].as_int(), static_cast<int64_t>(e) - shift) << range.dump();
  }
}

// A change of a range (the server asks for whole texts, but takes these),
// in UTF-16 units: the fix of the faulty call clears its diagnostic.
TEST(LspProtocol, RangeChanges) {
  Project p;
  Server s;
  start(s, p);
  std::string text = read_all(p.dir + "/shop.pl");
  s.notify("textDocument/didOpen", open_params(p, "shop.pl", text));
  Json d = s.diagnostics();
  ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
  // Line 7: "    Label = 'café', atom_length(Name, N)," -- Name is at unit 35.
  std::string line = "    Label = 'café', atom_length(Name, N),";
  int64_t at = ground::units_of(line, line.find("Name"), true);
  Json range = obj({{"start", obj({{"line", 6}, {"character", at}})},
                    {"end", obj({{"line", 6}, {"character", at + 4}})}});
  Json changes = Json::array();
  changes.push(obj({{"range", range}, {"text", "Label"}}));
  s.notify("textDocument/didChange",
           obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}, {"version", 2}})}, {"contentChanges", changes}}));
  for (;;) {
    Json c = s.diagnostics();
    if (c.is_null() || c["version"] == Json(2)) {
      EXPECT_EQ(c["diagnostics"].size(), 0u) << c.dump();
      break;
    }
  }
  s.request(3, "shutdown");
  s.answer(3);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The notes of --check-modes=all (what the analysis cannot prove) are hints,
// given only when initializationOptions ask for them; a definite fault is a
// warning either way, but for one that a comment suppresses.
TEST(LspProtocol, NotesAsHintsWhenAskedFor) {
  const std::string text =
      ":- module(n, [p/1]).\n"
      "p(X) :-\n"
      "    atom_length(X, _),\n"
      "    atom_length(Y, _).\n"
      "p(_) :-\n"
      "    % robdd-ground: ignore\n"
      "    atom_length(_, _).\n";
  for (bool notes : {false, true}) {
    Project p(false);
    p.write("n.pl", text);
    Server s;
    Json options = Json::array();
    if (notes) options.push("--check-modes=all");
    s.request(1, "initialize", initialize_params(p, options));
    Json r = s.answer(1);
    ASSERT_TRUE(r["result"]["capabilities"].is_object()) << r.dump();
    s.notify("initialized");
    s.notify("textDocument/didOpen", open_params(p, "n.pl", text));
    Json d;
    for (;;) {
      d = s.diagnostics();
      if (d.is_null() || d["uri"].as_string() == p.uri("n.pl")) break;
    }
    ASSERT_EQ(d["diagnostics"].size(), notes ? 2u : 1u) << d.dump();
    // In the order of their lines: the note (line 3) before the warning.
    const Json &w = d["diagnostics"].items()[notes ? 1 : 0];
    EXPECT_EQ(w["code"].as_string(), "instantiation-error") << w.dump();
    EXPECT_EQ(w["severity"], Json(2)) << w.dump();
    EXPECT_EQ(w["range"]["start"]["line"], Json(3)) << w.dump();
    if (notes) {
      const Json &h = d["diagnostics"].items()[0];
      EXPECT_EQ(h["code"].as_string(), "maybe-instantiation-error") << h.dump();
      EXPECT_EQ(h["severity"], Json(4)) << h.dump();
      EXPECT_EQ(h["range"]["start"]["line"], Json(2)) << h.dump();
      EXPECT_EQ(h["range"]["start"]["character"], Json(4)) << h.dump();
      EXPECT_EQ(h["source"].as_string(), "robdd-ground") << h.dump();
    }
    s.request(2, "shutdown");
    s.answer(2);
    s.notify("exit");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// Hover and code actions answer from the results: a head, a call, nothing
// on a blank, and no action for a documented predicate.
TEST(LspProtocol, HoverAndCodeActions) {
  Project p;
  Server s;
  start(s, p);
  std::string text = read_all(p.dir + "/shop.pl");
  s.notify("textDocument/didOpen", open_params(p, "shop.pl", text));
  s.diagnostics();
  auto hover = [&](int id, int line, int character) {
    s.request(id, "textDocument/hover",
              obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})},
                   {"position", obj({{"line", line}, {"character", character}})}}));
    return s.answer(id)["result"];
  };
  auto actions = [&](int id, int line) {
    Json pos = obj({{"line", line}, {"character", 0}});
    s.request(id, "textDocument/codeAction",
              obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})},
                   {"range", obj({{"start", pos}, {"end", pos}})},
                   {"context", obj({{"diagnostics", Json::array()}})}}));
    return s.answer(id)["result"];
  };
  Json head = hover(2, 4, 1);  // report(Items) :-
  EXPECT_NE(head["contents"]["value"].as_string().find("shop:report/1"), std::string::npos) << head.dump();
  EXPECT_NE(head["contents"]["value"].as_string().find("success pattern: A1  ground: [1]"), std::string::npos)
      << head.dump();
  EXPECT_EQ(head["range"]["start"], obj({{"line", 4}, {"character", 0}}));
  EXPECT_EQ(head["range"]["end"], obj({{"line", 4}, {"character", 6}}));
  Json call = hover(3, 12, 5);  // total(Xs, T0) in total/2
  EXPECT_NE(call["contents"]["value"].as_string().find("shop:total/2"), std::string::npos) << call.dump();
  EXPECT_NE(call["contents"]["value"].as_string().find("inferred mode line: %! total(++A1, -T)"),
            std::string::npos)
      << call.dump();
  EXPECT_TRUE(hover(4, 2, 0).is_null());  // a blank line
  EXPECT_TRUE(hover(5, 99, 0).is_null());  // past the end
  EXPECT_EQ(actions(6, 4).size(), 0u);     // report/1 is documented
  Json a = actions(7, 12);                 // inside a clause of total/2
  ASSERT_EQ(a.size(), 1u) << a.dump();
  const Json &edit = a.items()[0]["edit"]["changes"][p.uri("shop.pl")].items()[0];
  EXPECT_EQ(edit["newText"].as_string(), "%! total(++A1, -T)\n");
  EXPECT_EQ(edit["range"]["start"], obj({{"line", 10}, {"character", 0}}));
  // Inserted, the line documents total/2: PlDoc's reader takes it, and no
  // action is offered any more.
  std::vector<std::string> lines = ground::split_lines(text);
  lines.insert(lines.begin() + 10, "%! total(++A1, -T)");
  std::string documented;
  for (size_t k = 0; k < lines.size(); ++k) documented += lines[k] + (k + 1 < lines.size() ? "\n" : "");
  s.notify("textDocument/didChange", change_params(p, "shop.pl", documented, 2));
  Json pos = obj({{"line", 13}, {"character", 0}});
  s.request(9, "textDocument/codeAction",
            obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})}, {"range", obj({{"start", pos}, {"end", pos}})},
                 {"context", obj({{"diagnostics", Json::array()}})}}));
  EXPECT_EQ(s.answer(9)["result"].size(), 0u);
  s.request(10, "textDocument/hover",
            obj({{"textDocument", obj({{"uri", p.uri("shop.pl")}})}, {"position", obj({{"line", 11}, {"character", 1}})}}));
  EXPECT_NE(s.answer(10)["result"]["contents"]["value"].as_string().find("shop:total/2"), std::string::npos);
  s.request(8, "shutdown");
  s.answer(8);
  s.notify("exit");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3 && !::testing::GTEST_FLAG(list_tests)) {
    std::fprintf(stderr, "usage: %s ROBDD_GROUND PROJECT\n", argv[0]);
    return 2;
  }
  if (argc == 3) {
    setenv("ROBDD_GROUND", argv[1], 1);
    setenv("LSP_PROJECT", argv[2], 1);
  }
  // The servers keep what they cache in a directory of this run.
  char cache[] = "/tmp/robdd-lsp-cache.XXXXXX";
  if (mkdtemp(cache)) setenv("XDG_CACHE_HOME", cache, 1);
  int status = RUN_ALL_TESTS();
  std::system(("rm -rf '" + std::string(cache) + "'").c_str());
  return status;
}
