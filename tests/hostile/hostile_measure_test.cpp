// The measurement on damaged files, in the real framefit-measure-worker: whatever FFmpeg's
// libraries meet, each file ends within its deadline with a result or a clear failure, and never
// with a crash, a call the filter forbids or the memory limit.
//
// Every damaged file and header edit that the analysis's test (hostile_files_test.cpp) runs through
// framefit-cli, each measured at one small size under a 2-second decoding deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "measure_client/measure_workers.h"
#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds DecodeDeadline{2000};
// Starting a fresh worker after a kill, and the kill itself, on a busy machine.
constexpr std::chrono::milliseconds Slack{3000};

class HostileMeasure : public ::testing::Test {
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
      request.Jobs = 1;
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

TEST_F(HostileMeasure, DamagedMediaEndCleanlyWithinTheDeadline) {
  ExpectCleanEnds(test::DeriveDamagedFiles(test::FixturePath(),
                                           [this](const std::string& name, const test::Bytes& bytes) { return Add(name, bytes); }));
}

TEST_F(HostileMeasure, HeaderEditsEndCleanlyWithinTheDeadline) {
  ExpectCleanEnds(test::DeriveHeaderEdits(test::FixturePath(),
                                          [this](const std::string& name, const test::Bytes& bytes) { return Add(name, bytes); }));
}

}  // namespace
}  // namespace framefit
