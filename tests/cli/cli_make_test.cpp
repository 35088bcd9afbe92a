// framefit-cli --make as a person or a script meets it, on the real programs and small fixtures: a
// file that fits and plays, parts that do, audio encoded again, several files into a folder, the
// outputs and options it refuses before any work, a target it cannot reach, and a stop midway;
// none leaves a file behind that was not asked for.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/make.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;
using test::ProcessResult;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// 1.5 s of 720x480 H.264 with AAC at 32 kbit/s (its track states no bitrate: --audio 32 says it).
const std::string H264 = FixturePath("h264_aac.mkv");

ProcessResult Cli(const std::vector<std::string>& args) { return test::RunProcess(FRAMEFIT_CLI, args, {}, 120); }

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What ffprobe finds in a file: each stream's codec, and the video's frames decoded to the end
// ("h264 aac 46"); "" when it reports any error.
std::string Probe(const std::string& path) {
  const ProcessResult codecs = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
  const ProcessResult frames = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames", "-of", "csv=p=0", path});
  if (codecs.ExitStatus != 0 || frames.ExitStatus != 0 || !codecs.Err.empty() || !frames.Err.empty()) return "";
  std::string text;
  for (char c : codecs.Out + frames.Out) text += c == '\n' ? ' ' : c;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class CliMake : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::MakeTempFolder("framefit-cli-make"); }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// Without --size the sizes are measured first, and the size measured best is the one made.
TEST_F(CliMake, MakesAFileThatFitsAndPlaysUnderItsNameAlone) {
  const std::string out = (folder / "out.mkv").string();
  const ProcessResult made = Cli({"--make", out, "--target-size", "150000", "--audio", "32", "--json", H264});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const Json json = Json::parse(made.Out, nullptr, false)["make"];
  ASSERT_TRUE(json.is_object()) << made.Out;
  const Json best = Json::parse(made.Out, nullptr, false)["measure"]["best"];
  ASSERT_TRUE(best.is_object()) << made.Out;
  EXPECT_EQ(json["width"], best["width"]);
  EXPECT_EQ(json["height"], best["height"]);
  EXPECT_EQ(json["path"], out);
  EXPECT_EQ(json["bytes"], static_cast<std::int64_t>(fs::file_size(out)));
  EXPECT_LE(json["bytes"].get<std::int64_t>(), 150'000);
  EXPECT_EQ(json["target_bytes"], 150'000);
  EXPECT_EQ(json["codec"], "x264");
  EXPECT_EQ(json["container"], "mkv");
  EXPECT_GE(json["attempts"].get<int>(), 1);
  EXPECT_GT(json["video_bits_per_second"].get<std::int64_t>(), 0);
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.mkv"}) << "the temporary name is gone";
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(out).permissions(), static_cast<fs::perms>(0666 & ~mask)) << "as a new file is made";

  // Decoded to its end without an error, at the size the JSON says.
  const ProcessResult probe = test::RunProcess(
      "/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height,nb_read_frames", "-of", "csv=p=0", out});
  ASSERT_EQ(probe.ExitStatus, 0) << probe.Err;
  EXPECT_EQ(probe.Err, "");
  const std::string size = std::to_string(json["width"].get<int>()) + "," + std::to_string(json["height"].get<int>()) + ",";
  ASSERT_EQ(probe.Out.rfind(size, 0), 0u) << probe.Out;
  EXPECT_GE(std::stoi(probe.Out.substr(size.size())), 44) << "46 frames by its stated play time";

  // --force replaces it; the plain line says what was made. --size recommended: no measurement.
  const ProcessResult again = Cli({"--make", out, "--force", "--size", "recommended", "--target-size", "150000", "--audio",
                                   "32", H264});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  const std::string line = "Made " + out + ": " ;
  const std::size_t at = again.Out.find(line);
  ASSERT_NE(at, std::string::npos) << again.Out;
  const std::string rest = again.Out.substr(at + line.size());
  EXPECT_NE(rest.find(" bytes of 150,000 ("), std::string::npos) << rest;
  EXPECT_NE(rest.find(" %), 448x256, x264, "), std::string::npos) << rest;
  EXPECT_EQ(again.Out.find("Measured with"), std::string::npos) << again.Out;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.mkv"});
}

// Each of these is refused before any work, with status 2, and the folder stays as it was.
TEST_F(CliMake, RefusesAnOutputItMustNotWriteBeforeAnyWork) {
  const fs::path existing = folder / "existing.mkv";
  std::ofstream(existing) << "keep me";
  std::ofstream(folder / "part-2.mkv") << "a part made before";
  fs::create_directory(folder / "sub.mkv");
  // A file of the same name in the folder made into: the folder as OUT refuses it as a file OUT.
  fs::copy_file(FixturePath("subtitled.mkv"), folder / "sub.mkv" / "subtitled.avi");
  ASSERT_EQ(mkfifo((folder / "fifo.mkv").c_str(), 0600), 0);
  fs::create_directory(folder / "closed");
  fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::vector<std::string> Args;
    std::string Error;
  };
  std::vector<Case> cases = {
      {{"--make", existing.string()}, "--make " + existing.string() + " exists: give --force to replace it"},
      {{"--make", H264, "--force"}, "--make " + H264 + " is FILE itself: give another name"},
      {{"--make", (folder / "out.mkv").string(), FixturePath("xvid_mp3.avi")},
       "--make " + (folder / "out.mkv").string() + " is one file: give one FILE, or a folder to make each FILE into"},
      {{"--make", (folder / "sub.mkv").string(), "--container", "avi", FixturePath("subtitled.mkv")},
       "--make " + (folder / "sub.mkv" / "subtitled.avi").string() + " exists: give --force to replace it"},
      {{"--make", (folder / "fifo.mkv").string()}, "--make " + (folder / "fifo.mkv").string() + " is a FIFO, not a file"},
      {{"--make", (folder / "out.ogv").string()}, "does not say its container: name it .avi, .mkv or .mp4"},
      {{"--make", (folder / "sub.mkv").string(), H264}, "--make would make " + (folder / "sub.mkv" / "h264_aac.mkv").string() +
                                                          " of two FILEs: give FILEs of different names"},
      {{"--make", (folder / "out.mkv").string(), "--audio", "64:mp3", "--audio", "96:mp3"},
       "--make encodes every audio track alike: give --audio KBPS:CODEC once for each track"},
      {{"--make", (folder / "out.mkv").string(), "--audio", "84kB:mp3"},
       "--make encodes audio at a bitrate: give --audio KBPS:CODEC, such as 128:mp3, not a size"},
      {{"--make", (folder / "out.mkv").string(), "--audio", "64:dts"},
       "--make encodes audio as mp3, mp2, ac3, aac or opus, not dts"},
      {{"--make", (folder / "out.mkv").string(), "--audio", "none", "--audio-file", FixturePath("audio_only.mp3")},
       "--audio none means no audio: it cannot be given with --audio-file"},
      {{"--size", "recommended", H264}, "--size recommended is the size --make makes the file at: give it with --make"},
      {{"--make", (folder / "part.mkv").string(), "--parts", "2"},
       "--make " + (folder / "part-2.mkv").string() + " exists: give --force to replace it"},
      {{"--verify"}, "--verify compares the file --make makes: give it with --make"},
      {{"--make", (folder / "out.mkv").string(), "--parts", "2", "--verify"},
       "--verify compares one made file with FILE: give --make a file name, without --parts"},
      {{"--make", (folder / "sub.mkv").string(), "--verify"},
       "--verify compares one made file with FILE: give --make a file name, without --parts"},
  };
  if (geteuid() != 0)  // the superuser writes into a folder without write permission
    cases.push_back({{"--make", (folder / "closed" / "out.mkv").string()}, "cannot be written there: Permission denied"});
  const std::vector<std::string> before = NamesIn(folder);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    for (const char* more : {"--target-size", "150000"}) args.push_back(more);
    if (std::find(args.begin(), args.end(), "--audio") == args.end()) args.insert(args.end(), {"--audio", "32"});
    args.push_back(H264);
    const ProcessResult refused = Cli(args);
    EXPECT_EQ(refused.ExitStatus, 2) << c.Error;
    EXPECT_NE(refused.Err.find(c.Error), std::string::npos) << refused.Err;
    EXPECT_EQ(refused.Out, "") << c.Error;
  }
  const ProcessResult no_rate = Cli({"--make", (folder / "out.mkv").string(), H264});
  EXPECT_EQ(no_rate.ExitStatus, 2);
  EXPECT_NE(no_rate.Err.find("--make needs the bitrate to make the file at: give --bitrate or --target-size"),
            std::string::npos) << no_rate.Err;
  EXPECT_EQ(NamesIn(folder), before);
  std::string kept;
  std::getline(std::ifstream(existing), kept);
  EXPECT_EQ(kept, "keep me");
  fs::permissions(folder / "closed", fs::perms::owner_all);
}

// The number after "SSIM " in text; -1 when there is none.
double SsimIn(const std::string& text) {
  const std::size_t at = text.find("SSIM ");
  return at == std::string::npos ? -1.0 : std::stod(text.substr(at + 5));
}

// --verify compares the made file with the source over all its frames and says the SSIM after the
// "Made" line; with --measure, beside the SSIM measured on the samples for the size it made, which
// it comes close to.
TEST_F(CliMake, VerifySaysTheWholeFilmsSsimBesideTheMeasuredOne) {
  const std::string out = (folder / "out.mkv").string();
  const ProcessResult made =
      Cli({"--make", out, "--bitrate", "300", "--size", "160:120", "--verify", H264});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const std::size_t at = made.Out.find("Verified " + out + ": SSIM ");
  ASSERT_NE(at, std::string::npos) << made.Out;
  ASSERT_GT(at, made.Out.find("Made " + out + ": ")) << "after the Made line";
  const std::string line = made.Out.substr(at, made.Out.find('\n', at) - at);
  const std::string probed = Probe(out);  // "h264 aac 45": every frame the made file holds was compared
  EXPECT_TRUE(line.ends_with(" over " + probed.substr(probed.rfind(' ') + 1) + " frames")) << line << " / " << probed;
  const double ssim = SsimIn(line);
  EXPECT_GT(ssim, 0.5) << line;
  EXPECT_LE(ssim, 1.0) << line;

  const std::string measured_out = (folder / "measured.mkv").string();
  const ProcessResult measured = Cli({"--make", measured_out, "--bitrate", "300", "--measure", "--jobs", "2", "--verify",
                                      "--json", H264});
  ASSERT_EQ(measured.ExitStatus, 0) << measured.Err;
  const Json json = Json::parse(measured.Out, nullptr, false)["make"];
  ASSERT_TRUE(json["ssim"].is_number()) << measured.Out;
  ASSERT_TRUE(json["predicted_ssim"].is_number()) << measured.Out;
  EXPECT_NEAR(json["ssim"].get<double>(), json["predicted_ssim"].get<double>(), 0.05) << measured.Out;
  EXPECT_GT(json["ssim"].get<double>(), 0.5);

  // Without --verify, nothing is compared: no line, and null.
  const ProcessResult plain = Cli({"--make", (folder / "plain.mkv").string(), "--bitrate", "300", "--size", "160:120",
                                   "--json", H264});
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_TRUE(Json::parse(plain.Out, nullptr, false)["make"]["ssim"].is_null()) << plain.Out;
  EXPECT_TRUE(Json::parse(plain.Out, nullptr, false)["make"]["predicted_ssim"].is_null()) << plain.Out;
}

// 2x60000: two parts of at most 60,000 bytes each, named out-1.mkv and out-2.mkv, each decodable
// alone to its end, together the film's 46 frames; a line and a JSON entry each.
TEST_F(CliMake, MakesPartsEachWithinItsTargetAndPlayableAlone) {
  const std::string out = (folder / "out.mkv").string();
  const std::vector<std::string> parts = {(folder / "out-1.mkv").string(), (folder / "out-2.mkv").string()};
  const ProcessResult made =
      Cli({"--make", out, "--target-size", "2x60000", "--audio", "32", "--size", "320:176", "--json", H264});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const Json json = Json::parse(made.Out, nullptr, false)["make"];
  ASSERT_TRUE(json.is_object()) << made.Out;
  EXPECT_EQ(json["path"], out);
  EXPECT_EQ(json["target_bytes"], 60'000);
  ASSERT_EQ(json["parts"].size(), 2u) << json;
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"out-1.mkv", "out-2.mkv"}));
  int frames = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(parts[k]);
    EXPECT_EQ(json["parts"][k]["path"], parts[k]);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(parts[k]));
    EXPECT_EQ(json["parts"][k]["bytes"], bytes);
    EXPECT_LE(bytes, 60'000);
    const std::string probed = Probe(parts[k]);
    ASSERT_TRUE(probed.starts_with("h264 aac ")) << probed;
    frames += std::stoi(probed.substr(9));
  }
  EXPECT_GE(frames, 44) << "46 frames by its stated play time";
  EXPECT_EQ(json["bytes"], json["parts"][0]["bytes"].get<std::int64_t>() + json["parts"][1]["bytes"].get<std::int64_t>());

  // A single file is one part; the plain lines name each part.
  const ProcessResult again = Cli({"--make", out, "--force", "--parts", "2", "--target-size", "60000", "--audio", "32",
                                   "--size", "320:176", H264});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  for (const std::string& part : parts) EXPECT_NE(again.Out.find("Made " + part + ": "), std::string::npos) << again.Out;
}

// A part over its target fails the whole making: no part is left, not even one that fitted.
TEST_F(CliMake, APartThatCannotFitLeavesNoPart) {
  const ProcessResult small = Cli({"--make", (folder / "out.mkv").string(), "--codec", "xvid", "--size", "720:480",
                                   "--target-size", "2x3000", "--audio", "none", H264});
  EXPECT_EQ(small.ExitStatus, 1) << small.Err;
  EXPECT_NE(small.Err.find("the encoder cannot make the video small enough"), std::string::npos) << small.Err;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

// --audio 64:mp3 makes the AAC track MP3, which AVI holds.
TEST_F(CliMake, EncodesTheAudioAgainAsAudioSays) {
  const std::string out = (folder / "out.avi").string();
  const ProcessResult made =
      Cli({"--make", out, "--codec", "xvid", "--size", "128:96", "--target-size", "100000", "--audio", "64:mp3", H264});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const std::string probed = Probe(out);
  EXPECT_TRUE(probed.starts_with("mpeg4 mp3 ")) << probed;

  // The plan counts the tracks --audio gives: a count the file does not have is no file.
  const ProcessResult two = Cli({"--make", out, "--force", "--codec", "xvid", "--size", "128:96", "--target-size", "100000",
                                 "--audio", "64:mp3", "--audio", "64:mp3", H264});
  EXPECT_EQ(two.ExitStatus, 1);
  EXPECT_NE(two.Err.find("the file could not be made: it has 1 audio track and --audio gives 2: give --audio KBPS:CODEC "
                         "once for each track"), std::string::npos) << two.Err;
  EXPECT_EQ(Probe(out), probed) << "the file made before stays";

  // At --bitrate, without a plan, as well.
  const ProcessResult at_bitrate = Cli({"--make", out, "--force", "--codec", "xvid", "--size", "128:96", "--bitrate", "200",
                                        "--audio", "48:mp3", "--container", "avi", H264});
  ASSERT_EQ(at_bitrate.ExitStatus, 0) << at_bitrate.Err;
  EXPECT_TRUE(Probe(out).starts_with("mpeg4 mp3 ")) << Probe(out);
}

// --audio-file's audio goes in as it is: in place of the film's own, or after it with --audio.
TEST_F(CliMake, TakesTheAudioOfAnAudioFile) {
  const std::string out = (folder / "out.mkv").string();
  const std::string dub = FixturePath("audio_only.mp3");
  const ProcessResult alone = Cli({"--make", out, "--size", "128:96", "--target-size", "100000", "--audio-file", dub, H264});
  ASSERT_EQ(alone.ExitStatus, 0) << alone.Err;
  EXPECT_EQ(Probe(out), "h264 mp3 45");
  const ProcessResult beside = Cli({"--make", out, "--force", "--size", "128:96", "--bitrate", "200", "--audio", "32",
                                    "--audio-file", dub, H264});
  ASSERT_EQ(beside.ExitStatus, 0) << beside.Err;
  EXPECT_EQ(Probe(out), "h264 aac mp3 45");
}

// A folder as OUT: each FILE made into it under its own name with the container's extension (mkv
// unless --container says); a FILE that fails does not stop the others, and the run ends with 1.
TEST_F(CliMake, MakesEachFileIntoAFolderAndGoesOnPastOneThatFails) {
  const ProcessResult made = Cli({"--make", folder.string(), "--bitrate", "200", "--size", "128:96", "--json", H264,
                                  FixturePath("not_media.txt"), FixturePath("xvid_mp3.avi")});
  EXPECT_EQ(made.ExitStatus, 1) << made.Err;
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"h264_aac.mkv", "xvid_mp3.mkv"}));
  EXPECT_TRUE(Probe((folder / "h264_aac.mkv").string()).starts_with("h264 aac ")) << made.Err;
  EXPECT_TRUE(Probe((folder / "xvid_mp3.mkv").string()).starts_with("h264 mp3 ")) << made.Err;
  std::vector<Json> lines;
  std::istringstream out(made.Out);
  for (std::string line; std::getline(out, line);) lines.push_back(Json::parse(line, nullptr, false));
  ASSERT_EQ(lines.size(), 3u) << made.Out;
  EXPECT_EQ(lines[0]["make"]["path"], (folder / "h264_aac.mkv").string());
  EXPECT_TRUE(lines[1]["make"].is_null());
  EXPECT_EQ(lines[2]["make"]["parts"][0]["path"], (folder / "xvid_mp3.mkv").string());
}

// The time left comes from the frames a second over both passes, each of which reads every frame.
TEST(MakeProgressText, SaysTheTimeLeftOnceItCanBeEstimated) {
  struct Case {
    MakeProgress Step;
    std::int64_t FramesBefore;
    double Seconds;
    const char* Text;
  };
  const Case cases[] = {
      {{1, 2, 2, 1234, 3000}, 3000, 48.67, "pass 2/2, 1,234 of 3,000 frames, 87 frames a second, 0:21 left"},
      {{1, 1, 2, 0, 3000}, 0, 0.0, "pass 1/2, 0 of 3,000 frames"},
      {{1, 1, 2, 20, 3000}, 0, 0.4, "pass 1/2, 20 of 3,000 frames"},  // too soon to tell
      // 100 frames a second: 5,900 frames left of pass 1 and all 6,000 of pass 2, 1:59 of them.
      {{1, 1, 2, 100, 6000}, 0, 1.0, "pass 1/2, 100 of 6,000 frames, 100 frames a second, 1:59 left"},
      {{2, 2, 2, 10, 360000}, 720000, 7200.1, "pass 2/2 (attempt 2), 10 of 360,000 frames, 100 frames a second, "
                                              "1:00:00 left"},
      {{1, 1, 1, 1, 720000}, 0, 0.5, "pass 1/1, 1 of 720,000 frames, 2 frames a second, 100:00:00 left"},
      {{1, 1, 2, 50, 0}, 0, 1.0, "pass 1/2, 50 of 0 frames, 50 frames a second"},  // the film states no frames
      // Verifying: the rest of its own frames alone are left.
      {{1, VerifyPass, 2, 1000, 3000}, 6000, 70.0, "verifying, 1,000 of 3,000 frames, 100 frames a second, 0:20 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeProgressText(c.Step, c.FramesBefore, c.Seconds), c.Text);
}

// XviD cannot spend as little as 3,000 bytes on 46 frames of 720x480: attempts until it shrinks no
// further, then the sentence that names a size that would fit, and no file.
TEST_F(CliMake, ATargetTheEncoderCannotReachFailsWithASizeThatWouldAndLeavesNothing) {
  const ProcessResult small = Cli({"--make", (folder / "out.mkv").string(), "--codec", "xvid", "--size", "720:480",
                                   "--target-size", "3000", "--audio", "none", H264});
  EXPECT_EQ(small.ExitStatus, 1) << small.Err;
  EXPECT_NE(small.Err.find(": the file could not be made: at 720x480 the encoder cannot make the video small enough: "),
            std::string::npos) << small.Err;
  EXPECT_NE(small.Err.find("; a size of at most "), std::string::npos) << small.Err;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

// Stopped while the film is being made in two parts, by SIGTERM to the program or by its worker
// killed: the temporary files go, and the program says so (or ends by the signal it was sent).
TEST_F(CliMake, AStopMidwayLeavesNoFile) {
  for (const bool kill_worker : {false, true}) {
    const std::string out = (folder / "out.mkv").string();
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err_fd = open((folder.parent_path() / (folder.filename().string() + ".err")).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t cli = test::StartProcessWithStreams(
        FRAMEFIT_CLI,
        {"--make", out, "--size", "recommended", "--target-size", "2x150000", "--audio", "128", FixturePath("xvid_mp3.avi")},
        null_fd,
        err_fd);
    close(null_fd);
    close(err_fd);
    // The temporary files show once the making has begun.
    bool begun = false;
    for (int i = 0; i < 1000 && !begun; ++i) {
      begun = NamesIn(folder).size() == 2;
      if (!begun) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(begun);
    if (kill_worker) {
      // The measuring worker starts just after the file is made: the program's one child then.
      std::vector<pid_t> workers;
      for (int i = 0; i < 1000 && workers.empty(); ++i) {
        workers = test::ChildrenOf(cli);
        if (workers.empty()) std::this_thread::sleep_for(5ms);
      }
      ASSERT_FALSE(workers.empty());
      for (const pid_t worker : workers) kill(worker, SIGKILL);
      EXPECT_EQ(test::WaitForExit(cli, 20s), 1);
    } else {
      kill(cli, SIGTERM);
      EXPECT_EQ(test::WaitForExit(cli, 20s), 128 + SIGTERM);
    }
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{}) << (kill_worker ? "worker killed" : "SIGTERM");
    fs::remove(folder.parent_path() / (folder.filename().string() + ".err"));
  }
}

}  // namespace
}  // namespace framefit
