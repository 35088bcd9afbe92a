#pragma once

// framefit-cli's calculations: what the window's boxes would show for a described stream or for
// each analysed file, with the numbers behind them, the plan for a target size and the table of
// sizes.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "measure_client/measure_workers.h"
#include "cli/options.h"
#include "core/named_texts.h"
#include "core/size_calc.h"
#include "core/size_plan.h"
#include "core/size_table.h"

namespace framefit {

// Why a calculation ended early: Kind is one of the JSON error kinds ("division by zero",
// "invalid operation", "overflow", "no video", "damaged", "no file", "analysis failed", "no plan",
// "no table", "no crop", "measure failed"), Message the sentence for standard error.
struct OutcomeError {
  std::string Kind;
  std::string Message;
};

// One calculation's outcome: what the boxes show and what the numbers were.
struct Outcome {
  MemoryTexts Texts;
  CalcReport Report;
  std::optional<OutcomeError> Failure;
  std::vector<std::string> Summary;  // file mode only
  std::optional<AnalysisResult> Analysis;  // file mode only: what the analysis found
  std::optional<SizePlan> Plan;      // with --target-size, once planned
  std::size_t PlanAudioTracks = 0;   // the audio tracks the plan counted
  std::vector<SizeCandidate> Sizes;  // with --sizes or --measure, once made
  // With --crop auto or W:H:X:Y, once applied: the crop, whether border detection found it, and
  // the stored frame it lies in.
  struct AppliedCrop {
    CropRect Rect;
    bool Detected = false;
    FrameSize Frame;
  };
  std::optional<AppliedCrop> Crop;
  std::optional<MeasureResult> Measured;  // with --measure, once measured: one row for each of Sizes
  // Where the recommended or judged size is larger than the source picture, or the planned bitrate
  // above the source's own (NotesBeyondSource): the stream described, or the analysed file; first,
  // that the file is damaged (DamageNote) when the library read it but found it cut short.
  std::vector<std::string> Notes;
};

// The measuring worker of a run with --crop auto or --measure, and what shows a measurement's
// progress (on a terminal's standard error).
struct Measuring {
  MeasureWorker& Worker;
  std::function<void(const std::string& path, const MeasureProgress&)> Progress;
};

// What the window shows after analysing the file at path and calculating, from the worker's result;
// with --crop the calculation is that of the cropped picture (its width, height and display
// aspect in place of the frame's), and with --measure the table of sizes is measured after it.
// measuring is needed for --crop auto and --measure (null otherwise).
Outcome CalculateForFile(const Options& options, const std::string& path, const AnalysisResult& analysis,
                         Measuring* measuring = nullptr);

// Every calculation the options ask for: the described stream's, or each file's, handed on in the
// order of the files as soon as it and all before it are done. Each --audio-file is read by a
// worker first; its streams are tracks of every plan (one that cannot be read: no plan). Files are
// analysed by one worker per job at once, then the files that need the measuring worker (--measure,
// --crop auto) are measured one after another; a batch of more than a few files shows its progress
// on err while it is a terminal, and so does each measurement.
void RunCalculations(const Options& options, std::ostream& err, const std::function<void(const Outcome&)>& deliver);

}  // namespace framefit
