// framefit-cli --make as a person or a script meets it, on the real programs and small fixtures: a
// file that fits and plays, the outputs it refuses before any work, a target it cannot reach, and
// a stop midway; none leaves a file behind that was not asked for.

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
#include <string>
#include <thread>
#include <vector>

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

class CliMake : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::MakeTempFolder("framefit-cli-make"); }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(CliMake, MakesAFileThatFitsAndPlaysUnderItsNameAlone) {
  const std::string out = (folder / "out.mkv").string();
  const ProcessResult made = Cli({"--make", out, "--target-size", "150000", "--audio", "32", "--json", H264});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  const Json json = Json::parse(made.Out, nullptr, false)["make"];
  ASSERT_TRUE(json.is_object()) << made.Out;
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

  // --force replaces it; the plain line says what was made.
  const ProcessResult again = Cli({"--make", out, "--force", "--size", "320:176", "--target-size", "150000", "--audio",
                                   "32", H264});
  ASSERT_EQ(again.ExitStatus, 0) << again.Err;
  const std::string line = "Made " + out + ": " ;
  const std::size_t at = again.Out.find(line);
  ASSERT_NE(at, std::string::npos) << again.Out;
  const std::string rest = again.Out.substr(at + line.size());
  EXPECT_NE(rest.find(" bytes of 150,000 ("), std::string::npos) << rest;
  EXPECT_NE(rest.find(" %), 320x176, x264, "), std::string::npos) << rest;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.mkv"});
}

// Each of these is refused before any work, with status 2, and the folder stays as it was.
TEST_F(CliMake, RefusesAnOutputItMustNotWriteBeforeAnyWork) {
  const fs::path existing = folder / "existing.mkv";
  std::ofstream(existing) << "keep me";
  fs::create_directory(folder / "sub.mkv");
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
      {{"--make", (folder / "sub.mkv").string()}, "--make " + (folder / "sub.mkv").string() + " is a folder: give a file name"},
      {{"--make", (folder / "fifo.mkv").string()}, "--make " + (folder / "fifo.mkv").string() + " is a FIFO, not a file"},
      {{"--make", (folder / "out.ogv").string()}, "does not say its container: name it .avi, .mkv or .mp4"},
  };
  if (geteuid() != 0)  // the superuser writes into a folder without write permission
    cases.push_back({{"--make", (folder / "closed" / "out.mkv").string()}, "cannot be written there: Permission denied"});
  const std::vector<std::string> before = NamesIn(folder);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    for (const char* more : {"--target-size", "150000", "--audio", "32"}) args.push_back(more);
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

// XviD cannot spend as little as 3,000 bytes on 46 frames of 720x480: three attempts, then the
// sentence that names a size that would fit, and no file.
TEST_F(CliMake, ATargetTheEncoderCannotReachFailsWithASizeThatWouldAndLeavesNothing) {
  const ProcessResult small = Cli({"--make", (folder / "out.mkv").string(), "--codec", "xvid", "--size", "720:480",
                                   "--target-size", "3000", "--audio", "none", H264});
  EXPECT_EQ(small.ExitStatus, 1) << small.Err;
  EXPECT_NE(small.Err.find(": the file could not be made: at 720x480 the encoder cannot make the video small enough: "),
            std::string::npos) << small.Err;
  EXPECT_NE(small.Err.find("; a size of at most "), std::string::npos) << small.Err;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

// Stopped while the file is being made, by SIGTERM to the program or by its worker killed: the
// temporary file goes, and the program says so (or ends by the signal it was sent).
TEST_F(CliMake, AStopMidwayLeavesNoFile) {
  for (const bool kill_worker : {false, true}) {
    const std::string out = (folder / "out.mkv").string();
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err_fd = open((folder.parent_path() / (folder.filename().string() + ".err")).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t cli = test::StartProcessWithStreams(
        FRAMEFIT_CLI, {"--make", out, "--target-size", "300000", "--audio", "128", FixturePath("xvid_mp3.avi")}, null_fd,
        err_fd);
    close(null_fd);
    close(err_fd);
    // The temporary file shows once the making has begun.
    bool begun = false;
    for (int i = 0; i < 1000 && !begun; ++i) {
      begun = !NamesIn(folder).empty();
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
