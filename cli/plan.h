#pragma once

// The plan for a file size (--target-size with --audio, --audio-file, --container, --parts,
// --margin and --reserve): the video bitrate that fills the target, which then stands in the
// bitrate box; printed before the recommendation, and as "plan" in JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/capability.h"
#include "core/container_overhead.h"
#include "core/size_plan.h"

namespace framefit {

struct PlanOptions {
  // The texts as given, then what they read as.
  std::optional<std::string> TargetSizeText;
  std::vector<std::string> AudioTexts;
  std::optional<std::string> ContainerText;
  std::optional<std::int64_t> TargetBytes;  // each part's size
  std::optional<std::vector<AudioTrack>> GivenAudio;  // from --audio; empty for --audio none
  std::optional<Container> GivenContainer;
  std::optional<int> Parts;                 // --parts, or the count in "2xcd80"
  std::optional<std::string> MarginText;    // --margin as given
  long double MarginPercent = DefaultMarginPercent;
  std::optional<std::string> ReserveText;   // --reserve as given
  std::optional<std::int64_t> ReserveBytes;
  // --audio-file: files whose audio streams are tracks of the plan, each read by a worker before
  // any calculation (Prepare adds them to GivenAudio).
  std::vector<std::string> AudioFiles;
  std::optional<std::string> AudioFilesFailure;  // why their tracks could not be read: no plan then
};

struct PlanOutcome {
  std::optional<SizePlan> Plan;      // with --target-size, once planned
  std::size_t PlanAudioTracks = 0;   // the audio tracks the plan counted
};

// A file that does not say its container, or a stream described without --container.
inline constexpr char NoContainer[] = "There is no container to plan for: give --container avi, mkv or mp4.";

const Capability& PlanCapability();

}  // namespace framefit
