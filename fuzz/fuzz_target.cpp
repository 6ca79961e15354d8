/*
** libFuzzer entry point of the differential fuzz program. The collector
** cannot see AddressSanitizer's fake stack frames, so those are switched
** off; its leak checker does not know collector memory either.
*/
#include <cstddef>
#include <cstdint>

#include "program.h"

extern "C" const char *__asan_default_options() {
  return "detect_stack_use_after_return=0:detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::run_program(data, size);
  return 0;
}
