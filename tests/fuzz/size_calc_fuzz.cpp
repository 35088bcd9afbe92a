// The recommended size and the quality check on any box texts and any media state the analysis can
// leave: each either gives its results or ends in an ArithmeticError, nothing else; it touches no box
// when its inputs say there is nothing to do; and judging the recommended size with "New size" agrees
// with the judgement the recommendation made of it.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "core/arithmetic_error.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "core/number_text.h"
#include "core/size_calc.h"
#include "tests/fuzz/fuzz_require.h"

namespace framefit {
namespace {

constexpr std::size_t MaxText = 24;

// A ratio as the analysis can store one: a decimal text read by ParseDecimal (any finite double, or an
// infinity from a text beyond a double's range; a run of digits too long for extended precision stays
// infinite whatever exponent follows, never NaN), or width over height of two integers.
double Ratio(FuzzedDataProvider& provider) {
  if (provider.ConsumeBool()) {
    constexpr std::size_t BeyondExtended = 4940;  // digits; the largest extended value has 4933
    const std::size_t digits = provider.ConsumeBool() ? BeyondExtended : 0;
    return ParseDecimal(std::string(digits, '9') + provider.ConsumeRandomLengthString(MaxText));
  }
  const auto width = provider.ConsumeIntegral<std::int32_t>();
  const auto height = provider.ConsumeIntegral<std::int32_t>();
  if (height == 0) return 0.0;  // the analysis stops early then
  return static_cast<double>(static_cast<long double>(width) / static_cast<long double>(height));
}

std::array<std::string, TextNameCount> Snapshot(const NamedTexts& texts) {
  std::array<std::string, TextNameCount> all;
  for (std::size_t i = 0; i < TextNameCount; ++i) all[i] = texts.ReadText(static_cast<TextName>(i));
  return all;
}

// How an operation ended: its report, or the kind of the ArithmeticError that ended it.
struct Outcome {
  CalcReport Report;
  std::optional<ArithmeticErrorKind> Error;
};

template <typename Operation>
Outcome Run(Operation operation, MediaState& state, NamedTexts& texts) {
  Outcome outcome;
  try {
    operation(state, texts, &outcome.Report);
  } catch (const ArithmeticError& error) {
    FuzzRequire(std::string(error.what()).size() > 1, "an ArithmeticError says what is wrong");
    outcome.Error = error.kind();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    FuzzRequire(false, "a calculation ends only in ArithmeticError");
  }
  return outcome;
}

void CheckNothingToDo(const NamedTexts& texts, const std::array<std::string, TextNameCount>& before,
                      const Outcome& outcome) {
  FuzzRequire(!outcome.Error && Snapshot(texts) == before, "without inputs nothing is written");
}

}  // namespace
}  // namespace framefit

// Input layout (FuzzedDataProvider): texts from the front, each ended by a backslash and one more
// character: frame ratio, display ratio, width, height, frame rate, then the bitrate, size, play time,
// frame rate and quality factor boxes. Flags and numbers from the back, last byte first: per ratio
// "from a text", then "after a long digit run"; the play time (4 bytes); the operation (odd: New size).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace framefit;
  FuzzedDataProvider provider(data, size);
  MediaState state;
  state.FrameRatio = Ratio(provider);
  state.DisplayRatio = Ratio(provider);
  state.WidthText = provider.ConsumeRandomLengthString(MaxText);
  state.HeightText = provider.ConsumeRandomLengthString(MaxText);
  state.FrameRateText = provider.ConsumeRandomLengthString(MaxText);
  state.PlayTimeSeconds = provider.ConsumeIntegral<std::int32_t>();  // from TextToInt
  MemoryTexts texts;
  for (const TextName name : {TextName::BitrateEdit, TextName::RecommendEdit, TextName::PlayTimeEdit,
                              TextName::FrameRateEdit, TextName::QualityFactorLabel})
    texts.WriteText(name, provider.ConsumeRandomLengthString(MaxText));
  const auto before = Snapshot(texts);

  if (provider.ConsumeBool()) {
    const Outcome outcome = Run(CheckNewSize, state, texts);
    if (before[static_cast<std::size_t>(TextName::BitrateEdit)].empty() ||
        before[static_cast<std::size_t>(TextName::RecommendEdit)].empty())
      CheckNothingToDo(texts, before, outcome);
    return 0;
  }

  const Outcome recommended = Run(CalcSize, state, texts);
  if (state.FrameRatio == 0.0 || state.DisplayRatio == 0.0 || state.WidthText.empty()) {
    CheckNothingToDo(texts, before, recommended);
    return 0;
  }
  if (!recommended.Report.Size) return 0;
  const FrameSize recommended_size = *recommended.Report.Size;
  FuzzRequire(recommended_size.Width % SizeStep == 0 && recommended_size.Height % SizeStep == 0, "the size is in steps of 16");
  // CalcSize judges its size, to a result or an error, right after the bitrate labels, which it writes
  // only with a frame rate; New size judges only with a bitrate text.
  if (!recommended.Report.MaxBitrate || texts.ReadText(TextName::BitrateEdit).empty()) return 0;
  const Outcome checked = Run(CheckNewSize, state, texts);
  FuzzRequire(checked.Report.Size && checked.Report.Size->Width == recommended_size.Width &&
                  checked.Report.Size->Height == recommended_size.Height,
              "New size reads the recommended size as it was written");
  FuzzRequire(checked.Error == recommended.Error && checked.Report.QualityFactor == recommended.Report.QualityFactor,
              "New size judges the recommended size as the recommendation did");
  return 0;
}
