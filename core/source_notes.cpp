/*
 * Builds the sentences that warn when an answer's frame size or planned video bitrate goes beyond
 * what the source gives. The two checks stand apart, so an answer can get no note, one note, or
 * both.
 */
#include "core/source_notes.h"

#include "core/number_text.h"

namespace framefit {

namespace {

std::string SizeText(FrameSize size) { return IntToText(size.Width) + ":" + IntToText(size.Height); }

std::string KbpsText(std::int64_t bits_per_second) {
  // Divides in long double before FormatFixed rounds to whole kbit/s: 279,154,000 bit/s gives
  // 279154.0, shown grouped as "279,154".
  return GroupThousands(FormatFixed(static_cast<long double>(bits_per_second) / 1000.0L, 0)) + " kbit/s";
}

}  // namespace

std::vector<std::string> NotesBeyondSource(const SourceLimits& source, const AnswerToCompare& answer) {
  std::vector<std::string> notes;
  const FrameSize picture = source.Picture;
  // A picture side of 0 means the picture is unknown, so the size check is skipped; otherwise one
  // larger side is enough.
  if (answer.Size && picture.Width > 0 && picture.Height > 0 &&
      (answer.Size->Width > picture.Width || answer.Size->Height > picture.Height)) {
    notes.push_back(std::string(answer.Choice == SizeChoice::Recommended ? "The recommended size " : "The size ") +
                    SizeText(*answer.Size) + " is larger than the source picture, " + SizeText(picture) +
                    ": scaling up adds no detail.");
  }
  if (answer.PlannedBitsPerSecond && source.VideoBitsPerSecond > 0 &&
      *answer.PlannedBitsPerSecond > source.VideoBitsPerSecond) {
    notes.push_back("The planned video bitrate, " + KbpsText(*answer.PlannedBitsPerSecond) +
                    ", is above the source's own, " + KbpsText(source.VideoBitsPerSecond) +
                    ": it cannot add quality that the source does not have.");
  }
  return notes;
}

}  // namespace framefit
