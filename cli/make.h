#pragma once

// The file itself (--make OUT, with --bitrate or --target-size): the analysed FILE made in the
// measuring worker at the frame size given (--size), measured best (--measure) or recommended,
// cropped as --crop says, with --codec (x264 by default) into the container of --container or of
// OUT's name; written under a temporary name beside OUT and named OUT only once it is complete and
// within the target. Printed as a line after the answer, "make" in JSON.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/capability.h"
#include "core/container_overhead.h"
#include "core/size_math.h"
#include "measure_client/make_result.h"

namespace framefit {

struct MakeOptions {
  std::optional<std::string> MakeOut;  // --make OUT as given
  bool Force = false;                  // --force: OUT may be replaced
  Container MakeContainer = Container::Matroska;  // once checked: --container, else OUT's name
};

struct MadeOutput {
  std::string Path;
  MakeResult Result;
  FrameSize Size;
  MeasureCodec Codec = MeasureCodec::X264;
  Container FileContainer = Container::Matroska;
  std::int64_t TargetBytes = 0;        // 0 without --target-size
  std::int64_t BitsPerSecond = 0;      // asked at the first attempt
};

struct MakeOutcome {
  std::optional<MadeOutput> Made;      // with --make, once made
};

// Why OUT cannot be made for input, before any work; nullopt when it can:
//   "--make out.mkv is FILE itself: give another name"; "--make out is a folder: give a file name";
//   "--make out is a FIFO, not a file"; "--make out.mkv exists: give --force to replace it";
//   "--make /ro/out.mkv cannot be written there: Permission denied".
std::optional<std::string> MakeOutputProblem(const std::string& out, const std::string& input, bool force);

const Capability& MakeCapability();

}  // namespace framefit
