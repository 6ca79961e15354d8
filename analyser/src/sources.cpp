// Source reading: the input files, the reader's command line, and the
// queue that hands files to the readers and parses their records in a
// fixed order.
#include "sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "cache.h"
#include "clock.h"
#include "protocol.h"
#include "readers.h"

namespace ground {

namespace {

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_suffix(const std::string &n, const char *suffix) {
  size_t k = std::strlen(suffix);
  return n.size() > k && n.compare(n.size() - k, k, suffix) == 0;
}

void pl_files_under(const std::string &dir, std::vector<std::string> &out, size_t &skipped, int depth) {
  if (depth > 64) return;
  DIR *d = opendir(dir.c_str());
  if (!d) {
    out.push_back(dir);  // the reader reports it
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (auto &n : names) {
    std::string p = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      pl_files_under(p, out, skipped, depth + 1);
    else if (has_suffix(n, ".pl") || has_suffix(n, ".prolog"))
      out.push_back(p);
    else if (has_suffix(n, ".pro") || has_suffix(n, ".P"))
      ++skipped;
  }
}

std::string exe_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s(buf);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool readable(const std::string &p) { return access(p.c_str(), R_OK) == 0; }

// The reader's script, reader/normalise.pl: $ROBDD_GROUND_NORMALISER, next
// to the program (build tree), in ../share/robdd (installed), or in the
// source tree.
std::string find_normaliser() {
  if (const char *e = std::getenv("ROBDD_GROUND_NORMALISER")) return e;
  std::string d = exe_dir();
  for (const std::string &c : {d + "/reader/normalise.pl", d + "/../share/robdd/reader/normalise.pl",
                               d + "/../analyser/reader/normalise.pl"})
    if (readable(c)) return c;
  return std::string();
}

// The clause normaliser's foreign library: next to the program (build
// tree) or in the library directory it is installed in; empty when absent.
std::string find_clauses_lib() {
  std::string d = exe_dir();
  for (const std::string &c : {d + "/reader/normalise_clauses.so", d + "/" ROBDD_GROUND_CLAUSES_LIB})
    if (readable(c)) return c;
  return std::string();
}

// The reader script opens with a comment that names it.
bool is_normaliser(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[256];
  size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  head[n] = 0;
  return std::strstr(head, "normalise.pl: reads Prolog source files") != nullptr;
}

// swipl ($ROBDD_GROUND_SWIPL, a path or a name looked up on PATH).
std::string find_swipl() {
  std::string name = "swipl";
  if (const char *e = std::getenv("ROBDD_GROUND_SWIPL")) name = e;
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char *path = std::getenv("PATH");
  std::string ps = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= ps.size()) {
    size_t end = ps.find(':', start);
    if (end == std::string::npos) end = ps.size();
    std::string dir = ps.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string c = dir + "/" + name;
    struct stat st;
    if (stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(c.c_str(), X_OK) == 0) return c;
    start = end + 1;
  }
  return std::string();
}

// The reader's command line: it reads the files handed to it on stdin.
std::vector<std::string> reader_args(const ReadOptions &opt, const std::string &swipl,
                                     const std::string &script, const std::string &lib) {
  std::vector<std::string> args{swipl, "--no-packs", script, "--"};
  if (opt.fd_ops) args.push_back("--fd-ops");
  if (opt.follow) args.push_back("--follow");
  args.push_back("--clauses-lib");
  args.push_back(lib);
  if (opt.modes) args.push_back("--modes");
  args.push_back("--serve");
  return args;
}

// What the records of a file depend on besides the file itself: the
// reader's command line (its options), its script and modules, its C++
// library, SWI-Prolog (its program file), and the environment variables
// that change reading. Part of every key of the cache.
std::string reader_identity(const std::vector<std::string> &args, const std::string &script,
                            const std::string &lib) {
  std::string id = "robdd-ground reader 1";
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--clauses-lib" && args[i] != lib && args[i] != script) id += " " + args[i];
  auto stamp = [&](const std::string &path) {
    char real[PATH_MAX];
    struct stat st;
    std::string p = realpath(path.c_str(), real) ? std::string(real) : path;
    if (stat(p.c_str(), &st) == 0)
      id += "\n" + p + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
  };
  stamp(args[0]);
  auto contents = [&](const std::string &path) {
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
      char buf[1 << 16];
      size_t n;
      std::string all;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      std::fclose(f);
      id += "\n" + path + " " + hash_bytes(all.data(), all.size()).hex();
    }
  };
  // The reader's files: the script's directory holds its modules.
  std::string dir = script.substr(0, script.rfind('/') == std::string::npos ? 0 : script.rfind('/'));
  if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (has_suffix(n, ".pl")) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto &n : names) contents((dir.empty() ? std::string(".") : dir) + "/" + n);
  }
  contents(lib);
  for (const char *v : {"ROBDD_GROUND_PROLOG_CLAUSES", "ROBDD_GROUND_DEBUG"})
    if (std::getenv(v)) id += std::string("\n") + v;
  return id;
}

int core_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// Each file is known by what it resolves to, so that a file named on the
// command line and imported by another one is read once.
std::string file_key(const std::string &path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  return std::string(1, '\0') + path;
}

off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The files of the program: the given ones and those they ask for. Files
// are read in any order, by any reader, but enter the program in a fixed
// order: the given files, then breadth first the files each one asks for,
// in the order it asks. So the program does not depend on the readers.
class FileQueue {
 public:
  FileQueue(const std::vector<std::string> &given, const std::map<std::string, std::string> &texts,
            ReadCache &cache);
  // Takes the pending files that the cache holds, and hands the others to
  // readers while the pool has room.
  bool dispatch(ReaderPool &pool);
  // Records what became of a file; the files it asks for become pending.
  void finish(ReaderEvent &ev);
  // Parses the finished files that are next in the fixed order into the
  // program. False when a line did not parse.
  bool commit(RecordParser &parser, const ReaderPool &pool);
  // The file that is next to enter the program while it is read, or -1.
  int watched() const;
  bool all_committed() const { return committed_ == jobs_.size(); }

 private:
  struct Job {
    std::string path;
    bool given = false, done = false, ok = false, ordered = false, cached = false;
    std::string output, failure;
    std::vector<size_t> asks;
    size_t parsed = 0;  // bytes of output parsed while it was read
  };
  size_t add(const std::string &path, bool given);
  bool parse_job(Job &job, RecordParser &parser);
  // The file that holds path's text when it is not path itself, else "".
  std::string text_of(const std::string &path) const {
    if (texts_.empty()) return std::string();
    auto t = texts_.find(file_key(path));
    return t == texts_.end() ? std::string() : t->second;
  }

  ReadCache &cache_;
  std::vector<Job> jobs_;
  std::unordered_map<std::string, size_t> by_key_;
  std::unordered_map<std::string, std::string> texts_;  // by file_key: the file that holds its text
  std::deque<size_t> pending_;
  std::vector<size_t> order_;
  size_t committed_ = 0, given_total_ = 0, given_done_ = 0;
  bool progress_ = false;
};

FileQueue::FileQueue(const std::vector<std::string> &given, const std::map<std::string, std::string> &texts,
                     ReadCache &cache)
    : cache_(cache) {
  for (auto &[path, text] : texts) texts_[file_key(path)] = text;
  for (auto &f : given) {
    size_t before = jobs_.size(), j = add(f, true);
    if (jobs_.size() > before) {
      jobs_[j].ordered = true;
      order_.push_back(j);
    }
  }
  given_total_ = order_.size();
  progress_ = isatty(2) && given_total_ > 1;
  // The largest files first, so that no reader starts a long file last.
  std::vector<std::pair<off_t, size_t>> by_size;
  for (size_t j : pending_) by_size.emplace_back(-file_size(jobs_[j].path), j);
  std::stable_sort(by_size.begin(), by_size.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  pending_.clear();
  for (auto &e : by_size) pending_.push_back(e.second);
}

size_t FileQueue::add(const std::string &path, bool given) {
  auto it = by_key_.emplace(file_key(path), jobs_.size());
  if (!it.second) return it.first->second;
  Job job;
  job.path = path;
  job.given = given;
  jobs_.push_back(std::move(job));
  pending_.push_back(jobs_.size() - 1);
  return jobs_.size() - 1;
}

// False only when no reader runs and none could be started; with some
// running, the pending files wait for them.
bool FileQueue::dispatch(ReaderPool &pool) {
  // Files from the cache first: they need no reader.
  for (size_t k = 0; k < pending_.size();) {
    size_t j = pending_[k];
    ReaderEvent ev;
    if (!cache_.lookup(jobs_[j].path, jobs_[j].given, text_of(jobs_[j].path), ev.output)) {
      ++k;
      continue;
    }
    pending_.erase(pending_.begin() + static_cast<long>(k));
    ev.job = static_cast<int>(j);
    ev.ok = true;
    jobs_[j].cached = true;
    finish(ev);  // what it asks for is pending now, at the end
  }
  while (!pending_.empty() && pool.can_start()) {
    size_t j = pending_.front();
    const Job &job = jobs_[j];
    if (!pool.start(static_cast<int>(j), request_line(job.path, job.given, text_of(job.path))))
      return pool.busy();
    pending_.pop_front();
  }
  return true;
}

void FileQueue::finish(ReaderEvent &ev) {
  size_t j = static_cast<size_t>(ev.job);
  if (ev.ok && !jobs_[j].cached) cache_.store(jobs_[j].path, jobs_[j].given, text_of(jobs_[j].path), ev.output);
  jobs_[j].done = true;
  jobs_[j].ok = ev.ok;
  jobs_[j].failure = std::move(ev.failure);
  jobs_[j].output = std::move(ev.output);
  for (auto &path : asked_files(jobs_[j].output)) {
    size_t a = add(path, false);  // may move jobs_
    jobs_[j].asks.push_back(a);
  }
}

// One file's records into the program. A file whose reader died or
// overran keeps the records it wrote, and gets an error and the mark that
// every predicate it defines lost clauses.
bool FileQueue::parse_job(Job &job, RecordParser &parser) {
  std::string records = std::move(job.output), err;
  if (!job.ok)
    records = failed_file_records(std::move(records), job.path, job.given,
                                  job.failure + "; its predicates claim nothing");
  // The lines parsed while the file was read are not parsed again (a
  // failed file's own start record, if it wrote none, comes first).
  if (job.parsed > 0) records.erase(0, job.parsed);
  if (!parser.parse(records, err)) {
    std::fprintf(stderr, "robdd-ground: internal error: reader output for %s: %s\n", job.path.c_str(),
                 err.c_str());
    return false;
  }
  return true;
}

int FileQueue::watched() const {
  if (committed_ >= order_.size() || jobs_[order_[committed_]].done) return -1;
  return static_cast<int>(order_[committed_]);
}

bool FileQueue::commit(RecordParser &parser, const ReaderPool &pool) {
  bool ok = true;
  while (committed_ < order_.size() && jobs_[order_[committed_]].done) {
    Job &job = jobs_[order_[committed_++]];
    ok = parse_job(job, parser) && ok;
    for (size_t a : job.asks)
      if (!jobs_[a].ordered) {
        jobs_[a].ordered = true;
        order_.push_back(a);
      }
    if (progress_ && job.given) std::fprintf(stderr, "\rreading %zu/%zu files", ++given_done_, given_total_);
  }
  if (progress_ && given_done_ == given_total_) {
    std::fprintf(stderr, "\r%*s\r", 40, "");
    progress_ = false;
  }
  // The next file in order, still being read: its complete lines so far.
  int w = watched();
  if (const std::string *part = w >= 0 ? pool.partial_output(w) : nullptr) {
    Job &job = jobs_[static_cast<size_t>(w)];
    // (Only records that start as a reader's do: a failed file whose
    // reader wrote no start record gets one of its own first.)
    if (part->size() > job.parsed && part->compare(0, 2, "F ") == 0) {
      std::string err;
      if (!parser.parse(part->substr(job.parsed), err)) {
        std::fprintf(stderr, "robdd-ground: internal error: reader output for %s: %s\n", job.path.c_str(),
                     err.c_str());
        ok = false;
      }
      job.parsed = part->size();
    }
  }
  return ok;
}

}  // namespace

InputFiles input_files(const std::vector<std::string> &inputs) {
  InputFiles r;
  for (auto &in : inputs) {
    if (is_dir(in)) {
      size_t before = r.files.size();
      pl_files_under(in, r.files, r.skipped, 0);
      if (r.files.size() == before) r.empty_dirs.push_back(in);
    } else {
      r.files.push_back(in);
    }
  }
  return r;
}

ReadResult read_sources(const ReadOptions &opt, const std::vector<std::string> &files, Program &prog) {
  ReadResult r;
  std::string swipl = find_swipl();
  if (swipl.empty()) {
    std::fprintf(stderr,
                 "robdd-ground: SWI-Prolog (swipl) not found; install it, for example with "
                 "'apt-get install swi-prolog-nox'\n");
    return r;
  }
  std::string script = find_normaliser();
  if (script.empty()) {
    std::fprintf(stderr,
                 "robdd-ground: the reader's normalise.pl not found in reader/ next to the program or in "
                 "../share/robdd/reader (set ROBDD_GROUND_NORMALISER)\n");
    return r;
  }
  // A script named by the environment is checked first: swipl would run
  // any other file as a program and take the requests for queries.
  if (std::getenv("ROBDD_GROUND_NORMALISER")) {
    std::string why;
    if (!readable(script))
      why = "cannot be read";
    else if (!is_normaliser(script))
      why = "is not robdd-ground's normalise.pl";
    if (!why.empty()) {
      std::fprintf(stderr, "robdd-ground: ROBDD_GROUND_NORMALISER names %s, which %s\n", script.c_str(),
                   why.c_str());
      return r;
    }
  }
  std::string lib = find_clauses_lib();
  if (lib.empty()) {
    std::fprintf(stderr,
                 "robdd-ground: the reader's normalise_clauses.so not found in reader/ next to the program "
                 "or in %s\n",
                 ROBDD_GROUND_CLAUSES_LIB);
    return r;
  }
  std::vector<std::string> args = reader_args(opt, swipl, script, lib);
  ReadCache cache(opt.cache && !std::getenv("ROBDD_GROUND_READER_FAULT") ? ReadCache::default_dir() : "",
                  reader_identity(args, script, lib));
  FileQueue queue(files, opt.texts, cache);
  RecordParser parser(prog);
  bool parsed = true;
  {
    ReaderPool pool(args, opt.jobs > 0 ? opt.jobs : core_count(), opt.file_timeout);
    for (;;) {
      if (!queue.dispatch(pool)) break;
      if (!pool.busy()) {
        // Nothing is pending: everything left came from the cache.
        double p0 = now_s();
        parsed = queue.commit(parser, pool) && parsed;
        r.parse_s += now_s() - p0;
        break;
      }
      for (ReaderEvent &ev : pool.wait(queue.watched())) {
        if (ev.fatal) {
          std::fprintf(stderr, "robdd-ground: could not run %s\n", swipl.c_str());
          return r;
        }
        queue.finish(ev);
      }
      // The idle readers get their next files before the finished ones are
      // parsed, so that reading and parsing overlap.
      if (!queue.dispatch(pool)) break;
      double p0 = now_s();
      parsed = queue.commit(parser, pool) && parsed;
      r.parse_s += now_s() - p0;
    }
    if (!queue.all_committed()) {
      std::fprintf(stderr, "robdd-ground: could not start a SWI-Prolog reader\n");
      return r;
    }
    pool.close_all();
    r.reader_cpu_s = pool.cpu_seconds();
    r.cached = cache.hits();
  }
  prog.finish();
  r.ok = parsed;
  return r;
}

}  // namespace ground
