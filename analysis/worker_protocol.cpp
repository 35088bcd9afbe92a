/*
 * Puts a deadline into the words the messages use: whole seconds as a count, anything else as
 * decimal seconds.
 */
#include "analysis/worker_protocol.h"

#include <cstdio>

namespace framefit {

std::string DeadlineText(std::chrono::milliseconds deadline) {
  const long long milliseconds = deadline.count();
  char text[48];
  if (milliseconds % 1000 == 0) {
    // Only exactly 1000 ms takes the singular, so 0 ms reads "0 seconds".
    std::snprintf(text, sizeof text, "%lld second%s", milliseconds / 1000, milliseconds == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%g seconds", static_cast<double>(milliseconds) / 1000.0);
  }
  return text;
}

}  // namespace framefit
