#include "core/size_plan.h"

#include <cmath>
#include <string>

#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/target_size.h"

namespace framefit {

namespace {

constexpr long double MinSeconds = 0.001L;          // a file's duration comes in milliseconds
constexpr long double MaxSeconds = 1e9L;            // about 32 years; keeps every count finite

long double VideoBytes(std::int64_t kbps, long double seconds) {
  return std::ceil(static_cast<long double>(kbps) * BytesPerKbps * seconds);
}

void CheckInputs(const SizePlanInputs& inputs) {
  if (!(inputs.Seconds > 0)) throw PlanError("There is no play time: give the video's play time in seconds.");
  if (!(inputs.Seconds >= MinSeconds && inputs.Seconds <= MaxSeconds)) {
    throw PlanError("The play time of " + FormatFixed(inputs.Seconds, 3) +
                    " seconds is not one a video has: give it in seconds, from 0.001 to 1,000,000,000.");
  }
  if (!(inputs.FrameRate > 0) || std::isinf(inputs.FrameRate))
    throw PlanError("There is no frame rate: give the video's frame rate.");
  for (std::size_t i = 0; i < inputs.Audio.size(); ++i) {
    const double kbps = inputs.Audio[i].Kbps;
    if (!(kbps >= 0) || std::isinf(kbps)) {
      throw PlanError("The bitrate of audio track " + std::to_string(i + 1) +
                      " is not a bitrate: give it in kbit/s, 0 or more.");
    }
  }
  if (inputs.TargetBytes < 0 || inputs.TargetBytes > MaxTargetBytes) {
    throw PlanError("The target size of " + FormatByteCount(static_cast<long double>(inputs.TargetBytes)) +
                    " bytes is not one a file can have: give a size from 0 bytes to 1,000 TB.");
  }
}

// "84.3 MB of the 80.0 MB (84,300,000 of 80,000,000 bytes)"
std::string NeedOfTarget(long double needed, long double target) {
  return FormatMegabytes(needed) + " of the " + FormatMegabytes(target) + " (" + FormatByteCount(needed) + " of " +
         FormatByteCount(target) + " bytes)";
}

}  // namespace

SizePlan PlanForTargetSize(const SizePlanInputs& inputs) {
  CheckInputs(inputs);
  const long double seconds = inputs.Seconds;
  const long double target = static_cast<long double>(inputs.TargetBytes);
  long double audio_kbps = 0;
  for (const AudioTrack& track : inputs.Audio) audio_kbps += track.Kbps;
  const long double audio = std::ceil(audio_kbps * BytesPerKbps * seconds);
  if (audio >= target) {
    throw PlanError("The target size is too small: the audio alone needs " + NeedOfTarget(audio, target) + ".");
  }

  const StreamLayout layout{inputs.FileContainer, seconds, inputs.FrameRate, inputs.Audio};
  auto predicted = [&](std::int64_t kbps) {
    return audio + VideoBytes(kbps, seconds) + ContainerOverheadBytes(layout, static_cast<long double>(kbps));
  };
  if (predicted(1) > target) {
    const long double needed = audio + ContainerOverheadBytes(layout, 1);
    const std::string overhead = std::string(ContainerName(inputs.FileContainer)) + " overhead";
    const std::string what =
        inputs.Audio.empty() ? "the " + overhead + " needs " : "the audio and the " + overhead + " need ";
    throw PlanError("The target size is too small: " + what + NeedOfTarget(needed, target) +
                    ", which leaves less than 1 kbit/s for the video.");
  }
  // Even without overhead the video could have no more than target - audio bytes, so the bitrate
  // just above that never fits; the total grows with the bitrate, so halving finds the largest that does.
  std::int64_t fits = 1;
  std::int64_t too_large = static_cast<std::int64_t>(std::floor((target - audio) / BytesPerKbps / seconds)) + 1;
  while (too_large - fits > 1) {
    const std::int64_t middle = fits + (too_large - fits) / 2;
    (predicted(middle) <= target ? fits : too_large) = middle;
  }

  SizePlan plan;
  plan.TargetBytes = inputs.TargetBytes;
  plan.VideoBitrate = fits;
  plan.AudioBytes = static_cast<std::int64_t>(audio);
  plan.OverheadBytes = static_cast<std::int64_t>(ContainerOverheadBytes(layout, static_cast<long double>(fits)));
  plan.PredictedBytes = static_cast<std::int64_t>(predicted(fits));
  plan.FileContainer = inputs.FileContainer;
  plan.Seconds = seconds;
  return plan;
}

void CheckBitrateFitsBox(const SizePlan& plan) {
  if (plan.VideoBitrate <= MaxBoxBitrateKbps) return;
  throw PlanError("The video bitrate of " + FormatByteCount(static_cast<long double>(plan.VideoBitrate)) +
                  " kbit/s is more than the target bitrate box takes (" +
                  FormatByteCount(static_cast<long double>(MaxBoxBitrateKbps)) +
                  " kbit/s): give a smaller size or a longer play time.");
}

}  // namespace framefit
