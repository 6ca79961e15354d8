/*
** Replays fuzz inputs without libFuzzer: every file named on the command
** line, or every file of a directory named there (but its *.md notes),
** runs as one program.
** With --random N SEED it also runs N programs made of random bytes.
** A failing program aborts with its message; otherwise prints a summary.
** Usage: fuzz_replay [--trace] [--random N SEED] PATH...
*/
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "program.h"

static bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::vector<std::string> files_of(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.' && !strstr(e->d_name, ".md"))
        out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

static bool run_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  fuzz::run_program(bytes.data(), bytes.size());
  return true;
}

int main(int argc, char **argv) {
  fuzz::start();
  std::vector<std::string> paths;
  long random_runs = 0;
  unsigned long seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--trace")) {
      fuzz::set_trace(true);
    } else if (!strcmp(argv[i], "--random") && i + 2 < argc) {
      random_runs = strtol(argv[i + 1], nullptr, 10);
      seed = strtoul(argv[i + 2], nullptr, 10);
      i += 2;
    } else if (argv[i][0] == '-') {
      fprintf(stderr, "usage: fuzz_replay [--trace] [--random N SEED] PATH...\n");
      return 2;
    } else {
      paths.push_back(argv[i]);
    }
  }
  long programs = 0;
  for (const std::string &p : paths) {
    std::vector<std::string> files = is_dir(p) ? files_of(p) : std::vector<std::string>{p};
    for (const std::string &f : files) {
      if (!run_file(f))
        return 1;
      ++programs;
    }
  }
  std::mt19937_64 rng(seed);
  for (long r = 0; r < random_runs; ++r) {
    std::vector<uint8_t> bytes(16 + rng() % 400);
    for (auto &b : bytes)
      b = uint8_t(rng());
    fuzz::run_program(bytes.data(), bytes.size());
    ++programs;
  }
  printf("fuzz_replay: %ld programs passed\n", programs);
  return 0;
}
