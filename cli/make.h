#pragma once

// The file itself (--make OUT, with --bitrate or --target-size): the analysed FILE made in the
// measuring worker at the frame size given (--size), measured best (--measure) or recommended,
// cropped as --crop says, with --codec (x264 by default) into the container of --container or of
// OUT's name, its audio copied, encoded again (--audio KBPS:CODEC) or left out (--audio none), the
// audio of --audio-file after it (in its place when --audio is not given), in
// --parts files; written under temporary names beside OUT and named only once every part is
// complete and within the target. OUT may be a folder: each FILE is then made into it under its
// own stem. Printed as a line a part after the answer, "make" in JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/capability.h"
#include "core/container_overhead.h"
#include "core/size_math.h"
#include "measure_client/make_result.h"

namespace framefit {

struct MakeOptions {
  std::optional<std::string> MakeOut;  // --make OUT as given
  bool Force = false;                  // --force: OUT may be replaced
  bool Verify = false;                 // --verify: the made file compared with FILE over its whole length
  // Once checked:
  Container MakeContainer = Container::Matroska;  // --container, else OUT's name, else mkv into a folder
  bool MakeIntoFolder = false;         // OUT is a folder: each FILE made into it
  std::optional<AudioEncoding> MakeAudio;  // --audio KBPS:CODEC: every track encoded again so
  // The film's own audio goes in: --audio KBPS[:CODEC] (its tracks as the plan counted them), or
  // neither --audio nor --audio-file (copied as it is); not for --audio none, nor for --audio-file
  // alone (whose tracks stand in its place).
  bool KeepFilmAudio = true;
};

struct MadeOutput {
  std::string Path;                    // OUT, or the file made in the folder OUT
  std::vector<std::string> PartPaths;  // each part's, in order (Path alone for one part)
  MakeResult Result;                   // Result.PartBytes: each part's bytes
  FrameSize Size;
  MeasureCodec Codec = MeasureCodec::X264;
  Container FileContainer = Container::Matroska;
  std::int64_t TargetBytes = 0;        // each part's; 0 without --target-size
  std::int64_t BitsPerSecond = 0;      // asked at the first attempt
  std::optional<double> PredictedSsim; // the measurement's row of Size (--measure), when it has one
};

struct MakeOutcome {
  std::optional<MadeOutput> Made;      // with --make, once made
};

// Why OUT cannot be made for input, before any work; nullopt when it can:
//   "--make out.mkv is FILE itself: give another name"; "--make out is a folder: give a file name";
//   "--make out is a FIFO, not a file"; "--make out.mkv exists: give --force to replace it";
//   "--make /ro/out.mkv cannot be written there: Permission denied".
std::optional<std::string> MakeOutputProblem(const std::string& out, const std::string& input, bool force);

// The name of part k (from 1) of parts made into out: out itself for one part, else out's stem,
// "-" and k, its digits as many as parts has, then out's extension: ("film.mkv", 2, 2) ->
// "film-2.mkv", ("dir/film.avi", 3, 12) -> "dir/film-03.avi".
std::string PartPath(const std::string& out, int k, int parts);

// Where FILE is made into the folder OUT: its stem and the container's extension inside it:
// ("out", "clips/a.mp4", Matroska) -> "out/a.mkv".
std::string PathInFolder(const std::string& folder, const std::string& file, Container container);

// The progress line's text for step, frames_before read in the passes before step's and seconds
// since the making began ("verifying" in place of the pass in VerifyPass). Each pass reads every
// frame, so the frames left in this attempt are the rest of this pass and the whole of each
// encoding pass after it, at the frames a second seen over all
// passes so far, shown once they span half a second (and the time left where the film states its
// frames): ({1, 2, 2, 1234, 3000}, 3000, 48.67) -> "pass 2/2, 1,234 of 3,000 frames, 87 frames a
// second, 0:21 left".
std::string MakeProgressText(const MakeProgress& step, std::int64_t frames_before, double seconds);

const Capability& MakeCapability();

}  // namespace framefit
