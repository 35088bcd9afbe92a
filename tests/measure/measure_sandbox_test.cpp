// The measuring worker's sandbox and how it opens a file, on the real framefit-measure-worker:
// where the kernel has no Landlock or gives it no /tmp of its own (FRAMEFIT_SANDBOX_TEST,
// process/worker_side/sandbox.h), a file in /dev/shm, and names that are not a video file of their own
// (playlists, FFmpeg's protocols, a FIFO).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "measure_client/measure_wire.h"
#include "measure_client/measure_workers.h"
#include "process/wire.h"
#include "process/worker_process.h"
#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;

MeasureRequest Letterboxed(MeasureCodec codec) {
  MeasureRequest request;
  request.Path = FixturePath("letterboxed.mp4");
  request.Codec = codec;
  request.BitsPerSecond = 150'000;
  request.Sizes = {{128, 72}};
  request.Jobs = 2;
  return request;
}

// FRAMEFIT_SANDBOX_TEST for the workers this test starts, gone after it.
class SandboxTestSteps {
 public:
  explicit SandboxTestSteps(const char* steps) { setenv("FRAMEFIT_SANDBOX_TEST", steps, 1); }
  ~SandboxTestSteps() { unsetenv("FRAMEFIT_SANDBOX_TEST"); }
};

// The names in the system's /tmp that a measuring worker's statistics files would have: its own
// (framefit-<pid>-<row>.log, with libx264's .mbtree beside) and libxvid's (xvidff.*).
std::set<std::string> StatisticsFilesInTmp() {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = entry.path().filename();
    if ((name.starts_with("framefit-") && name.find(".log") != std::string::npos) || name.starts_with("xvidff."))
      names.insert(name);
  }
  return names;
}

// The statistics files in the system's /tmp that were not in before. Other tests encode XviD in
// their own processes meanwhile, and libxvid keeps its file in /tmp while it encodes: theirs go
// within seconds, one left behind stays, so the answer waits up to 30 s for the first to go.
std::set<std::string> StatisticsFilesLeftSince(const std::set<std::string>& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::set<std::string> left;
    for (const std::string& name : StatisticsFilesInTmp()) {
      if (!before.contains(name)) left.insert(name);
    }
    if (left.empty() || std::chrono::steady_clock::now() > deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// With Landlock and without it, every statistics file stays in the worker's own /tmp (libxvid's
// too, which it makes in /tmp whatever it is told), also when the worker is killed while it encodes.
class StatisticsFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(StatisticsFiles, NeverReachTheSystemsTmp) {
  const SandboxTestSteps steps(GetParam());
  const std::set<std::string> before = StatisticsFilesInTmp();
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  for (const MeasureCodec codec : {MeasureCodec::Xvid, MeasureCodec::X264}) {
    const MeasureResult result = worker.Measure(Letterboxed(codec));
    EXPECT_EQ(result.Stop, MeasureStop::Complete) << CodecName(codec) << ": " << result.Reason;
    const MeasureResult killed = worker.Measure(Letterboxed(codec), [](const MeasureProgress&) {
      for (const pid_t child : test::ChildrenOf(getpid())) kill(child, SIGKILL);
    });
    EXPECT_EQ(killed.Stop, MeasureStop::Killed) << CodecName(codec) << ": " << killed.Reason;
  }
  EXPECT_EQ(StatisticsFilesLeftSince(before), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Landlock, StatisticsFiles, ::testing::Values("", "no-landlock"),
                         [](const ::testing::TestParamInfo<const char*>& steps) {
                           return *steps.param ? std::string("WithoutLandlock") : std::string("WithLandlock");
                         });

// Without a /tmp of its own it refuses to measure, rather than write in the system's /tmp; so a
// worker killed while it encodes leaves nothing there.
TEST(MeasuringWorkerSandbox, WithoutAPrivateTmpItRefusesAndLeavesNothing) {
  const SandboxTestSteps steps("no-private-tmp");
  const std::set<std::string> before = StatisticsFilesInTmp();
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  for (const MeasureCodec codec : {MeasureCodec::Xvid, MeasureCodec::X264}) {
    const MeasureResult result = worker.Measure(Letterboxed(codec), [](const MeasureProgress&) {
      for (const pid_t child : test::ChildrenOf(getpid())) kill(child, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    EXPECT_EQ(result.Stop, MeasureStop::WorkerUnavailable) << CodecName(codec) << ": " << result.Reason;
    EXPECT_EQ(result.Reason, "the measuring worker could not run: its sandbox could not be set up");
  }
  EXPECT_EQ(StatisticsFilesLeftSince(before), std::set<std::string>{});
}

// The worker's own /tmp does not hide the system's /dev/shm.
TEST(MeasuringWorkerSandbox, AFileInDevShmIsMeasured) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const fs::path copy = fs::path("/dev/shm") / ("framefit-measure-" + std::to_string(getpid()) + ".mp4");
  fs::copy_file(FixturePath("letterboxed.mp4"), copy);
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  MeasureRequest request = Letterboxed(MeasureCodec::Xvid);
  request.Path = copy.string();
  const MeasureResult result = worker.Measure(request);
  fs::remove(copy);
  EXPECT_EQ(result.Stop, MeasureStop::Complete) << result.Reason;
}

// A playlist, whatever its name says, is not measured from the files it names.
TEST(MeasuringWorkerOpens, APlaylistIsNotAVideoFile) {
  const fs::path dir = test::MakeTempFolder("framefit-playlists");
  const std::string video = FixturePath("letterboxed.mp4");
  const struct {
    std::string Name;
    std::string Text;
  } cases[] = {
      {"hls.mkv", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + video + "\n#EXT-X-ENDLIST\n"},
      {"hls with a byte order mark.avi", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:10.0,\n" + video + "\n"},
      {"concat script.mp4", "ffconcat version 1.0\nfile '" + video + "'\n"},
      {"pls.mkv", "[Playlist]\nFile1=" + video + "\nNumberOfEntries=1\n"},
      {"dash.mp4", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\">"
                   "<Period><AdaptationSet><Representation><BaseURL>" + video +
                   "</BaseURL></Representation></AdaptationSet></Period></MPD>\n"},
  };
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  for (const auto& c : cases) {
    const fs::path path = dir / c.Name;
    test::WriteFile(path, test::TextBytes(c.Text));
    MeasureRequest request = Letterboxed(MeasureCodec::Xvid);
    request.Path = path.string();
    const MeasureResult result = worker.Measure(request);
    EXPECT_EQ(result.Stop, MeasureStop::CannotDecode) << c.Name;
    EXPECT_EQ(result.Reason, "a playlist, not a video file") << c.Name;
  }
  fs::remove_all(dir);
}

// A name sent to the worker by hand, past the programs' own check of the file, is a file's name
// and nothing else: FFmpeg's protocols (concat:, subfile,) do not read it, and a FIFO does not
// hold the worker.
TEST(MeasuringWorkerOpens, ANameIsOnlyAFileName) {
  const std::string video = FixturePath("letterboxed.mp4");
  const fs::path dir = test::MakeTempFolder("framefit-by-hand");
  ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {"concat:" + video + "|" + video, "the file cannot be opened: No such file or directory"},
      {"subfile,,start,0,end,0,,:" + video, "the file cannot be opened: No such file or directory"},
      {(dir / "fifo.mp4").string(), "the file cannot be opened: not a regular file"},
  };
  for (const auto& c : cases) {
    WorkerProcess process;
    ASSERT_EQ(StartWorkerProcess(FRAMEFIT_MEASURE_WORKER, process), std::nullopt);
    SendToWorker(process, EncodeWorkerRequest(BorderRequest{c.Path, 1}));
    std::vector<char> buffer(MaxMessageBytes + 1);
    std::optional<BorderResult> result;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!result && std::chrono::steady_clock::now() < give_up) {
      const WorkerReceipt receipt = ReceiveFromWorker(process, buffer);
      if (receipt.Closed) break;
      if (receipt.Message.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const WorkerAnswer answer = DecodeWorkerAnswer(receipt.Message);
      if (const auto* borders = std::get_if<BorderResult>(&answer)) result = *borders;
    }
    KillAndReap(process);
    ASSERT_TRUE(result.has_value()) << c.Path;
    EXPECT_EQ(result->Stop, MeasureStop::CannotDecode) << c.Path;
    EXPECT_EQ(result->Reason, c.Reason) << c.Path;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace framefit
