/*
 * Reads the window's boxes from the options, runs the recommendation or the check of a given size,
 * and prints the result as lines or as JSON. Check warns, before any calculation, about box texts
 * the boxes will read only in part, and it rewrites an h:mm:ss playtime into whole seconds. Run
 * calculates only in the Recommend step and fills the outcome's texts and report, or its Failure.
 * Print writes the body part, and AddJson writes the box texts and report values. FillBoxes puts
 * the given texts into the boxes the calculation reads.
 */
#include "cli/recommend.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string_view>

#include "cli/capabilities.h"
#include "core/arithmetic_error.h"
#include "core/number_text.h"
#include "core/size_calc.h"

namespace framefit {

namespace {

bool HasDigit(std::string_view text) { return std::any_of(text.begin(), text.end(), IsDigit); }

// A box reads a text in part when it has a digit and the box stops before its end.
bool ReadInPart(std::string_view text, std::string_view read) { return HasDigit(text) && read.size() < text.size(); }

constexpr char DigitsRule[] = "the box reads the digits before the first other character";

// E.g. ReadAs("--bitrate", "800k", "800 kbit/s", DigitsRule) gives: --bitrate "800k" was read as
// 800 kbit/s: the box reads the digits before the first other character.
std::string ReadAs(const char* option, const std::string& text, const std::string& value, const char* rule) {
  return std::string(option) + " \"" + text + "\" was read as " + value + ": " + rule;
}

// The warnings for the box options that the boxes read only in part; --playtime as h:mm:ss is
// turned into its whole seconds first, as a person would type them.
void ReadBoxValues(Options& options) {
  const std::string& bitrate = options.Bitrate;
  // No warning is given for a text without a digit, nor for one whose digits fill it entirely;
  // "800k" warns.
  if (ReadInPart(bitrate, LeadingIntegerText(bitrate)))
    options.Warnings.push_back(ReadAs("--bitrate", bitrate, IntToText(TextToInt(bitrate)) + " kbit/s", DigitsRule));
  if (options.Size) {
    const std::string_view size = *options.Size;
    // Without a colon, the whole text stands as the height and the width is empty, so any such
    // text with a digit warns; "464x352" is one.
    const std::size_t colon = size.find(':');
    const std::string_view width = colon == std::string_view::npos ? std::string_view() : size.substr(0, colon);
    const std::string_view height = colon == std::string_view::npos ? size : size.substr(colon + 1);
    if (HasDigit(size) && (colon == std::string_view::npos || LeadingIntegerText(width).size() < width.size() ||
                           LeadingIntegerText(height).size() < height.size()))
      options.Warnings.push_back(
          ReadAs("--size", *options.Size, IntToText(TextToInt(width)) + ":" + IntToText(TextToInt(height)),
                 "the box reads the width before \":\" and the height after it, each the digits before the first "
                 "other character"));
  }
  if (options.Playtime) {
    std::string& playtime = *options.Playtime;
    // The clock form is tried before the digit reading. Its seconds are floored, and the option
    // text itself is replaced, so the box and later readers see the seconds; a clock reading of
    // 61.9 seconds becomes "61".
    if (const std::optional<long double> clock = ReadClockTime(playtime)) {
      const std::string seconds = FormatFixed(std::floor(*clock), 0);
      options.Warnings.push_back(ReadAs("--playtime", playtime, seconds + " seconds",
                                        "h:mm:ss is turned into whole seconds before it goes into the box"));
      playtime = seconds;
    } else if (ReadInPart(playtime, LeadingIntegerText(playtime))) {
      options.Warnings.push_back(
          ReadAs("--playtime", playtime, IntToText(TextToInt(playtime)) + " seconds", DigitsRule));
    }
  }
  if (options.Fps) {
    // The frame rate keeps its decimals, because the leading decimal text is read rather than the
    // leading digits.
    const std::string_view fps = LeadingDecimalText(*options.Fps);
    if (ReadInPart(*options.Fps, fps))
      options.Warnings.push_back(ReadAs("--fps", *options.Fps, DecimalText(ParseDecimal(fps)) + " fps",
                                        "the box reads the number before the first other character"));
  }
}

// Recommends a size, or judges the one given with --size.
void Calculate(const Options& options, MediaState& state, Outcome& outcome) {
  try {
    // With --size, the given size is judged; otherwise a size is recommended. Both write the box
    // texts and fill the report.
    if (options.Size)
      CheckNewSize(state, outcome.Texts, &outcome.Report);
    else
      CalcSize(state, outcome.Texts, &outcome.Report);
  } catch (const ArithmeticError& error) {
    // An arithmetic failure is kept in the outcome, under its kind's name and message, rather than
    // leaving this function.
    outcome.Failure = OutcomeError{KindName(error.kind()), error.what()};
  }
}

// The boxes the JSON shows, in the window's order.
constexpr TextName ShownTexts[] = {TextName::InfoMemo,           TextName::PlayTimeEdit,
                                    TextName::FrameRateEdit,      TextName::RecommendEdit,
                                    TextName::MinBitrateLabel,    TextName::MaxBitrateLabel,
                                    TextName::QualityFactorLabel, TextName::QualityVerdictLabel};

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value) {
  // A missing value becomes JSON null, so each of these keys is always present.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

class RecommendCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    // The default "1000" from BoxOptions is shown in the help text.
    app.add_option("--bitrate", options.Bitrate, "Target bitrate in kbit/s (the Target bitrate box)")
        ->capture_default_str();
    app.add_option("--size", options.Size, "Judge this size, width:height, instead of recommending one");
    app.add_option("--playtime", options.Playtime, "The PlayTime box: play time in seconds, or h:mm:ss");
    app.add_option("--fps", options.Fps, "The FrameRate box: frame rate");
    app.add_flag("--json", options.Json, "One JSON object per line");
  }
  void Check(const CLI::App& /*app*/, Options& options) const override { ReadBoxValues(options); }
  void Run(Step step, Calculation& calculation) const override {
    if (step == Step::Recommend) Calculate(calculation.Given, calculation.State, calculation.Result);
  }
  // The texts of the boxes that are not empty ("Recommend size: 464:352", "Min Bitrate: 816", ...),
  // then the notes one a line.
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    // Only the body part is printed: the size with its label first, then the labels as they read,
    // skipping empty ones.
    if (part != Part::Body) return;
    const Outcome& outcome = printing.Result;
    const std::string size = outcome.Texts.ReadText(TextName::RecommendEdit);
    if (!size.empty()) out << "Recommend size: " << size << '\n';
    for (TextName name : {TextName::MinBitrateLabel, TextName::MaxBitrateLabel, TextName::QualityFactorLabel,
                          TextName::QualityVerdictLabel}) {
      const std::string text = outcome.Texts.ReadText(name);
      if (!text.empty()) out << text << '\n';
    }
    for (const std::string& note : outcome.Notes) out << note << '\n';
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    const Outcome& outcome = printing.Result;
    nlohmann::json texts = nlohmann::json::object();
    // Every listed box is written under its name's string, an empty box as an empty string.
    for (TextName name : ShownTexts) texts[TextNameString(name)] = outcome.Texts.ReadText(name);
    const CalcReport& report = outcome.Report;
    json["notes"] = outcome.Notes;
    json["texts"] = texts;
    // The size is an object with width and height, or null when the report has none.
    json["size"] = report.Size ? nlohmann::json{{"width", report.Size->Width}, {"height", report.Size->Height}}
                               : nlohmann::json(nullptr);
    json["min_kbps"] = OrNull(report.MinBitrate);
    json["max_kbps"] = OrNull(report.MaxBitrate);
    json["quality_factor"] = OrNull(report.QualityFactor);
    json["quality_good"] = OrNull(report.QualityGood);
  }
};

}  // namespace

const Capability& RecommendCapability() {
  static const RecommendCli capability;
  return capability;
}

// The bitrate always overwrites its box, since it has a default. The other boxes are written only
// when given, so after a file's analysis a box not given keeps what the analysis wrote.
void FillBoxes(const BoxOptions& boxes, MemoryTexts& texts) {
  texts.WriteText(TextName::BitrateEdit, boxes.Bitrate);
  if (boxes.Playtime) texts.WriteText(TextName::PlayTimeEdit, *boxes.Playtime);
  if (boxes.Fps) texts.WriteText(TextName::FrameRateEdit, *boxes.Fps);
  if (boxes.Size) texts.WriteText(TextName::RecommendEdit, *boxes.Size);
}

}  // namespace framefit
