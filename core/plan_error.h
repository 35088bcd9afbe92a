#pragma once

#include <stdexcept>
#include <string>

namespace framefit {

// An input that planning for a file size cannot use: a size text that is not a size, a container
// that is not one of the three, no play time, a target too small for the audio and the container.
// Not arithmetic: the person typed or chose something that needs changing. what() is one sentence
// that names the input and says what would do.
class PlanError : public std::runtime_error {
 public:
  explicit PlanError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace framefit
