// A small JSON value with a strict reader and a writer, for the language
// server's messages and for what its analysis process hands back (the
// standard library only). Numbers are doubles; strings are UTF-8, and the
// reader turns \u escapes (surrogate pairs too) into UTF-8.
#ifndef GROUNDNESS_JSON_H
#define GROUNDNESS_JSON_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ground {

class Json {
 public:
  enum Type { Null, Bool, Number, String, Array, Object };
  using Members = std::vector<std::pair<std::string, Json>>;  // in the order written

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Bool), bool_(b) {}
  Json(int n) : type_(Number), num_(n) {}
  Json(long n) : type_(Number), num_(static_cast<double>(n)) {}
  Json(long long n) : type_(Number), num_(static_cast<double>(n)) {}
  Json(unsigned long n) : type_(Number), num_(static_cast<double>(n)) {}
  Json(double n) : type_(Number), num_(n) {}
  Json(const char *s) : type_(String), str_(s) {}
  Json(std::string s) : type_(String), str_(std::move(s)) {}
  static Json array() {
    Json j;
    j.type_ = Array;
    return j;
  }
  static Json object() {
    Json j;
    j.type_ = Object;
    return j;
  }

  Type type() const { return type_; }
  bool is_null() const { return type_ == Null; }
  bool is_bool() const { return type_ == Bool; }
  bool is_number() const { return type_ == Number; }
  bool is_string() const { return type_ == String; }
  bool is_array() const { return type_ == Array; }
  bool is_object() const { return type_ == Object; }

  bool as_bool(bool dflt = false) const { return type_ == Bool ? bool_ : dflt; }
  double as_number(double dflt = 0) const { return type_ == Number ? num_ : dflt; }
  // The number when it is an integer that fits; dflt otherwise.
  int64_t as_int(int64_t dflt = 0) const;
  const std::string &as_string() const;  // "" when no string
  const std::vector<Json> &items() const;  // empty when no array
  const Members &members() const;          // empty when no object

  // Object member (a null value when there is none or this is no object).
  const Json &operator[](const std::string &key) const;
  bool has(const std::string &key) const;
  // Sets (or replaces) an object member; turns a null into an object.
  Json &set(const std::string &key, Json v);
  // Appends to an array; turns a null into an array.
  Json &push(Json v);
  size_t size() const;

  bool operator==(const Json &o) const;
  bool operator!=(const Json &o) const { return !(*this == o); }

  // Compact text, members in the order they were set.
  std::string dump() const;
  void dump_to(std::string &out) const;

  // Reads one JSON text (RFC 8259; whitespace around it allowed); false
  // with a message (and the byte offset) for anything else: a trailing
  // byte, a bad escape, invalid UTF-8, nesting deeper than 512.
  static bool parse(const std::string &text, Json &out, std::string &err);

 private:
  Type type_ = Null;
  bool bool_ = false;
  double num_ = 0;
  std::string str_;
  std::vector<Json> items_;
  Members members_;
};

// A JSON string literal of s (UTF-8 kept, control characters escaped).
std::string json_quote(const std::string &s);

}  // namespace ground

#endif
