// framefit-cli, the real binary with the real media library, on files that are damaged or are not
// files at all, or are swapped for a FIFO while it looks, with a worker that misbehaves, and with
// a temporary folder it cannot use: whatever it is given, it must end on its own within seconds
// with exit status 0 or 1 and one JSON line per file. A file on which the library runs away, crashes or is stopped fails
// cleanly ("analysis failed") at the deadline given with --timeout. Should framefit-cli itself
// fault, the last-chance path must say so (exit status 216, "Runtime error 216 at ..." on standard
// error).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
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
using test::Bytes;
using test::DeriveDamagedFiles;
using test::ProcessResult;
using test::ReadFile;
using test::RunProcess;
using test::WriteFile;
using Json = nlohmann::json;

// Files per framefit-cli call; a batch that does not end with 0 or 1 is run again file by file.
constexpr std::size_t BatchSize = 8;
// The deadline of one analysis: short, since some of the files run away and each of those costs it.
constexpr int AnalysisSeconds = 2;
// Every file of a batch at its deadline, one after another, plus the kill's grace, with room.
constexpr int BatchSeconds = static_cast<int>(BatchSize) * (AnalysisSeconds + 1) + 10;
constexpr int FileSeconds = AnalysisSeconds + 3;

const std::set<std::string> ErrorKinds = {"division by zero", "invalid operation", "overflow", "no video", "damaged",
                                           "no file", "analysis failed"};

ProcessResult Cli(const std::vector<std::string>& files, int timeout_seconds) {
  std::vector<std::string> args{"--json", "--timeout", std::to_string(AnalysisSeconds)};
  args.insert(args.end(), files.begin(), files.end());
  return RunProcess(FRAMEFIT_CLI, args, {}, timeout_seconds);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a run says about each file; a line that is not the file's JSON object fails the test.
std::vector<Json> CheckedResults(const std::vector<std::string>& files, const ProcessResult& run) {
  const std::string context = "framefit-cli --json on " + files.front() + (files.size() > 1 ? " and the next ones" : "");
  EXPECT_TRUE(run.ExitStatus == 0 || run.ExitStatus == 1) << context << " ended with " << run.ExitStatus << "\n" << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  EXPECT_EQ(lines.size(), files.size()) << context << "\n" << run.Out;
  EXPECT_TRUE(run.Out.empty() || run.Out.back() == '\n') << context;
  std::vector<Json> results;
  bool any_error = false;
  for (std::size_t i = 0; i < std::min(lines.size(), files.size()); ++i) {
    const Json json = Json::parse(lines[i], nullptr, false);
    EXPECT_TRUE(json.is_object()) << files[i] << ": not a JSON object: " << lines[i];
    if (!json.is_object()) continue;
    EXPECT_EQ(json.value("file", ""), files[i]);
    EXPECT_TRUE(json["summary"].is_array()) << files[i];
    const Json& error = json["error"];
    if (!error.is_null()) {
      any_error = true;
      EXPECT_TRUE(ErrorKinds.contains(error.value("kind", ""))) << files[i] << ": " << error;
      // The reason goes to standard error as well.
      EXPECT_NE(run.Err.find("framefit-cli: " + error.value("message", "") + "\n"), std::string::npos) << files[i];
    }
    results.push_back(json);
  }
  EXPECT_EQ(run.ExitStatus, any_error ? 1 : 0) << context;
  return results;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempFolder("framefit-hostile");
  }
  // Kept when a test failed, so the files that broke it can be looked at.
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "The damaged files are kept in " << Dir << "\n";
    } else {
      fs::remove_all(Dir);
    }
  }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  std::string Add(const std::string& name, const Bytes& bytes) {
    WriteFile(Path(name), bytes);
    return Path(name);
  }

  fs::path Dir;
};

// Runs framefit-cli on the files in batches and checks what it says about each; how many ended
// in each way goes to the test's output.
void ExpectOneJsonLineEach(const std::vector<std::string>& files) {
  std::map<std::string, int> endings;
  const auto count = [&endings](const std::vector<Json>& results) {
    for (const Json& result : results) {
      const Json& error = result["error"];
      if (error.is_null()) {
        ++endings["no error"];
      } else if (error.value("message", "").find(" took longer than ") != std::string::npos) {
        ++endings["stopped at the deadline"];
        std::cout << "Stopped at the deadline: " << result.value("file", "") << "\n";
      } else {
        ++endings[error.value("kind", "")];
      }
    }
  };
  std::vector<std::string> cli_faults;
  for (std::size_t begin = 0; begin < files.size(); begin += BatchSize) {
    const std::vector<std::string> batch(files.begin() + static_cast<long>(begin),
                                         files.begin() + static_cast<long>(std::min(files.size(), begin + BatchSize)));
    const ProcessResult run = Cli(batch, BatchSeconds);
    if (run.ExitStatus == 0 || run.ExitStatus == 1) {
      count(CheckedResults(batch, run));
      continue;
    }
    // A fault or a hang ended the batch: file by file, to find which.
    for (const std::string& file : batch) {
      const auto start = std::chrono::steady_clock::now();
      const ProcessResult single = Cli({file}, FileSeconds);
      const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (single.ExitStatus == 216 && single.Err.starts_with("Runtime error 216 at ") && single.Out.empty()) {
        cli_faults.push_back(file);
        continue;
      }
      EXPECT_LT(seconds, FileSeconds) << file << ": did not end within " << FileSeconds << " s";
      count(CheckedResults({file}, single));
    }
  }
  for (const std::string& file : cli_faults) {
    std::cout << "framefit-cli faulted on " << file << " (reported by the last-chance path)\n";
  }
  std::cout << files.size() << " files:";
  for (const auto& [ending, how_many] : endings) std::cout << " " << ending << " " << how_many << ";";
  std::cout << "\n";
}

TEST_F(HostileFiles, DamagedMediaEndWithOneJsonLineEach) {
  const std::vector<std::string> files = DeriveDamagedFiles(
      test::FixturePath(), [this](const std::string& name, const Bytes& bytes) { return Add(name, bytes); });
  ASSERT_GE(files.size(), 200u);
  ExpectOneJsonLineEach(files);
}

// Names and sizes in the first headers changed by a byte or two: among these are files on which
// the library reads on for minutes, which the deadline turns into a clean failure.
TEST_F(HostileFiles, HeaderEditsEndWithOneJsonLineEach) {
  const std::vector<std::string> files = test::DeriveHeaderEdits(
      test::FixturePath(), [this](const std::string& name, const Bytes& bytes) { return Add(name, bytes); });
  ASSERT_GE(files.size(), 80u);
  ExpectOneJsonLineEach(files);
}

// Not a media file, or not a file at all. A FIFO is never opened: nobody writes to it, so reading
// it would block for good.
TEST_F(HostileFiles, NonFilesAreRefusedWithoutBlocking) {
  fs::create_directory(Path("a directory.avi"));
  ASSERT_EQ(mkfifo(Path("fifo.avi").c_str(), 0600), 0);
  fs::create_symlink(Path("fifo.avi"), Path("link to fifo.avi"));
  fs::create_symlink(Path("missing.avi"), Path("dangling link.avi"));
  Add("empty.avi", {});

  const struct {
    std::string Name;
    std::string Kind;
  } cases[] = {{"a directory.avi", "no file"},    {"fifo.avi", "no file"},  {"link to fifo.avi", "no file"},
               {"dangling link.avi", "no file"}, {"empty.avi", "no video"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Json> results = CheckedResults({Path(c.Name)}, Cli({Path(c.Name)}, FileSeconds));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"]["kind"], c.Kind);
    EXPECT_EQ(results[0]["summary"], Json::array());
    EXPECT_TRUE(results[0]["size"].is_null());
  }
}

// A playlist is not analysed, whatever its name: the library would follow the addresses it names
// (a local file, or an http one, which the sandbox forbids it to open).
TEST_F(HostileFiles, APlaylistIsNotAVideoFile) {
  const std::string video = test::FixturePath("xvid_mp3.avi");
  const std::vector<std::string> files = {
      Add("local.mkv", test::TextBytes("#EXTM3U\n#EXTINF:2.0,\n" + video + "\n#EXT-X-ENDLIST\n")),
      Add("remote.avi", test::TextBytes("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nhttp://127.0.0.1:9/a.ts\n")),
      Add("script.mp4", test::TextBytes("ffconcat version 1.0\nfile '" + video + "'\n")),
  };
  const std::vector<Json> results = CheckedResults(files, Cli(files, BatchSeconds));
  ASSERT_EQ(results.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(results[i]["error"]["kind"], "no file") << files[i];
    EXPECT_EQ(results[i]["error"]["message"], files[i] + ": a playlist, not a video file");
    EXPECT_EQ(results[i]["summary"], Json::array()) << files[i];
  }
}

// Mode 000 stops a normal user, but not root (CI runs as root): whether this process can open the
// file decides what to expect. Readable, it is analysed like the original; otherwise it is no file
// to read, in the system's words.
TEST_F(HostileFiles, FileWithoutReadPermission) {
  const std::string original = test::FixturePath("xvid_mp3.avi");
  const std::string locked = Add("locked.avi", ReadFile(original));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const int fd = open(locked.c_str(), O_RDONLY);
  const bool readable = fd >= 0;
  if (readable) close(fd);
  std::cout << "Mode 000 is " << (readable ? "still readable here (euid " : "unreadable here (euid ") << geteuid() << ")\n";

  const std::vector<Json> results = CheckedResults({locked}, Cli({locked}, FileSeconds));
  ASSERT_EQ(results.size(), 1u);
  if (readable) {
    Json expected = CheckedResults({original}, Cli({original}, FileSeconds)).at(0);
    expected["file"] = locked;
    EXPECT_EQ(results[0], expected);
  } else {
    EXPECT_EQ(results[0]["error"]["kind"], "no file");
    EXPECT_EQ(results[0]["error"]["message"], locked + ": Permission denied");
    EXPECT_EQ(results[0]["summary"], Json::array());
  }
}

// Codec names hold what the file says: a Matroska CodecID that is an escape sequence (set the
// terminal's title, turn the text red) reaches the terminal escaped, as a file name does.
TEST_F(HostileFiles, EscapeSequencesInCodecNamesAreShownEscaped) {
  Bytes bytes = ReadFile(test::FixturePath("h264_aac.mkv"));
  const auto patch = [&](const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end()) << from;
    std::copy(to.begin(), to.end(), at);
  };
  patch("V_MPEG4/ISO/AVC", "\x1b]0;pwn\x07\x1b[31mXY");
  patch("A_AAC", "\x1b[31m");
  const std::string file = Add("codec escape.mkv", bytes);

  const ProcessResult plain = RunProcess(FRAMEFIT_CLI, {file}, {}, FileSeconds);
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err;
  for (const std::string* text : {&plain.Out, &plain.Err}) {
    EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
  }
  EXPECT_NE(plain.Out.find("\nCodec: \\x1B]0;pwn\\x07\\x1B[31mXY\n"), std::string::npos) << plain.Out;
  EXPECT_NE(plain.Out.find("\nAudio Codec: \\x1B[31m\n"), std::string::npos) << plain.Out;
  // JSON escapes control characters itself, and keeps the text as the file says it.
  const std::vector<Json> results = CheckedResults({file}, Cli({file}, FileSeconds));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(std::find(results[0]["summary"].begin(), results[0]["summary"].end(), "Codec: \x1b]0;pwn\x07\x1b[31mXY"),
            results[0]["summary"].end())
      << results[0]["summary"];
}

// A file swapped for a FIFO and back as fast as the system renames (RENAME_EXCHANGE) while
// framefit-cli analyses it again and again: each look sees one or the other, and a FIFO opened
// while it has no writer must never block the program or its worker.
TEST_F(HostileFiles, AFileSwappedWithAFifoNeverHangs) {
  // Before the program opened without blocking, about one run in three hung within 10,000 looks.
  constexpr int Files = 10000;
  // A few bytes, so that the library is quick with the file and the program looks often.
  const std::string swapped = Add("swapped.avi", {'R', 'I', 'F', 'F'});
  ASSERT_EQ(mkfifo(Path("other").c_str(), 0600), 0);
  std::atomic<bool> stop = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, Path("other").c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  // A worker whose library opens the FIFO after the worker's own look waits for its deadline
  // without using a processor: many jobs keep the rest going meanwhile.
  std::vector<std::string> args{"--json", "--timeout", "1", "--jobs", "8"};
  args.insert(args.end(), Files, swapped);
  const auto start = std::chrono::steady_clock::now();
  // A hang is what this looks for: the bound leaves room for a sanitizer build on a busy machine,
  // where the 10,000 looks take far longer than their usual 8 seconds.
  const ProcessResult run = RunProcess(FRAMEFIT_CLI, args, {}, 180);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  swapper.join();

  ASSERT_TRUE(run.ExitStatus == 0 || run.ExitStatus == 1) << "ended with " << run.ExitStatus << " after " << seconds << " s";
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(Files));
  // Most looks see the FIFO at some point (the worker and the library look again); whatever each
  // saw, it is said as one of the error kinds.
  std::map<std::string, int> endings;
  for (const std::string& line : lines) {
    const Json json = Json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object()) << line;
    const Json& error = json["error"];
    if (error.is_null()) {
      ++endings["no error"];
      continue;
    }
    EXPECT_TRUE(ErrorKinds.contains(error.value("kind", ""))) << error;
    const std::string message = error.value("message", "");
    ++endings[message.substr(std::min(message.size(), swapped.size() + 2))];
  }
  EXPECT_GT(endings["not a regular file"], 0);
  std::cout << Files << " looks at a file swapped " << swaps << " times with a FIFO, in " << seconds << " s:";
  for (const auto& [ending, how_many] : endings) std::cout << " " << ending << " " << how_many << ";";
  std::cout << "\n";
}

// A copy of framefit-cli whose worker is faulty_worker, laid out as the build and the package
// lay them out.
std::string CliWithFaultyWorker(const fs::path& dir) {
  const fs::path cli = dir / "bin" / "framefit-cli";
  const fs::path worker = cli.parent_path() / fs::relative(FRAMEFIT_WORKER, fs::path(FRAMEFIT_CLI).parent_path());
  fs::create_directories(cli.parent_path());
  fs::create_directories(worker.parent_path());
  fs::copy_file(FRAMEFIT_CLI, cli);
  fs::copy_file(FAULTY_WORKER, worker);
  return cli.string();
}

// A worker that closes its socket and stays alive: killed and reaped a second later, and the
// program ends with the file failed, well within its deadline.
TEST_F(HostileFiles, AWorkerThatClosesItsSocketAndStaysDoesNotHoldTheProgram) {
  const std::string cli = CliWithFaultyWorker(Dir / "tree");
  const std::string file = Add("close-and-stay.avi", ReadFile(test::FixturePath("xvid_mp3.avi")));
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = RunProcess(cli, {"--json", "--timeout", "10", file}, {}, 20);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5) << "the deadline was 10 s; the worker closed its socket at once";
  const std::vector<Json> results = CheckedResults({file}, run);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["error"]["kind"], "analysis failed");
  EXPECT_EQ(results[0]["error"]["message"],
            file + ": the media library crashed on this file (it closed its socket without an answer and did not end)");
}

// A name that is not UTF-8 is analysed through a link in a private folder; a temporary folder that
// does not exist, or cannot be written, gives way to the next place, and nothing is left behind.
TEST_F(HostileFiles, ANameThatIsNotTextWithAnUnusableTemporaryFolder) {
  const std::string original = test::FixturePath("xvid_mp3.avi");
  const std::string latin1 = Add("caf\xe9.avi", ReadFile(original));
  Json expected = CheckedResults({original}, Cli({original}, FileSeconds)).at(0);
  expected["file"] = Path("caf\\xE9.avi");

  fs::create_directory(Path("read-only"));
  fs::permissions(Path("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<std::string> unusable = {Path("nonexistent")};
  if (geteuid() != 0) unusable.push_back(Path("read-only"));  // root writes whatever the mode says
  for (const std::string& tmpdir : unusable) {
    SCOPED_TRACE(tmpdir);
    const ProcessResult run = RunProcess(FRAMEFIT_CLI, {"--json", latin1}, {"TMPDIR=" + tmpdir}, FileSeconds);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(Json::parse(run.Out, nullptr, false), expected);
  }
  EXPECT_TRUE(fs::is_empty(Path("read-only")));
  fs::permissions(Path("read-only"), fs::perms::owner_all);
}

}  // namespace
}  // namespace framefit
