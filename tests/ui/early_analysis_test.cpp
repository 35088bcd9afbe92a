// The analysis started at once on the file named on the command line: it runs before anyone asks,
// its answer goes to the first request for that file only, the pool is never used by two threads
// at once, and a window started through it shows what one started on the pool shows. The pool
// started later: no worker until it is started or asked.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis_workers.h"
#include "tests/support/fixtures.h"
#include "ui/dialogs.h"
#include "ui/early_analysis.h"
#include "ui/main_form.h"

namespace framefit {
namespace {

using namespace std::chrono_literals;

// A pool that answers each call with its number in WidthText, holds each answer until released,
// and records every call with the thread that made it.
class HeldPool final : public Analyzer {
 public:
  struct Call {
    std::string Path;
    std::thread::id Thread;
  };

  AnalysisResult Analyze(const std::string& path, const std::function<void()>& while_waiting) override {
    if (Busy.exchange(true)) ADD_FAILURE() << "the pool was used by two threads at once";
    std::unique_lock lock(Mutex);
    Calls.push_back({path, std::this_thread::get_id()});
    const std::size_t number = Calls.size();
    Changed.notify_all();
    while (Released < number) {
      lock.unlock();
      if (while_waiting) while_waiting();
      std::this_thread::sleep_for(1ms);
      lock.lock();
    }
    Busy = false;
    AnalysisResult result;
    result.WidthText = std::to_string(number);
    return result;
  }

  // Waits (up to 10 s) until the pool has been called count times.
  bool WaitForCalls(std::size_t count) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, 10s, [&] { return Calls.size() >= count; });
  }
  void Release(std::size_t count) {
    std::lock_guard lock(Mutex);
    Released = count;
  }
  std::vector<Call> CallsMade() {
    std::lock_guard lock(Mutex);
    return Calls;
  }

 private:
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<Call> Calls;
  std::size_t Released = 0;
  std::atomic<bool> Busy = false;
};

TEST(EarlyAnalysisTest, StartsAtOnceAndGivesItsAnswerToTheFirstRequestForThatFileOnly) {
  HeldPool pool;
  pool.Release(1);
  EarlyAnalysis early(pool, "clip.avi");
  ASSERT_TRUE(pool.WaitForCalls(1)) << "the early analysis did not start before anyone asked";

  EXPECT_EQ(early.Analyze("clip.avi", {}).WidthText, "1");
  pool.Release(2);
  EXPECT_EQ(early.Analyze("clip.avi", {}).WidthText, "2");  // asked again: analysed afresh

  const auto calls = pool.CallsMade();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Path, "clip.avi");
  EXPECT_NE(calls[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].Thread, std::this_thread::get_id());
}

TEST(EarlyAnalysisTest, KeepsRunningWhileWaitingUntilTheEarlyAnswerComes) {
  HeldPool pool;
  EarlyAnalysis early(pool, "clip.avi");
  ASSERT_TRUE(pool.WaitForCalls(1));
  int waits = 0;
  const AnalysisResult result = early.Analyze("clip.avi", [&] {
    if (++waits == 3) pool.Release(1);
  });
  EXPECT_EQ(result.WidthText, "1");
  EXPECT_GE(waits, 3);
  EXPECT_EQ(pool.CallsMade().size(), 1u);
}

TEST(EarlyAnalysisTest, AnotherFileWaitsForTheEarlyAnalysisAndThenGoesToThePool) {
  HeldPool pool;
  EarlyAnalysis early(pool, "clip.avi");
  ASSERT_TRUE(pool.WaitForCalls(1));
  std::thread release([&pool] {
    std::this_thread::sleep_for(20ms);
    pool.Release(2);
  });
  EXPECT_EQ(early.Analyze("other.avi", {}).WidthText, "2");
  release.join();
  const auto calls = pool.CallsMade();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].Path, "other.avi");
}

// Dialogs that a start-up with a good file never shows.
class NoDialogs final : public Dialogs {
 public:
  std::optional<std::string> ChooseFile(QWidget*, const std::string&) override { return std::nullopt; }
  void ShowMessage(QWidget*, const std::string&, const std::string& text, MessageIcon) override {
    ADD_FAILURE() << "unexpected message: " << text;
  }
  std::optional<PlanDialogAnswer> AskBitrateForSize(QWidget*, const PlanDialogInputs&) override { return std::nullopt; }
  std::optional<OtherSizeAnswer> ChooseOtherSize(QWidget*, const OtherSizesInputs&) override {
    return std::nullopt;
  }
  void MakeFile(QWidget*, const MakeDialogInputs&) override { ADD_FAILURE() << "unexpected making"; }
};

TEST(EarlyAnalysisTest, WindowStartedThroughItShowsWhatOneStartedOnThePoolShows) {
  const std::string file = test::FixturePath("xvid_mp3.avi");
  NoDialogs dialogs;
  AnalysisWorkers workers({FRAMEFIT_WORKER}, 1);
  std::vector<std::string> shown[2];
  for (int early_first : {0, 1}) {
    std::optional<EarlyAnalysis> early;
    if (early_first == 1) early.emplace(workers, file);
    Analyzer& analyzer = early ? static_cast<Analyzer&>(*early) : workers;
    const auto form = CreateMainForm(dialogs, analyzer, file);
    for (TextName name : {TextName::VideoFileEdit, TextName::InfoMemo, TextName::RecommendEdit,
                          TextName::PlayTimeEdit, TextName::FrameRateEdit, TextName::MinBitrateLabel,
                          TextName::MaxBitrateLabel, TextName::QualityFactorLabel, TextName::QualityVerdictLabel})
      shown[early_first].push_back(form->ReadText(name));
  }
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(shown[0][2], "464:352");  // the recommended size: the file was analysed
}

// A worker program that leaves a mark when it is started, then runs the real worker.
class MarkingWorker {
 public:
  MarkingWorker() {
    std::string pattern = (std::filesystem::temp_directory_path() / "framefit-deferred-XXXXXX").string();
    Folder = mkdtemp(pattern.data());
    Mark = Folder / "started";
    Program = (Folder / "worker").string();
    std::ofstream(Program) << "#!/bin/sh\ntouch '" << Mark.string() << "'\nexec '" << FRAMEFIT_WORKER << "'\n";
    std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  }
  ~MarkingWorker() { std::filesystem::remove_all(Folder); }

  bool Started(std::chrono::milliseconds within) const {
    const auto limit = std::chrono::steady_clock::now() + within;
    while (!std::filesystem::exists(Mark) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    return std::filesystem::exists(Mark);
  }

  std::string Program;

 private:
  std::filesystem::path Folder;
  std::filesystem::path Mark;
};

TEST(DeferredWorkersTest, StartsNoWorkerUntilStartedOrAsked) {
  const std::string file = test::FixturePath("xvid_mp3.avi");
  {
    MarkingWorker worker;
    DeferredWorkers workers({worker.Program});
    EXPECT_FALSE(worker.Started(200ms));
    workers.Start();
    EXPECT_TRUE(worker.Started(10s));
    EXPECT_EQ(workers.Analyze(file, {}).WidthText, "720");
  }
  {
    MarkingWorker worker;
    DeferredWorkers workers({worker.Program});
    EXPECT_EQ(workers.Analyze(file, {}).WidthText, "720");  // the first request starts it
    EXPECT_TRUE(worker.Started(0ms));
  }
}

}  // namespace
}  // namespace framefit
