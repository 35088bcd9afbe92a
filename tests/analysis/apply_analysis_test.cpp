// The words a person reads when a file gives nothing to calculate with, and file names shown
// without raw control characters or replaced bytes.

#include "analysis/apply_analysis.h"

#include <gtest/gtest.h>

#include <string>

namespace framefit {
namespace {

AnalysisResult Stopped(AnalysisStop stop, std::string reason = "") {
  return StoppedBeforeTheLibrary(stop, std::move(reason));
}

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
      {AnalysisResult{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AnalysisMessage("clip.avi", c.Result), c.Message);
}

TEST(ShownFileNameTest, EscapesControlsAndBytesThatAreNotText) {
  const struct {
    std::string Path, Shown, Json;
  } cases[] = {
      {"clip.avi", "clip.avi", "clip.avi"},
      {"\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi", "\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi",
       "\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi"},
      {"caf\xe9.avi", "caf\\xE9.avi", "caf\\xE9.avi"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\tb\nc\rd"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F", "\x1b[2J\x7f"},
      {"c1\xc2\x9b" "31m", "c1\\u009B31m", "c1\xc2\x9b" "31m"},           // a C1 control in UTF-8
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80",  // overlong, surrogate, too high
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
      {"cut\xe2\x82", "cut\\xE2\\x82", "cut\\xE2\\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownFileName(c.Path), c.Shown);
    EXPECT_EQ(JsonFileName(c.Path), c.Json);
  }
}

}  // namespace
}  // namespace framefit
