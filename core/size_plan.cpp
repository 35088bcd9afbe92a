/*
 * Works out the video bitrate at which a file, or each of its equal parts, comes out at a target
 * size. PlanForTargetSize rejects bad inputs through CheckInputs, then plans one part: its size
 * less the margin and its share of the reserve, over its share of the play time. It sums the
 * audio, fails when audio and reserve fill that budget or when even 1 kbit/s of video with the
 * container overhead does not fit, then halves toward the largest fitting rate, first in kbit/s
 * and then in bit/s. The plan's byte counts are one part's times the parts; NeedOfBudget and
 * WhatNeeds build the too-small sentences.
 */
#include "core/size_plan.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/target_size.h"

namespace framefit {

namespace {

constexpr long double MinSeconds = 0.001L;          // a file's duration comes in milliseconds
constexpr long double MaxSeconds = 1e9L;            // about 32 years; keeps every count finite

// Rounded up so the video's bytes are never undercounted: 1000 bit/s over 0.001 s is 0.125 bytes,
// counted as 1.
long double VideoBytes(long double bits_per_second, long double seconds) {
  return std::ceil(bits_per_second / 8 * seconds);
}

void CheckInputs(const SizePlanInputs& inputs) {
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected too.
  if (!(inputs.Seconds > 0)) throw PlanError("There is no play time: give the video's play time in seconds.");
  if (!(inputs.Seconds >= MinSeconds && inputs.Seconds <= MaxSeconds)) {
    throw PlanError("The play time of " + FormatFixed(inputs.Seconds, 3) +
                    " seconds is not one a video has: give it in seconds, from 0.001 to 1,000,000,000.");
  }
  // Infinity passes the greater-than test, hence the separate check.
  if (!(inputs.FrameRate > 0) || std::isinf(inputs.FrameRate))
    throw PlanError("There is no frame rate: give the video's frame rate.");
  for (std::size_t i = 0; i < inputs.Audio.size(); ++i) {
    const AudioTrack& track = inputs.Audio[i];
    // A track given in bytes is checked only for its size; its Kbps is not checked here and
    // PlanForTargetSize overwrites it.
    if (track.StreamBytes) {
      if (*track.StreamBytes < 0 || *track.StreamBytes > MaxTargetBytes)
        throw PlanError("The size of audio track " + std::to_string(i + 1) +
                        " is not a size: give it in bytes, 0 or more.");
      continue;
    }
    if (!(track.Kbps >= 0) || std::isinf(track.Kbps)) {
      throw PlanError("The bitrate of audio track " + std::to_string(i + 1) +
                      " is not a bitrate: give it in kbit/s, 0 or more.");
    }
  }
  // The range test comes before the zero test, so a negative target gets the range sentence.
  if (inputs.TargetBytes < 0 || inputs.TargetBytes > MaxTargetBytes) {
    throw PlanError("The target size of " + FormatByteCount(static_cast<long double>(inputs.TargetBytes)) +
                    " bytes is not one a file can have: give a size from 0 bytes to 1,000 TB.");
  }
  if (inputs.TargetBytes == 0) throw PlanError("The target size is 0 bytes: give a size above 0.");
  if (inputs.Parts < 1 || inputs.Parts > MaxParts)
    throw PlanError("The number of parts, " + std::to_string(inputs.Parts) +
                    ", is not one a film is split into: give 1 to 99 parts.");
  if (!(inputs.MarginPercent >= 0 && inputs.MarginPercent <= MaxMarginPercent))
    throw PlanError("The margin of " + FormatFixed(inputs.MarginPercent, 2) +
                    " % is not one an encoder needs: give it in percent, from 0 to 50.");
  if (inputs.ReserveBytes < 0 || inputs.ReserveBytes > MaxTargetBytes)
    throw PlanError("The reserve of " + FormatByteCount(static_cast<long double>(inputs.ReserveBytes)) +
                    " bytes is not a size: give it in bytes, 0 or more.");
}

// "84.3 MB of the 80.0 MB (84,300,000 of 80,000,000 bytes)", or with a margin or parts "... of the
// 79.6 MB left of each part after the 0.5 % margin (...)".
std::string NeedOfBudget(long double needed, long double budget, const SizePlanInputs& inputs) {
  std::string of = "of the " + FormatMegabytes(budget);
  // Three forms: with a margin "left [of each part] after the margin", with parts alone "of each
  // part's", otherwise plain "of the".
  if (inputs.MarginPercent > 0) {
    of += std::string(" left") + (inputs.Parts > 1 ? " of each part" : "") + " after the " +
          DecimalPercent(inputs.MarginPercent) + " % margin";
  } else if (inputs.Parts > 1) {
    of = "of each part's " + FormatMegabytes(budget);
  }
  return FormatMegabytes(needed) + " " + of + " (" + FormatByteCount(needed) + " of " + FormatByteCount(budget) +
         " bytes)";
}

// "the audio alone needs ", "the audio and the reserve need ", "the audio, the reserve and the AVI
// overhead need ": what takes the bytes, and the verb that goes with it.
std::string WhatNeeds(const std::vector<std::string>& things, bool alone) {
  // Callers always pass at least one thing, so things[0] exists.
  std::string text = "the " + things[0];
  // Joins as "the a, the b and the c": the last item gets "and".
  for (std::size_t i = 1; i < things.size(); ++i) text += (i + 1 == things.size() ? " and the " : ", the ") + things[i];
  // Several things take the plural verb; "alone" is asked for only by the error raised when audio
  // and reserve fill the budget.
  if (things.size() > 1) return text + " need ";
  return text + (alone ? " alone needs " : " needs ");
}

}  // namespace

std::string DecimalPercent(long double percent) {
  std::string text = FormatFixed(percent, 2);
  // Drops trailing zeros, then a bare point: "0.50" gives "0.5", "1.00" gives "1.".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

SizePlan PlanForTargetSize(const SizePlanInputs& inputs) {
  CheckInputs(inputs);
  const long double parts = inputs.Parts;
  const long double seconds = inputs.Seconds / parts;
  const long double part_bytes = static_cast<long double>(inputs.TargetBytes);
  // Margin of one part's size, rounded up: 80,000,000 bytes at 0.5 % is 400,000.
  const long double margin = std::ceil(part_bytes * inputs.MarginPercent / 100);
  // The reserve is over all parts, so each takes its share rounded up: 1001 bytes over 2 parts is
  // 501.
  const long double reserve = std::ceil(static_cast<long double>(inputs.ReserveBytes) / parts);
  const long double budget = part_bytes - margin;

  // Each part's tracks as the overhead counts them, and their bytes.
  std::vector<AudioTrack> tracks = inputs.Audio;
  long double audio = 0;
  long double audio_kbps = 0;
  for (AudioTrack& track : tracks) {
    if (track.StreamBytes) {
      const long double bytes = std::ceil(static_cast<long double>(*track.StreamBytes) / parts);
      audio += bytes;
      // The track's Kbps becomes the rate its bytes make over the part's seconds, so the overhead
      // counts it like a bitrate track.
      track.Kbps = static_cast<double>(bytes / BytesPerKbps / seconds);
    } else {
      audio_kbps += track.Kbps;
    }
  }
  // Bitrate tracks are summed first and turned into bytes once, rounded up once.
  audio += std::ceil(audio_kbps * BytesPerKbps * seconds);
  // Equality fails too, as it would leave the video no bytes.
  if (audio + reserve >= budget) {
    std::vector<std::string> things;
    // "audio" is named when there are tracks, or when no reserve is there to name instead.
    if (!tracks.empty() || reserve == 0) things.push_back("audio");
    if (reserve > 0) things.push_back("reserve");
    throw PlanError("The target size is too small: " + WhatNeeds(things, true) +
                    NeedOfBudget(audio + reserve, budget, inputs) + ".");
  }

  StreamLayout layout{inputs.FileContainer, seconds, inputs.FrameRate, tracks};
  layout.BFrames = inputs.BFrames;
  layout.FileMuxer = inputs.FileMuxer;
  // The part's total at a given bit/s; the overhead takes the rate in kbit/s.
  auto predicted = [&](long double bits_per_second) {
    return audio + reserve + VideoBytes(bits_per_second, seconds) +
           ContainerOverheadBytes(layout, bits_per_second / 1000);
  };
  // If 1 kbit/s does not fit, no rate does, since the total grows with the rate.
  if (predicted(1000) > budget) {
    std::vector<std::string> things;
    if (!tracks.empty()) things.push_back("audio");
    if (reserve > 0) things.push_back("reserve");
    things.push_back(std::string(ContainerName(inputs.FileContainer)) + " overhead");
    // The figure shown counts the overhead at 1 kbit/s without the video's own bytes.
    const long double needed = audio + reserve + ContainerOverheadBytes(layout, 1);
    throw PlanError("The target size is too small: " + WhatNeeds(things, false) + NeedOfBudget(needed, budget, inputs) +
                    ", which leaves less than 1 kbit/s for the video.");
  }
  // Even without overhead the video could have no more than budget - audio - reserve bytes, so the
  // rate just above that never fits; the total grows with the rate, so halving finds the largest
  // that does, first in whole kbit/s and then in bit/s within the next kbit/s.
  const auto largest_fitting = [&](std::int64_t fits, std::int64_t too_large, std::int64_t step) {
    // fits always fits and too_large never does; the loop stops when they are adjacent, and middle
    // is formed from the difference to avoid overflow.
    while (too_large - fits > 1) {
      const std::int64_t middle = fits + (too_large - fits) / 2;
      (predicted(static_cast<long double>(middle * step)) <= budget ? fits : too_large) = middle;
    }
    return fits;
  };
  // The lower bound 1 is known to fit from the earlier check; the upper bound leaves no room even
  // for overhead, so it never fits.
  const std::int64_t kbps = largest_fitting(
      1, static_cast<std::int64_t>(std::floor((budget - audio - reserve) / BytesPerKbps / seconds)) + 1, 1000);
  // The bit/s search runs between the chosen kbit/s, which fits, and the next whole kbit/s, which
  // does not.
  const std::int64_t bits_per_second = largest_fitting(kbps * 1000, kbps * 1000 + 1000, 1);

  SizePlan plan;
  plan.TargetBytes = inputs.TargetBytes * inputs.Parts;
  plan.VideoBitrate = kbps;
  plan.VideoBitsPerSecond = bits_per_second;
  // One part's audio times the parts, truncated to whole bytes.
  plan.AudioBytes = static_cast<std::int64_t>(audio * parts);
  plan.OverheadBytes =
      static_cast<std::int64_t>(ContainerOverheadBytes(layout, static_cast<long double>(kbps)) * parts);
  // Predicted at the whole kbit/s, not at the bit/s rate.
  plan.PredictedBytes = static_cast<std::int64_t>(predicted(static_cast<long double>(kbps) * 1000) * parts);
  plan.FileContainer = inputs.FileContainer;
  plan.Seconds = inputs.Seconds;
  plan.Parts = inputs.Parts;
  plan.PartBytes = inputs.TargetBytes;
  plan.MarginPercent = inputs.MarginPercent;
  plan.MarginBytes = static_cast<std::int64_t>(margin * parts);
  plan.ReserveBytes = static_cast<std::int64_t>(reserve * parts);
  return plan;
}

void CheckBitrateFitsBox(const SizePlan& plan) {
  // 2,147,483 * 1000 = 2,147,483,000 still fits a signed 32-bit integer, so rates up to that limit
  // pass.
  if (plan.VideoBitrate <= MaxBoxBitrateKbps) return;
  throw PlanError("The video bitrate of " + FormatByteCount(static_cast<long double>(plan.VideoBitrate)) +
                  " kbit/s is more than the target bitrate box takes (" +
                  FormatByteCount(static_cast<long double>(MaxBoxBitrateKbps)) +
                  " kbit/s): give a smaller size or a longer play time.");
}

}  // namespace framefit
