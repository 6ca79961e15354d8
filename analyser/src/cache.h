// The cache of read files: the records a reader wrote for a file, kept in
// $XDG_CACHE_HOME/robdd-ground (default ~/.cache/robdd-ground) and used
// again while nothing they depend on has changed: the file's content, the
// reader (its script, its modules, its C++ library, SWI-Prolog), the
// options that change reading, and every file and directory that the
// records name as dependencies (N and ND records, reader/PROTOCOL.md).
// An entry is written to a temporary file and renamed into place, so that
// concurrent runs share the cache; one that is damaged, foreign or stale
// is ignored (and written again after the file is read).
#ifndef GROUNDNESS_CACHE_H
#define GROUNDNESS_CACHE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace ground {

struct Hash128 {
  uint64_t hi = 0, lo = 0;
  bool operator==(const Hash128 &o) const { return hi == o.hi && lo == o.lo; }
  std::string hex() const;
};

// A hash of bytes (two seeds of MurmurHash64A), for keys and contents.
Hash128 hash_bytes(const void *data, size_t n, Hash128 seed = {});

class ReadCache {
 public:
  // dir empty: no cache. reader: what identifies the reader and the
  // reading options (hashed into every key).
  ReadCache(std::string dir, const std::string &reader);
  bool enabled() const { return !dir_.empty(); }
  // The records of path (given or lib) from an entry whose dependencies
  // are all as they were when it was written. text: the file that holds
  // path's text when the reader reads it from another file (an editor's
  // unsaved document), else "": such a file is never in the cache.
  bool lookup(const std::string &path, bool given, const std::string &text, std::string &records);
  // Keeps the records of a file that a reader read to its end.
  void store(const std::string &path, bool given, const std::string &text, const std::string &records);
  // Entries used and written in this run.
  size_t hits() const { return hits_; }
  size_t stores() const { return stores_; }

  // The cache directory of the environment: $XDG_CACHE_HOME/robdd-ground,
  // else $HOME/.cache/robdd-ground, else none.
  static std::string default_dir();

 private:
  bool key_of(const std::string &path, bool given, Hash128 &key);
  std::string entry_path(const Hash128 &key) const;
  // The hash of a file's content (once a run), false when it cannot be read.
  bool content(const std::string &path, Hash128 &h);
  // The stamp of a directory's entries (its change time and inode), or
  // "missing".
  std::string dir_stamp(const std::string &path);

  std::string dir_;
  Hash128 reader_;
  std::string cwd_;
  std::unordered_map<std::string, std::pair<bool, Hash128>> contents_;
  std::unordered_map<std::string, std::string> dirs_;
  size_t hits_ = 0, stores_ = 0;
};

}  // namespace ground

#endif
