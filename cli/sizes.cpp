#include "cli/sizes.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "measure_client/measure_text.h"
#include "cli/capabilities.h"
#include "core/arithmetic_error.h"
#include "core/number_text.h"

namespace framefit {

namespace {

nlohmann::json SizesJson(const std::vector<SizeCandidate>& rows) {
  nlohmann::json json = nlohmann::json::array();
  for (const SizeCandidate& row : rows) {
    json.push_back({{"width", row.Size.Width},
                    {"height", row.Size.Height},
                    {"aspect_error_percent", row.AspectErrorPercent},
                    {"quality_factor", row.QualityFactor},
                    {"min_kbps", row.Bitrates.MinBitrate},
                    {"max_kbps", row.Bitrates.MaxBitrate},
                    {"good", row.Good},
                    {"recommended", row.Recommended},
                    {"source_size", row.SourceSize}});
  }
  return json;
}

// The table of sizes in right-aligned columns under a heading, the verdict and the marks last:
//   Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s
//     464     352       -1.14 %    0.245         816        2041  good  <- recommended
// With a measurement, its SSIM, PSNR and achieved kbit/s after the bitrates (blank on a row the
// search did not measure), a row that misses the bitrate marked so and the best row marked:
//   ... Max kbit/s    SSIM   PSNR  kbit/s
//   ...        614  0.8901  29.12   301.5  good  <- recommended
//   ...       1181  0.9191  31.40   299.0  bad   <- measured best
//   ...       1960  0.9310  32.02   340.2  bad   misses the bitrate
// The source picture's own size, which a measurement weighs too (AddSourceSize), marked "<- source's size".
void PrintSizes(const std::vector<SizeCandidate>& rows, const std::optional<MeasureResult>& measured, std::ostream& out) {
  std::vector<std::string> heading = {"Width", "Height", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s"};
  if (measured) heading.insert(heading.end(), {"SSIM", "PSNR", "kbit/s"});
  std::vector<std::vector<std::string>> cells;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SizeCandidate& row = rows[i];
    std::string error = FormatFixed(row.AspectErrorPercent, 2);
    if (error[0] != '-') error = "+" + error;
    cells.push_back({IntToText(row.Size.Width), IntToText(row.Size.Height), error + " %",
                     FormatFixed(row.QualityFactor, 3), IntToText(row.Bitrates.MinBitrate),
                     IntToText(row.Bitrates.MaxBitrate)});
    if (measured) {
      const MeasuredSize* size = MeasuredOf(measured->Sizes, row.Size);
      const std::vector<std::string> measured_cells =
          size != nullptr ? MeasuredCells(*size) : std::vector<std::string>(3);
      cells.back().insert(cells.back().end(), measured_cells.begin(), measured_cells.end());
    }
  }
  std::vector<std::size_t> widths;
  for (const std::string& title : heading) widths.push_back(title.size());
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  const auto print_line = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
      out << (i == 0 ? "" : "  ") << std::string(widths[i] - line[i].size(), ' ') << line[i];
  };
  print_line(heading);
  out << '\n';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    print_line(cells[i]);
    out << (rows[i].Good ? "  good" : "  bad");
    std::vector<std::string> marks;
    if (rows[i].Recommended) marks.emplace_back("<- recommended");
    if (rows[i].SourceSize) marks.emplace_back("<- source's size");
    if (measured && measured->Best == rows[i].Size) marks.emplace_back("<- measured best");
    const MeasuredSize* size = measured ? MeasuredOf(measured->Sizes, rows[i].Size) : nullptr;
    if (size != nullptr && !size->ReachesBitrate) marks.emplace_back("misses the bitrate");
    for (std::size_t m = 0; m < marks.size(); ++m) out << (m == 0 && !rows[i].Good ? " " : "") << "  " << marks[m];
    out << '\n';
  }
}

class SizesCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_flag("--sizes", options.Sizes, "Also list the candidate sizes around the recommended one");
  }
  void Check(const CLI::App& /*app*/, Options& options) const override {
    if (options.Sizes && options.Size)
      throw UsageError("--sizes lists the sizes around a recommended one; it cannot be given with --size");
  }
  void Run(Step step, Calculation& calculation) const override {
    if (step == Step::Table && calculation.Given.Sizes)
      MakeTable(calculation.State, calculation.Result, calculation.Facts.has_value());
  }
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    const Outcome& outcome = printing.Result;
    if (part == Part::Tail && !outcome.Sizes.empty() && (printing.Given.Sizes || outcome.Measured))
      PrintSizes(outcome.Sizes, outcome.Measured, out);
  }
  void AddJson(const Printing& printing, nlohmann::json& json) const override {
    if (printing.Given.Sizes) json["sizes"] = SizesJson(printing.Result.Sizes);
  }
};

}  // namespace

const Capability& SizesCapability() {
  static const SizesCli capability;
  return capability;
}

// The table of candidate sizes for the recommendation just made: the same picture aspect, target
// bitrate, frame rate and play time that the recommendation and its quality check used.
void MakeTable(const MediaState& state, Outcome& outcome, bool file_mode) {
  if (!outcome.Report.Size) {
    outcome.Failure = OutcomeError{"no table", "There is no table of sizes without a recommended size."};
    return;
  }
  if (!outcome.Report.QualityFactor) {  // the recommendation stops before the bitrates without a frame rate
    outcome.Failure = OutcomeError{"no table", file_mode ? "There is no table of sizes: the file gives no frame rate."
                                                    : "There is no table of sizes without a frame rate: give it "
                                                      "with --frame-rate."};
    return;
  }
  try {
    // A recommended size means there is a frame, so there are inputs.
    if (const std::optional<SizeTableInputs> inputs = SizeTableInputsFor(state, outcome.Texts))
      outcome.Sizes = CandidateSizes(*inputs);
  } catch (const ArithmeticError& error) {
    outcome.Failure = OutcomeError{KindName(error.kind()), error.what()};
  }
}

}  // namespace framefit
