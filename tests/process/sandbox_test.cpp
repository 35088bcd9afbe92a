// The worker's sandbox in real processes: sandbox_probe enters it through the worker's own code
// and then makes one call. A forbidden call must end the process by SIGSYS and leave the file
// system as it was; reading, threads and the real media library must work as without it.

#include <sys/stat.h>
#include <unistd.h>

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

ProcessResult Probe(const std::string& mode, const std::string& action, const std::vector<std::string>& paths = {},
                    const test::EnvironmentChanges& env = {}) {
  std::vector<std::string> args{mode, action};
  args.insert(args.end(), paths.begin(), paths.end());
  return test::RunProcess(SANDBOX_PROBE, args, env, ProbeSeconds);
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
    {"prctl-name", TargetKind::None, false},
    {"prctl-dumpable", TargetKind::None, false},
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

// The measuring worker's sandbox lets it write in its private /tmp and nowhere else: with Landlock,
// and where the kernel has none (FRAMEFIT_SANDBOX_TEST=no-landlock) through its read-only mounts.
// The folder aimed at is outside /tmp, which the private /tmp would take the writes of: in the
// build tree, or in /var/tmp where the build tree lies in /tmp (a clone made there).
struct WritableCase {
  const char* Landlock;  // "" or "no-landlock"
  const char* Action;
  TargetKind Target;
};

void PrintTo(const WritableCase& c, std::ostream* os) { *os << c.Action << (*c.Landlock ? " without Landlock" : ""); }

class MeasuringSandbox : public ::testing::TestWithParam<WritableCase> {
 protected:
  void SetUp() override {
    const fs::path here = fs::current_path();
    const bool in_tmp = here == "/tmp" || here.string().starts_with("/tmp/");
    std::string pattern = ((in_tmp ? fs::path("/var/tmp") : here) / "framefit-measuring-sandbox-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override { fs::remove_all(Dir); }
  test::EnvironmentChanges Env() const {
    return {std::string("FRAMEFIT_SANDBOX_TEST=") + GetParam().Landlock};
  }
  fs::path Dir;
};

TEST_P(MeasuringSandbox, WritesNowhereButItsPrivateTmp) {
  const WritableCase& c = GetParam();
  const fs::path target = Dir / (c.Target == TargetKind::NewPath ? "made by the probe" : "file.avi");
  if (c.Target == TargetKind::ExistingFile) test::WriteFile(target, Contents);
  const ProcessResult run = Probe("measuring", c.Action, {target.string()}, Env());
  EXPECT_EQ(run.ExitStatus, 1) << run.Out << run.Err;
  EXPECT_TRUE(run.Out == std::string(c.Action) + ": Permission denied\n" ||
              run.Out == std::string(c.Action) + ": Read-only file system\n")
      << run.Out;
  std::vector<fs::path> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(Dir)) left.push_back(entry.path());
  EXPECT_EQ(left, c.Target == TargetKind::ExistingFile ? std::vector<fs::path>{target} : std::vector<fs::path>{});
  if (c.Target == TargetKind::ExistingFile) {
    EXPECT_EQ(test::ReadFile(target), Contents);
  }

  // In its /tmp it may: what it makes there never reaches the system's.
  const fs::path own = fs::temp_directory_path() / ("framefit-measuring-sandbox-" + Dir.filename().string());
  const ProcessResult made = Probe("measuring", "open-create", {own.string()}, Env());
  EXPECT_EQ(made.ExitStatus, 0) << made.Out << made.Err;
  EXPECT_EQ(made.Out, "open-create: ok\n");
  EXPECT_FALSE(fs::exists(own));
}

const WritableCase WritableCases[] = {
    {"", "open-create", TargetKind::NewPath},
    {"", "open-write", TargetKind::ExistingFile},
    {"", "unlink", TargetKind::ExistingFile},
    {"", "rename", TargetKind::ExistingFile},
    {"no-landlock", "open-create", TargetKind::NewPath},
    {"no-landlock", "open-write", TargetKind::ExistingFile},
    {"no-landlock", "open-readwrite", TargetKind::ExistingFile},
    {"no-landlock", "open-truncate", TargetKind::ExistingFile},
    {"no-landlock", "unlink", TargetKind::ExistingFile},
    {"no-landlock", "rename", TargetKind::ExistingFile},
};

INSTANTIATE_TEST_SUITE_P(Calls, MeasuringSandbox, ::testing::ValuesIn(WritableCases),
                         [](const ::testing::TestParamInfo<WritableCase>& param_info) {
                           std::string name = std::string(param_info.param.Action) +
                                              (*param_info.param.Landlock ? "_without_Landlock" : "");
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The measuring worker's decoders may name their threads (libdav1d does), and do nothing else
// with prctl.
TEST(MeasuringSandboxPrctl, OnlyNamesAThread) {
  const ProcessResult named = Probe("measuring", "prctl-name");
  EXPECT_EQ(named.ExitStatus, 0) << named.Err;
  EXPECT_EQ(named.Out, "prctl-name: ok\n");
  const ProcessResult other = Probe("measuring", "prctl-dumpable");
  EXPECT_EQ(other.ExitStatus, KilledBySigsys) << other.Out << other.Err;
  EXPECT_EQ(other.Out, "");
}

// Where the kernel does not give it a /tmp of its own, the measuring worker's sandbox is not
// entered at all, rather than the system's /tmp made writable.
TEST(MeasuringSandboxWithoutPrivateTmp, IsRefused) {
  const fs::path own = fs::temp_directory_path() / ("framefit-no-private-tmp-" + std::to_string(getpid()));
  const ProcessResult run = Probe("measuring", "open-create", {own.string()}, {"FRAMEFIT_SANDBOX_TEST=no-private-tmp"});
  EXPECT_EQ(run.ExitStatus, 2) << run.Out << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("sandbox_probe: cannot make a /tmp of its own (an overlay on /tmp): Invalid argument"),
            std::string::npos)
      << run.Err;
  EXPECT_FALSE(fs::exists(own));
  fs::remove(own);
}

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
