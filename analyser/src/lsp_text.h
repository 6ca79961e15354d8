// What the language server needs of text: the Content-Length framing of
// its messages, file URIs, positions in the encodings of LSP (UTF-16 code
// units or UTF-8 bytes), and the Prolog text around a position (the name
// under the cursor, how many arguments follow it, where a call is on a
// line).
#ifndef GROUNDNESS_LSP_TEXT_H
#define GROUNDNESS_LSP_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ground {

// Splits a byte stream into the bodies of its messages: header lines
// ("Name: value", CRLF each, or LF; Content-Length required, other headers
// ignored), an empty line, then Content-Length bytes.
class FrameReader {
 public:
  enum Result { Incomplete, Message, BadHeader };
  explicit FrameReader(size_t max_body = size_t(256) << 20) : max_body_(max_body) {}
  void feed(const char *data, size_t n) { buf_.append(data, n); }
  // The next message into body, Incomplete when more bytes are needed, or
  // BadHeader (why says what) when the header cannot be read: the stream
  // has then lost its framing.
  Result next(std::string &body, std::string &why);
  size_t buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;
  size_t max_body_;
};

// "Content-Length: N\r\n\r\n" and the body.
std::string frame(const std::string &body);

// The path of a file: URI (percent-decoded; "file:///a%20b" is "/a b");
// false for another scheme or a URI with a host.
bool uri_path(const std::string &uri, std::string &path);
// The file: URI of an absolute path, percent-encoding what RFC 3986 does
// not leave as it is in a path.
std::string path_uri(const std::string &path);

// The lines of a text (split at \n, a \r before it dropped).
std::vector<std::string> split_lines(const std::string &text);

// A position's character in a line: how many UTF-16 code units (utf16) or
// bytes the first `bytes` bytes of line take; and back, the byte offset of
// a character (the end of the line when past it, the start of a code point
// when inside one).
int64_t units_of(const std::string &line, size_t bytes, bool utf16);
size_t bytes_of(const std::string &line, int64_t units, bool utf16);

// The name under byte offset at of line: an unquoted atom (a lowercase
// letter, then letters, digits and _), or a quoted one; begin and end are
// its bytes, name its text. False when no atom is there.
bool atom_at(const std::string &line, size_t at, std::string &name, size_t &begin, size_t &end);

// How many arguments the term that starts at line `line`, byte `after` (just
// past a name) has: 0 unless "(" follows at once; the arguments are counted
// at the top level of the parentheses, across lines, skipping quoted text,
// 0'c character codes and comments. -1 when the parenthesis is not closed.
int argument_count(const std::vector<std::string> &lines, size_t line, size_t after);

// Where the call of name is in line: from the name to its closing
// parenthesis (the end of the line when it closes on a later line); for an
// operator (X is Y + 1) or a goal without arguments, the goal it stands
// in; false when name is not written there. The first call with
// arguments is taken, else the first other place.
bool call_in_line(const std::string &line, const std::string &name, size_t &begin, size_t &end);

}  // namespace ground

#endif
