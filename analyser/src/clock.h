// Seconds on the monotonic clock, for the phase times and the readers'
// time limits.
#ifndef GROUNDNESS_CLOCK_H
#define GROUNDNESS_CLOCK_H

#include <chrono>

namespace ground {

inline double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace ground

#endif
