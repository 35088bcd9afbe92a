// The programs' worker pool with real worker processes: the real framefit-worker, whose answers
// must be those of the analysis in this process, and faulty_worker, the same worker with faults
// planted on file names, whose faults must end as results that say why, with a fresh worker for
// the next file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis_workers.h"
#include "analysis/text_name_link.h"
#include "analysis/wire_format.h"
#include "media/analyze_file.h"
#include "media/media_library.h"
#include "startup/text_locale.h"
#include "tests/hostile/damage.h"
#include "tests/media/analysis_testing.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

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

// The processes this one started that still exist (running or not yet reaped): its workers.
std::vector<pid_t> Children() { return test::ChildrenOf(getpid()); }

// An environment variable set for one test, as it was afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (Old) {
      setenv(Name, Old->c_str(), 1);
    } else {
      unsetenv(Name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* Name;
  std::optional<std::string> Old;
};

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

// A done callback that takes long (a measurement, say) does not make the other workers' files time
// out: their answers that came meanwhile count, whatever the clock says when the callback returns.
TEST_F(Workers, ASlowDoneCallbackDoesNotTimeOutTheOtherWorkers) {
  AnalysisWorkers workers({FAULTY_WORKER, 3s}, 2);
  const AnalysisResult real = InProcess(XvidFile);
  std::vector<AnalysisResult> results(3);
  const auto keep = [&results](std::size_t index, AnalysisResult result) { results[index] = std::move(result); };
  // Both workers started and have begun a file, so that the next ones begin at once.
  workers.AnalyzeAll({XvidFile, XvidFile}, keep);
  ASSERT_EQ(results[0], real);
  ASSERT_EQ(results[1], real);

  // The second worker begins its 2-second file while the first answers its first file; the first
  // one's second file ends while that worker's file is still going, and its callback lasts past
  // the second worker's deadline and grace (3 s + 1 s from its beginning).
  const std::vector<std::string> batch = {XvidFile, Copy(XvidFile, "slow.avi"), XvidFile};
  workers.AnalyzeAll(batch, [&](std::size_t index, AnalysisResult result) {
    if (index == 0) std::this_thread::sleep_for(200ms);  // the slow file's "started" arrives meanwhile
    if (index == 2) std::this_thread::sleep_for(3s + WorkerKillGrace + 200ms);
    keep(index, std::move(result));
  });
  EXPECT_EQ(results, std::vector<AnalysisResult>(batch.size(), real));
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

// A worker that closes its socket and stays alive is killed and reaped WorkerKillGrace later; the
// program never waits on it for good.
TEST_F(Workers, AWorkerThatClosesItsSocketAndStaysIsKilledAndReaped) {
  AnalysisWorkers workers({FAULTY_WORKER}, 1);
  const auto start = Clock::now();
  EXPECT_EQ(workers.Analyze(Copy(XvidFile, "close-and-stay.avi"), {}),
            StoppedBeforeTheLibrary(AnalysisStop::Crashed, "it closed its socket without an answer and did not end"));
  EXPECT_LT(Since(start), WorkerKillGrace + 2s);
  EXPECT_EQ(Children(), std::vector<pid_t>{});  // reaped, not left as a zombie
  EXPECT_EQ(workers.Analyze(XvidFile, {}), InProcess(XvidFile));
}

// A signal from outside is not a crash of the library, and is not called one.
TEST_F(Workers, AWorkerKilledFromOutsideIsSaidToBeKilled) {
  AnalysisWorkers workers({FAULTY_WORKER}, 1);
  const std::string slow = Copy(XvidFile, "slow.avi");
  const auto start = Clock::now();
  bool killed = false;
  const AnalysisResult result = workers.Analyze(slow, [&] {
    if (killed || Since(start) < 500ms) return;
    for (const pid_t child : Children()) kill(child, SIGKILL);
    killed = true;
  });
  EXPECT_TRUE(killed);
  EXPECT_EQ(result, StoppedBeforeTheLibrary(AnalysisStop::Killed, "signal 9, Killed"));
}

// The deadline counts from when the worker begins the file: a worker that waits long for a
// processor before it can take the request does not make a good file time out.
TEST_F(Workers, TheDeadlineCountsFromWhenTheWorkerBeginsTheFile) {
  // Longer than the deadline and its grace together; the deadline leaves room for a slow build.
  const ScopedVariable slow_start("FAULTY_WORKER_START_DELAY_MS", "3500");
  AnalysisWorkers workers({FAULTY_WORKER, 2s}, 1);
  EXPECT_EQ(workers.Analyze(XvidFile, {}), InProcess(XvidFile));
}

// Only so many workers load the library at once; the others start as those begin their files.
TEST_F(Workers, OnlySoManyWorkersStartAtOnce) {
  const ScopedVariable slow_start("FAULTY_WORKER_START_DELAY_MS", "500");
  WorkerSettings settings{FAULTY_WORKER};
  settings.StartingAtOnce = 1;
  const auto start = Clock::now();
  AnalysisWorkers workers(settings, 3);
  const std::vector<std::string> files = {XvidFile, XvidFile, XvidFile};
  std::vector<AnalysisResult> results(files.size());
  std::size_t most_at_first = 0, most = 0;
  workers.AnalyzeAll(
      files, [&results](std::size_t index, AnalysisResult result) { results[index] = std::move(result); },
      [&] {
        const std::size_t running = Children().size();
        if (Since(start) < 400ms) most_at_first = std::max(most_at_first, running);  // the first is still starting
        most = std::max(most, running);
      });
  EXPECT_EQ(most_at_first, 1u);
  EXPECT_GE(most, 2u);  // the second started once the first began its file
  EXPECT_EQ(results, std::vector<AnalysisResult>(files.size(), InProcess(XvidFile)));
}

// A descriptor the program left open (no close-on-exec) does not reach the worker: it holds its
// socket on standard input and output, and standard error.
TEST_F(Workers, TheWorkerHoldsNoDescriptorOfItsProgram) {
  int left_open[2];
  ASSERT_EQ(pipe(left_open), 0);
  AnalysisWorkers workers({FRAMEFIT_WORKER}, 1);
  ASSERT_EQ(workers.Analyze(XvidFile, {}), InProcess(XvidFile));
  const std::vector<pid_t> children = Children();
  ASSERT_EQ(children.size(), 1u);
  std::set<std::string> held;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(children[0]) + "/fd")) {
    held.insert(entry.path().filename());
  }
  close(left_open[0]);
  close(left_open[1]);
  EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2"}));
}

// The worker looks at what it is asked to open: a FIFO renamed over a file after the program
// checked it would block the library's open for good; it is refused at once instead.
TEST_F(Workers, TheWorkerRefusesAFifoWithoutBlocking) {
  const std::string fifo = (Dir / "fifo.avi").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(FRAMEFIT_WORKER), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, FRAMEFIT_WORKER, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(sockets[1]);

  const std::string request = EncodeRequest({fifo, 10'000});
  ASSERT_EQ(send(sockets[0], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::vector<std::optional<AnalysisResult>> answers;
  std::string message(MaxMessageBytes + 1, '\0');
  pollfd waiting{sockets[0], POLLIN, 0};
  while (answers.size() < 2 && poll(&waiting, 1, 5'000) == 1) {
    const ssize_t got = recv(sockets[0], message.data(), message.size(), 0);
    if (got <= 0) break;
    answers.push_back(DecodeAnswer(std::string_view(message.data(), static_cast<std::size_t>(got))));
  }
  close(sockets[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_EQ(answers.size(), 2u) << "no answer within 5 seconds";
  EXPECT_EQ(answers[0], std::nullopt);  // "started"
  EXPECT_EQ(answers[1], StoppedBeforeTheLibrary(AnalysisStop::NotReadable, "not a regular file"));
}

// The private folder for a name that is not UTF-8: the next place when one cannot take it, gone
// after the analysis, and those that killed programs left behind are swept.
TEST_F(Workers, TheLinkForANameThatIsNotTextFindsAPlaceAndLeavesNothing) {
  const std::string latin1 = Copy(XvidFile, "caf\xe9.avi");
  const fs::path place = Dir / "tmp";
  fs::create_directory(place);
  // Left by a program that was killed (its pid has ended), and one of a program still running.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const fs::path stale = place / ("framefit-name-" + std::to_string(ended) + "-AbC123");
  const fs::path live = place / ("framefit-name-" + std::to_string(getppid()) + "-AbC123");
  fs::create_directory(stale);
  fs::create_symlink(XvidFile, stale / "file.avi");
  fs::create_directory(live);

  AnalysisWorkers workers({FRAMEFIT_WORKER}, 1);
  {
    const ScopedVariable tmpdir("TMPDIR", place.string());
    EXPECT_EQ(workers.Analyze(latin1, {}), InProcess(XvidFile));
  }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(XvidFile));
  std::vector<fs::path> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(place)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{live});

  // A place that cannot take a folder is passed over; when none can, the file says so.
  {
    const ScopedVariable tmpdir("TMPDIR", (Dir / "missing").string());
    EXPECT_EQ(workers.Analyze(latin1, {}), InProcess(XvidFile));
  }
  const std::vector<std::string> nowhere = {(Dir / "missing").string(), (Dir / "gone").string()};
  EXPECT_EQ(TextNameLink::Make(latin1, nowhere), nullptr);
  EXPECT_EQ(NoTextNameLinkReason(nowhere), "cannot make a private folder for a link with a UTF-8 name in " +
                                               nowhere[0] + " or " + nowhere[1]);
}

}  // namespace
}  // namespace framefit
