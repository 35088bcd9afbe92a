// framefit-cli's encoder settings as a person or a script meets them, on the real programs and the
// letterboxed fixture: --preset reaching the encoder in the measurement and in the making, the
// presets a codec does not have refused, and --print-command's ffmpeg commands making the same file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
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

// The stream of a file as ffprobe reads it: "h264 224x128 64:63 K" (codec, frame size, pixel
// aspect, and K for each key frame), and its size in bytes.
struct Probed {
  std::string Video;
  std::int64_t Bytes = 0;
};

Probed Probe(const fs::path& path) {
  const ProcessResult stream = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,sample_aspect_ratio", "-of", "csv=p=0", path.string()});
  const ProcessResult keys = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0",
                           path.string()});
  const ProcessResult audio = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                           path.string()});
  std::string key_frames;
  for (std::size_t at = keys.Out.find('K'); at != std::string::npos; at = keys.Out.find('K', at + 1)) key_frames += " K";
  Probed probed{stream.Out.substr(0, stream.Out.find('\n')) + key_frames + " audio " + audio.Out, 0};
  std::error_code error;
  probed.Bytes = static_cast<std::int64_t>(fs::file_size(path, error));
  return probed;
}

struct CommandCase {
  const char* Codec;
  const char* Name;
  std::vector<std::string> Extra;
  std::size_t Lines;
  std::string Source = Letterboxed;
};

// The commands printed after the file is made, run by the real ffmpeg into the same name, make a
// file of the same codec, frame size, pixel aspect and key frames, and within 3 % of its size (the
// encoders run the same passes on the same pictures; ffmpeg's own muxing differs a little).
TEST_F(CliEncoderSettings, PrintedCommandsMakeTheSameFileWithFfmpeg) {
  const std::vector<CommandCase> cases = {
      {"x264", "cropped.mkv", {"--bitrate", "200", "--crop", "auto", "--preset", "veryfast"}, 2},
      {"xvid", "whole.avi", {"--bitrate", "200", "--preset", "6"}, 2},
      {"x265", "whole.mp4", {"--bitrate", "200"}, 2},
      // libsvtav1 is given its one thread by an option of its own, in the command too: without it,
      // it took every processor and landed elsewhere from run to run (46,492 bytes against
      // ffmpeg's 50,001 at a load average of 4).
      {"av1", "whole.mkv", {"--bitrate", "200"}, 1},
      // Its AAC track encoded again as MP3, in the commands too.
      {"x264", "mp3.mkv", {"--target-size", "150000", "--audio", "64:mp3"}, 2, FixturePath("h264_aac.mkv")},
      // And an audio file's track copied after it.
      {"x264", "dub.mkv", {"--target-size", "150000", "--audio", "64:mp3", "--audio-file", FixturePath("audio_only.mp3")},
       2, FixturePath("h264_aac.mkv")},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.Codec);
    const fs::path out = folder / c.Name;
    // One thread: the encoders' frame threads make a pass depend on timing, on a loaded machine more.
    std::vector<std::string> args = {"--make", out.string(), "--size", "160:96", "--codec", c.Codec, "--jobs", "1",
                                     "--print-command"};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back(c.Source);
    const ProcessResult made = Cli(args);
    ASSERT_EQ(made.ExitStatus, 0) << made.Err;
    // The commands are the last lines, each starting with ffmpeg.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = made.Out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(made.Out.substr(start, end - start));
    ASSERT_GE(lines.size(), c.Lines);
    const Probed by_framefit = Probe(out);
    fs::rename(out, folder / "framefit");
    std::string script = "cd " + folder.string();
    for (std::size_t i = lines.size() - c.Lines; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].rfind("ffmpeg ", 0), 0u) << lines[i];
      script += " && /usr/bin/ffmpeg -v error -nostdin " + lines[i].substr(7);
    }
    const ProcessResult ran = test::RunProcess("/bin/sh", {"-c", script}, {}, 60);
    ASSERT_EQ(ran.ExitStatus, 0) << script << "\n" << ran.Err;
    const Probed by_ffmpeg = Probe(out);
    EXPECT_EQ(by_ffmpeg.Video, by_framefit.Video);
    EXPECT_NEAR(static_cast<double>(by_ffmpeg.Bytes), static_cast<double>(by_framefit.Bytes), 0.03 * by_framefit.Bytes);
  }
}

TEST(CliPrintCommand, NeedsMakeOfOneFile) {
  const ProcessResult wrong = Cli({"--print-command", "--bitrate", "200", Letterboxed});
  EXPECT_EQ(wrong.ExitStatus, 2);
  EXPECT_EQ(wrong.Err, "framefit-cli: --print-command prints how --make's file is made: give it with --make\n"
                       "Run framefit-cli --help for the options.\n");
  const ProcessResult parts =
      Cli({"--print-command", "--make", (fs::temp_directory_path() / "framefit-never-made.mkv").string(), "--target-size",
           "2x100000", Letterboxed});
  EXPECT_EQ(parts.ExitStatus, 2);
  EXPECT_EQ(parts.Err, "framefit-cli: --print-command prints the commands of one file: give it without parts\n"
                       "Run framefit-cli --help for the options.\n");
}

}  // namespace
}  // namespace framefit
