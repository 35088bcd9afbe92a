// framefit-cli's encoder settings as a person or a script meets them, on the real programs and the
// letterboxed fixture: --preset reaching the encoder in the measurement and in the making, and
// the presets a codec does not have refused.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;
using test::ProcessResult;
using Json = nlohmann::json;

// 2 s of 320x240 H.264 at 25 fps, its picture 320x180 between black bars.
const std::string Letterboxed = FixturePath("letterboxed.mp4");

ProcessResult Cli(const std::vector<std::string>& args) { return test::RunProcess(FRAMEFIT_CLI, args, {}, 120); }

Json JsonOf(const ProcessResult& run) { return Json::parse(run.Out, nullptr, false); }

std::string BytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliEncoderSettings : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::MakeTempFolder("framefit-cli-settings"); }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// The same row measured with a preset and without comes out different, and "preset" says which.
TEST_F(CliEncoderSettings, APresetChangesWhatTheMeasurementEncodes) {
  for (const auto& [codec, preset] : {std::pair<std::string, std::string>{"x264", "ultrafast"}, {"xvid", "0"}}) {
    SCOPED_TRACE(codec);
    std::vector<std::string> base = {"--json", "--measure", "--codec", codec, "--bitrate", "150", "--jobs", "2",
                                     Letterboxed};
    const ProcessResult plain = Cli(base);
    base.insert(base.end() - 1, {"--preset", preset});
    const ProcessResult preset_run = Cli(base);
    ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
    ASSERT_EQ(preset_run.ExitStatus, 0) << preset_run.Err;
    const Json without = JsonOf(plain)["measure"];
    const Json with = JsonOf(preset_run)["measure"];
    EXPECT_TRUE(without["preset"].is_null());
    EXPECT_EQ(with["preset"], preset);
    // The smallest row is always measured (the search may go on to other rows after).
    ASSERT_FALSE(with["sizes"].empty());
    ASSERT_FALSE(without["sizes"].empty());
    EXPECT_EQ(with["sizes"][0]["width"], without["sizes"][0]["width"]);
    EXPECT_NE(with["sizes"][0], without["sizes"][0]);
  }
}

TEST_F(CliEncoderSettings, APresetChangesTheFileMade) {
  const auto make = [&](const std::string& name, const std::vector<std::string>& preset) {
    std::vector<std::string> args = {"--json", "--make", (folder / name).string(), "--bitrate", "200", "--size",
                                     "192:112", "--codec", "x264"};
    args.insert(args.end(), preset.begin(), preset.end());
    args.push_back(Letterboxed);
    return Cli(args);
  };
  const ProcessResult plain = make("plain.mkv", {});
  const ProcessResult fast = make("fast.mkv", {"--preset", "ultrafast"});
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  ASSERT_EQ(fast.ExitStatus, 0) << fast.Err;
  EXPECT_TRUE(JsonOf(plain)["make"]["preset"].is_null());
  EXPECT_EQ(JsonOf(fast)["make"]["preset"], "ultrafast");
  // x264 writes its options into the stream: the file says which preset made it.
  EXPECT_NE(BytesOf(folder / "plain.mkv"), BytesOf(folder / "fast.mkv"));
  EXPECT_NE(BytesOf(folder / "fast.mkv").find("subme=0"), std::string::npos);
  EXPECT_EQ(BytesOf(folder / "plain.mkv").find("subme=0"), std::string::npos);
}

TEST(CliPreset, APresetTheCodecDoesNotHaveIsWrongUsage) {
  const std::string x26x = "ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, placebo";
  const struct {
    std::vector<std::string> Args;
    std::string Sentence;
  } usage[] = {
      {{"--measure", "--codec", "x264", "--preset", "fastest", Letterboxed},
       "--preset \"fastest\" is not one of x264's presets: give " + x26x},
      {{"--measure", "--preset", "veryfast", Letterboxed},
       "--preset \"veryfast\" is not one of xvid's presets: give 0, 1, 2, 3, 4, 5, 6"},
      {{"--make", "out.mkv", "--bitrate", "300", "--preset", "14", "--codec", "av1", Letterboxed},
       "--preset \"14\" is not one of av1's presets: give 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0"},
      // Without --codec the making's x264 is the codec whose presets count.
      {{"--make", "out.mkv", "--bitrate", "300", "--preset", "4", Letterboxed},
       "--preset \"4\" is not one of x264's presets: give " + x26x},
      {{"--measure", "--codec", "x265", "--preset=", Letterboxed},
       "--preset \"\" is not one of x265's presets: give " + x26x},
      {{"--preset", "slow", Letterboxed},
       "--preset is the encoder's preset for --measure and --make: give it with one of them"},
  };
  for (const auto& c : usage) {
    const ProcessResult wrong = Cli(c.Args);
    EXPECT_EQ(wrong.ExitStatus, 2) << c.Sentence;
    EXPECT_EQ(wrong.Err, "framefit-cli: " + c.Sentence + "\nRun framefit-cli --help for the options.\n");
  }
}

}  // namespace
}  // namespace framefit
