// The window program's command line, and the real program where no window can be shown.

#include "ui/window_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framefit_config.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

TEST(WindowOptionsTest, TheFileIsTheFirstArgumentThatIsNotEmpty) {
  const struct {
    std::vector<std::string> Args;
    std::string File;
  } cases[] = {
      {{"framefit"}, ""},
      {{"framefit", "clip.avi"}, "clip.avi"},
      {{"framefit", "", "clip.avi"}, "clip.avi"},  // an empty quote pair is skipped
      {{"framefit", "a b.avi", "ignored"}, "a b.avi"},
      {{"framefit", "--", "--help"}, "--help"},  // a file named like an option
      {{"framefit", "--", "-"}, "-"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseWindowOptions(c.Args);
    // ASSERT rather than EXPECT, because the std::get calls below would throw if parsing had ended
    // with a WindowExit.
    ASSERT_TRUE(std::holds_alternative<WindowOptions>(parsed)) << c.File;
    EXPECT_EQ(std::get<WindowOptions>(parsed).File, c.File);
    EXPECT_FALSE(std::get<WindowOptions>(parsed).FaultReport);
  }
}

TEST(WindowOptionsTest, HelpVersionAndWrongUsageEndBeforeAnyWindow) {
  // std::get throws, and so fails the test, if --help did not end the parse.
  const auto help = std::get<WindowExit>(ParseWindowOptions({"framefit", "--help"}));
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("Usage: framefit"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("framefit-cli"), std::string::npos);
  EXPECT_EQ(help.Out.find("fault-report"), std::string::npos);  // not for people

  const auto version = std::get<WindowExit>(ParseWindowOptions({"framefit", "--version"}));
  EXPECT_EQ(version.Status, 0);
  // The version line is the program name, the build's FRAMEFIT_VERSION and a newline, on Out only.
  EXPECT_EQ(version.Out, std::string("framefit ") + FRAMEFIT_VERSION + "\n");

  const auto wrong = std::get<WindowExit>(ParseWindowOptions({"framefit", "--bogus", "clip.avi"}));
  EXPECT_EQ(wrong.Status, 2);
  EXPECT_EQ(wrong.Out, "");
  // Wrong usage has status 2 and nothing on Out. Err names the first unexpected argument even
  // though a file follows it, and a second line points to --help.
  EXPECT_EQ(wrong.Err, "framefit: The following argument was not expected: --bogus\nRun framefit --help for the options.\n");

  const auto report = std::get<WindowOptions>(ParseWindowOptions({"framefit", "--fault-report", "Runtime error 216"}));
  EXPECT_TRUE(report.FaultReport);
  // The fault text is carried in File, with FaultReport set to tell it apart from a file name.
  EXPECT_EQ(report.File, "Runtime error 216");
  const auto no_report = std::get<WindowExit>(ParseWindowOptions({"framefit", "--fault-report"}));
  EXPECT_EQ(no_report.Status, 2);
  // Without its value the option is a usage error, with the same status and the same closing line
  // as the other usage errors.
  EXPECT_EQ(no_report.Err, "framefit: --fault-report needs a value: the text of the fault to show\n"
                           "Run framefit --help for the options.\n");
}

// Qt's standard options are Qt's: QApplication takes them, and they name no file.
TEST(WindowOptionsTest, QtsOwnOptionsAreLeftToQt) {
  const struct {
    std::vector<std::string> Args;
    std::string File;
  } cases[] = {
      {{"framefit", "-style", "fusion", "-reverse", "clip.avi"}, "clip.avi"},
      {{"framefit", "clip.avi", "-platform", "offscreen", "--reverse"}, "clip.avi"},
      {{"framefit", "-style=fusion", "-qwindowtitle", "two words", "--timeout", "5", "clip.avi"}, "clip.avi"},
      {{"framefit", "-stylesheet", "a.qss", "-qmljsdebugger=port:1234", "-widgetcount"}, ""},
      {{"framefit", "--", "-reverse"}, "-reverse"},  // after "--", a file of that name
  };
  for (const auto& c : cases) {
    const auto parsed = ParseWindowOptions(c.Args);
    // The streamed message is evaluated only when the assertion fails, that is, only when parsed
    // holds a WindowExit, so this std::get has the right type.
    ASSERT_TRUE(std::holds_alternative<WindowOptions>(parsed)) << c.Args[1] << ": " << std::get<WindowExit>(parsed).Err;
    EXPECT_EQ(std::get<WindowOptions>(parsed).File, c.File) << c.Args[1];
  }
}

TEST(WindowOptionsTest, TimeoutIsAnyNumberOfSecondsAboveZero) {
  const struct {
    const char* Seconds;
    std::chrono::milliseconds Timeout;
  } cases[] = {{"2.5", std::chrono::milliseconds(2'500)},
               {"0.0001", std::chrono::milliseconds(1)},
               {"1e300", MaxAnalysisTimeout}};
  for (const auto& c : cases) {
    const auto parsed = ParseWindowOptions({"framefit", "--timeout", c.Seconds, "clip.avi"});
    ASSERT_TRUE(std::holds_alternative<WindowOptions>(parsed)) << c.Seconds;
    EXPECT_EQ(std::get<WindowOptions>(parsed).Timeout, c.Timeout) << c.Seconds;
    EXPECT_TRUE(std::get<WindowOptions>(parsed).TimeoutGiven) << c.Seconds;  // it bounds the measurement too
  }
  const WindowOptions plain = std::get<WindowOptions>(ParseWindowOptions({"framefit"}));
  // Without --timeout the default is used, and TimeoutGiven tells the two cases apart.
  EXPECT_EQ(plain.Timeout, DefaultAnalysisTimeout);
  EXPECT_FALSE(plain.TimeoutGiven);
  // No file is given, so the refusal comes from the seconds alone: NaN, zero and negatives all get
  // status 2 and the same message.
  for (const char* seconds : {"nan", "0", "-1"}) {
    const auto refused = std::get<WindowExit>(ParseWindowOptions({"framefit", "--timeout", seconds}));
    EXPECT_EQ(refused.Status, 2);
    EXPECT_EQ(refused.Err, "framefit: --timeout: give the seconds as a number above 0\nRun framefit --help for the options.\n")
        << seconds;
  }
}

TEST(WindowProgramTest, WithoutADisplayItSaysSoInOneLine) {
  const std::string message =
      "framefit: cannot open a display to show the window on; framefit-cli gives the same results on a terminal\n";
  // No display named at all, and one named that does not answer.
  for (const test::EnvironmentChanges& env : {test::EnvironmentChanges{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                              test::EnvironmentChanges{"DISPLAY=:97", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}}) {
    const test::ProcessResult run = test::RunProcess(FRAMEFIT_BINARY, {test::FixturePath("xvid_mp3.avi")}, env);
    // Exit status 1, one line on Err, nothing on Out. env[0] is printed to tell the two cases
    // apart.
    EXPECT_EQ(run.ExitStatus, 1) << env[0];
    EXPECT_EQ(run.Err, message) << env[0];
    EXPECT_EQ(run.Out, "");
  }
  // --help is answered with no display, since it ends the parse before any window.
  const test::ProcessResult help = test::RunProcess(FRAMEFIT_BINARY, {"--help"}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_NE(help.Out.find("Usage: framefit"), std::string::npos);
}

}  // namespace
}  // namespace framefit
