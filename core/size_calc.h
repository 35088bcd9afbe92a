#pragma once

// The recommended frame size and the quality check as the window runs them. They read the analysed
// file's values from MediaState and the boxes through NamedTexts, work out the numbers with the
// functions of core/size_math.h, and write their results as texts, each text at the moment its step
// is reached: when an ArithmeticError ends an operation, what was written before the failing step
// stays and nothing after it is written.

#include <cstdint>
#include <optional>
#include <string>

#include "core/media_state.h"
#include "core/named_texts.h"
#include "core/size_math.h"
#include "core/size_table.h"

namespace framefit {

// What an operation worked out, step by step, for callers that want numbers rather than texts
// (the command line's JSON). Fields stay empty until their step is reached.
struct CalcReport {
  std::optional<FrameSize> Size;
  std::optional<std::int32_t> MinBitrate;
  std::optional<std::int32_t> MaxBitrate;
  std::optional<double> QualityFactor;
  std::optional<bool> QualityGood;
};

// Recommends width:height, multiples of 16, that give 0.25 bits per pixel at 25 frames per second
// for the target bitrate while keeping the display aspect; writes RecommendEdit, the two bitrate
// labels, then judges that size. Does nothing while either ratio is 0.0 or WidthText is empty.
// In order: MinBitrateLabel and RecommendEdit are emptied; the size (PictureAspect, then
// RecommendedSize; a width that reads 0 fails with "The frame width is 0.") goes to RecommendEdit;
// without a frame rate it stops there; the bitrate range goes to MinBitrateLabel, then
// MaxBitrateLabel; then the size is judged as EvaluateQuality does, a zero size blamed on the bitrate.
// 720x576 shown 1.33333, 1000 kbit/s, 25.000 fps -> "464:352", "Min Bitrate: 816", "Max Bitrate: 2041".
// A halfway height goes to the even multiple of 16: s = 12.5 gives 192, not 208.
void CalcSize(MediaState& state, NamedTexts& texts, CalcReport* report = nullptr);

// Quality factor = bitrate / (width * height * whole frames per second), shown with three decimals;
// above QualityThreshold is good. Takes the play time and frame rate from the boxes while the state
// has none, and keeps them in the state, before QualityFactor can fail; then writes
// QualityVerdictLabel, then QualityFactorLabel. A zero size is blamed on the size typed.
void EvaluateQuality(MediaState& state, NamedTexts& texts, std::int32_t width, std::int32_t height,
                     CalcReport* report = nullptr);

// Judges the size typed into RecommendEdit as width:height ("720:576x" reads 720 and 576).
// Does nothing when BitrateEdit or RecommendEdit is empty.
void CheckNewSize(MediaState& state, NamedTexts& texts, CalcReport* report = nullptr);

// The frame rate the quality check goes by: the file's, or while the state has none, the
// FrameRateEdit box's text. {FrameRateText "25.000"} -> "25.000"; {""} with the box "29.97" -> "29.97".
std::string FrameRateTextFor(const MediaState& state, const NamedTexts& texts);

// The inputs of the table of candidate sizes (core/size_table.h), read as CalcSize and
// EvaluateQuality read them: the aspect CalcSize works out, the bitrate of BitrateEdit, and the
// play time and frame rate of the state, or of their boxes while the state has none; unlike
// EvaluateQuality it keeps nothing in the state. nullopt where CalcSize does nothing (no file
// analysed). PictureAspect's ArithmeticError passes through.
// 720x576 shown 1.33333, BitrateEdit "1000", 5400 s, "25.000" -> {1.33333, 1000000, 576, "25.000", 5400}.
std::optional<SizeTableInputs> SizeTableInputsFor(const MediaState& state, const NamedTexts& texts);

}  // namespace framefit
