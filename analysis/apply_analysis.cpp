/*
 * Turns a finished AnalysisResult into program state and user-facing text. ApplyAnalysis copies
 * the result into MediaState and the named text boxes; AnalysisMessage words a stop that left
 * nothing to calculate with; DamageNote words a complete read of a file the library found cut
 * short. All three take the result as a plain value, and the Damaged message and DamageNote share
 * the same wording.
 */
#include "analysis/apply_analysis.h"

#include "analysis/shown_text.h"
#include "analysis/summary_text.h"

namespace framefit {
namespace {
// Shared by the Damaged message and DamageNote, so both kinds of damage read alike after the
// file's name.
constexpr char DamagedWords[] = "the file is damaged: ";
}  // namespace

void ApplyAnalysis(const AnalysisResult& result, MediaState& state, NamedTexts& texts) {
  state.WidthText = result.WidthText;
  state.HeightText = result.HeightText;
  state.FrameRateText = result.FrameRateText;
  // On any stop, the earlier DisplayRatio, PlayTimeSeconds, PlayTimeEdit and FrameRateEdit are
  // left as they were; only FrameRatio set to 0.0 and the emptied summary mark that nothing can be
  // sized.
  if (result.Stop != AnalysisStop::Complete) {
    state.FrameRatio = 0.0;
    texts.WriteText(TextName::InfoMemo, "");
    return;
  }
  state.FrameRatio = result.FrameRatio;
  state.DisplayRatio = result.DisplayRatio;
  state.PlayTimeSeconds = result.PlayTimeSeconds;
  texts.WriteText(TextName::PlayTimeEdit, result.PlayTimeText);
  // Without FillsFrameRateBox the frame-rate box keeps its own text, while state.FrameRateText
  // above still takes the library's value.
  if (result.FillsFrameRateBox) texts.WriteText(TextName::FrameRateEdit, result.FrameRateText);
  texts.WriteText(TextName::InfoMemo, JoinSummary(result.SummaryLines));
}

std::string AnalysisMessage(std::string_view path, const AnalysisResult& result) {
  const std::string name = ShownText(path) + ": ";
  switch (result.Stop) {
    case AnalysisStop::Complete: return {};
    case AnalysisStop::NotReadable: return name + result.Reason;
    case AnalysisStop::NameNotText:
      return name + "the name is not text the media library can take";
    case AnalysisStop::NoVideo: return name + "no video stream with a width and a height was found";
    case AnalysisStop::CouldNotOpen: return name + "the media library could not open it";
    case AnalysisStop::TimedOut:
      return name + "the analysis took longer than " + result.Reason +
             " and was stopped; the file may be damaged, or the disk is slow";
    case AnalysisStop::Crashed: return name + "the media library crashed on this file (" + result.Reason + ")";
    case AnalysisStop::OutOfMemory:
      return name + "the analysis needed more memory than its limit of " + result.Reason;
    case AnalysisStop::Filtered:
      return name + "the media library tried a system call that the analysis may not make, and was stopped";
    case AnalysisStop::WorkerUnavailable: return name + "the analysis could not run: " + result.Reason;
    case AnalysisStop::Killed: return name + "the analysis was killed from outside the program (" + result.Reason + ")";
    case AnalysisStop::Damaged: return name + DamagedWords + result.Reason;
  }
  // Reached only by a Stop value outside the enumerators, as a cast from a number could give;
  // every named value returns inside the switch.
  return name + "the analysis ended in an unknown way";
}

std::string DamageNote(std::string_view path, const AnalysisResult& result) {
  if (result.Stop != AnalysisStop::Complete || !result.CutShort) return {};
  return ShownText(path) + ": " + DamagedWords +
         "it is cut short, and holds less than its header promises; the play time and bitrates are the header's";
}

}  // namespace framefit
