// The SWI-Prolog reader processes: a pool of up to N of them, each fed one
// file at a time over its standard input (normalise.pl --serve). The pool
// owns the processes: it replaces one that dies or overruns its time on a
// file, and it kills and reaps every one of them when it is destroyed or
// when SIGINT or SIGTERM arrives, so that no process outlives the driver.
#ifndef GROUNDNESS_READERS_H
#define GROUNDNESS_READERS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace ground {

// What became of one file handed to a reader.
struct ReaderEvent {
  int job = -1;
  bool ok = false;      // the reader answered with Z; otherwise it died or timed out
  std::string output;   // the complete lines written for the file (without Z)
  std::string failure;  // why not ok, for the one-line error
  bool fatal = false;   // the reader could not be started at all
};

class ReaderPool {
 public:
  // argv: the reader's command line; at most max_readers at once; a file
  // that takes more than timeout_s seconds (0: no limit) costs its reader.
  ReaderPool(std::vector<std::string> argv, int max_readers, double timeout_s);
  ~ReaderPool();
  ReaderPool(const ReaderPool &) = delete;
  ReaderPool &operator=(const ReaderPool &) = delete;

  // True when start() would find an idle reader or room for a new one.
  bool can_start() const;
  // Hands request (one line, without the newline) for job to a reader.
  // False when no reader could be started (then nothing is running for job).
  bool start(int job, const std::string &request);
  // True while some file is being read.
  bool busy() const;
  // Waits until at least one file is finished and returns what became of
  // the finished ones. On SIGINT or SIGTERM: kills and reaps the readers and
  // ends the driver by the same signal.
  std::vector<ReaderEvent> wait();
  // Stops and reaps every reader (the destructor does it too).
  void close_all();
  // CPU time of the readers reaped so far.
  double cpu_seconds() const { return cpu_s_; }

 private:
  struct Reader {
    pid_t pid = -1;
    int in_fd = -1, out_fd = -1;
    int job = -1;        // the file being read, -1 when idle
    double started = 0;  // when it got that file
    std::string buf;     // output not yet split into lines
    size_t scanned = 0;  // bytes of buf already searched for a newline
    std::string out;     // complete lines of the current file
  };
  bool spawn(Reader &r);
  void drain(Reader &r, std::vector<ReaderEvent> &ev);
  bool take_lines(Reader &r, std::vector<ReaderEvent> &ev);
  void fail(size_t i, const std::string &why, std::vector<ReaderEvent> &ev);
  void check_timeouts(std::vector<ReaderEvent> &ev);
  int poll_timeout_ms() const;
  int reap(Reader &r, bool kill_first);
  void stop_all();
  [[noreturn]] void on_signal(int sig);

  std::vector<std::string> argv_;
  size_t max_;
  double timeout_s_;
  std::vector<Reader> readers_;
  double cpu_s_ = 0;
};

}  // namespace ground

#endif
