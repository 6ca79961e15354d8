// The language server's JSON and text helpers: the JSON reader against
// tables of valid and invalid texts and against its own writer, UTF-16
// positions against iconv's conversion, the framing of messages fed in
// pieces, file URIs, and the Prolog text around a position.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "json.h"
#include "lsp_text.h"

using namespace ground;

namespace {

// Each dump is compared as exact text and then parsed again, so the writer is held to one spelling
// (3e2 comes out as 300) and also to output that the reader accepts and that gives an equal value.
TEST(Json, ValidTextsReadAndWriteBack) {
  struct Case {
    const char *text, *dump;
  } cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"[1, -2.5, 3e2, 0]", "[1,-2.5,300,0]"},
      {"{\"a\": [], \"b\": {}, \"c\": \"x\"}", "{\"a\":[],\"b\":{},\"c\":\"x\"}"},
      {"\"\\u00e9\\ud834\\udd1e\\n\\\"\\/\"", "\"é𝄞\\n\\\"/\""},
      {"\"é\"", "\"é\""},
      {"{\"a\": 1, \"a\": 2}", "{\"a\":2}"},  // the last of a repeated key
  };
  for (const Case &c : cases) {
    Json j;
    std::string err;
    ASSERT_TRUE(Json::parse(c.text, j, err)) << c.text << ": " << err;
    EXPECT_EQ(j.dump(), c.dump) << c.text;
    Json back;
    ASSERT_TRUE(Json::parse(j.dump(), back, err));
    EXPECT_EQ(back, j) << c.text;
  }
}

TEST(Json, InvalidTextsAreRefused) {
  // Among the strings are a lone high and a lone low surrogate escape, a raw newline, a cut-off
  // two-byte sequence and, last, an overlong encoding of a slash.
  const char *cases[] = {
      "",           "   ",        "{",           "[1,]",         "{\"a\" 1}",    "{1: 2}",
      "\"abc",      "\"\\x\"",    "\"\\ud800\"", "\"\\udc00\"",  "01",           "1.",
      ".5",         "+1",         "1e",          "tru",          "nul",          "[1] 2",
      "\"a\nb\"",   "\"\xc3\"",   "\"\xed\xa0\x80\"" /* a surrogate in UTF-8 */,   "\"\xc0\xaf\"",
  };
  for (const char *c : cases) {
    Json j;
    std::string err;
    EXPECT_FALSE(Json::parse(c, j, err)) << "accepted: " << c;
    EXPECT_FALSE(err.empty());
  }
  // The 600 opening brackets are all closed, so the text is well-formed and only a limit on
  // nesting can refuse it. The test shows that the limit is below 600, not where it lies.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  Json j;
  std::string err;
  EXPECT_FALSE(Json::parse(deep, j, err));
}

// Random values written and read back are equal; bytes that are no UTF-8
// are written as U+FFFD, so that the output is always valid.
TEST(Json, RandomValuesRoundTrip) {
  std::mt19937 rng(7);
  // The lambda calls itself through the std::function it captures by reference, which a plain auto
  // variable would not allow.
  std::function<Json(int)> gen = [&](int depth) -> Json {
    // Cases 4 and 5 are the containers. They can be drawn only at depths 0 to 3, so values at
    // depth 4 are scalars and the recursion ends.
    switch (depth > 3 ? rng() % 4 : rng() % 6) {
      case 0: return Json();
      case 1: return Json(rng() % 2 == 0);
      // The cast to int comes before the subtraction because rng() is unsigned and would wrap
      // below zero. Eighths are exact in binary and need at most three decimals (1/8 is 0.125), so
      // equality after the round trip doesn't depend on rounding.
      case 2: return Json(static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 8);
      case 3: {
        std::string s;
        const char *pieces[] = {"a", "\"", "\\", "\n", "\x01", "é", "𝄞", " ", "/"};
        for (unsigned k = rng() % 6; k > 0; --k) s += pieces[rng() % 9];
        return Json(s);
      }
      case 4: {
        Json a = Json::array();
        for (unsigned k = rng() % 4; k > 0; --k) a.push(gen(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (unsigned k = rng() % 4; k > 0; --k) o.set("k" + std::to_string(rng() % 5), gen(depth + 1));
        return o;
      }
    }
  };
  for (int i = 0; i < 2000; ++i) {
    Json v = gen(0), back;
    std::string err;
    ASSERT_TRUE(Json::parse(v.dump(), back, err)) << v.dump() << ": " << err;
    EXPECT_EQ(back, v);
  }
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  Json bad(std::string("a\xff" "b"));
  EXPECT_EQ(bad.dump(), "\"a\xEF\xBF\xBD" "b\"");
}

// UTF-16 code units of a prefix, as iconv counts them.
int64_t iconv_units(const std::string &s) {
  // The byte order is named so that iconv writes no byte order mark, which would count as an extra
  // unit.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // A UTF-8 byte gives at most two bytes of UTF-16, so the buffer can't fill up. The added 8 keeps
  // it non-empty for an empty prefix.
  std::vector<char> out(s.size() * 4 + 8);
  char *in = const_cast<char *>(s.data()), *o = out.data();
  size_t inl = s.size(), outl = out.size();
  size_t r = iconv(cd, &in, &inl, &o, &outl);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1));
  // outl is the space left over, so the difference is the bytes written, two to a unit: "x𝄞"
  // writes 2 + 4 bytes, which makes 3 units.
  return static_cast<int64_t>((out.size() - outl) / 2);
}

TEST(Positions, Utf16UnitsAgreeWithIconv) {
  std::vector<std::string> lines = {"", "abc", "é", "x𝄞y", "日本語 p(X)", "a\u00e9\U0001F600b c", "'é𝄞', q"};
  for (const std::string &l : lines) {
    // Every code point boundary.
    for (size_t b = 0; b <= l.size(); ++b) {
      // Bytes of the form 10xxxxxx continue a code point and are no boundary. In "x𝄞y" the offsets
      // 0, 1, 5 and 6 remain, matching units 0, 1, 3 and 4.
      if (b < l.size() && (static_cast<unsigned char>(l[b]) & 0xC0) == 0x80) continue;
      int64_t u = units_of(l, b, true);
      EXPECT_EQ(u, iconv_units(l.substr(0, b))) << l << " at " << b;
      EXPECT_EQ(bytes_of(l, u, true), b) << l << " at " << b;
      EXPECT_EQ(units_of(l, b, false), static_cast<int64_t>(b));
      EXPECT_EQ(bytes_of(l, static_cast<int64_t>(b), false), b);
    }
    // Positions outside the line are clamped to its ends; 1000 is more units than any of these
    // lines has.
    EXPECT_EQ(bytes_of(l, 1000, true), l.size());
    EXPECT_EQ(bytes_of(l, -1, true), 0u);
  }
  // Inside a surrogate pair or a code point: its start.
  EXPECT_EQ(bytes_of("x𝄞y", 2, true), 1u);
  EXPECT_EQ(bytes_of("xéy", 2, false), 1u);
}

TEST(Framing, MessagesInPiecesAndTogether) {
  // The long body spans many feeds even at 4096 bytes a piece, and the empty one must still arrive
  // as a message of its own.
  std::vector<std::string> bodies = {"{}", "{\"a\":\"é\"}", std::string(70000, ' ') + "1", ""};
  std::string stream;
  for (auto &b : bodies) stream += frame(b);
  // One-byte pieces split the stream everywhere, including inside line ends and the two bytes of
  // é. The full size delivers all four messages in one feed, so next must be called until it has
  // no more.
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), stream.size()}) {
    FrameReader r;
    std::vector<std::string> got;
    for (size_t off = 0; off < stream.size(); off += piece) {
      r.feed(stream.data() + off, std::min(piece, stream.size() - off));
      std::string body, why;
      FrameReader::Result res;
      while ((res = r.next(body, why)) == FrameReader::Message) got.push_back(body);
      ASSERT_EQ(res, FrameReader::Incomplete) << why;
    }
    EXPECT_EQ(got, bodies) << "pieces of " << piece;
  }
  {
    FrameReader r;  // bare LF line ends are taken too
    std::string lf = "Content-Length: 2\n\n{}Content-Length: 3\r\n\r\n[1]";
    r.feed(lf.data(), lf.size());
    std::string body, why;
    ASSERT_EQ(r.next(body, why), FrameReader::Message);
    EXPECT_EQ(body, "{}");
    ASSERT_EQ(r.next(body, why), FrameReader::Message);
    EXPECT_EQ(body, "[1]");
  }
  struct Bad {
    const char *bytes;
  } bad[] = {{"Content-Length: -1\r\n\r\n"}, {"Content-Length:\r\n\r\n"}, {"Content-Type: x\r\n\r\n"},
             {"garbage\r\n\r\n"}, {"Content-Length: 99999999999999\r\n\r\n"}};
  for (const Bad &b : bad) {
    // The last case declares a length far above the 1 << 20 given here and must be refused from
    // its header alone, as no body bytes follow.
    FrameReader r(1 << 20);
    r.feed(b.bytes, std::strlen(b.bytes));
    std::string body, why;
    EXPECT_EQ(r.next(body, why), FrameReader::BadHeader) << b.bytes;
  }
  FrameReader r;
  // A body of this length was accepted above. Without a line end it must give BadHeader, not
  // Incomplete, or the reader would go on buffering forever.
  std::string endless(70000, 'x');
  r.feed(endless.data(), endless.size());
  std::string body, why;
  EXPECT_EQ(r.next(body, why), FrameReader::BadHeader);  // a header without end
}

TEST(Uris, PathsRoundTrip) {
  // Left unescaped, # would start a fragment, ? a query and % an escape, so each must survive the
  // trip.
  for (std::string p : {"/a/b.pl", "/with space/x%y.pl", "/é/𝄞.pl", "/a#b?c.pl", "/"}) {
    std::string back;
    ASSERT_TRUE(uri_path(path_uri(p), back)) << p;
    EXPECT_EQ(back, p);
  }
  std::string p;
  EXPECT_TRUE(uri_path("file:///a%20b/c.pl", p));
  EXPECT_EQ(p, "/a b/c.pl");
  EXPECT_TRUE(uri_path("file://localhost/x.pl", p));
  EXPECT_EQ(p, "/x.pl");
  EXPECT_TRUE(uri_path("FILE:///x.pl", p));
  EXPECT_FALSE(uri_path("http://host/x.pl", p));
  EXPECT_FALSE(uri_path("file://otherhost/x.pl", p));
  EXPECT_FALSE(uri_path("untitled:Untitled-1", p));
  // %00 would decode to a NUL, which ends a path early in C file calls.
  EXPECT_FALSE(uri_path("file:///a%00b", p));
}

TEST(PrologText, AtomsAtAPosition) {
  struct Case {
    const char *line;
    // A byte offset: in the last case é takes two bytes, which puts p at 9.
    size_t at;
    const char *name;  // nullptr: none
  } cases[] = {
      {"foo(X) :- bar(X).", 0, "foo"},   {"foo(X) :- bar(X).", 2, "foo"},   {"foo(X) :- bar(X).", 4, nullptr},
      {"foo(X) :- bar(X).", 11, "bar"},  {"  'a b'(X).", 4, "a b"},          {"p('it''s').", 4, "it's"},
      {"p :- \"str\".", 7, nullptr},     {"p. % q(x)", 7, nullptr},          {"Var = x", 1, nullptr},
      {"x_1y", 3, "x_1y"},               {"", 0, nullptr},                   {"é(x) :- p.", 9, "p"},
  };
  for (const Case &c : cases) {
    std::string name;
    size_t b, e;
    bool ok = atom_at(c.line, c.at, name, b, e);
    EXPECT_EQ(ok, c.name != nullptr) << c.line << " at " << c.at;
    // EXPECT_EQ doesn't stop the test, so a wrongly found atom can get here with a null name.
    if (ok && c.name) {
      EXPECT_EQ(name, c.name) << c.line << " at " << c.at;
    }
  }
}

// Commas count only at the outermost level, outside quotes and comments; 0', is the character code
// of a comma and counts as one argument. A bracket that doesn't touch the name gives 0, and one
// left unclosed gives -1.
TEST(PrologText, ArgumentCounts) {
  struct Case {
    std::vector<std::string> lines;
    size_t after;
    int count;
  } cases[] = {
      {{"p(a, b)"}, 1, 2},
      {{"p()"}, 1, 0},
      {{"p"}, 1, 0},
      {{"p (a)"}, 1, 0},
      {{"p(f(a, b), [c, d], {e, f}, 'g,h', \"i,j\", 0',)"}, 1, 6},
      {{"p(a, % b, c", "  d)"}, 1, 2},
      {{"p(a,", "  b,", "  c)"}, 1, 3},
      {{"p(a, b"}, 1, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(argument_count(c.lines, 0, c.after), c.count) << c.lines[0];
}

// A call's range runs from its name, quotes included but module prefix left out, to its closing
// bracket or, if unclosed, the line's end. An infix operator's range covers both operands.
TEST(PrologText, CallsInALine) {
  struct Case {
    const char *line, *name;
    const char *text;  // the range's text; nullptr: not found
  } cases[] = {
      {"    atom_length(Name, N),", "atom_length", "atom_length(Name, N)"},
      {"X = 'atom_length', atom_length(X, f(Y)), q", "atom_length", "atom_length(X, f(Y))"},
      {"lists:append(A, B, C)", "append", "append(A, B, C)"},
      {"foo(X), 'a b'(Y)", "a b", "'a b'(Y)"},
      {"p(X) :- q,", "q", "q"},
      {"    N1 is N - 1,", "is", "N1 is N - 1"},
      {"p(X) :- X > 0, q(X).", ">", "X > 0"},
      {"p(X) :- ( X =:= f(1, 2) -> true ; fail ).", "=:=", "X =:= f(1, 2)"},
      {"p(X) :- Y is X*2.", "is", "Y is X*2"},
      {"p :- succ(A, B), A is B.", "is", "A is B"},
      {"maplist(foo/1, L)", "foo", nullptr},
      {"atom_length(X,", "atom_length", "atom_length(X,"},
      {"% atom_length(X, Y)", "atom_length", nullptr},
      {"\"atom_length(X)\"", "atom_length", nullptr},
  };
  for (const Case &c : cases) {
    size_t b = 0, e = 0;
    bool ok = call_in_line(c.line, c.name, b, e);
    EXPECT_EQ(ok, c.text != nullptr) << c.line;
    if (ok && c.text) {
      // The end is exclusive. In the second case the quoted atom is passed over and the range is
      // 19 to 39, 20 bytes.
      EXPECT_EQ(std::string(c.line).substr(b, e - b), c.text) << c.line;
    }
  }
}

}  // namespace
