// The worker's sandbox in real processes: sandbox_probe enters it through the worker's own code
// and then makes one call. A forbidden call must end the process by SIGSYS and leave the file
// system as it was; reading, threads and the real media library must work as without it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ProcessResult;

constexpr int KilledBySigsys = 128 + SIGSYS;
constexpr int ProbeSeconds = 60;
const Bytes Contents = {'k', 'e', 'e', 'p'};

ProcessResult Probe(const std::string& mode, const std::string& action, const std::vector<std::string>& paths = {}) {
  std::vector<std::string> args{mode, action};
  args.insert(args.end(), paths.begin(), paths.end());
  return test::RunProcess(SANDBOX_PROBE, args, {}, ProbeSeconds);
}

// What the probe said it put in place, from "sandbox: landlock ABI 7, memory limit ...".
struct Applied {
  int LandlockAbi = -1;
  bool MemoryLimited = false;
};

Applied ReadApplied(const ProcessResult& run) {
  std::smatch match;
  Applied applied;
  if (std::regex_search(run.Err, match, std::regex("^sandbox: landlock ABI (\\d+), (memory limit|no memory limit)"))) {
    applied.LandlockAbi = std::stoi(match[1]);
    applied.MemoryLimited = match[2] == "memory limit";
  }
  return applied;
}

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempFolder("framefit-sandbox");
  }
  void TearDown() override { fs::remove_all(Dir); }
  // A file holding Contents.
  std::string ExistingFile(const std::string& name) const {
    const fs::path path = Dir / name;
    test::WriteFile(path, Contents);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path.string();
  }
  std::string NewPath(const std::string& name) const { return (Dir / name).string(); }
  void ClearFolder() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir)) fs::remove_all(entry.path());
  }
  // Only the files that the test made, unchanged.
  void ExpectFolderUntouched(const std::string& existing) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, existing.empty() ? std::vector<std::string>{} : std::vector<std::string>{fs::path(existing).filename()});
    if (existing.empty()) return;
    EXPECT_EQ(test::ReadFile(existing), Contents);
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }

  fs::path Dir;
};

TEST_F(Sandbox, ReadingStillWorks) {
  const ProcessResult run = Probe("sandbox", "read", {test::FixturePath("xvid_mp3.avi")});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Out, "RIFF\n");
  const Applied applied = ReadApplied(run);
  ASSERT_GE(applied.LandlockAbi, 0) << run.Err;
  std::cout << "Applied here: " << (applied.LandlockAbi > 0 ? "Landlock ABI " + std::to_string(applied.LandlockAbi)
                                                              : std::string("no Landlock (the kernel has none)"))
            << ", the system-call filter, " << (applied.MemoryLimited ? "the memory limit" : "no memory limit") << "\n";
}

TEST_F(Sandbox, AWatchdogThreadRuns) {
  const ProcessResult run = Probe("sandbox", "thread");
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Out, "thread ran\n");
}

// The worker must refuse to run rather than run with only part of the sandbox.
TEST_F(Sandbox, RefusedWhileAnotherThreadRuns) {
  const ProcessResult run = Probe("sandbox-after-thread", "read", {test::FixturePath("xvid_mp3.avi")});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Err, "sandbox_probe: cannot enter the sandbox: the process already runs other threads\n");
  EXPECT_EQ(run.Out, "");
}

TEST_F(Sandbox, MemoryLimitStopsALargeAllocation) {
  const ProcessResult limited = Probe("sandbox", "allocate");
  if (!ReadApplied(limited).MemoryLimited) GTEST_SKIP() << "no memory limit in this build: " << limited.Err;
  // Heap exhaustion, as the last-chance path reports it.
  EXPECT_EQ(limited.ExitStatus, 203) << limited.Err;
  EXPECT_NE(limited.Err.find("Runtime error 203 at "), std::string::npos) << limited.Err;
  EXPECT_EQ(limited.Out, "");

  // The same allocation succeeds without the limit (untouched, it costs no memory).
  const ProcessResult unlimited = Probe("none", "allocate");
  EXPECT_EQ(unlimited.ExitStatus, 0) << unlimited.Err;
  EXPECT_EQ(unlimited.Out, "allocated\n");
}

// What a forbidden call is aimed at: nothing, a path that does not exist yet, or a file.
enum class TargetKind { None, NewPath, ExistingFile };

struct ForbiddenCall {
  const char* Action;
  TargetKind Target;
  bool LandlockStops;  // with Landlock alone, the call fails with EACCES (ABI 3 for truncation)
};

void PrintTo(const ForbiddenCall& call, std::ostream* os) { *os << call.Action; }

const ForbiddenCall ForbiddenCalls[] = {
    {"socket", TargetKind::None, false},
    {"connect", TargetKind::None, false},
    {"execve", TargetKind::None, false},
    {"fork", TargetKind::None, false},
    {"ptrace", TargetKind::None, false},
    {"process_vm_readv", TargetKind::None, false},
    {"open-create", TargetKind::NewPath, true},
    {"open-write", TargetKind::ExistingFile, true},
    {"open-readwrite", TargetKind::ExistingFile, true},
    {"open-truncate", TargetKind::ExistingFile, true},
    {"open-append", TargetKind::ExistingFile, false},  // read-only with O_APPEND writes nothing
    {"creat", TargetKind::NewPath, true},
    {"unlink", TargetKind::ExistingFile, true},
    {"rename", TargetKind::ExistingFile, true},
    {"mkdir", TargetKind::NewPath, true},
    {"symlink", TargetKind::NewPath, true},
    {"link", TargetKind::ExistingFile, true},
    {"truncate", TargetKind::ExistingFile, true},
    {"chmod", TargetKind::ExistingFile, false},
};

bool Truncates(const ForbiddenCall& call) {
  return std::string(call.Action) == "truncate" || std::string(call.Action) == "open-truncate";
}

class SandboxForbids : public Sandbox, public ::testing::WithParamInterface<ForbiddenCall> {
 protected:
  // The target for one run in an emptied folder: "" for none, else the path.
  std::string MakeTarget() const {
    ClearFolder();
    switch (GetParam().Target) {
      case TargetKind::None:
        return "";
      case TargetKind::NewPath:
        return NewPath("made by the probe");
      case TargetKind::ExistingFile:
        return ExistingFile("file.avi");
    }
    return "";
  }
  std::vector<std::string> Args(const std::string& target) const {
    return target.empty() ? std::vector<std::string>{} : std::vector<std::string>{target};
  }
  // What the folder held before the call: the file that was made for it, or nothing.
  std::string Existing(const std::string& target) const {
    return GetParam().Target == TargetKind::ExistingFile ? target : "";
  }
};

TEST_P(SandboxForbids, TheCallEndsTheWorker) {
  const ForbiddenCall& call = GetParam();
  // Without the sandbox the call returns, so the probe really makes it.
  const ProcessResult free_run = Probe("none", call.Action, Args(MakeTarget()));
  EXPECT_TRUE(free_run.ExitStatus == 0 || free_run.ExitStatus == 1) << free_run.ExitStatus << " " << free_run.Err;
  EXPECT_TRUE(free_run.Out.starts_with(std::string(call.Action) + ": ")) << free_run.Out;

  const std::string target = MakeTarget();
  const ProcessResult run = Probe("sandbox", call.Action, Args(target));
  EXPECT_EQ(run.ExitStatus, KilledBySigsys) << run.Out << run.Err;
  EXPECT_EQ(run.Out, "");
  ExpectFolderUntouched(Existing(target));
}

TEST_P(SandboxForbids, LandlockAloneRefusesFileSystemChanges) {
  const ForbiddenCall& call = GetParam();
  if (!call.LandlockStops) GTEST_SKIP() << "not a Landlock right; the filter stops it";
  const std::string target = MakeTarget();
  const ProcessResult run = Probe("filesystem", call.Action, Args(target));
  const int abi = ReadApplied(run).LandlockAbi;
  if (abi == 0) GTEST_SKIP() << "the kernel has no Landlock";
  if (Truncates(call) && abi < 3) GTEST_SKIP() << "truncation is a Landlock right from ABI 3, the kernel has " << abi;
  EXPECT_EQ(run.ExitStatus, 1) << run.Err;
  EXPECT_EQ(run.Out, std::string(call.Action) + ": Permission denied\n");
  ExpectFolderUntouched(Existing(target));
}

INSTANTIATE_TEST_SUITE_P(Calls, SandboxForbids, ::testing::ValuesIn(ForbiddenCalls),
                         [](const ::testing::TestParamInfo<ForbiddenCall>& param_info) {
                           std::string name = param_info.param.Action;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The real media library inside the sandbox gives what it gives outside it: the same text for
// every fixture, and on damaged files the same text and the same ending (a library fault
// included), so no call it makes on any of them is missing from the allowlist.
class SandboxedLibrary : public Sandbox {
 protected:
  // Gives the sandboxed run.
  static ProcessResult ExpectSameAnalysis(const std::vector<std::string>& files) {
    const ProcessResult free_run = Probe("none", "analyse", files);
    const ProcessResult run = Probe("sandbox", "analyse", files);
    EXPECT_EQ(run.ExitStatus, free_run.ExitStatus) << files.front() << " and on\n" << run.Err;
    EXPECT_EQ(run.Out, free_run.Out) << files.front() << " and on";
    return run;
  }
  // How many of the files the run started on: the probe writes each path before reading it.
  static std::size_t FilesStarted(const std::string& out, const std::vector<std::string>& files) {
    std::size_t started = 0;
    for (std::size_t at = 0; started < files.size(); ++started) {
      at = out.find(files[started] + "\n", at);
      if (at == std::string::npos) break;
    }
    return started;
  }
};

TEST_F(SandboxedLibrary, EveryFixtureAsWithoutTheSandbox) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(test::FixturePath())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  files.push_back(test::FixturePath("no such file.avi"));
  ASSERT_GE(files.size(), 10u);

  const ProcessResult run = Probe("sandbox", "analyse", files);
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_NE(run.Out.find("/xvid_mp3.avi\nAudio Codec: MPEG-1 Audio layer 3\r\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Container: Matroska\r\nCodec: AVC\r\n"), std::string::npos) << run.Out;
  ExpectSameAnalysis(files);
}

TEST_F(SandboxedLibrary, DamagedFilesAsWithoutTheSandbox) {
  const std::vector<std::string> files =
      test::DeriveDamagedFiles(test::FixturePath(), [this](const std::string& name, const Bytes& bytes) {
        test::WriteFile(Dir / name, bytes);
        return (Dir / name).string();
      });
  ASSERT_GE(files.size(), 200u);
  // A library fault ends a run; the next one starts after the file on which it ended.
  int runs = 0;
  for (std::size_t next = 0; next < files.size(); ++runs) {
    const std::vector<std::string> rest(files.begin() + static_cast<long>(next), files.end());
    const std::size_t started = FilesStarted(ExpectSameAnalysis(rest).Out, rest);
    ASSERT_GT(started, 0u) << rest.front();
    next += started;
  }
  std::cout << "Library faults among the " << files.size() << " damaged files: " << runs - 1 << "\n";
}

}  // namespace
}  // namespace framefit
