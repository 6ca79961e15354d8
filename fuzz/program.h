/*
** The differential fuzz program: an input is decoded as a short program of
** library calls over a pool of diagrams, and every result is checked against
** a truth-table model, against the diagram built straight from that model,
** and (for sets and entailment) against plain bit loops. A mismatch prints
** what was found and aborts, so libFuzzer keeps the input as a crash.
*/
#ifndef ROBDD_FUZZ_PROGRAM_H
#define ROBDD_FUZZ_PROGRAM_H

#include <cstddef>
#include <cstdint>

namespace fuzz {

/* Starts the collector and the library; call once, before run_program. */
void start();

/* Runs one program. Returns normally when every check held; aborts with a
   message on stderr otherwise. Inputs of any length and content are valid. */
void run_program(const uint8_t *data, size_t size);

/* Prints each step to stderr while running (for reproducing a failure). */
void set_trace(bool on);

} // namespace fuzz

#endif
