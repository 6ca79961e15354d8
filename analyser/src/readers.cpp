// The reader processes: started, fed, watched for their time limit and
// replaced, and stopped on SIGINT and SIGTERM.
#include "readers.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "protocol.h"

namespace ground {

namespace {

// SIGINT and SIGTERM reach the pool through this pipe, so that it stops the
// readers outside the handler.
int sig_pipe[2] = {-1, -1};
struct sigaction saved_int, saved_term, saved_pipe;

void on_stop_signal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(sig_pipe[1], &b, 1);
  (void)n;
}

void install_handlers() {
  if (sig_pipe[0] < 0 && pipe2(sig_pipe, O_CLOEXEC | O_NONBLOCK) != 0) sig_pipe[0] = sig_pipe[1] = -1;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // A signal the driver was started with ignored (nohup) stays ignored.
  sigaction(SIGINT, nullptr, &saved_int);
  sigaction(SIGTERM, nullptr, &saved_term);
  if (saved_int.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
  if (saved_term.sa_handler != SIG_IGN) sigaction(SIGTERM, &sa, nullptr);
  // A reader that dies leaves a pipe without a reader: EPIPE, not SIGPIPE.
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, &saved_pipe);
}

void restore_handlers() {
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
}

// A signal that arrived and was not handled yet, or 0.
int pending_signal() {
  unsigned char b = 0;
  if (sig_pipe[0] >= 0 && read(sig_pipe[0], &b, 1) == 1) return b;
  return 0;
}

// Deeply nested terms need a deep C stack in SWI-Prolog's reader.
void raise_stack_limit() {
  const rlim_t want = rlim_t(256) << 20;
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= want) return;
  rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > want) ? want : rl.rlim_max;
  setrlimit(RLIMIT_STACK, &rl);
}

// The child side of a reader: its own process group (terminal signals go to
// the driver, which stops the readers itself), killed with its parent, the
// pipes on stdin and stdout, and default signal dispositions.
[[noreturn]] void exec_reader(int in_rd, int out_wr, pid_t parent, char *const *av) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  dup2(in_rd, 0);
  dup2(out_wr, 1);
  if (!std::getenv("ROBDD_GROUND_DEBUG")) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
  }
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  raise_stack_limit();
  execv(av[0], av);
  _exit(127);
}

std::string status_text(int status) {
  if (WIFSIGNALED(status)) return "the reader was killed by signal " + std::to_string(WTERMSIG(status));
  return "the reader exited with status " + std::to_string(WEXITSTATUS(status));
}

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

}  // namespace

ReaderPool::ReaderPool(std::vector<std::string> argv, int max_readers, double timeout_s)
    : argv_(std::move(argv)), max_(max_readers < 1 ? 1 : static_cast<size_t>(max_readers)),
      timeout_s_(timeout_s) {
  install_handlers();
}

ReaderPool::~ReaderPool() {
  close_all();
  restore_handlers();
}

void ReaderPool::close_all() {
  if (int sig = pending_signal()) on_signal(sig);
  stop_all();
}

bool ReaderPool::can_start() const {
  if (readers_.size() < max_) return true;
  for (const Reader &r : readers_)
    if (r.job < 0) return true;
  return false;
}

bool ReaderPool::busy() const {
  for (const Reader &r : readers_)
    if (r.job >= 0) return true;
  return false;
}

bool ReaderPool::spawn(Reader &r) {
  std::vector<char *> av;
  for (auto &a : argv_) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) exec_reader(in[0], out[1], parent, av.data());
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  // A roomy pipe lets a reader write a whole file while the driver parses.
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  r = Reader();
  r.pid = pid;
  r.in_fd = in[1];
  r.out_fd = out[0];
  return true;
}

bool ReaderPool::start(int job, const std::string &request) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    size_t i = 0;
    while (i < readers_.size() && readers_[i].job >= 0) ++i;
    if (i == readers_.size()) {
      if (readers_.size() >= max_) return false;
      Reader r;
      if (!spawn(r)) return false;
      readers_.push_back(std::move(r));
    }
    Reader &r = readers_[i];
    if (write_all(r.in_fd, request + "\n")) {
      r.job = job;
      r.started = now_s();
      return true;
    }
    reap(r, true);  // it died while idle: replace it
    readers_.erase(readers_.begin() + static_cast<long>(i));
  }
  return false;
}

// Waits for the reader to end (killing it first, or after a short grace
// when it is ending by itself); returns its wait status.
int ReaderPool::reap(Reader &r, bool kill_first) {
  if (r.in_fd >= 0) close(r.in_fd);
  if (r.out_fd >= 0) close(r.out_fd);
  r.in_fd = r.out_fd = -1;
  if (r.pid < 0) return 0;
  int status = 0;
  struct rusage ru;
  pid_t got = 0;
  // A reader may have a child of its own (it forks to load libraries for
  // one file); both are in the reader's process group.
  if (kill_first) {
    kill(-r.pid, SIGKILL);
    kill(r.pid, SIGKILL);
  } else {
    for (int k = 0; k < 200 && (got = wait4(r.pid, &status, WNOHANG, &ru)) == 0; ++k) usleep(5000);
    if (got == 0) {
      kill(-r.pid, SIGKILL);
      kill(r.pid, SIGKILL);
    }
  }
  while (got <= 0) {
    got = wait4(r.pid, &status, 0, &ru);
    if (got < 0 && errno != EINTR) break;
  }
  if (got > 0)
    cpu_s_ += ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  r.pid = -1;
  return status;
}

// The file of reader i is lost: reports what it wrote so far and why, and
// removes the reader (the next start() makes a new one).
void ReaderPool::fail(size_t i, const std::string &why, std::vector<ReaderEvent> &ev) {
  Reader &r = readers_[i];
  bool timed_out = !why.empty();
  int status = reap(r, timed_out);
  if (r.job >= 0) {
    ReaderEvent e;
    e.job = r.job;
    e.output = std::move(r.out);
    e.failure = timed_out ? why : status_text(status);
    e.fatal = WIFEXITED(status) && WEXITSTATUS(status) == 127;
    ev.push_back(std::move(e));
  }
  readers_.erase(readers_.begin() + static_cast<long>(i));
}

// Moves the complete lines of r's buffer into the current file's output; Z
// ends the file.
bool ReaderPool::take_lines(Reader &r, std::vector<ReaderEvent> &ev) {
  size_t start = 0, nl;
  // r.scanned: the bytes already known to hold no newline (a long line
  // arrives in many reads).
  while ((nl = r.buf.find('\n', start == 0 ? r.scanned : start)) != std::string::npos) {
    if (ends_file(r.buf, start, nl)) {
      ReaderEvent e;
      e.job = r.job;
      e.ok = true;
      e.output = std::move(r.out);
      r.out.clear();
      if (r.job >= 0) ev.push_back(std::move(e));
      r.job = -1;
    } else if (r.job >= 0) {
      r.out.append(r.buf, start, nl + 1 - start);
    }
    start = nl + 1;
  }
  r.buf.erase(0, start);
  r.scanned = r.buf.size();
  return true;
}

void ReaderPool::drain(Reader &r, std::vector<ReaderEvent> &ev) {
  char chunk[1 << 16];
  ssize_t n = read(r.out_fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // the reader is gone
    size_t i = static_cast<size_t>(&r - readers_.data());
    fail(i, std::string(), ev);
    return;
  }
  r.buf.append(chunk, static_cast<size_t>(n));
  take_lines(r, ev);
}

void ReaderPool::check_timeouts(std::vector<ReaderEvent> &ev) {
  if (timeout_s_ <= 0) return;
  double now = now_s();
  char why[96];
  std::snprintf(why, sizeof why, "reading took longer than %g s", timeout_s_);
  for (size_t i = readers_.size(); i-- > 0;)
    if (readers_[i].job >= 0 && now - readers_[i].started > timeout_s_) fail(i, why, ev);
}

// Milliseconds until the first running file overruns (-1: no limit).
int ReaderPool::poll_timeout_ms() const {
  if (timeout_s_ <= 0) return -1;
  double now = now_s(), first = 0;
  bool any = false;
  for (const Reader &r : readers_) {
    if (r.job < 0) continue;
    double left = r.started + timeout_s_ - now;
    if (!any || left < first) first = left;
    any = true;
  }
  if (!any) return -1;
  return first <= 0 ? 0 : static_cast<int>(std::ceil(first * 1000)) + 1;
}

std::vector<ReaderEvent> ReaderPool::wait() {
  std::vector<ReaderEvent> ev;
  while (ev.empty() && busy()) {
    std::vector<pollfd> fds{{sig_pipe[0], POLLIN, 0}};
    for (const Reader &r : readers_) fds.push_back({r.out_fd, POLLIN, 0});
    int n = poll(fds.data(), fds.size(), poll_timeout_ms());
    if (n < 0 && errno != EINTR) break;
    if (int sig = pending_signal()) on_signal(sig);
    for (size_t i = readers_.size(); n > 0 && i-- > 0;)
      if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) drain(readers_[i], ev);
    check_timeouts(ev);
  }
  return ev;
}

void ReaderPool::stop_all() {
  for (Reader &r : readers_) reap(r, true);
  readers_.clear();
}

void ReaderPool::on_signal(int sig) {
  stop_all();
  restore_handlers();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace ground
