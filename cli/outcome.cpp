#include "cli/outcome.h"

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>

#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "analysis/measure_text.h"
#include "analysis/plan_facts.h"
#include "analysis/shown_text.h"
#include "analysis/source_limits.h"
#include "analysis/summary_text.h"
#include "core/arithmetic_error.h"
#include "core/number_text.h"
#include "core/plan_error.h"

namespace framefit {

namespace {

// The window's boxes right after start-up, with what a person would have typed.
// In file mode they go in after the analysis has filled the boxes, as a person types them after
// opening the file; a box not given keeps what is there.
void FillBoxes(const Options& options, MemoryTexts& texts) {
  texts.WriteText(TextName::BitrateEdit, options.Bitrate);
  if (options.Playtime) texts.WriteText(TextName::PlayTimeEdit, *options.Playtime);
  if (options.Fps) texts.WriteText(TextName::FrameRateEdit, *options.Fps);
  if (options.Size) texts.WriteText(TextName::RecommendEdit, *options.Size);
}

// Recommends a size, or judges the one given with --size.
void Calculate(const Options& options, MediaState& state, Outcome& outcome) {
  try {
    if (options.Size)
      CheckNewSize(state, outcome.Texts, &outcome.Report);
    else
      CalcSize(state, outcome.Texts, &outcome.Report);
  } catch (const ArithmeticError& error) {
    outcome.Failure = OutcomeError{KindName(error.kind()), error.what()};
  }
}

// A file that does not say its container, or a stream described without --container.
// How a person gives the audio bitrates when the file does not say them.
constexpr char HowToGiveAudio[] = "give the audio bitrates with --audio KBPS, one per track, or --audio none";

// The first of the values that is above 0 (a NaN is not); 0 when none is.
long double FirstAbove0(std::initializer_list<long double> values) {
  for (long double value : values) {
    if (value > 0) return value;
  }
  return 0;
}

// The plan for --target-size. Each input comes from the first place that has it: the options that
// replace the file's own (--audio, --container), the file (facts; nullopt in what-if mode), the
// stream the options describe, then --playtime and --fps as given. Every fact that no place has is
// named in one PlanError, one sentence each, so that one more run with them all given makes the plan.
SizePlan PlanFor(const Options& options, const MediaState& state, const std::optional<FilePlanFacts>& facts,
                 std::size_t& audio_tracks) {
  if (options.AudioFilesFailure) throw PlanError(*options.AudioFilesFailure);
  SizePlanInputs inputs;
  inputs.TargetBytes = *options.TargetBytes;
  inputs.Parts = options.Parts.value_or(1);
  inputs.MarginPercent = options.MarginPercent;
  // The file's subtitles stay with the film: their bytes are the reserve unless --reserve says otherwise.
  inputs.ReserveBytes = options.ReserveBytes.value_or(facts && facts->SubtitleBytes ? *facts->SubtitleBytes : 0);
  std::string missing;
  const auto add_missing = [&missing](const std::string& sentence) {
    missing += (missing.empty() ? "" : " ") + sentence;
  };
  inputs.Seconds = FirstAbove0({facts && facts->Seconds ? *facts->Seconds : options.Seconds.value_or(0),
                                static_cast<long double>(state.PlayTimeSeconds), ParseDecimal(options.Playtime.value_or(""))});
  if (inputs.Seconds == 0)
    add_missing(std::string("There is no play time: give the video's play time in seconds with ") +
                (facts ? "--playtime." : "--seconds."));
  inputs.FrameRate = FirstAbove0({ParseDecimal(state.FrameRateText), ParseDecimal(options.Fps.value_or(""))});
  if (inputs.FrameRate == 0)
    add_missing(std::string("There is no frame rate: give the video's frame rate with ") +
                (facts ? "--fps." : "--frame-rate."));
  if (options.GivenAudio) {
    inputs.Audio = *options.GivenAudio;
  } else if (facts) {
    try {
      inputs.Audio = KnownAudioTracks(*facts, HowToGiveAudio);
    } catch (const PlanError& error) {
      add_missing(error.what());
    }
  }
  if (options.GivenContainer) {
    inputs.FileContainer = *options.GivenContainer;
  } else if (facts && facts->FileContainer) {
    inputs.FileContainer = *facts->FileContainer;
  } else if (facts && !facts->ContainerText.empty()) {
    add_missing("The container of the file is \"" + facts->ContainerText +
                "\", not AVI, Matroska or MP4: give --container avi, mkv or mp4.");
  } else {
    add_missing(NoContainer);
  }
  if (!missing.empty()) throw PlanError(missing);
  audio_tracks = inputs.Audio.size();
  SizePlan plan = PlanForTargetSize(inputs);
  CheckBitrateFitsBox(plan);  // its bitrate goes into the box
  return plan;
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

// The picture of the crop in place of the frame: its width and height, and the display aspect the
// frame's pixels give it. false, with the failure, when the crop cannot be had or does not fit.
bool ApplyCrop(const Options& options, const std::string& path, MediaState& state, Outcome& outcome,
               Measuring* measuring) {
  const std::string prefix = path.empty() ? "" : ShownText(path) + ": ";  // empty in what-if mode
  const std::int32_t width = TextToInt(state.WidthText);
  const std::int32_t height = TextToInt(state.HeightText);
  CropRect crop;
  if (options.AutoCrop) {
    const BorderResult borders = measuring->Worker.DetectBorders({path, static_cast<std::uint32_t>(options.Jobs)});
    if (borders.Stop != MeasureStop::Complete) {
      outcome.Failure = OutcomeError{"no crop", prefix + "its black borders could not be found: " + borders.Reason};
      return false;
    }
    crop = borders.Crop;
  } else {
    crop = *options.GivenCrop;
  }
  if (!CropFits(crop, width, height)) {
    const std::string sentence = "the crop " + std::to_string(crop.Width) + ":" + std::to_string(crop.Height) + ":" +
                                 std::to_string(crop.X) + ":" + std::to_string(crop.Y) +
                                 " does not lie inside the frame of " + std::to_string(width) + "x" +
                                 std::to_string(height);
    outcome.Failure = OutcomeError{"no crop", prefix.empty() ? "The " + sentence.substr(4) + "." : prefix + sentence};
    return false;
  }
  state = CroppedMediaState(state, crop);
  outcome.Crop = Outcome::AppliedCrop{crop, options.AutoCrop, FrameSize{width, height}};
  return true;
}

// Every row of the table measured at the bitrate in the box, on the cropped picture when cropped.
void MeasureTable(const Options& options, const std::string& path, const MediaState& state, Outcome& outcome,
                  Measuring& measuring) {
  if (outcome.Sizes.empty()) MakeTable(state, outcome, true);
  if (outcome.Failure) return;
  MeasureRequest request;
  request.Path = path;
  request.Codec = options.Codec;
  request.BitsPerSecond = std::int64_t{BitsPerSecondFromText(outcome.Texts.ReadText(TextName::BitrateEdit))};
  if (request.BitsPerSecond <= 0) {
    outcome.Failure = OutcomeError{"measure failed", ShownText(path) + ": there is no bitrate to measure at"};
    return;
  }
  if (outcome.Crop) request.Crop = outcome.Crop->Rect;
  SetRowsToMeasure(outcome.Sizes, request);
  request.Jobs = static_cast<std::uint32_t>(options.Jobs);
  MeasureResult result = measuring.Worker.Measure(
      request, [&](const MeasureProgress& progress) { if (measuring.Progress) measuring.Progress(path, progress); });
  if (result.Stop != MeasureStop::Complete) {
    outcome.Failure = OutcomeError{"measure failed", ShownText(path) + ": it could not be measured: " + result.Reason};
    return;
  }
  outcome.Measured = std::move(result);
}

// The plan for a target size, whose bitrate goes into the bitrate box as a person would type it;
// then the recommendation (or the judged size) as always; then the table of sizes. A step that
// fails ends the outcome there.
void PlanAndCalculate(const Options& options, MediaState& state, Outcome& outcome,
                      const std::optional<FilePlanFacts>& facts) {
  if (options.TargetBytes) {
    try {
      outcome.Plan = PlanFor(options, state, facts, outcome.PlanAudioTracks);
    } catch (const PlanError& error) {
      outcome.Failure = OutcomeError{"no plan", error.what()};
      return;
    }
    outcome.Texts.WriteText(TextName::BitrateEdit, std::to_string(outcome.Plan->VideoBitrate));
  }
  Calculate(options, state, outcome);
  if (options.Sizes && !outcome.Failure) MakeTable(state, outcome, facts.has_value());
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
  MediaState state;
  state.WidthText = options.Width.value_or("");
  state.HeightText = options.Height.value_or("");
  const std::int32_t height = TextToInt(state.HeightText);
  if (!state.WidthText.empty() && height != 0)
    state.FrameRatio = FrameRatioFromTexts(state.WidthText, state.HeightText);
  state.DisplayRatio = options.Aspect ? options.DisplayRatio : state.FrameRatio;
  state.FrameRateText = options.FrameRate.value_or("");
  // Whole seconds, as a file's play time is held; the plan takes the fraction too.
  state.PlayTimeSeconds = static_cast<std::int64_t>(options.Seconds.value_or(0));
  if (options.GivenCrop && !ApplyCrop(options, "", state, outcome, nullptr)) return outcome;
  PlanAndCalculate(options, state, outcome, std::nullopt);
  // The stream described is the source; it gives no bitrate of its own.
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

// The options with the tracks of every --audio-file after those of --audio, each file read by a
// worker first; or with the sentence that says why they could not be read.
Options WithAudioFiles(const Options& given) {
  Options options = given;
  if (options.AudioFiles.empty()) return options;
  std::vector<AnalysisResult> results(options.AudioFiles.size());
  AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, 1);
  workers.AnalyzeAll(options.AudioFiles,
                     [&](std::size_t index, const AnalysisResult& result) { results[index] = result; });
  std::vector<AudioTrack> tracks = options.GivenAudio.value_or(std::vector<AudioTrack>{});
  try {
    for (std::size_t i = 0; i < results.size(); ++i) {
      for (const AudioTrack& track :
           AudioFileTracks(results[i], options.AudioFiles[i], "give the track as --audio KBPS instead"))
        tracks.push_back(track);
    }
    options.GivenAudio = tracks;
  } catch (const PlanError& error) {
    options.AudioFilesFailure = error.what();
  }
  return options;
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
    case AnalysisStop::Complete:
      if (options.Crops() && !ApplyCrop(options, path, state, outcome, measuring)) return outcome;
      PlanAndCalculate(options, state, outcome, PlanFactsOf(analysis));
      {
        // With a crop the picture there is to compare with is the cropped one.
        SourceLimits source = SourceLimitsOf(analysis);
        if (outcome.Crop) source.Picture = {outcome.Crop->Rect.Width, outcome.Crop->Rect.Height};
        AddNotes(options, source, outcome);
      }
      // Named as the analysis's own messages are, so that each line of a batch says its file.
      if (outcome.Failure) outcome.Failure->Message = ShownText(path) + ": " + outcome.Failure->Message;
      if (options.Measure && !outcome.Failure) MeasureTable(options, path, state, outcome, *measuring);
      return outcome;
    case AnalysisStop::NotReadable:
      outcome.Failure = OutcomeError{"no file", AnalysisMessage(path, analysis)};
      return outcome;
    case AnalysisStop::NameNotText:
    case AnalysisStop::CouldNotOpen:
    case AnalysisStop::NoVideo:
      outcome.Failure = OutcomeError{"no video", AnalysisMessage(path, analysis)};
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
// as it and all before it are done. Files are analysed by one worker per job at once.
void RunCalculations(const Options& given, std::ostream& err, const std::function<void(const Outcome&)>& deliver) {
  const Options options = WithAudioFiles(given);
  if (options.Files.empty()) {
    deliver(WhatIf(options));
    return;
  }
  const int jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(options.Jobs), options.Files.size()));
  AnalysisWorkers workers({DefaultWorkerProgram(), options.Timeout}, jobs);
  ProgressLine progress(err, options.Files.size(),
                        options.Files.size() >= ProgressFromFiles && isatty(STDERR_FILENO) == 1);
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
  std::vector<std::optional<Outcome>> finished(options.Files.size());
  std::size_t next = 0;
  workers.AnalyzeAll(options.Files, [&](std::size_t index, const AnalysisResult& analysis) {
    finished[index] = CalculateForFile(options, options.Files[index], analysis,
                                       options.NeedsMeasureWorker() ? &measuring : nullptr);
    progress.Count(finished[index]->Failure.has_value());
    if (next != index) return;
    progress.Clear();
    for (; next < finished.size() && finished[next]; ++next) {
      deliver(*finished[next]);
      finished[next].reset();
    }
    progress.Draw();
  });
}

}  // namespace framefit
