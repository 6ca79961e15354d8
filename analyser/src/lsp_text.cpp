// Framing, URIs, positions and the Prolog text around a position.
#include "lsp_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ground {

namespace {

// Length is compared first, so the loop can index both strings freely. The casts matter because
// tolower has undefined behaviour for a negative char.
bool ieq(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// Strips spaces and tabs only; the \r of a header line is removed before this is called. A string
// of nothing but blanks comes back empty.
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The value of a hex digit, or -1 for any other character, which uri_path tests before it combines
// two digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
// Continuation bytes have the form 10xxxxxx, so this tells the inside of a code point from its
// start.
bool utf8_tail(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length in bytes of the code point that starts with byte c.
size_t cp_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte counts as one
}

// Past the quoted text that starts at line[i] (a quote q): the byte after
// the closing quote, or the line's end. Doubled quotes and \ escapes stay
// inside.
size_t skip_quoted(const std::string &line, size_t i) {
  char q = line[i++];
  while (i < line.size()) {
    if (line[i] == '\\') {
      // The step over an escaped character can land past the end when the line ends in a
      // backslash; the loop then stops and line.size() is returned, never a larger offset.
      i += 2;
      continue;
    }
    if (line[i] == q) {
      // In 'it''s' the quote after "it" is followed by another, so both are skipped and the scan
      // ends after the last quote.
      if (i + 1 < line.size() && line[i + 1] == q) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return line.size();
}

}  // namespace

// Consumes input only when it returns Message: Incomplete and BadHeader leave pos_ where it was.
// After Incomplete the header is parsed again on the next call, and after BadHeader further calls
// fail in the same way.
FrameReader::Result FrameReader::next(std::string &body, std::string &why) {
  // Compact now and then, so that the buffer does not grow without end.
  if (pos_ > (1u << 16) && pos_ * 2 > buf_.size()) {
    // By now more than half of the buffer has been read, so fewer bytes are moved down than are
    // dropped, which keeps the total copying proportional to the input.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  // The header ends at an empty line (CRLF as LSP writes it, a bare LF
  // taken too).
  size_t end = buf_.find("\r\n\r\n", pos_), sep = 4;
  size_t lf = buf_.find("\n\n", pos_);
  // The earlier separator wins. A body may itself contain "\n\n", and that must not be taken for
  // the end of a header that closed with CRLF before it.
  if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
    end = lf;
    sep = 2;
  }
  if (end == std::string::npos) {
    // A header is a few short lines: one that grows past 64 KiB is none.
    if (buf_.size() - pos_ > (1u << 16)) {
      why = "a message header longer than 64 KiB";
      return BadHeader;
    }
    return Incomplete;
  }
  long long length = -1;
  for (size_t p = pos_; p < end;) {
    size_t nl = buf_.find('\n', p);
    // The last header line has its line break inside the separator, so its end is clamped to the
    // header's end.
    if (nl == std::string::npos || nl > end) nl = end;
    std::string line = buf_.substr(p, nl - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = nl + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      why = "a header line without ':'";
      return BadHeader;
    }
    std::string name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    if (ieq(name, "Content-Length")) {
      // Digits only, and at most 15 of them, so the conversion below can neither see a sign nor
      // overflow a long long.
      if (value.empty() || value.size() > 15 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        why = "a bad Content-Length '" + value + "'";
        return BadHeader;
      }
      length = std::atoll(value.c_str());
    }
  }
  if (length < 0) {
    why = "a message header without Content-Length";
    return BadHeader;
  }
  if (static_cast<unsigned long long>(length) > max_body_) {
    why = "a message of " + std::to_string(length) + " bytes, more than the server takes";
    return BadHeader;
  }
  size_t start = end + sep;
  // The separator was found in the buffer, so start is at most buf_.size() and the subtraction
  // cannot wrap around.
  if (buf_.size() - start < static_cast<size_t>(length)) return Incomplete;
  body.assign(buf_, start, static_cast<size_t>(length));
  pos_ = start + static_cast<size_t>(length);
  return Message;
}

std::string frame(const std::string &body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool uri_path(const std::string &uri, std::string &path) {
  if (uri.size() < 7 || !ieq(uri.substr(0, 7), "file://")) return false;
  std::string rest = uri.substr(7);
  if (rest.empty() || rest[0] != '/') {
    // file://localhost/path is the local file too; another host is not.
    if (rest.compare(0, 10, "localhost/") != 0) return false;
    // Drops the nine letters of "localhost" and keeps the slash, so the rest is an absolute path.
    rest = rest.substr(9);
  }
  path.clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    // "%2F" gives 2 * 16 + 15 = 47, a slash. A '%' without two hex digits after it is copied as it
    // stands.
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      path += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      path += rest[i];
    }
  }
  // %00 decodes to a NUL byte, which would cut the path short wherever it is used as a C string,
  // so such a URI is refused.
  return !path.empty() && path.find('\0') == std::string::npos;
}

std::string path_uri(const std::string &path) {
  static const char *kHex = "0123456789ABCDEF";
  std::string u = "file://";
  // The loop variable is unsigned so that c >> 4 stays within 0..15 as an index into kHex. A
  // space, 0x20, becomes "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c))
      u += static_cast<char>(c);
    else {
      u += '%';
      u += kHex[c >> 4];
      u += kHex[c & 15];
    }
  }
  return u;
}

// The result has at least one element: an empty text gives one empty line, and "a\n" gives "a" and
// an empty line after it.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t p = 0;
  for (;;) {
    size_t nl = text.find('\n', p);
    std::string l = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  return lines;
}

int64_t units_of(const std::string &line, size_t bytes, bool utf16) {
  if (bytes > line.size()) bytes = line.size();
  if (!utf16) return static_cast<int64_t>(bytes);
  int64_t u = 0;
  for (size_t i = 0; i < bytes;) {
    size_t n = cp_length(static_cast<unsigned char>(line[i]));
    // A code point of four UTF-8 bytes lies above U+FFFF and takes a surrogate pair in UTF-16;
    // shorter ones take one unit.
    u += n == 4 ? 2 : 1;
    i += n;
  }
  return u;
}

size_t bytes_of(const std::string &line, int64_t units, bool utf16) {
  if (units <= 0) return 0;
  if (!utf16) {
    size_t b = static_cast<size_t>(units) < line.size() ? static_cast<size_t>(units) : line.size();
    while (b > 0 && b < line.size() && utf8_tail(static_cast<unsigned char>(line[b]))) --b;
    return b;
  }
  int64_t u = 0;
  size_t i = 0;
  while (i < line.size()) {
    size_t n = cp_length(static_cast<unsigned char>(line[i]));
    int64_t w = n == 4 ? 2 : 1;
    // A position between the two halves of a surrogate pair stops before the code point: with one
    // letter and then a four-byte character, 2 units give byte 1, since 1 + 2 > 2.
    if (u + w > units) break;
    u += w;
    i += n;
  }
  // A code point cut off by the end of the line can carry i past it, hence the clamp.
  return i < line.size() ? i : line.size();
}

bool atom_at(const std::string &line, size_t at, std::string &name, size_t &begin, size_t &end) {
  if (line.empty()) return false;
  // A cursor at the end of the line, just after the last character, still finds the name that ends
  // there.
  if (at >= line.size()) at = line.size() - 1;
  // Inside a quoted atom: find the quotes around the position.
  for (size_t i = 0; i < line.size() && i <= at;) {
    char c = line[i];
    if (c == '%') break;  // the rest is a comment
    if (c == '\'' || c == '"' || c == '`') {
      size_t e = skip_quoted(line, i);
      if (at >= i && at < e) {
        // Text in double quotes or backquotes is not an atom, whatever words it contains.
        if (c != '\'') return false;
        begin = i;
        end = e;
        name.clear();
        for (size_t k = i + 1; k + 1 < e; ++k) {
          if (line[k] == '\\' && k + 2 < e) {
            name += line[++k];
            continue;
          }
          // A doubled quote stands for one: 'don''t' yields the name don't.
          if (line[k] == '\'' && k + 2 < e && line[k + 1] == '\'') ++k;
          name += line[k];
        }
        return true;
      }
      i = e;
      continue;
    }
    if (c == '0' && i + 1 < line.size() && line[i + 1] == '\'') {
      i += 3;  // 0'c
      continue;
    }
    if (alnum(c)) {
      size_t b = i;
      while (i < line.size() && alnum(line[i])) ++i;
      if (at >= b && at < i) {
        // A word that starts with a capital, '_' or a digit is a variable or a number, not an
        // atom.
        if (!lower(line[b])) return false;
        begin = b;
        end = i;
        name = line.substr(b, i - b);
        return true;
      }
      continue;
    }
    if (i >= at) return false;
    i += cp_length(static_cast<unsigned char>(c));
  }
  return false;
}

int argument_count(const std::vector<std::string> &lines, size_t line, size_t after) {
  if (line >= lines.size() || after >= lines[line].size() || lines[line][after] != '(') return 0;
  int depth = 0, args = 1;
  bool empty = true;
  // Looks at 200 lines at most, which bounds the work when a parenthesis is left open in a long
  // text.
  for (size_t l = line; l < lines.size() && l < line + 200; ++l) {
    const std::string &s = lines[l];
    for (size_t i = l == line ? after : 0; i < s.size();) {
      char c = s[i];
      if (c == '%') break;
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        size_t e = s.find("*/", i + 2);
        if (e == std::string::npos) break;  // a comment on to later lines: not followed
        i = e + 2;
        continue;
      }
      if (c == '\'' || c == '"' || c == '`') {
        if (depth == 1) empty = false;
        i = skip_quoted(s, i);
        continue;
      }
      if (c == '0' && i + 1 < s.size() && s[i + 1] == '\'') {
        if (depth == 1) empty = false;
        i += i + 2 < s.size() && s[i + 2] == '\\' ? 4 : 3;
        continue;
      }
      if (c == '(' || c == '[' || c == '{') {
        if (depth == 1) empty = false;
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        // For (a, [b, c]) the comma at depth 1 raises args to 2, the one inside the list is at
        // depth 2 and is not counted, and the last parenthesis returns 2. The empty flag tells ()
        // from (a), since args starts at 1 for both.
        if (--depth == 0) return empty ? 0 : args;
      } else if (c == ',' && depth == 1) {
        ++args;
      } else if (depth == 1 && c != ' ' && c != '\t') {
        empty = false;
      }
      ++i;
    }
  }
  return -1;
}

namespace {

// strchr also matches the terminating NUL of its string, so c == 0 has to be excluded first.
bool symbol(char c) { return c != 0 && std::strchr("+-*/\\^<>=~:.?@#&$", c) != nullptr; }

// Where the goal around bytes b..e of line starts and ends: at the nearest
// ',', ';', '|', "->" or ":-" at its level of parentheses (or the
// parenthesis that opens or closes the level), with the spaces trimmed.
size_t goal_start(const std::string &line, size_t b) {
  int depth = 0;
  size_t k = b;
  while (k > 0) {
    char d = line[k - 1];
    if (d == ')' || d == ']' || d == '}') ++depth;
    if (d == '(' || d == '[' || d == '{') {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && (d == ',' || d == ';' || d == '|')) break;
    if (depth == 0 && k >= 2 && ((line[k - 2] == '-' && d == '>') || (line[k - 2] == ':' && d == '-'))) break;
    --k;
  }
  while (k < b && (line[k] == ' ' || line[k] == '\t')) ++k;
  return k;
}

size_t goal_end(const std::string &line, size_t e) {
  int depth = 0;
  size_t k = e;
  while (k < line.size()) {
    char d = line[k];
    if (d == '\'' || d == '"' || d == '`') {
      k = skip_quoted(line, k);
      continue;
    }
    if (d == '%') break;
    if (d == '(' || d == '[' || d == '{') ++depth;
    if (d == ')' || d == ']' || d == '}') {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && (d == ',' || d == ';' || d == '|')) break;
    if (depth == 0 && d == '-' && k + 1 < line.size() && line[k + 1] == '>') break;
    // A full stop ends the clause only at the end of the line or before a space or '%', so the
    // point in 1.5 does not end the goal.
    if (depth == 0 && d == '.' && (k + 1 == line.size() || line[k + 1] == ' ' || line[k + 1] == '%')) break;
    ++k;
  }
  while (k > e && (line[k - 1] == ' ' || line[k - 1] == '\t')) --k;
  return k;
}

// call_in_line, with arguments (paren) or as a bare atom.
bool call_with(const std::string &line, const std::string &name, bool paren, size_t &begin, size_t &end) {
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '%') return false;
    size_t b = i, e;
    std::string found;
    if (c == '\'') {
      e = skip_quoted(line, i);
      size_t tb, te;
      // atom_at gives the text without its quotes, so 'foo' in the source matches the name foo.
      if (!atom_at(line, i, found, tb, te)) found.clear();
    } else if (c == '"' || c == '`') {
      i = skip_quoted(line, i);
      continue;
    } else if (alnum(c)) {
      e = i;
      while (e < line.size() && alnum(line[e])) ++e;
      if (lower(c)) found = line.substr(b, e - b);
    } else if (symbol(c)) {
      e = i;
      while (e < line.size() && symbol(line[e])) ++e;
      // A run of symbol characters is one token: looking for = does not match inside =:=.
      found = line.substr(b, e - b);
    } else {
      i += cp_length(static_cast<unsigned char>(c));
      continue;
    }
    i = e;
    if (found != name) continue;
    // Not a module qualifier (name:goal) nor a predicate indicator.
    if (e < line.size() && (line[e] == ':' || line[e] == '/') && !symbol(name[0])) continue;
    // Each pass accepts one form only: with paren the name must have "(" directly after it,
    // without paren it must not.
    if (paren != (e < line.size() && line[e] == '(')) continue;
    begin = b;
    if (e < line.size() && line[e] == '(') {
      int depth = 0;
      for (size_t k = e; k < line.size();) {
        char d = line[k];
        if (d == '\'' || d == '"' || d == '`') {
          k = skip_quoted(line, k);
          continue;
        }
        if (d == '(' || d == '[' || d == '{') ++depth;
        if (d == ')' || d == ']' || d == '}') {
          if (--depth == 0) {
            end = k + 1;
            return true;
          }
        }
        ++k;
      }
      end = line.size();
      return true;
    }
    // An operator (X is Y + 1) or a goal without arguments: the goal it
    // is in, between the delimiters at its level.
    begin = goal_start(line, b);
    end = goal_end(line, e);
    return true;
  }
  return false;
}

}  // namespace

// In "X = foo, foo(Y)" the first pass skips the bare foo and finds foo(Y); the second pass runs
// only when no such call is on the line.
bool call_in_line(const std::string &line, const std::string &name, size_t &begin, size_t &end) {
  // A call with arguments first: the same name as data may come before it.
  return call_with(line, name, true, begin, end) || call_with(line, name, false, begin, end);
}

}  // namespace ground
