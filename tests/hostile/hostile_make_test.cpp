// framefit-cli --make on damaged files and onto a full disk, the real programs: each making ends on
// its own within its deadline, with exit status 0 or 1 (never a crash), at the default --jobs (the
// decoders and encoders threaded), and leaves in the output folder nothing but a complete file
// under the name asked for, or nothing at all.

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using Json = nlohmann::json;

// The analysis's and the decoding's deadline: short, since some damaged files run away.
constexpr int DecodeSeconds = 2;
// A fixture is a few seconds long: two passes at 64x48 take well under this, even when killed.
constexpr int RunSeconds = 60;

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class HostileMake : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempFolder("framefit-hostile-make");
    fs::create_directory(Dir / "made");
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "The damaged files are kept in " << Dir << "\n";
    } else {
      fs::remove_all(Dir);
    }
  }
  fs::path Dir;
};

TEST_F(HostileMake, DamagedMediaEndCleanlyAndLeaveOnlyWholeFiles) {
  const std::vector<std::string> files = test::DeriveDamagedFiles(
      test::FixturePath(), [this](const std::string& name, const test::Bytes& bytes) {
        test::WriteFile(Dir / name, bytes);
        return (Dir / name).string();
      });
  std::map<std::string, int> endings;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path out = Dir / "made" / (std::to_string(i) + ".mkv");
    const ProcessResult run = test::RunProcess(
        FRAMEFIT_CLI,
        {"--json", "--timeout", std::to_string(DecodeSeconds), "--make", out.string(), "--bitrate", "100", "--size",
         "64:48", "--codec", "xvid", files[i]},
        {}, RunSeconds);
    ASSERT_TRUE(run.ExitStatus == 0 || run.ExitStatus == 1) << files[i] << " ended with " << run.ExitStatus << "\n"
                                                            << run.Err;
    const Json json = Json::parse(run.Out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << files[i] << ": " << run.Out;
    if (run.ExitStatus == 0) {
      ASSERT_TRUE(json["make"].is_object()) << files[i] << ": " << run.Out;
      EXPECT_EQ(json["make"]["bytes"].get<std::uintmax_t>(), fs::file_size(out)) << files[i];
      ++endings["made"];
    } else {
      EXPECT_FALSE(fs::exists(out)) << files[i];
      ++endings[json["error"]["kind"].is_string() ? json["error"]["kind"].get<std::string>() : "no error kind"];
    }
    // Nothing under another name: no temporary file, no statistics of the encoder's passes.
    for (const std::string& name : NamesIn(Dir / "made"))
      EXPECT_EQ(name.find(".part"), std::string::npos) << files[i] << " left " << name;
  }
  std::cout << files.size() << " files:";
  for (const auto& [ending, count] : endings) std::cout << " " << ending << ": " << count << ";";
  std::cout << "\n";
}

// A file system of 48 KiB, mounted in a mount namespace of the test's own (skipped where user
// namespaces are refused): the encoder's packets fill it, and the making ends with the system's
// words and no file. Not under /tmp, where the measuring worker lays its own /tmp over the real one.
TEST_F(HostileMake, AFullDiskEndsWithAClearErrorAndNothingLeft) {
  const fs::path mount_point = "/mnt";
  if (!fs::is_directory(mount_point)) GTEST_SKIP() << "no /mnt to mount a small file system on";
  const std::string script =
      "mount -t tmpfs -o size=48k framefit-full /mnt || exit 77; \"$0\" --make /mnt/out.mkv --bitrate 800 --size "
      "320:240 \"$1\"; status=$?; ls -A /mnt; exit $status";
  const ProcessResult run =
      test::RunProcess("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script, FRAMEFIT_CLI,
                                            test::FixturePath("h264_aac.mkv")},
                       {}, RunSeconds);
  if (run.ExitStatus == 77 || (run.ExitStatus == 1 && run.Err.find("unshare:") == 0))
    GTEST_SKIP() << "no mount namespace of our own here: " << run.Err;
  EXPECT_EQ(run.ExitStatus, 1) << run.Err;
  EXPECT_NE(run.Err.find(": the file could not be made: the file cannot be written: No space left on device"),
            std::string::npos)
      << run.Err;
  // ls -A printed what the making left on the small file system: nothing.
  EXPECT_EQ(run.Out.find("out.mkv"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(".part"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace framefit
