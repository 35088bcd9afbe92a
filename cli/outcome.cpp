#include "cli/outcome.h"

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>

#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "analysis/plan_facts.h"
#include "analysis/shown_text.h"
#include "analysis/source_limits.h"
#include "analysis/summary_text.h"
#include "core/number_text.h"

namespace framefit {

namespace {

// Each capability's share of the step; false when the calculation failed there or before.
bool RunStep(Step step, Calculation& calculation) {
  for (const Capability* capability : Capabilities()) {
    if (calculation.Result.Failure) return false;
    capability->Run(step, calculation);
  }
  return !calculation.Result.Failure;
}

// The bitrate (a plan's, which goes into the bitrate box as a person would type it), then the
// recommendation (or the judged size) as always, then the table of sizes; a step that fails ends
// the chain there.
void Calculate(Calculation& calculation) {
  for (const Step step : {Step::Bitrate, Step::Recommend, Step::Table}) {
    if (!RunStep(step, calculation)) return;
  }
}

// The notes that say where the answer asks for more than the source has.
void AddNotes(const Options& options, const SourceLimits& source, Outcome& outcome) {
  AnswerToCompare answer;
  answer.Size = outcome.Report.Size;
  answer.Choice = options.Size ? SizeChoice::Chosen : SizeChoice::Recommended;
  if (outcome.Plan) answer.PlannedBitsPerSecond = outcome.Plan->VideoBitrate * 1000;
  outcome.Notes = NotesBeyondSource(source, answer);
}

Outcome WhatIf(const Options& options) {
  Outcome outcome;
  FillBoxes(options, outcome.Texts);
  Calculation calculation{options, "", DescribedStream(options), std::nullopt, nullptr, outcome};
  if (!RunStep(Step::Picture, calculation)) return outcome;
  Calculate(calculation);
  // The stream described is the source; it gives no bitrate of its own.
  const MediaState& state = calculation.State;
  AddNotes(options, SourceLimits{{TextToInt(state.WidthText), TextToInt(state.HeightText)}, 0}, outcome);
  return outcome;
}

// Files done of all and failures so far, on one line of a terminal's standard error, rewritten
// as files finish; gone once the batch is done.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::size_t total, bool shown) : Err(err), Total(total), Shown(shown) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Count(bool failed) {
    ++Done;
    if (failed) ++Failed;
    Draw();
  }
  // Around a result printed while the line stands, so that the two never mix.
  void Clear() {
    if (Shown && Drawn) Err << "\r\x1b[K" << std::flush;
    Drawn = false;
  }
  void Draw() {
    if (!Shown || Done == Total) return;
    Err << "\r" << Done << " of " << Total << " files, " << Failed << " failed" << std::flush;
    Drawn = true;
  }

 private:
  std::ostream& Err;
  std::size_t Total;
  bool Shown;
  bool Drawn = false;
  std::size_t Done = 0;
  std::size_t Failed = 0;
};

// Whether a capability of the run needs the measuring worker.
bool NeedsMeasureWorker(const Options& options) {
  for (const Capability* capability : Capabilities()) {
    if (capability->NeedsMeasureWorker(options)) return true;
  }
  return false;
}

// A batch of more than a few files shows its progress while standard error is a terminal, with
// --json too: the JSON goes to standard output.
constexpr std::size_t ProgressFromFiles = 4;

}  // namespace

// What the window shows after analysing the file and calculating, from the worker's result.
Outcome CalculateForFile(const Options& options, const std::string& path, const AnalysisResult& analysis,
                         Measuring* measuring) {
  Outcome outcome;
  outcome.Texts.WriteText(TextName::VideoFileEdit, path);
  outcome.Analysis = analysis;
  MediaState state;
  ApplyAnalysis(analysis, state, outcome.Texts);
  FillBoxes(options, outcome.Texts);
  // Read back from the box, not taken from the value: a library text holding a CR LF is two
  // lines there, and the output shows the lines the window shows.
  outcome.Summary = SplitSummary(outcome.Texts.ReadText(TextName::InfoMemo));
  switch (analysis.Stop) {
    case AnalysisStop::Complete: {
      Calculation calculation{options, path, state, PlanFactsOf(analysis), measuring, outcome};
      if (!RunStep(Step::Picture, calculation)) return outcome;
      Calculate(calculation);
      // With a crop the picture there is to compare with is the cropped one.
      SourceLimits source = SourceLimitsOf(analysis);
      if (outcome.Crop) source.Picture = {outcome.Crop->Rect.Width, outcome.Crop->Rect.Height};
      AddNotes(options, source, outcome);
      if (const std::string damage = DamageNote(path, analysis); !damage.empty())
        outcome.Notes.insert(outcome.Notes.begin(), damage);
      // Named as the analysis's own messages are, so that each line of a batch says its file.
      if (outcome.Failure) outcome.Failure->Message = ShownText(path) + ": " + outcome.Failure->Message;
      if (!outcome.Failure && RunStep(Step::Measurement, calculation)) RunStep(Step::Make, calculation);
      return outcome;
    }
    case AnalysisStop::NotReadable:
      outcome.Failure = OutcomeError{"no file", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::NameNotText:
    case AnalysisStop::CouldNotOpen:
    case AnalysisStop::NoVideo:
      outcome.Failure = OutcomeError{"no video", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::Damaged:
      outcome.Failure = OutcomeError{"damaged", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::TimedOut:
    case AnalysisStop::Crashed:
    case AnalysisStop::OutOfMemory:
    case AnalysisStop::Filtered:
    case AnalysisStop::WorkerUnavailable:
    case AnalysisStop::Killed:
      break;
  }
  outcome.Failure = OutcomeError{"analysis failed", AnalysisMessage(path, analysis)};
  return outcome;
}

// Every calculation the options ask for, each outcome handed on in the order of the files as soon
// as it and all before it are done. Files are analysed by one worker per job at once, and measured
// after all are analysed.
void RunCalculations(const Options& given, std::ostream& err, const std::function<void(const Outcome&)>& deliver) {
  Options options = given;
  for (const Capability* capability : Capabilities()) capability->Prepare(options);
  if (options.Files.empty()) {
    deliver(WhatIf(options));
    return;
  }
  const int jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(options.Jobs), options.Files.size()));
  ProgressLine progress(err, options.Files.size(),
                        options.Files.size() >= ProgressFromFiles && isatty(STDERR_FILENO) == 1);
  std::vector<std::optional<Outcome>> finished(options.Files.size());
  std::size_t next = 0;
  const auto finish = [&](std::size_t index, Outcome outcome) {
    progress.Count(outcome.Failure.has_value());
    finished[index] = std::move(outcome);
    if (!finished[next]) return;
    progress.Clear();
    for (; next < finished.size() && finished[next]; ++next) {
      deliver(*finished[next]);
      finished[next].reset();
    }
    progress.Draw();
  };
  // The files that need the measuring worker wait for it until every file is analysed, so that no
  // measurement holds up the analyses: a worker that answered meanwhile would wait for nothing.
  std::vector<std::optional<AnalysisResult>> to_measure(options.Files.size());
  {
    AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, jobs);
    workers.AnalyzeAll(options.Files, [&](std::size_t index, AnalysisResult analysis) {
      if (NeedsMeasureWorker(options) && analysis.Stop == AnalysisStop::Complete)
        to_measure[index] = std::move(analysis);
      else
        finish(index, CalculateForFile(options, options.Files[index], analysis));
    });
  }
  // Made here, on the thread that runs the calculations, since a worker dies with the thread that
  // started it; it starts its process on first use.
  MeasureWorker measure_worker({DefaultMeasureWorkerProgram(), MeasureDecodeTimeout(options.TimeoutGiven, options.Timeout)});
  const bool terminal = isatty(STDERR_FILENO) == 1;
  Measuring measuring{measure_worker, [&](const std::string& path, const MeasureProgress& step) {
                        if (!terminal) return;
                        progress.Clear();
                        err << "\r\x1b[K";
                        if (step.Done < step.Total)
                          err << "Measuring " << ShownText(path) << ": " << step.Done << " of " << step.Total
                              << " sizes";
                        err << std::flush;
                      }};
  for (std::size_t index = 0; index < to_measure.size(); ++index) {
    if (to_measure[index]) finish(index, CalculateForFile(options, options.Files[index], *to_measure[index], &measuring));
  }
}

}  // namespace framefit
