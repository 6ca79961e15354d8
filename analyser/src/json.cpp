// The JSON value, its reader and its writer.
#include "json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ground {

namespace {

// Accessors that return references hand out these constants when the value has another type or the
// key is missing, so the reference stays valid after the call returns.
const std::string kEmptyString;
const std::vector<Json> kEmptyItems;
const Json::Members kEmptyMembers;
const Json kNull;

// The length of the UTF-8 sequence at s[i] (1..4), or 0 when it is not
// well formed (overlong forms, surrogates and code points past U+10FFFF
// included).
size_t utf8_length(const std::string &s, size_t i) {
  // Plain char may be signed; without the cast a byte of 0x80 or more could be negative and pass
  // the ASCII test.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // 0xC0 and 0xC1 could only start overlong forms and 0xF5 and up only code points past U+10FFFF,
  // so no range takes them.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is refused before its continuation bytes are read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Two-byte forms need no overlong test because their lead byte starts at 0xC2. E0 80 80 decodes
  // to 0 and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a surrogate.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Checks nothing: the caller must pass a code point of at most 0x10FFFF that is no surrogate.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void put_utf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void quote_to(const std::string &s, std::string &o) {
  o += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      case '\r': o += "\\r"; break;
      case '\b': o += "\\b"; break;
      case '\f': o += "\\f"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else if (c < 0x80) {
          o += static_cast<char>(c);
        } else {
          // A byte that starts no well-formed sequence is written as
          // U+FFFD, so that the text stays valid UTF-8.
          size_t n = utf8_length(s, i);
          if (n == 0) {
            o += "\xEF\xBF\xBD";
            // Only the bad byte is skipped, so a good character after it survives: C3 41 is
            // written as U+FFFD followed by A.
            ++i;
          } else {
            o.append(s, i, n);
            i += n;
          }
          // This branch has already advanced i by the right amount, so it must bypass the shared
          // increment below the switch.
          continue;
        }
    }
    ++i;
  }
  o += '"';
}

// A recursive descent parser with one cursor, pos_, that only moves forward. Each parsing method
// leaves the cursor just past what it accepted, or returns false with the reason in err_, and the
// callers pass that false straight up.
class Reader {
 public:
  explicit Reader(const std::string &t) : t_(t) {}

  // Accepts exactly one value with optional white space around it: "1 2" fails at byte 2. The
  // offset reported is where the cursor stopped, which can lie past the start of the faulty token.
  // On failure out may hold a partly built value.
  bool document(Json &out, std::string &err) {
    space();
    if (!value(out, 0)) {
      err = err_ + " at byte " + std::to_string(pos_);
      return false;
    }
    space();
    if (pos_ != t_.size()) {
      err = "unexpected text after the JSON value at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  // Keeps the first reason recorded and returns false, so that a caller can report and leave in
  // one statement.
  bool fail(const char *why) {
    if (err_.empty()) err_ = why;
    return false;
  }
  void space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
      ++pos_;
  }
  // compare stops at the end of the text, so a truncated word merely differs. What follows the
  // word is left to the caller: in "nullx" the x is refused as text after the value.
  bool literal(const char *word) {
    size_t n = std::strlen(word);
    if (t_.compare(pos_, n, word) != 0) return fail("unknown literal");
    pos_ += n;
    return true;
  }

  bool value(Json &out, int depth) {
    // Bounds the recursion, and so the stack, on hostile or broken nesting. The outermost value
    // has depth 0, so 513 nested arrays are read and a 514th is refused.
    if (depth > 512) return fail("nesting too deep");
    if (pos_ >= t_.size()) return fail("unexpected end of the text");
    char c = t_[pos_];
    switch (c) {
      case 'n':
        out = Json();
        return literal("null");
      case 't':
        out = Json(true);
        return literal("true");
      case 'f':
        out = Json(false);
        return literal("false");
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case '[': {
        ++pos_;
        out = Json::array();
        space();
        // The empty array is settled before the loop. Inside the loop a value must follow each
        // comma, which makes "[1,]" an error.
        if (pos_ < t_.size() && t_[pos_] == ']') {
          ++pos_;
          return true;
        }
        for (;;) {
          Json item;
          space();
          if (!value(item, depth + 1)) return false;
          out.push(std::move(item));
          space();
          if (pos_ < t_.size() && t_[pos_] == ',') {
            ++pos_;
            continue;
          }
          if (pos_ < t_.size() && t_[pos_] == ']') {
            ++pos_;
            return true;
          }
          return fail("expected ',' or ']' in an array");
        }
      }
      case '{': {
        ++pos_;
        out = Json::object();
        space();
        if (pos_ < t_.size() && t_[pos_] == '}') {
          ++pos_;
          return true;
        }
        for (;;) {
          space();
          std::string key;
          if (pos_ >= t_.size() || t_[pos_] != '"') return fail("expected a string key in an object");
          if (!string(key)) return false;
          space();
          if (pos_ >= t_.size() || t_[pos_] != ':') return fail("expected ':' after an object key");
          ++pos_;
          space();
          Json v;
          if (!value(v, depth + 1)) return false;
          // A repeated key replaces the earlier value but keeps its place: {"a":1,"b":2,"a":3}
          // reads as a = 3, then b = 2.
          out.set(key, std::move(v));
          space();
          if (pos_ < t_.size() && t_[pos_] == ',') {
            ++pos_;
            continue;
          }
          if (pos_ < t_.size() && t_[pos_] == '}') {
            ++pos_;
            return true;
          }
          return fail("expected ',' or '}' in an object");
        }
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail("unexpected character");
    }
  }

  // The scan enforces the JSON grammar itself, because strtod also takes forms JSON forbids, such
  // as hexadecimal and "inf".
  bool number(Json &out) {
    size_t start = pos_;
    if (t_[pos_] == '-') ++pos_;
    // Returns how many digits it passed, so that each part of the number can insist on at least
    // one.
    auto digits = [&]() {
      size_t d = pos_;
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
      return pos_ - d;
    };
    // A leading zero ends the integer part: "012" reads as 0, and the caller then meets "12" and
    // refuses it.
    if (pos_ < t_.size() && t_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("bad number");
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("bad number");
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("bad number");
    }
    std::string text = t_.substr(start, pos_ - start);
    out = Json(std::strtod(text.c_str(), nullptr));
    return true;
  }

  // Reads four hexadecimal digits from the cursor, most significant first: "00e9" gives 0xE9. v is
  // meaningful only when the result is true.
  bool hex4(uint32_t &v) {
    if (pos_ + 4 > t_.size()) return fail("bad \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = t_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return fail("bad \\u escape");
    }
    return true;
  }

  // Expects the cursor on the opening quote and appends the decoded text to s.
  bool string(std::string &s) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= t_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= t_.size()) return fail("unterminated string");
        char e = t_[pos_++];
        switch (e) {
          case '"': s += '"'; break;
          case '\\': s += '\\'; break;
          case '/': s += '/'; break;
          case 'b': s += '\b'; break;
          case 'f': s += '\f'; break;
          case 'n': s += '\n'; break;
          case 'r': s += '\r'; break;
          case 't': s += '\t'; break;
          case 'u': {
            uint32_t cp;
            if (!hex4(cp)) return false;
            // A code point past U+FFFF is written as two escapes, high surrogate first. D83D and
            // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. Either half alone is an error, since
            // UTF-8 cannot carry it.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              uint32_t lo;
              if (t_.compare(pos_, 2, "\\u") != 0) return fail("lone surrogate in a \\u escape");
              pos_ += 2;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate in a \\u escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("lone surrogate in a \\u escape");
            }
            put_utf8(s, cp);
            break;
          }
          default:
            return fail("bad escape in a string");
        }
        continue;
      }
      if (c < 0x80) {
        s += static_cast<char>(c);
        ++pos_;
        continue;
      }
      // Raw multi-byte characters are validated and then copied unchanged, so no ill-formed UTF-8
      // enters a string through the reader.
      size_t n = utf8_length(t_, pos_);
      if (n == 0) return fail("invalid UTF-8 in a string");
      s.append(t_, pos_, n);
      pos_ += n;
    }
  }

  // Held by reference, so the text must outlive the reader.
  const std::string &t_;
  size_t pos_ = 0;
  std::string err_;
};

}  // namespace

int64_t Json::as_int(int64_t dflt) const {
  // The bound lies below 2^53, where a double still holds every integer exactly, and keeps the
  // cast in range. Writing it as a negated comparison sends NaN to the default as well; 2.5 fails
  // the floor test.
  if (type_ != Number || !(std::fabs(num_) < 9.0e15) || num_ != std::floor(num_)) return dflt;
  return static_cast<int64_t>(num_);
}

const std::string &Json::as_string() const { return type_ == String ? str_ : kEmptyString; }
const std::vector<Json> &Json::items() const { return type_ == Array ? items_ : kEmptyItems; }
const Json::Members &Json::members() const { return type_ == Object ? members_ : kEmptyMembers; }

// A missing key and a non-object both give null, so lookups can be chained without checks. An
// explicit null looks the same; has() tells them apart.
const Json &Json::operator[](const std::string &key) const {
  if (type_ != Object) return kNull;
  for (const auto &m : members_)
    if (m.first == key) return m.second;
  return kNull;
}

bool Json::has(const std::string &key) const {
  if (type_ != Object) return false;
  for (const auto &m : members_)
    if (m.first == key) return true;
  return false;
}

// The first set turns a null into an object. Members keep the order of first insertion, which is
// the order dump writes.
Json &Json::set(const std::string &key, Json v) {
  if (type_ == Null) type_ = Object;
  for (auto &m : members_)
    if (m.first == key) {
      m.second = std::move(v);
      return *this;
    }
  members_.emplace_back(key, std::move(v));
  return *this;
}

Json &Json::push(Json v) {
  // A null becomes an array only on its first push; an array that may stay empty has to start from
  // Json::array(), or it is written as null.
  if (type_ == Null) type_ = Array;
  items_.push_back(std::move(v));
  return *this;
}

size_t Json::size() const {
  return type_ == Array ? items_.size() : type_ == Object ? members_.size() : 0;
}

bool Json::operator==(const Json &o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Null: return true;
    case Bool: return bool_ == o.bool_;
    case Number: return num_ == o.num_;
    case String: return str_ == o.str_;
    case Array: return items_ == o.items_;
    // Members are compared in sequence, so two objects with the same pairs in a different order
    // are unequal.
    case Object: return members_ == o.members_;
  }
  return false;
}

void Json::dump_to(std::string &out) const {
  switch (type_) {
    case Null: out += "null"; break;
    case Bool: out += bool_ ? "true" : "false"; break;
    case Number: {
      // JSON has no notation for infinity or NaN, so they do not survive a round trip.
      if (!std::isfinite(num_)) {
        out += "null";
      } else if (num_ == std::floor(num_) && std::fabs(num_) < 9.0e15) {
        // Whole numbers in this range print without fraction or exponent: 1e3 comes out as 1000.
        out += std::to_string(static_cast<long long>(num_));
      } else {
        char b[32];
        // Seventeen significant digits are enough to read the same double back, at the price of
        // 0.1 printing as 0.10000000000000001.
        std::snprintf(b, sizeof b, "%.17g", num_);
        out += b;
      }
      break;
    }
    case String: quote_to(str_, out); break;
    case Array:
      out += '[';
      for (size_t k = 0; k < items_.size(); ++k) {
        if (k) out += ',';
        items_[k].dump_to(out);
      }
      out += ']';
      break;
    case Object:
      out += '{';
      for (size_t k = 0; k < members_.size(); ++k) {
        if (k) out += ',';
        quote_to(members_[k].first, out);
        out += ':';
        members_[k].second.dump_to(out);
      }
      out += '}';
      break;
  }
}

std::string Json::dump() const {
  std::string s;
  dump_to(s);
  return s;
}

bool Json::parse(const std::string &text, Json &out, std::string &err) {
  Reader r(text);
  return r.document(out, err);
}

std::string json_quote(const std::string &s) {
  std::string o;
  quote_to(s, o);
  return o;
}

}  // namespace ground
