// The tokens of the reader's records (PROTOCOL.md): the one
// percent-encoding of the C++ side, shared by the reader's clause
// normaliser (normalise_clauses.cpp) and the driver (src/protocol.cpp).
// Every byte outside [A-Za-z0-9_] is %XX (upper-case hex); the empty
// string is ''.
#ifndef ROBDD_READER_TOKEN_H
#define ROBDD_READER_TOKEN_H

#include <string>
#include <string_view>

namespace reader_token {

inline bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the token of the bytes s to out.
inline void encode(std::string_view s, std::string &out) {
  if (s.empty()) {
    out += "''";
    return;
  }
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

// The bytes of a token ('' is the empty string; a % not followed by two
// hex digits stands for itself).
inline std::string decode(std::string_view tok) {
  if (tok == "''") return std::string();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(tok.size());
  for (size_t i = 0; i < tok.size(); ++i) {
    if (tok[i] == '%' && i + 2 < tok.size()) {
      int h = hex(tok[i + 1]), l = hex(tok[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(tok[i]);
  }
  return out;
}

}  // namespace reader_token

#endif
