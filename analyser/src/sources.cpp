#include "sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ground {

namespace {

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void pl_files_under(const std::string &dir, std::vector<std::string> &out, int depth) {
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
      pl_files_under(p, out, depth + 1);
    else if (n.size() > 3 && n.compare(n.size() - 3, 3, ".pl") == 0)
      out.push_back(p);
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

// normalise.pl: $ROBDD_GROUND_NORMALISER, next to the program (build tree),
// in ../share/robdd (installed), or in the source tree.
std::string find_normaliser() {
  if (const char *e = std::getenv("ROBDD_GROUND_NORMALISER")) return e;
  std::string d = exe_dir();
  for (const std::string &c : {d + "/normalise.pl", d + "/../share/robdd/normalise.pl",
                               d + "/../analyser/normalise.pl"})
    if (readable(c)) return c;
  return std::string();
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

// The reader's command line; file names come after "--" so that names that
// look like options stay file names.
std::vector<std::string> reader_args(const Cli &cli, const std::string &swipl,
                                     const std::string &script,
                                     const std::vector<std::string> &files) {
  std::vector<std::string> args{swipl, "--no-packs", script, "--"};
  if (cli.fd_ops) args.push_back("--fd-ops");
  if (cli.follow) args.push_back("--follow");
  args.push_back("--");
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Starts args[0] with its stdout on a pipe; returns the pid (or -1) and the
// read end in *out_fd.
pid_t spawn_reader(const std::vector<std::string> &args, int *out_fd) {
  std::vector<char *> av;
  for (auto &a : args) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    std::perror("robdd-ground: pipe");
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("robdd-ground: fork");
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      if (!std::getenv("ROBDD_GROUND_DEBUG")) dup2(devnull, 2);
    }
    execv(av[0], av.data());
    _exit(127);
  }
  close(out[1]);
  *out_fd = out[0];
  return pid;
}

// Parses every line from fd into prog, with a progress count of the given
// files on a terminal. Returns false if a line was malformed.
bool parse_stream(int fd, size_t nfiles, Program &prog) {
  FILE *in = fdopen(fd, "r");
  if (!in) {
    close(fd);
    return false;
  }
  bool progress = isatty(2) && nfiles > 1;
  size_t given = 0;
  std::string line, err;
  long lineno = 0;
  bool bad = false;
  char buf[1 << 16];
  while (std::fgets(buf, sizeof buf, in)) {
    line += buf;
    if (line.back() != '\n') continue;
    line.pop_back();
    ++lineno;
    if (!bad && !prog.parse_line(line, err)) {
      std::fprintf(stderr, "robdd-ground: internal error: normaliser output line %ld: %s\n", lineno,
                   err.c_str());
      bad = true;
    }
    if (progress && line.size() > 8 && line.compare(0, 2, "F ") == 0 &&
        line.compare(line.size() - 6, 6, " given") == 0)
      std::fprintf(stderr, "\rreading %zu/%zu files", ++given, nfiles);
    line.clear();
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  std::fclose(in);
  return !bad;
}

// Waits for the reader; false (with a message) unless it exited with 0.
bool reap_reader(pid_t pid, const std::string &swipl, double &cpu) {
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    std::fprintf(stderr, "robdd-ground: could not run %s\n", swipl.c_str());
  else
    std::fprintf(stderr, "robdd-ground: the SWI-Prolog normaliser failed (status %d)\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return false;
}

}  // namespace

std::vector<std::string> input_files(const std::vector<std::string> &inputs) {
  std::vector<std::string> files;
  for (auto &in : inputs) {
    if (is_dir(in))
      pl_files_under(in, files, 0);
    else
      files.push_back(in);
  }
  return files;
}

ReadResult read_sources(const Cli &cli, const std::vector<std::string> &files, Program &prog) {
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
                 "robdd-ground: normalise.pl not found next to the program or in "
                 "../share/robdd (set ROBDD_GROUND_NORMALISER)\n");
    return r;
  }
  int fd = -1;
  pid_t pid = spawn_reader(reader_args(cli, swipl, script, files), &fd);
  if (pid < 0) return r;
  bool parsed = parse_stream(fd, files.size(), prog);
  bool exited = reap_reader(pid, swipl, r.reader_cpu_s);
  if (!exited) return r;
  prog.finish();
  r.ok = parsed;
  return r;
}

}  // namespace ground
