// Fingerprints, suppression comments, baselines and SARIF (ci.h).
#include "ci.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "text.h"

namespace ground {

namespace {

// Turns finished diagnostics into what a CI job reads. All four public functions work on the same
// vector of diagnostics: fingerprint fills in the hash that baseline looks up and write_sarif
// prints, so it has to run before both. suppress and baseline only set flags and drop nothing,
// which leaves it to write_sarif to report those flags beside each result. The helpers before them
// hash, trim, read suppression comments and build URIs.
uint64_t fnv1a(const std::string &s, uint64_t h = 1469598103934665603ULL) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string hex(uint64_t h) {
  // Sixteen digits and the terminator. The zero padding gives every hash the same width: 255
  // becomes 00000000000000ff.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

std::string trim(const std::string &s) {
  // For a line of blanks both searches give npos, so a is tested before the length is computed.
  // The \r drops the end of a CRLF line that getline leaves.
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The rules a suppression comment names: {"*"} for all, empty when the
// line is no such comment.
std::set<std::string> suppressed_rules(const std::string &line) {
  std::string t = trim(line);
  std::set<std::string> out;
  if (t.empty() || t[0] != '%') return out;
  // Several percent signs may open the comment: "%% robdd-ground: ignore" counts too.
  size_t body = t.find_first_not_of('%');
  if (body == std::string::npos) return out;
  t = trim(t.substr(body));
  const std::string tag = "robdd-ground:";
  if (t.compare(0, tag.size(), tag) != 0) return out;
  std::istringstream in(t.substr(tag.size()));
  std::string word;
  // The word ends at a blank, so "ignored" or "ignore,RULE" is another word and suppresses
  // nothing.
  if (!(in >> word) || word != "ignore") return out;
  std::string rest, r;
  std::getline(in, rest);
  // With commas made blanks, "a,b" and "a, b" both split into the rules a and b.
  for (char &c : rest)
    if (c == ',') c = ' ';
  std::istringstream rs(rest);
  while (rs >> r) out.insert(r);
  if (out.empty()) out.insert("*");
  return out;
}

// A URI reference for a file path: relative to the working directory when
// the path lies under it (or is relative), else a file URI; characters
// outside the unreserved ones and '/' percent-encoded.
std::string uri_of(const std::string &path, const std::string &cwd, bool &relative) {
  std::string p = path;
  relative = true;
  if (!p.empty() && p[0] == '/') {
    // The character after the prefix must be a slash: under /a/b, the path /a/b/x.pl becomes x.pl,
    // but /a/bc/x.pl stays absolute.
    if (!cwd.empty() && p.compare(0, cwd.size(), cwd) == 0 && p.size() > cwd.size() && p[cwd.size()] == '/')
      p = p.substr(cwd.size() + 1);
    else
      relative = false;
  }
  while (p.compare(0, 2, "./") == 0) p = p.substr(2);
  std::string o = relative ? "" : "file://";
  // Unsigned, because isalnum is undefined for negative values and %02X would print a
  // sign-extended byte with more than two digits. A space becomes %20.
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      o += static_cast<char>(c);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      o += b;
    }
  }
  return o;
}

std::string working_directory() {
  char buf[PATH_MAX];
  // An empty result makes uri_of keep absolute paths whole and write_sarif leave out the base URI.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

void fingerprint(std::vector<Diagnostic> &ds) {
  std::map<std::string, int> seen;
  for (Diagnostic &d : ds) {
    // The newlines keep neighbouring fields apart, so that "ab" then "c" does not hash like "a"
    // then "bc".
    std::string key = d.rule + '\n' + d.file + '\n' + d.caller + '\n' + d.callee + '\n' +
                      std::to_string(d.argument) + '\n' + d.message;
    // The vector's order decides which of several equal diagnostics gets 0, so it should be
    // settled before this runs.
    int k = seen[key]++;
    d.fingerprint = hex(fnv1a(key + '\n' + std::to_string(k)));
  }
}

void suppress(std::vector<Diagnostic> &ds) {
  std::map<std::string, std::vector<std::string>> files;
  for (Diagnostic &d : ds) {
    // The first line has none above it, and a diagnostic without a file has nothing to read.
    if (d.file.empty() || d.line < 2) continue;
    // Each file is read once and kept for its later diagnostics. One that cannot be opened is kept
    // as no lines, which the bounds test below then skips.
    auto it = files.find(d.file);
    if (it == files.end()) {
      std::vector<std::string> lines;
      std::ifstream in(d.file);
      std::string l;
      while (std::getline(in, l)) lines.push_back(l);
      it = files.emplace(d.file, std::move(lines)).first;
    }
    const std::vector<std::string> &lines = it->second;
    size_t above = static_cast<size_t>(d.line - 2);
    if (above >= lines.size()) continue;
    std::set<std::string> rules = suppressed_rules(lines[above]);
    d.suppressed = rules.count("*") || rules.count(d.rule);
  }
}

bool baseline(std::vector<Diagnostic> &ds, const std::string &path, bool &wrote, std::string &err) {
  wrote = false;
  std::ifstream in(path);
  if (in) {
    std::set<std::string> known;
    std::string l;
    while (std::getline(in, l)) {
      std::string t = trim(l);
      if (t.empty() || t[0] == '#') continue;
      // Only the first field is compared; the rest of the line is for people.
      known.insert(t.substr(0, t.find_first_of(" \t")));
    }
    // getline stops at the end of the file and at a read error alike; bad() tells them apart.
    if (in.bad()) {
      err = "cannot read the baseline " + path;
      return false;
    }
    for (Diagnostic &d : ds) d.baselined = known.count(d.fingerprint) != 0;
    return true;
  }
  std::ofstream out(path);
  out << "# robdd-ground --check-modes baseline: the diagnostics left alone, one a line\n"
         "# (fingerprint, rule, file:line: message); only diagnostics not listed here\n"
         "# count for the exit status. Delete the file to make it anew.\n";
  for (Diagnostic &d : ds) {
    d.baselined = true;
    out << d.fingerprint << ' ' << d.rule << ' ' << d.file << ':' << d.line << ": " << d.message << '\n';
  }
  // Closing flushes the buffer, so a write that fails only then still shows in the test below.
  out.close();
  if (!out) {
    err = "cannot write the baseline " + path;
    return false;
  }
  wrote = true;
  return true;
}

void write_sarif(const std::vector<Diagnostic> &ds, bool notes, bool with_baseline,
                 const std::string &version) {
  std::string cwd = working_directory();
  std::printf("{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
              "  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n"
              "      \"tool\": {\"driver\": {\"name\": \"robdd-ground\", \"version\": %s, \"rules\": [",
              json_string(version).c_str());
  std::map<std::string, size_t> index;
  for (size_t k = 0; k < kRuleCount; ++k) {
    const Rule &r = kRules[k];
    index[r.id] = k;
    std::printf("%s\n        {\"id\": %s, \"name\": %s, \"shortDescription\": {\"text\": %s}, "
                "\"defaultConfiguration\": {\"level\": \"%s\"}}",
                k ? "," : "", json_string(r.id).c_str(), json_string(r.id).c_str(),
                json_string(r.text).c_str(), severity_name(r.severity));
  }
  std::printf("\n      ]}},\n");
  if (!cwd.empty()) {
    // An empty working directory keeps uri_of from shortening the path, which gives a file URI;
    // the slash added at the end makes it a base for relative ones.
    bool rel = false;
    std::string base = uri_of(cwd + "/", "", rel);
    std::printf("      \"originalUriBaseIds\": {\"%%SRCROOT%%\": {\"uri\": %s}},\n", json_string(base).c_str());
  }
  std::printf("      \"results\": [");
  bool first = true;
  for (const Diagnostic &d : ds) {
    // Notes are skipped before the comma is chosen, hence a flag and not the loop's position.
    if (d.severity == Diagnostic::Note && !notes) continue;
    std::printf("%s\n        {\"ruleId\": %s", first ? "" : ",", json_string(d.rule).c_str());
    first = false;
    auto r = index.find(d.rule);
    if (r != index.end()) std::printf(", \"ruleIndex\": %zu", r->second);
    std::printf(", \"level\": \"%s\", \"message\": {\"text\": %s}", severity_name(d.severity),
                json_string(d.message).c_str());
    if (!d.file.empty()) {
      bool rel = true;
      std::string uri = uri_of(d.file, cwd, rel);
      std::printf(", \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": %s%s}",
                  json_string(uri).c_str(), rel ? ", \"uriBaseId\": \"%SRCROOT%\"" : "");
      // SARIF lines start at 1, so a diagnostic without a line gets no region.
      if (d.line > 0) std::printf(", \"region\": {\"startLine\": %lld}", static_cast<long long>(d.line));
      std::printf("}}]");
    }
    std::printf(", \"partialFingerprints\": {\"robddGround/v1\": \"%s\"}", d.fingerprint.c_str());
    if (d.suppressed) std::printf(", \"suppressions\": [{\"kind\": \"inSource\"}]");
    if (with_baseline) std::printf(", \"baselineState\": \"%s\"", d.baselined ? "unchanged" : "new");
    std::printf("}");
  }
  std::printf("\n      ]\n    }\n  ]\n}\n");
}

}  // namespace ground
