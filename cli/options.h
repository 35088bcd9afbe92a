#pragma once

// framefit-cli's options: each capability's, set up in CLI11 and checked before anything is
// calculated or any file is analysed.

#include <string>
#include <variant>
#include <vector>

#include "cli/capabilities.h"

namespace framefit {

// How a run ends before any calculation: --help, --version or wrong usage (status 2, the reason
// and "Run framefit-cli --help for the options." on Err).
struct EarlyExit {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// The options, or how the run ends without calculating. Values are taken byte for byte:
// "--bitrate=" gives an empty bitrate, " 25" differs from "25".
std::variant<Options, EarlyExit> ParseOptions(const std::vector<std::string>& args);

}  // namespace framefit
