// framefit-cli's analyses in worker processes, as a person or a script meets them: a file on which
// the media library runs away fails at the deadline and the rest go on, more jobs change nothing
// in what is printed, a terminal sees the progress, and no worker outlives the program.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FixturePath;
using test::ProcessResult;
using Json = nlohmann::json;

const std::string XvidFile = FixturePath("xvid_mp3.avi");
// Room for starting the program and its worker on a busy machine.
constexpr auto StartSlack = 1500ms;

ProcessResult Cli(const std::vector<std::string>& args) { return test::RunProcess(FRAMEFIT_CLI, args); }

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

std::string TookLonger(const std::string& path) {
  return path + ": the analysis took longer than 1 second and was stopped; the file may be damaged, or the disk is slow";
}

class CliWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempFolder("framefit-cli-workers");
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  // The runaway Matroska file with its byte at `at` changed.
  std::string Runaway(std::size_t at = test::RunawayOffsets[0]) const {
    char name[32];
    std::snprintf(name, sizeof name, "runaway-%zx.mkv", at);
    test::WriteFile(Path(name), test::RunawayMatroska(FixturePath(), at));
    return Path(name);
  }

  fs::path Dir;
};

TEST_F(CliWorkers, ARunawayFileFailsAtTheDeadlineAndTheNextIsAnalysed) {
  const std::string runaway = Runaway();
  const ProcessResult alone = Cli({"--json", XvidFile});
  ASSERT_EQ(alone.ExitStatus, 0) << alone.Err;

  const auto start = Clock::now();
  const ProcessResult run = Cli({"--timeout", "1", "--jobs", "1", "--json", runaway, XvidFile});
  EXPECT_LT(Clock::now() - start, 1s + 1s + StartSlack);  // the deadline, the kill's grace
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "framefit-cli: " + TookLonger(runaway) + "\n");
  const std::vector<Json> lines = JsonLines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  EXPECT_EQ(lines[0]["file"], runaway);
  EXPECT_EQ(lines[0]["error"], (Json{{"kind", "analysis failed"}, {"message", TookLonger(runaway)}}));
  EXPECT_EQ(lines[0]["summary"], Json::array());
  EXPECT_TRUE(lines[0]["size"].is_null());
  EXPECT_EQ(lines[1], Json::parse(alone.Out));

  // The other bytes of the same ID, each in its own worker at once.
  const std::vector<std::string> others = {Runaway(test::RunawayOffsets[1]), Runaway(test::RunawayOffsets[2])};
  const auto others_start = Clock::now();
  const ProcessResult both = Cli({"--timeout", "1", "--jobs", "2", others[0], others[1]});
  EXPECT_LT(Clock::now() - others_start, 1s + 1s + StartSlack);
  EXPECT_EQ(both.ExitStatus, 1);
  EXPECT_EQ(both.Err, "framefit-cli: " + TookLonger(others[0]) + "\nframefit-cli: " + TookLonger(others[1]) + "\n");
  EXPECT_EQ(both.Out, others[0] + "\n\n" + others[1] + "\n");
}

// Any number of seconds above 0 is a deadline; one longer than the analysis can carry is its
// longest (about 49.7 days), never what is left of it after 32 bits.
TEST_F(CliWorkers, TimeoutTakesAnyNumberOfSecondsAboveZero) {
  const ProcessResult alone = Cli({"--json", XvidFile});
  for (const std::string timeout : {"0.5", "4294968", "1e300"}) {
    const ProcessResult run = Cli({"--timeout", timeout, "--json", XvidFile});
    EXPECT_EQ(run.ExitStatus, 0) << timeout << ": " << run.Err;
    EXPECT_EQ(run.Out, alone.Out) << timeout;
  }
  // The range in words, for any number outside it.
  for (const std::string timeout : {"nan", "-nan", "NaN", "0", "-1", "-1e400"}) {
    const ProcessResult run = Cli({"--timeout", timeout, XvidFile});
    EXPECT_EQ(run.ExitStatus, 2) << timeout;
    EXPECT_EQ(run.Err, "framefit-cli: --timeout: give the seconds as a number above 0\n"
                       "Run framefit-cli --help for the options.\n") << timeout;
    EXPECT_EQ(run.Out, "");
  }
}

// The runaway file first: with two jobs every other file is done before it, and must wait.
TEST_F(CliWorkers, TwoJobsPrintWhatOneJobPrintsInTheSameOrder) {
  std::vector<std::string> files = {Runaway()};
  for (const fs::directory_entry& entry : fs::directory_iterator(FixturePath())) files.push_back(entry.path());
  const std::vector<std::string> damaged = test::DeriveDamagedFiles(
      FixturePath(), [this](const std::string& name, const test::Bytes& bytes) {
        test::WriteFile(Path(name), bytes);
        return Path(name);
      });
  files.insert(files.end(), damaged.begin(), damaged.end());
  files.push_back(Path("no such file.avi"));

  const auto run_with = [&files](const std::string& jobs) {
    std::vector<std::string> args = {"--timeout", "1", "--jobs", jobs};
    args.insert(args.end(), files.begin(), files.end());
    return Cli(args);
  };
  const ProcessResult one = run_with("1");
  const ProcessResult two = run_with("2");
  EXPECT_EQ(one.ExitStatus, 1);
  EXPECT_EQ(two.ExitStatus, one.ExitStatus);
  EXPECT_EQ(two.Out, one.Out);
  EXPECT_EQ(two.Err, one.Err);
  // What was compared holds every file, and the runaway's failure first.
  EXPECT_EQ(one.Err.rfind("framefit-cli: " + TookLonger(files[0]) + "\n", 0), 0u) << one.Err.substr(0, 300);
  EXPECT_TRUE(one.Out.ends_with("\n\n" + files.back() + "\n")) << one.Out.substr(one.Out.size() - 300);
  std::cout << files.size() << " files; " << std::count(one.Err.begin(), one.Err.end(), '\n') << " failed\n";
}


// The program killed while its worker is deep in a runaway file: the worker must not go on alone
// until its deadline, nor for good if the library ignores the deadline.
TEST_F(CliWorkers, NoWorkerOutlivesAKilledProgram) {
  // Orphans come to this process instead of the system's first one, so that it sees them end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const int null_fd = open("/dev/null", O_WRONLY);
  const pid_t cli = test::StartProcessWithStreams(FRAMEFIT_CLI, {"--timeout", "60", Runaway()}, null_fd, null_fd);
  close(null_fd);
  std::vector<pid_t> workers;
  for (const auto until = Clock::now() + 5s; workers.empty() && Clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
    workers = test::ChildrenOf(cli);
  }
  ASSERT_EQ(workers.size(), 1u);
  std::this_thread::sleep_for(500ms);  // into the analysis

  kill(cli, SIGKILL);
  EXPECT_EQ(test::WaitForExit(cli, 5s), 128 + SIGKILL);
  const std::optional<int> worker_end = test::WaitForExit(workers[0], 2s);
  EXPECT_EQ(worker_end, 128 + SIGKILL) << "the worker ran on after its program was killed";
  if (!worker_end) test::StopProcess(workers[0]);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// framefit-cli with standard output to a file and standard error on a terminal (a pseudo-terminal
// this test reads) or on a file: what reached standard error, and the exit status.
struct TerminalRun {
  int ExitStatus = -1;
  std::string Err;
};

TerminalRun RunWithStandardError(const std::vector<std::string>& args, bool terminal) {
  const int out_fd = open("/dev/null", O_WRONLY);
  int reader = -1, err_fd = -1;
  char err_path[] = "/tmp/framefit-test-err-XXXXXX";
  if (terminal) {
    EXPECT_EQ(openpty(&reader, &err_fd, nullptr, nullptr, nullptr), 0);
  } else {
    err_fd = mkstemp(err_path);
  }
  const pid_t pid = test::StartProcessWithStreams(FRAMEFIT_CLI, args, out_fd, err_fd);
  close(out_fd);
  close(err_fd);
  TerminalRun run;
  if (terminal) {
    // Read until the last writer is gone (EIO), so the program never blocks on a full terminal.
    char chunk[4096];
    for (;;) {
      const ssize_t got = read(reader, chunk, sizeof chunk);
      if (got > 0) run.Err.append(chunk, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    close(reader);
  }
  const std::optional<int> status = test::WaitForExit(pid, 30s);
  if (!status) test::StopProcess(pid);
  run.ExitStatus = status.value_or(-1);
  if (!terminal) {
    std::ifstream in(err_path, std::ios::binary);
    run.Err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(err_path);
  }
  return run;
}

// Takes the progress lines ("\r3 of 5 files, 1 failed") and the clearing of the line ("\r\x1b[K")
// out of a terminal's text, and the terminal's CR LF back to LF; the lines in the order drawn.
std::vector<std::string> TakeProgress(std::string& text) {
  std::vector<std::string> drawn;
  std::string rest;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 4, "\r\x1b[K") == 0) {
      at += 4;
    } else if (text.compare(at, 2, "\r\n") == 0) {
      rest += '\n';
      at += 2;
    } else if (text[at] == '\r') {
      const std::size_t end = text.find_first_of("\r\n", at + 1);
      drawn.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    } else {
      rest += text[at++];
    }
  }
  text = rest;
  return drawn;
}

TEST(CliProgress, ATerminalSeesFilesDoneAndFailedUntilTheBatchEnds) {
  const std::vector<std::string> files = {XvidFile, FixturePath("not_media.txt"), FixturePath("h264_aac.mkv"),
                                          FixturePath("no such file.avi"), FixturePath("video_only.mp4")};
  std::vector<std::string> args = {"--jobs", "1"};
  args.insert(args.end(), files.begin(), files.end());

  const TerminalRun to_file = RunWithStandardError(args, false);
  EXPECT_EQ(to_file.ExitStatus, 1);
  EXPECT_EQ(to_file.Err.find(" of 5 files"), std::string::npos) << to_file.Err;
  ASSERT_NE(to_file.Err.find("not_media.txt: "), std::string::npos) << to_file.Err;

  TerminalRun on_terminal = RunWithStandardError(args, true);
  EXPECT_EQ(on_terminal.ExitStatus, 1);
  // Each message starts on a cleared line; the line is gone at the end.
  EXPECT_NE(on_terminal.Err.find("\r\x1b[Kframefit-cli: " + files[1] + ": "), std::string::npos) << on_terminal.Err;
  EXPECT_TRUE(on_terminal.Err.ends_with("\r\x1b[K")) << on_terminal.Err;
  std::string messages = on_terminal.Err;
  std::vector<std::string> drawn = TakeProgress(messages);
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());  // redrawn after each message
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 of 5 files, 0 failed", "2 of 5 files, 1 failed",
                                             "3 of 5 files, 1 failed", "4 of 5 files, 2 failed"}));
  EXPECT_EQ(messages, to_file.Err);

  // The same with JSON, which goes to standard output; none for fewer than four files.
  std::vector<std::string> json_args = args;
  json_args.push_back("--json");
  TerminalRun json = RunWithStandardError(json_args, true);
  EXPECT_EQ(json.ExitStatus, 1);
  std::vector<std::string> json_drawn = TakeProgress(json.Err);
  json_drawn.erase(std::unique(json_drawn.begin(), json_drawn.end()), json_drawn.end());
  EXPECT_EQ(json_drawn, drawn);
  EXPECT_EQ(json.Err, to_file.Err);
  const TerminalRun three = RunWithStandardError({"--jobs", "1", files[0], files[1], files[2]}, true);
  EXPECT_EQ(three.ExitStatus, 1);
  EXPECT_EQ(three.Err.find(" of 3 files"), std::string::npos) << three.Err;
  EXPECT_EQ(three.Err.find('\x1b'), std::string::npos) << three.Err;
}

}  // namespace
}  // namespace framefit
