// The words a person reads when a file gives nothing to calculate with.

#include "analysis/apply_analysis.h"

#include <gtest/gtest.h>

#include <string>

namespace framefit {
namespace {

// Gives an empty reason by default, so stops whose message takes no reason (NoVideo, CouldNotOpen,
// Filtered) need only the stop.
AnalysisResult Stopped(AnalysisStop stop, std::string reason = "") {
  return StoppedBeforeTheLibrary(stop, std::move(reason));
}

// The reason goes into each message at its own place: after the colon for NotReadable and
// WorkerUnavailable, after "longer than" for TimedOut, and in parentheses for Crashed and Killed.
// A default AnalysisResult, which has not stopped, gives an empty message.
TEST(AnalysisMessageTest, NamesTheFileAndTheReason) {
  const struct {
    AnalysisResult Result;
    std::string Message;
  } cases[] = {
      {Stopped(AnalysisStop::NotReadable, "Permission denied"), "clip.avi: Permission denied"},
      {Stopped(AnalysisStop::NoVideo), "clip.avi: no video stream with a width and a height was found"},
      {Stopped(AnalysisStop::CouldNotOpen), "clip.avi: the media library could not open it"},
      {Stopped(AnalysisStop::TimedOut, "10 seconds"),
       "clip.avi: the analysis took longer than 10 seconds and was stopped; the file may be damaged, or the disk "
       "is slow"},
      {Stopped(AnalysisStop::Crashed, "signal 11, Segmentation fault"),
       "clip.avi: the media library crashed on this file (signal 11, Segmentation fault)"},
      {Stopped(AnalysisStop::OutOfMemory, "1 GiB"), "clip.avi: the analysis needed more memory than its limit of 1 GiB"},
      {Stopped(AnalysisStop::Filtered),
       "clip.avi: the media library tried a system call that the analysis may not make, and was stopped"},
      {Stopped(AnalysisStop::WorkerUnavailable, "no such program"), "clip.avi: the analysis could not run: no such program"},
      {Stopped(AnalysisStop::Killed, "signal 9, Killed"),
       "clip.avi: the analysis was killed from outside the program (signal 9, Killed)"},
      {Stopped(AnalysisStop::Damaged, "it is cut short, and no stream can be read from what is left"),
       "clip.avi: the file is damaged: it is cut short, and no stream can be read from what is left"},
      {AnalysisResult{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalysisMessage("clip.avi", c.Result), c.Message);
}

// Only a file read whole but cut short gets the note; the name is shown as the messages show it.
TEST(AnalysisMessageTest, DamageNoteSaysACutShortFileIsDamaged) {
  // A default result with CutShort set is read whole, so it gets the note; the name's control byte
  // 0x01 is shown escaped as "\x01".
  AnalysisResult cut_short;
  cut_short.CutShort = true;
  EXPECT_EQ(DamageNote("clip\x01.avi", cut_short),
            "clip\\x01.avi: the file is damaged: it is cut short, and holds less than its header promises; the play "
            "time and bitrates are the header's");
  EXPECT_EQ(DamageNote("clip.avi", AnalysisResult{}), "");
  AnalysisResult stopped = Stopped(AnalysisStop::NoVideo);
  stopped.CutShort = true;
  // NoVideo has stopped the analysis, so CutShort alone does not bring the note.
  EXPECT_EQ(DamageNote("clip.avi", stopped), "");
}

}  // namespace
}  // namespace framefit
