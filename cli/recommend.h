#pragma once

// The recommendation, or the quality check of a size given with --size, from the window's boxes
// (--bitrate, --size, --playtime, --fps), as plain lines or as JSON (--json).

#include <optional>
#include <string>

#include "cli/capability.h"
#include "core/named_texts.h"

namespace framefit {

struct BoxOptions {
  std::string Bitrate = "1000";
  std::optional<std::string> Size;
  // The boxes, given or not; --playtime given as h:mm:ss stands here as its whole seconds.
  std::optional<std::string> Playtime, Fps;
  bool Json = false;
};

const Capability& RecommendCapability();

// The boxes a person would type into: in file mode after the analysis has filled them, as a person
// types them after opening the file; a box not given keeps what is there.
void FillBoxes(const BoxOptions& boxes, MemoryTexts& texts);

}  // namespace framefit
