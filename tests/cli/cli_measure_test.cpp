// framefit-cli --measure and --crop as a person or a script meets them, on the real programs and
// the letterboxed fixture: the crop found and used, a small measurement, and the errors.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::FixturePath;
using test::ProcessResult;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string Letterboxed = FixturePath("letterboxed.mp4");

ProcessResult Cli(const std::vector<std::string>& args) { return test::RunProcess(FRAMEFIT_CLI, args, {}, 120); }

Json JsonOf(const ProcessResult& run) { return Json::parse(run.Out, nullptr, false); }

// The letterboxed clip's picture is 320x180 of its 320x240 frame: cropped, it is sized as the
// 16:9 stream it is, not as the 4:3 frame.
TEST(CliCrop, AutoFindsTheBordersAndSizesThePictureInside) {
  const ProcessResult cropped = Cli({"--json", "--crop", "auto", "--bitrate", "150", Letterboxed});
  ASSERT_EQ(cropped.ExitStatus, 0) << cropped.Err;
  const Json json = JsonOf(cropped);
  EXPECT_EQ(json["crop"], (Json{{"width", 320}, {"height", 180}, {"x", 0}, {"y", 30}, {"detected", true}}));
  const ProcessResult stream = Cli({"--json", "--width", "320", "--height", "180", "--aspect", "16:9", "--frame-rate",
                                    "25.000", "--seconds", "2", "--bitrate", "150"});
  ASSERT_EQ(stream.ExitStatus, 0) << stream.Err;
  EXPECT_EQ(json["size"], JsonOf(stream)["size"]);
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], JsonOf(stream)["texts"]["QualityFactorLabel"]);

  const ProcessResult whole = Cli({"--json", "--bitrate", "150", Letterboxed});
  EXPECT_FALSE(JsonOf(whole).contains("crop")) << "without --crop the output stands as it was";
  EXPECT_NE(JsonOf(whole)["size"], json["size"]);
}

TEST(CliCrop, AGivenCropIsUsedAndOneOutsideTheFrameIsAnError) {
  const ProcessResult given = Cli({"--crop", "720:432:0:72", "--width", "720", "--height", "576", "--aspect", "4:3",
                                   "--frame-rate", "25", "--seconds", "60"});
  ASSERT_EQ(given.ExitStatus, 0) << given.Err;
  const ProcessResult wide = Cli({"--width", "720", "--height", "432", "--aspect", "16:9", "--frame-rate", "25",
                                  "--seconds", "60"});
  EXPECT_EQ(given.Out, "Crop: 720:432:0:72 of 720x576, as given\n" + wide.Out);

  const ProcessResult outside = Cli({"--json", "--crop", "320:200:0:50", Letterboxed});
  EXPECT_EQ(outside.ExitStatus, 1);
  EXPECT_EQ(JsonOf(outside)["error"]["kind"], "no crop");
  EXPECT_EQ(outside.Err, "framefit-cli: " + Letterboxed +
                             ": the crop 320:200:0:50 does not lie inside the frame of 320x240\n");
  EXPECT_TRUE(JsonOf(outside)["crop"].is_null());

  // The notes compare a size with the picture that is there: the cropped one.
  const ProcessResult frame_size = Cli({"--json", "--crop", "320:180:0:30", "--size", "320:240", Letterboxed});
  EXPECT_EQ(JsonOf(frame_size)["notes"],
            Json::array({"The size 320:240 is larger than the source picture, 320:180: scaling up adds no detail."}));
  EXPECT_EQ(JsonOf(Cli({"--json", "--size", "320:240", Letterboxed}))["notes"], Json::array());
}

// The search measures some rows of the table (both ends and the recommended one among them), and
// "sizes" lists those in the table's order.
TEST(CliMeasure, MeasuresTheSearchedRowsOfTheTableOfTheCroppedPicture) {
  const ProcessResult run =
      Cli({"--json", "--measure", "--sizes", "--crop", "auto", "--bitrate", "150", "--jobs", "2", Letterboxed});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json json = JsonOf(run);
  const Json& measure = json["measure"];
  EXPECT_EQ(measure["codec"], "xvid");
  EXPECT_EQ(measure["video_kbps"], 150);
  ASSERT_EQ(measure["samples"].size(), 1u);
  EXPECT_GT(measure["samples"][0]["duration_seconds"].get<double>(), 1.0);
  const Json& table = json["sizes"];
  ASSERT_GE(measure["sizes"].size(), 3u);
  ASSERT_LT(measure["sizes"].size(), table.size());
  EXPECT_EQ(measure["sizes"].front()["height"], table.front()["height"]);
  EXPECT_EQ(measure["sizes"].back()["height"], table.back()["height"]);
  // The cropped picture's own size (320x180: its height no multiple of 16) joins the table as its
  // largest row, measured.
  EXPECT_EQ(json["crop"]["height"], 180);
  EXPECT_EQ(table.back()["width"], json["crop"]["width"]);
  EXPECT_EQ(table.back()["height"], 180);
  EXPECT_EQ(table.back()["source_size"], true);
  EXPECT_EQ(measure["sizes"].back()["source_size"], true);
  for (std::size_t i = 0; i + 1 < measure["sizes"].size(); ++i) EXPECT_EQ(measure["sizes"][i]["source_size"], false);
  double lowest = 1e9;
  for (const Json& row : measure["sizes"]) lowest = std::min(lowest, row["achieved_kbps"].get<double>());
  // 3 % over the target, raised by the lowest rate when every row lies above it (by at most 3 %).
  const double limit = (lowest > 150.0 ? std::min(lowest, 154.5) : 150.0) * 1.03;
  double best_ssim = 0.0;
  Json best = nullptr;
  std::size_t t = 0;
  bool recommended = false;
  for (const Json& row : measure["sizes"]) {
    while (t < table.size() && table[t]["height"] != row["height"]) ++t;
    ASSERT_LT(t, table.size()) << "a measured row of the table, in its order: " << row;
    EXPECT_EQ(row["width"], table[t]["width"]);
    recommended = recommended || table[t]["recommended"].get<bool>();
    EXPECT_GT(row["ssim"].get<double>(), 0.5);
    EXPECT_LT(row["ssim"].get<double>(), 1.0);
    EXPECT_GT(row["psnr"].get<double>(), 15.0);
    const double kbps = row["achieved_kbps"].get<double>();
    EXPECT_EQ(row["reaches_bitrate"], kbps <= limit) << kbps;
    if (row["reaches_bitrate"] && row["ssim"].get<double>() > best_ssim) {
      best_ssim = row["ssim"].get<double>();
      best = {{"width", row["width"]}, {"height", row["height"]}};
    }
  }
  EXPECT_TRUE(recommended);
  EXPECT_EQ(measure["best"], best);
  EXPECT_GT(measure["seconds_taken"].get<double>(), 0.0);
}

TEST(CliMeasure, PlainOutputShowsTheMeasuredTableAndTheAnswer) {
  const ProcessResult run = Cli({"--measure", "--codec", "x264", "--bitrate", "150", "--jobs", "2", Letterboxed});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_NE(run.Out.find("Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s    SSIM   PSNR  kbit/s\n"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("Measured with x264 at 150 kbit/s on 1 sample (1.72 s in all) in "), std::string::npos);
  // A row the search left out shows blank measured cells before its verdict.
  EXPECT_NE(run.Out.find("                         good\n"), std::string::npos) << run.Out;
  const bool answered = run.Out.find(" measures best: SSIM 0.") != std::string::npos ||
                        run.Out.find("No size comes within 3 % of 150 kbit/s, so none measures best\n") != std::string::npos;
  EXPECT_TRUE(answered) << run.Out;
  EXPECT_EQ(run.Err, "") << "no progress line when standard error is no terminal";
}

TEST(CliMeasure, FilesThatCannotBeMeasuredAndWrongUsageSaySo) {
  const ProcessResult too_short = Cli({"--json", "--measure", FixturePath("video_only.mp4")});
  EXPECT_EQ(too_short.ExitStatus, 1);
  EXPECT_EQ(JsonOf(too_short)["error"]["kind"], "measure failed");
  EXPECT_EQ(too_short.Err, "framefit-cli: " + FixturePath("video_only.mp4") +
                               ": it could not be measured: it is too short to take samples from: 1.00 seconds, less "
                               "than the 1.5 needed\n");
  EXPECT_TRUE(JsonOf(too_short)["measure"].is_null());

  const ProcessResult no_video = Cli({"--json", "--measure", FixturePath("audio_only.mp3")});
  EXPECT_EQ(no_video.ExitStatus, 1);
  EXPECT_EQ(JsonOf(no_video)["error"]["kind"], "no video");

  const struct {
    std::vector<std::string> Args;
    std::string Sentence;
  } usage[] = {
      {{"--measure", "--codec", "h264", Letterboxed},
       "--codec \"h264\" is not one framefit-cli measures with: give xvid, x264, x265 or av1"},
      {{"--codec", "x264", Letterboxed}, "--codec is the encoder of --measure and --make: give it with one of them"},
      {{"--measure", "--width", "320", "--height", "240"}, "--measure encodes samples of FILE: give a file"},
      {{"--measure", "--size", "320:240", Letterboxed},
       "--measure measures the sizes around a recommended one; it cannot be given with --size"},
      {{"--crop", "auto", "--width", "320", "--height", "240"},
       "--crop auto finds the black borders in FILE: give a file, or the crop as W:H:X:Y"},
      {{"--crop", "320x180", Letterboxed},
       "--crop \"320x180\" is not a crop: give auto, none or width:height:x:y, such as 720:432:0:72"},
  };
  for (const auto& c : usage) {
    const ProcessResult wrong = Cli(c.Args);
    EXPECT_EQ(wrong.ExitStatus, 2) << c.Sentence;
    EXPECT_EQ(wrong.Err, "framefit-cli: " + c.Sentence + "\nRun framefit-cli --help for the options.\n");
  }
}

// At 10,000 kbit/s the table of the 320x240 frame runs far above it: those rows stay in the table,
// blank, and the measurement says where it stopped and why; a picture with no row within it is an
// error, not a best of SSIM 0.
TEST(CliMeasure, RowsAboveTheSourcePictureAreNotMeasuredAndATinyOneIsAnError) {
  const ProcessResult json_run = Cli({"--json", "--measure", "--sizes", "--bitrate", "10000", "--jobs", "2", Letterboxed});
  ASSERT_EQ(json_run.ExitStatus, 0) << json_run.Err;
  const Json json = JsonOf(json_run);
  const std::string reason = "rows above the source picture, 320x240, are not measured: scaling up adds no detail";
  EXPECT_EQ(json["measure"]["largest_measured"], (Json{{"width", 320}, {"height", 240}, {"reason", reason}}));
  for (const Json& row : json["measure"]["sizes"]) EXPECT_LE(row["height"].get<int>(), 240) << row;
  EXPECT_GT(json["sizes"].back()["height"].get<int>(), 240) << "the table still lists the rows above";
  const ProcessResult plain = Cli({"--measure", "--bitrate", "10000", "--jobs", "2", Letterboxed});
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_NE(plain.Out.find("\nLargest row measured: 320:240 (" + reason + ")\n"), std::string::npos) << plain.Out;
  // Within the picture nothing is left out and nothing is said.
  EXPECT_TRUE(JsonOf(Cli({"--json", "--measure", "--bitrate", "150", "--jobs", "2", Letterboxed}))["measure"]
                  ["largest_measured"]
                      .is_null());

  const auto folder = test::MakeTempFolder("framefit-cli-tiny");
  const std::string tiny = (folder / "tiny.mp4").string();
  const ProcessResult made =
      test::RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=2x2:rate=25",
                                           "-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", tiny});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const struct {
    std::vector<std::string> Args;
    std::string Path;
  } tiny_cases[] = {{{"--json", "--measure", "--bitrate", "100", tiny}, tiny},
                    {{"--json", "--measure", "--crop", "2:2:0:0", "--bitrate", "100", Letterboxed}, Letterboxed}};
  for (const auto& c : tiny_cases) {
    const ProcessResult refused = Cli(c.Args);
    EXPECT_EQ(refused.ExitStatus, 1) << c.Path;
    EXPECT_EQ(JsonOf(refused)["error"]["kind"], "measure failed");
    EXPECT_TRUE(JsonOf(refused)["measure"].is_null());
    EXPECT_EQ(refused.Err, "framefit-cli: " + c.Path +
                               ": it could not be measured: the picture of 2x2 is too small to measure: no size of the "
                               "table fits within it\n");
  }
  std::filesystem::remove_all(folder);
}

// A file whose frames end before its index says: raw frames (so that a fraction of the bytes is
// that fraction of the play time) cut short. 30 s cut at 40 % decodes 12 s, where the samples are
// planned again: 5 of 2 s, not the 3 of the full plan that fall within them. 10 s cut at 40 %
// leaves 3.3 s of the 8 s planned, more than the 2 s a plan over 4 s would take: measured so, with
// a warning; cut at 15 % it leaves 0.88 s, too few to tell the sizes apart.
TEST(CliMeasure, AFileCutShortIsSampledWhereItDecodesOrSaysItsResultRestsOnLessOrIsRefused) {
  const auto folder = test::MakeTempFolder("framefit-cli-cut");
  const auto film = [&](const std::string& name, const std::string& seconds) {
    const std::string path = (folder / name).string();
    const ProcessResult made = test::RunProcess(
        "/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25", "-t", seconds,
                            "-pix_fmt", "yuv420p", "-c:v", "rawvideo", path});
    EXPECT_EQ(made.ExitStatus, 0) << made.Err;
    return path;
  };
  const auto cut = [&](const std::string& whole, int percent) {
    const std::string path = whole + ".cut" + std::to_string(percent) + ".mkv";
    const auto bytes = std::filesystem::file_size(whole);
    const ProcessResult head = test::RunProcess(
        "/bin/sh", {"-c", "head -c " + std::to_string(bytes * percent / 100) + " \"$0\" > \"$1\"", whole, path});
    EXPECT_EQ(head.ExitStatus, 0) << head.Err;
    return path;
  };
  const std::string long_cut = cut(film("long.mkv", "30"), 40);
  const ProcessResult sampled_again = Cli({"--json", "--measure", "--bitrate", "100", "--jobs", "2", long_cut});
  ASSERT_EQ(sampled_again.ExitStatus, 0) << sampled_again.Err;
  const Json measured = JsonOf(sampled_again)["measure"];
  ASSERT_EQ(measured["warnings"].size(), 1u) << measured.dump();
  EXPECT_EQ(measured["warnings"][0].get<std::string>().substr(0, 18), "the file ends at 1") << measured.dump();
  EXPECT_NE(measured["warnings"][0].get<std::string>().find(" where its index says 30.00 s: the samples are taken from"),
            std::string::npos) << measured.dump();
  EXPECT_EQ(measured["samples"].size(), 5u) << measured.dump();

  const std::string whole = film("whole.mkv", "10");
  const auto cut_whole = [&](int percent) { return cut(whole, percent); };
  EXPECT_EQ(JsonOf(Cli({"--json", "--measure", "--bitrate", "100", "--jobs", "2", whole}))["measure"]["warnings"],
            Json::array());

  const std::string shrunk = cut_whole(40);
  const std::string warning =
      "the samples hold 3.28 s of frames where 8.00 s were planned: the file ends before its index says, so the "
      "measurement rests on less";
  const ProcessResult json_run = Cli({"--json", "--measure", "--bitrate", "100", "--jobs", "2", shrunk});
  ASSERT_EQ(json_run.ExitStatus, 0) << json_run.Err;
  EXPECT_EQ(JsonOf(json_run)["measure"]["warnings"], Json::array({warning}));
  const ProcessResult plain = Cli({"--measure", "--bitrate", "100", "--jobs", "2", shrunk});
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_NE(plain.Out.find("\nWarning: " + warning + "\n"), std::string::npos) << plain.Out;

  const std::string stub = cut_whole(15);
  const ProcessResult refused = Cli({"--json", "--measure", "--bitrate", "100", "--jobs", "2", stub});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_EQ(JsonOf(refused)["error"]["kind"], "measure failed");
  EXPECT_EQ(refused.Err, "framefit-cli: " + stub +
                             ": it could not be measured: only 0.88 s of its frames could be decoded where 8.00 s were "
                             "planned, less than the 1.275 needed to tell the sizes apart\n");
  std::filesystem::remove_all(folder);
}

// What reached the pipe's read end until `done` holds of it or the limit passes; a limit of 0
// takes what is there.
std::string ReadPipe(int fd, const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// A script reading the output through a pipe gets each file's output when that file is done, not
// at the end of the batch; and a program stopped during the second file has handed on the first.
// (A failure's line on standard error would push the output out anyway: both files succeed.)
TEST(CliMeasure, EachFileIsOnThePipeAsSoonAsItIsDone) {
  const std::string second = FixturePath("xvid_mp3.avi");  // 720x576: a larger table, measured for seconds
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"--measure", "--jobs", "1", "--bitrate", "150", Letterboxed, second};
    if (json) args.push_back("--json");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t cli = test::StartProcessWithStreams(FRAMEFIT_CLI, args, ends[1], null_fd);
    close(ends[1]);
    close(null_fd);
    // The first file's output ends with its line, or with the line after "Measured with".
    const auto first_done = [json](const std::string& got) {
      if (json) return !got.empty() && got.back() == '\n';
      const std::size_t measured = got.find("\nMeasured with ");
      return measured != std::string::npos && std::count(got.begin() + measured + 1, got.end(), '\n') == 2;
    };
    const std::string first = ReadPipe(ends[0], first_done, 60s);
    ASSERT_TRUE(first_done(first)) << (json ? "json: " : "plain: ") << first;
    if (json) {
      ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << "one file's line, not both: " << first;
      const Json line = Json::parse(first, nullptr, false);
      EXPECT_EQ(line["file"], Letterboxed);
      EXPECT_TRUE(line["measure"].is_object()) << first;
    } else {
      EXPECT_EQ(first.rfind(Letterboxed + "\n", 0), 0u) << first;
    }
    EXPECT_EQ(ReadPipe(ends[0], [](const std::string& got) { return !got.empty(); }, 0ms), "")
        << "the second file is still being measured";
    kill(cli, SIGTERM);
    EXPECT_EQ(test::WaitForExit(cli, 10s), 128 + SIGTERM);
    close(ends[0]);
  }
}

}  // namespace
}  // namespace framefit
