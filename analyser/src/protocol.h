// The line protocol between the driver and its SWI-Prolog readers, on the
// driver's side: requests, token encoding, the end of a file's records, the
// files a file asks for, the records of a file whose reader failed, and the
// parser that turns records into the program. The requests and records
// are described in reader/PROTOCOL.md, the one place that spells them;
// the reader writes them (reader/records.pl, and reader/
// normalise_clauses.cpp for the clauses'), this file and protocol.cpp
// read them.
#ifndef GROUNDNESS_PROTOCOL_H
#define GROUNDNESS_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "program.h"

namespace ground {

// Percent-encoding of one token (reader/token.h).
std::string encode_token(const std::string &s);
// Its inverse.
std::string decode_token(const std::string &tok);
// The program's atom of a token.
int32_t token_atom(Program &p, std::string_view tok);

// The request that hands a reader one file ("given FILE" for a file named
// on the command line, "lib FILE" for one that another file asked for);
// with text, "given FILE TEXT": FILE as the file TEXT holds it (an
// editor's unsaved document).
std::string request_line(const std::string &path, bool given, const std::string &text = "");

// Whether buf[start, end), a line without its newline, is the record that
// ends a file's records (Z).
inline bool ends_file(const std::string &buf, size_t start, size_t end) {
  return end - start == 1 && buf[start] == 'Z';
}

// The files that a file's records ask for (Q records), in order, decoded.
std::vector<std::string> asked_files(const std::string &records);

// The records of a file whose reader died or overran: those it wrote, after
// a start-of-file record of their own when the reader wrote none, then an
// error at line 0 with message, and the mark that every predicate the file
// defines lost clauses.
std::string failed_file_records(std::string records, const std::string &path, bool given,
                                const std::string &message);

// Reads the records of every file, in the order the files enter the
// program, into one program.
class RecordParser {
 public:
  explicit RecordParser(Program &p) : p_(p) {}

  // Every line of one file's records (the Q records are the file queue's
  // business). False with a message at the first malformed line.
  bool parse(const std::string &records, std::string &err);
  // One line; an empty line is no record.
  bool parse_line(const std::string &line, std::string &err);

  // What a record leaves for the ones after it.
  struct State {
    int32_t file = -1;    // the file of the last F record
    int32_t source = -1;  // the file that lines are in (F record, or S record)
    // Of the next clause (L and A records): its line and column (-1
    // without an L record), whether a grammar rule gave it, its calls'
    // lines and columns, and its head arguments' names.
    int64_t line = -1, column = -1;
    bool grammar = false;
    std::vector<std::pair<int64_t, int64_t>> call_lines;
    std::vector<std::string> head_names;
  };

 private:
  Program &p_;
  State state_;
};

}  // namespace ground

#endif
