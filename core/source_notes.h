#pragma once

// Notes that say when an answer asks for more than the source has: a frame size larger than the
// source picture, or a planned video bitrate above the source's own. The answers themselves stay
// as they are; the notes go beside them (framefit-cli's lines and "notes", the dialogs' labels).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/size_math.h"

namespace framefit {

// What the source gives to compare with: its picture (the cropped one when a crop is used) and its
// own video bitrate. 0 where it is not known; a picture with a width or height of 0 is not known.
struct SourceLimits {
  FrameSize Picture;
  std::int64_t VideoBitsPerSecond = 0;
};

// Where a size came from, for the note's wording.
enum class SizeChoice { Recommended, Chosen };

// An answer to compare with the source; nullopt where the answer has no such part.
struct AnswerToCompare {
  std::optional<FrameSize> Size;
  SizeChoice Choice = SizeChoice::Recommended;
  std::optional<std::int64_t> PlannedBitsPerSecond;  // the plan's video bitrate
};

// The notes for answer against source, in this order, each a sentence:
// - a size wider or taller than a known picture (either side is enough):
//   {464x352, Recommended} against 320x240 -> "The recommended size 464:352 is larger than the
//   source picture, 320:240: scaling up adds no detail."; Chosen -> "The size 464:352 is ...";
// - a planned bitrate above a known source bitrate (above, not equal):
//   279,154,000 bit/s against 1,000,000 -> "The planned video bitrate, 279,154 kbit/s, is above
//   the source's own, 1,000 kbit/s: it cannot add quality that the source does not have."
//   Each bitrate is shown in kbit/s, rounded to the nearest whole one (a half away from zero), its
//   digits grouped by threes.
// An answer within the source, or a source that gives nothing to compare with, has no notes.
std::vector<std::string> NotesBeyondSource(const SourceLimits& source, const AnswerToCompare& answer);

}  // namespace framefit
