// The measurement on damaged files, in the real framefit-measure-worker: whatever FFmpeg's
// libraries meet, each file ends within its deadline with a result or a clear failure, and never
// with a crash, a call the filter forbids or the memory limit.
//
// Every damaged file and header edit that the analysis's test (hostile_files_test.cpp) runs through
// framefit-cli, each measured at one small size under a 2-second decoding deadline, with one job
// and with the programs' default (every processor, at least two): the decoders run threaded then.
// And every codec's decoder threaded on a good file, the codecs no fixture holds in clips made here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "measure_client/measure_workers.h"
#include "tests/hostile/damage.h"
#include "tests/hostile/made_clip.h"
#include "tests/support/fixtures.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds DecodeDeadline{2000};
// Starting a fresh worker after a kill, and the kill itself, on a busy machine.
constexpr std::chrono::milliseconds Slack{3000};
// The programs' --jobs (cli/options.h), at least two so that the decoders run threaded here too.
const std::uint32_t DefaultJobs = std::max(2u, std::thread::hardware_concurrency());

class HostileMeasure : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override { Dir = test::MakeTempFolder("framefit-hostile-measure"); }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "The damaged files are kept in " << Dir << "\n";
    } else {
      fs::remove_all(Dir);
    }
  }
  std::string Add(const std::string& name, const test::Bytes& bytes) {
    test::WriteFile(Dir / name, bytes);
    return (Dir / name).string();
  }

  // Each file measured in turn by one worker (a fresh one after any kill), each within its deadline.
  void ExpectCleanEnds(const std::vector<std::string>& all) {
    MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DecodeDeadline});
    std::map<MeasureStop, int> endings;
    std::size_t measured = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      MeasureRequest request;
      request.Path = all[i];
      request.Codec = MeasureCodec::Xvid;
      request.BitsPerSecond = 100'000;
      request.Sizes = {{64, 48}};
      request.Jobs = GetParam();
      std::chrono::milliseconds allowed = DecodeDeadline;
      const auto started = Clock::now();
      const MeasureResult result = worker.Measure(request, [&allowed](const MeasureProgress& progress) {
        allowed = DecodeDeadline + MeasureDeadline(MeasureCodec::Xvid, progress);
      });
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      ++measured;
      ++endings[result.Stop];
      EXPECT_LT(took, allowed + Slack) << all[i];
      EXPECT_TRUE(result.Stop == MeasureStop::Complete || result.Stop == MeasureStop::NoVideo ||
                  result.Stop == MeasureStop::TooShort || result.Stop == MeasureStop::CannotDecode ||
                  result.Stop == MeasureStop::TimedOut)
          << all[i] << ": " << static_cast<int>(result.Stop) << " " << result.Reason;
      EXPECT_EQ(result.Stop == MeasureStop::Complete, result.Reason.empty()) << all[i];
    }
    std::cout << measured << " files:";
    for (const auto& [stop, count] : endings) std::cout << " stop " << static_cast<int>(stop) << ": " << count << ";";
    std::cout << "\n";
  }

  fs::path Dir;
};

TEST_P(HostileMeasure, DamagedMediaEndCleanlyWithinTheDeadline) {
  ExpectCleanEnds(test::DeriveDamagedFiles(test::FixturePath(),
                                           [this](const std::string& name, const test::Bytes& bytes) { return Add(name, bytes); }));
}

TEST_P(HostileMeasure, HeaderEditsEndCleanlyWithinTheDeadline) {
  ExpectCleanEnds(test::DeriveHeaderEdits(test::FixturePath(),
                                          [this](const std::string& name, const test::Bytes& bytes) { return Add(name, bytes); }));
}

INSTANTIATE_TEST_SUITE_P(Jobs, HostileMeasure, ::testing::Values(1u, DefaultJobs),
                         [](const ::testing::TestParamInfo<std::uint32_t>& jobs) {
                           return jobs.param == 1 ? std::string("OneJob") : std::string("DefaultJobs");
                         });

// Each decoder with its threads (dav1d names its own, for one), inside the measuring worker's
// sandbox: every file measures to the end.
TEST(ThreadedDecoders, EveryCodecMeasures) {
  const fs::path dir = test::MakeTempFolder("framefit-threaded-decoders");
  std::vector<std::string> files = {test::FixturePath("xvid_mp3.avi"), test::FixturePath("h264_aac.mkv")};
  // Each codec from the first of its encoders this libavcodec has.
  const std::vector<std::pair<std::vector<std::string>, std::string>> made = {
      {{"libsvtav1", "libaom-av1"}, "av1.mkv"},
      {{"libx265"}, "hevc.mkv"},
      {{"libvpx-vp9"}, "vp9.webm"},
      {{"mpeg2video"}, "mpeg2.ts"},
  };
  for (const auto& [encoders, name] : made) {
    const std::string path = (dir / name).string();
    bool written = false;
    for (const std::string& encoder : encoders) {
      if (!written) written = test::MakeClip(path, encoder, 160, 96, 2);
    }
    if (written) {
      files.push_back(path);
    } else {
      std::cout << "No encoder for " << name << " here; not measured\n";
    }
  }
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  for (const std::string& file : files) {
    MeasureRequest request;
    request.Path = file;
    request.Codec = MeasureCodec::Xvid;
    request.BitsPerSecond = 100'000;
    request.Sizes = {{64, 48}};
    request.Jobs = DefaultJobs;
    const MeasureResult result = worker.Measure(request);
    EXPECT_EQ(result.Stop, MeasureStop::Complete) << file << ": " << result.Reason;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace framefit
