// The cache of read files: keys, entries, and their dependencies.
//
// An entry, one file named by its key's hex under a two-letter directory:
//
//   robdd-ground read cache 1
//   key <hex>
//   file <hex of the content, or missing> <path, percent-encoded>   (each N)
//   dir <stamp> <path, percent-encoded>                              (each ND)
//   records <bytes>
//   <the records>
//   end <hex of everything before this line>
#include "cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol.h"

namespace ground {

namespace {

// Keeps a reader's records on disk and hands them back while what they were made from is
// unchanged. Both lookup and store turn a path into a key from the reader's hash and the file's
// content, and the key's hex names the entry. A lookup checks an entry's checksum, header and key,
// then each dependency line, before it returns records; store writes the same layout through a
// temporary file. Content hashes and directory stamps are remembered for the object's lifetime, so
// both methods judge a dependency by the same first observation.
const char kHeader[] = "robdd-ground read cache 1\n";

// Mixes whole 8-byte blocks, then the tail. With len 11, one block goes through the loop and data
// is left at the 3 remaining bytes, so the switch enters at case 3 and falls through to case 1,
// which multiplies once for the whole tail. Blocks are loaded in the machine's byte order, so
// hashes differ between little-endian and big-endian hosts.
uint64_t murmur64a(const void *key, size_t len, uint64_t seed) {
  const uint64_t m = 0xc6a4a7935bd1e995ull;
  const int r = 47;
  uint64_t h = seed ^ (len * m);
  const unsigned char *data = static_cast<const unsigned char *>(key);
  const unsigned char *end = data + (len / 8) * 8;
  for (; data != end; data += 8) {
    uint64_t k;
    std::memcpy(&k, data, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  switch (len & 7) {
    case 7: h ^= uint64_t(data[6]) << 48; [[fallthrough]];
    case 6: h ^= uint64_t(data[5]) << 40; [[fallthrough]];
    case 5: h ^= uint64_t(data[4]) << 32; [[fallthrough]];
    case 4: h ^= uint64_t(data[3]) << 24; [[fallthrough]];
    case 3: h ^= uint64_t(data[2]) << 16; [[fallthrough]];
    case 2: h ^= uint64_t(data[1]) << 8; [[fallthrough]];
    case 1: h ^= uint64_t(data[0]); h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

bool read_file(const std::string &path, std::string &out) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it as not
  // a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out.clear();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The next line of s from pos (without its newline); false at the end.
bool next_line(const std::string &s, size_t &pos, std::string &line) {
  if (pos >= s.size()) return false;
  size_t nl = s.find('\n', pos);
  if (nl == std::string::npos) return false;
  line.assign(s, pos, nl - pos);
  pos = nl + 1;
  return true;
}

// Creates missing parents first, by recursion that stops at an existing path, at the root or at a
// name without a slash.
bool make_dirs(const std::string &dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  // EEXIST counts as success because another process may create the directory between the stat and
  // the mkdir.
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

std::string Hash128::hex() const {
  char b[33];
  std::snprintf(b, sizeof b, "%016llx%016llx", static_cast<unsigned long long>(hi),
                static_cast<unsigned long long>(lo));
  return b;
}

Hash128 hash_bytes(const void *data, size_t n, Hash128 seed) {
  // The two constants keep the halves different even when seed.hi equals seed.lo, as in the
  // default seed.
  return {murmur64a(data, n, seed.hi ^ 0x2545f4914f6cdd1dull), murmur64a(data, n, seed.lo ^ 0x9e3779b97f4a7c15ull)};
}

std::string ReadCache::default_dir() {
  const char *x = std::getenv("XDG_CACHE_HOME");
  if (x && *x == '/') return std::string(x) + "/robdd-ground";
  const char *h = std::getenv("HOME");
  if (h && *h == '/') return std::string(h) + "/.cache/robdd-ground";
  // An empty result turns the cache off; unset and relative values of both variables end here.
  return std::string();
}

ReadCache::ReadCache(std::string dir, const std::string &reader) : dir_(std::move(dir)) {
  reader_ = hash_bytes(reader.data(), reader.size());
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) cwd_ = buf;
}

bool ReadCache::content(const std::string &path, Hash128 &h) {
  auto it = contents_.find(path);
  if (it == contents_.end()) {
    std::string bytes;
    bool ok = read_file(path, bytes);
    // A failed read is remembered too, with a zero hash, so callers must test the returned bool
    // before using h.
    it = contents_.emplace(path, std::make_pair(ok, ok ? hash_bytes(bytes.data(), bytes.size()) : Hash128{})).first;
  }
  h = it->second.second;
  return it->second.first;
}

std::string ReadCache::dir_stamp(const std::string &path) {
  auto it = dirs_.find(path);
  if (it != dirs_.end()) return it->second;
  struct stat st;
  std::string s = "missing";
  if (stat(path.c_str(), &st) == 0)
    s = std::to_string(st.st_ino) + "." + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  dirs_.emplace(path, s);
  return s;
}

// The key: the reader and its options, the kind and the path as given
// (the records name it), the directory it is relative to, and the content.
bool ReadCache::key_of(const std::string &path, bool given, Hash128 &key) {
  Hash128 c;
  if (!content(path, c)) return false;
  std::string k = reader_.hex() + (given ? " given " : " lib ") + c.hex() + " " + encode_token(path);
  // The same relative path under two working directories may name different files, so the
  // directory joins the key; an absolute path needs none.
  if (path.empty() || path[0] != '/') k += " " + encode_token(cwd_);
  key = hash_bytes(k.data(), k.size());
  return true;
}

std::string ReadCache::entry_path(const Hash128 &key) const {
  std::string h = key.hex();
  return dir_ + "/" + h.substr(0, 2) + "/" + h.substr(2) + ".rec";
}

bool ReadCache::lookup(const std::string &path, bool given, const std::string &text, std::string &records) {
  // A text read from another file (an editor's unsaved document, which
  // the editor may write again while it is read) is never kept.
  if (!enabled() || !text.empty()) return false;
  Hash128 key;
  if (!key_of(path, given, key)) return false;
  std::string e;
  if (!read_file(entry_path(key), e)) return false;
  // The checksum covers everything before the end line.
  size_t end = e.rfind("\nend ");
  // The lengths are "\nend " (5), 32 hex digits and the final newline. With end at 100, the entry
  // must be exactly 138 bytes; the next check rejects anything longer.
  if (end == std::string::npos || e.size() < end + 5 + 32 + 1 || e.back() != '\n') return false;
  Hash128 sum = hash_bytes(e.data(), end + 1);
  if (e.compare(end + 5, 32, sum.hex()) != 0 || e.size() != end + 5 + 32 + 1) return false;
  if (e.compare(0, sizeof kHeader - 1, kHeader) != 0) return false;
  size_t pos = sizeof kHeader - 1;
  std::string line;
  if (!next_line(e, pos, line) || line != "key " + key.hex()) return false;
  while (next_line(e, pos, line)) {
    if (line.compare(0, 5, "file ") == 0) {
      size_t sp = line.find(' ', 5);
      if (sp == std::string::npos) return false;
      std::string want = line.substr(5, sp - 5), dep = decode_token(line.substr(sp + 1));
      Hash128 h;
      // A dependency that was absent when stored still matches while it is absent, and creating it
      // makes the entry stale.
      std::string now = content(dep, h) ? h.hex() : "missing";
      if (now != want) return false;
    } else if (line.compare(0, 4, "dir ") == 0) {
      size_t sp = line.find(' ', 4);
      if (sp == std::string::npos) return false;
      if (dir_stamp(decode_token(line.substr(sp + 1))) != line.substr(4, sp - 4)) return false;
    } else if (line.compare(0, 8, "records ") == 0) {
      char *stop = nullptr;
      unsigned long long n = std::strtoull(line.c_str() + 8, &stop, 10);
      // The count must end exactly where the end line starts. For empty records, pos already
      // equals end + 1 and n is 0.
      if (!stop || *stop || pos + n != end + 1) return false;
      records.assign(e, pos, n);
      ++hits_;
      return true;
    } else {
      return false;
    }
  }
  return false;
}

void ReadCache::store(const std::string &path, bool given, const std::string &text, const std::string &records) {
  if (!enabled() || !text.empty()) return;
  Hash128 key;
  if (!key_of(path, given, key)) return;
  std::string e = kHeader;
  e += "key " + key.hex() + "\n";
  // The dependencies the records name; a file they cannot be kept for
  // (NX) is not kept.
  for (size_t pos = 0; pos < records.size();) {
    size_t nl = records.find('\n', pos);
    if (nl == std::string::npos) nl = records.size();
    // The length test limits this to a line that is exactly NX, not a longer one starting with
    // those letters.
    if (nl - pos == 2 && records.compare(pos, 2, "NX") == 0) return;
    if (records.compare(pos, 2, "N ") == 0) {
      std::string tok = records.substr(pos + 2, nl - pos - 2), dep = decode_token(tok);
      Hash128 h;
      e += "file " + (content(dep, h) ? h.hex() : std::string("missing")) + " " + tok + "\n";
    } else if (records.compare(pos, 3, "ND ") == 0) {
      std::string tok = records.substr(pos + 3, nl - pos - 3);
      e += "dir " + dir_stamp(decode_token(tok)) + " " + tok + "\n";
    }
    pos = nl + 1;
  }
  e += "records " + std::to_string(records.size()) + "\n";
  e += records;
  // The end line must start on its own line, since lookup searches for it with the newline before
  // it.
  if (!records.empty() && records.back() != '\n') return;
  Hash128 sum = hash_bytes(e.data(), e.size());
  e += "end " + sum.hex() + "\n";
  std::string target = entry_path(key), sub = target.substr(0, target.rfind('/'));
  if (!make_dirs(sub)) return;
  // Being in the target's directory keeps the rename within one file system, where it replaces an
  // older entry atomically; the process id separates concurrent runs.
  std::string tmp = target + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t off = 0;
  bool ok = true;
  while (off < e.size()) {
    ssize_t n = write(fd, e.data() + off, e.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a write error only at close, so a failure here also discards the
  // entry.
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), target.c_str()) == 0) {
    ++stores_;
    return;
  }
  unlink(tmp.c_str());
}

}  // namespace ground
