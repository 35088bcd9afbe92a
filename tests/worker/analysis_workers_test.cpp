// The programs' worker pool with real worker processes: the real framefit-worker, whose answers
// must be those of the analysis in this process, and faulty_worker, the same worker with faults
// planted on file names, whose faults must end as results that say why, with a fresh worker for
// the next file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_workers.h"
#include "analysis/wire_format.h"
#include "media/analyze_file.h"
#include "media/media_library.h"
#include "startup/text_locale.h"
#include "tests/hostile/damage.h"
#include "tests/media/analysis_testing.h"
#include "tests/support/fixtures.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string XvidFile = test::FixturePath("xvid_mp3.avi");

// What this process's own analysis gives, as the worker makes it: in the worker's text locale.
AnalysisResult InProcess(const std::string& path) {
  SetUpTextLocale();
  return AnalyzeMedia(SystemMediaLibrary(), path);
}

std::chrono::duration<double> Since(Clock::time_point start) { return Clock::now() - start; }

class Workers : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempFolder("framefit-workers");
  }
  void TearDown() override { fs::remove_all(Dir); }
  // A copy of a fixture under another name.
  std::string Copy(const std::string& fixture, const std::string& name) const {
    fs::copy_file(fixture, Dir / name);
    return (Dir / name).string();
  }

  fs::path Dir;
};

TEST_F(Workers, AnswersAreByteForByteThoseOfTheAnalysisInThisProcess) {
  std::vector<std::string> fixtures;
  for (const fs::directory_entry& entry : fs::directory_iterator(test::FixturePath())) {
    if (entry.is_regular_file()) fixtures.push_back(entry.path().string());
  }
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_GE(fixtures.size(), 9u);

  AnalysisWorkers workers({FRAMEFIT_WORKER}, 1);
  int complete = 0;
  for (const std::string& path : fixtures) {
    SCOPED_TRACE(path);
    const AnalysisResult expected = InProcess(path);
    const AnalysisResult answer = workers.Analyze(path, {});
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(EncodeResult(answer), EncodeResult(expected));
    if (answer.Stop == AnalysisStop::Complete) ++complete;
  }
  EXPECT_GE(complete, 5);  // the video fixtures, read to the end

  // A name that is not UTF-8, which the library cannot open, gives the file's own analysis.
  const std::string latin1 = Copy(XvidFile, "caf\xe9.avi");
  EXPECT_EQ(InProcess(latin1).Stop, AnalysisStop::NameNotText);
  EXPECT_EQ(workers.Analyze(latin1, {}), InProcess(XvidFile));
}

// The watchdog inside the worker stops the library at the deadline: the worker answers itself,
// before it would be killed, and goes on with the next file.
TEST_F(Workers, ARunawayFileIsStoppedAtTheDeadline) {
  const std::string runaway = (Dir / "runaway.mkv").string();
  test::WriteFile(runaway, test::RunawayMatroska(test::FixturePath()));
  AnalysisWorkers workers({FRAMEFIT_WORKER, 1s}, 1);
  const AnalysisResult real = InProcess(XvidFile);
  // A first file, so that the worker has loaded the library when the clock starts.
  ASSERT_EQ(workers.Analyze(XvidFile, {}), real);

  const auto start = Clock::now();
  EXPECT_EQ(workers.Analyze(runaway, {}), StoppedBeforeTheLibrary(AnalysisStop::TimedOut, "1 second"));
  EXPECT_GE(Since(start), 1s);
  EXPECT_LT(Since(start), 1s + WorkerKillGrace);
  EXPECT_EQ(workers.Analyze(XvidFile, {}), real);
}

struct Fault {
  const char* Name;
  AnalysisResult Expected;
};

TEST_F(Workers, AFaultEndsTheWorkerAndTheNextFileGetsAFreshOne) {
  const Fault faults[] = {
      {"crash-here.avi", StoppedBeforeTheLibrary(AnalysisStop::Crashed, "signal 11, Segmentation fault")},
      {"forbidden.avi", StoppedBeforeTheLibrary(AnalysisStop::Filtered, "")},
#if !defined(__SANITIZE_ADDRESS__)  // no memory limit under AddressSanitizer
      {"eat-memory.avi", StoppedBeforeTheLibrary(AnalysisStop::OutOfMemory, "1 GiB")},
#endif
  };
  AnalysisWorkers workers({FAULTY_WORKER}, 1);
  const AnalysisResult real = InProcess(XvidFile);
  ASSERT_EQ(real.Stop, AnalysisStop::Complete);
  // Each file holds the fixture, so a fault that did not happen would show as its analysis.
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    EXPECT_EQ(workers.Analyze(Copy(XvidFile, fault.Name), {}), fault.Expected);
    EXPECT_EQ(workers.Analyze(XvidFile, {}), real);
  }
  // Within one batch as well, on two workers, in any order of arrival.
  AnalysisWorkers pair({FAULTY_WORKER}, 2);
  const std::vector<std::string> batch = {Dir / "crash-here.avi", XvidFile, Dir / "forbidden.avi", XvidFile,
                                          Dir / "crash-here.avi", XvidFile};
  std::vector<AnalysisResult> results(batch.size());
  pair.AnalyzeAll(batch, [&results](std::size_t index, AnalysisResult result) { results[index] = std::move(result); });
  EXPECT_EQ(results, (std::vector<AnalysisResult>{faults[0].Expected, real, faults[1].Expected, real,
                                                  faults[0].Expected, real}));
}

// A library deaf to the request to stop: the worker is killed once the grace after the deadline
// has passed.
TEST_F(Workers, AWorkerThatDoesNotStopIsKilledAfterTheGrace) {
  AnalysisWorkers workers({FAULTY_WORKER, 1s}, 1);
  const std::string hang = Copy(XvidFile, "hang-here.avi");
  const auto start = Clock::now();
  EXPECT_EQ(workers.Analyze(hang, {}), StoppedBeforeTheLibrary(AnalysisStop::TimedOut, "1 second"));
  EXPECT_GE(Since(start), 1s + WorkerKillGrace);
  EXPECT_LT(Since(start), 1s + WorkerKillGrace + 1s);
  EXPECT_EQ(workers.Analyze(XvidFile, {}), InProcess(XvidFile));
}

// while_waiting runs while the answer is awaited, every few milliseconds.
TEST_F(Workers, WhileWaitingRunsUntilTheAnswerComes) {
  AnalysisWorkers workers({FAULTY_WORKER}, 1);
  const std::string slow = Copy(XvidFile, "slow.avi");
  int calls = 0;
  const auto start = Clock::now();
  AnalysisResult expected = InProcess(XvidFile);
  EXPECT_EQ(workers.Analyze(slow, [&calls] { ++calls; }), expected);
  EXPECT_GE(Since(start), 2s);
  EXPECT_GE(calls, 50);  // 2 s at one call each 10 ms, with room for a busy machine
}

// A deadline longer than a request can carry is the longest it can, not what is left after the
// 32 bits: 2^32 ms + 500 ms would reach the worker as 500 ms and stop the 2-second file.
TEST_F(Workers, ADeadlineBeyondWhatARequestCarriesIsTheLongestItCan) {
  AnalysisWorkers workers({FAULTY_WORKER, std::chrono::milliseconds((std::int64_t{1} << 32) + 500)}, 1);
  EXPECT_EQ(workers.Analyze(Copy(XvidFile, "slow.avi"), {}), InProcess(XvidFile));
}

TEST_F(Workers, AProgramThatCannotRunGivesEveryFileItsReason) {
  AnalysisWorkers workers({(Dir / "no-such-worker").string()}, 1);
  const AnalysisResult result = workers.Analyze(XvidFile, {});
  EXPECT_EQ(result.Stop, AnalysisStop::WorkerUnavailable);
  EXPECT_EQ(result.Reason, "cannot start " + (Dir / "no-such-worker").string() + ": No such file or directory");
}

}  // namespace
}  // namespace framefit
