#pragma once

// What the programs do with an analysis: put it into the state and the boxes, and say in plain
// words why a file gave nothing to calculate with.

#include <string>
#include <string_view>

#include "analysis/analysis_result.h"
#include "core/media_state.h"
#include "core/named_texts.h"

namespace framefit {

// Puts an analysis into the state and the boxes. WidthText, HeightText and FrameRateText always
// take the result's texts. A result that stopped early leaves nothing to size: FrameRatio becomes
// 0.0, InfoMemo is emptied, and nothing else is written. A complete one sets FrameRatio,
// DisplayRatio and PlayTimeSeconds, PlayTimeEdit (emptied without a play time, so an earlier
// file's never stays behind), FrameRateEdit when FillsFrameRateBox, and InfoMemo to the summary
// lines, each followed by CR LF.
void ApplyAnalysis(const AnalysisResult& result, MediaState& state, NamedTexts& texts);

// Why an analysis that stopped early gives nothing to calculate with, after the file's shown name:
//   NotReadable      "clip.avi: No such file or directory"      (the Reason)
//   NoVideo          "clip.avi: no video stream with a width and a height was found"
//   CouldNotOpen     "clip.avi: the media library could not open it"
//   TimedOut         "clip.avi: the analysis took longer than 10 seconds and was stopped; the file may be
//                     damaged, or the disk is slow"
//   Crashed          "clip.avi: the media library crashed on this file (signal 11, Segmentation fault)"
//   OutOfMemory      "clip.avi: the analysis needed more memory than its limit of 1 GiB"
//   Filtered         "clip.avi: the media library tried a system call that the analysis may not make, and was stopped"
//   WorkerUnavailable "clip.avi: the analysis could not run: <Reason>"
//   Killed           "clip.avi: the analysis was killed from outside the program (signal 9, Killed)"
//   Damaged          "clip.mp4: the file is damaged: <Reason>"
// The name is shown by ShownText. Empty for a Complete result.
std::string AnalysisMessage(std::string_view path, const AnalysisResult& result);

// What a Complete result says of a file it read but found damaged, the summary staying as the
// library gave it: for CutShort "clip.avi: the file is damaged: it is cut short, and holds less than
// its header promises; the play time and bitrates are the header's". Empty otherwise.
std::string DamageNote(std::string_view path, const AnalysisResult& result);

}  // namespace framefit
