// The programs' side of the measurement on the real framefit-measure-worker, in its sandbox: every
// codec's two passes, the samples shared between border detection and the measurement, the
// deadline and when it starts, a cancel, a worker killed from outside, and a worker that cannot run.

#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "measure/best_row.h"
#include "measure_client/measure_workers.h"
#include "process/wire.h"
#include "process/worker_protocol.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::FixturePath;
using Clock = std::chrono::steady_clock;

MeasureWorkerSettings RealWorker() { return {FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout}; }

MeasureRequest Letterboxed(MeasureCodec codec) {
  MeasureRequest request;
  request.Path = FixturePath("letterboxed.mp4");
  request.Codec = codec;
  request.BitsPerSecond = 150'000;
  request.Crop = CropRect{320, 180, 0, 30};
  request.Sizes = {{128, 72}, {224, 128}};
  request.Jobs = 2;
  return request;
}

TEST(MeasureDeadline, GrowsWithTheRowsLeftTheFramesAndThePixels) {
  EXPECT_EQ(MeasureDeadline(MeasureCodec::X264, {0, 3, 43, 57600, {}}).count(), 34861);
  EXPECT_EQ(MeasureDeadline(MeasureCodec::X264, {2, 3, 43, 57600, {}}).count(), 14954);
  EXPECT_EQ(MeasureDeadline(MeasureCodec::X265, {0, 1, 43, 57600, {}}).count(), 29815);
  EXPECT_EQ(MeasureDeadline(MeasureCodec::Xvid, {3, 3, 43, 57600, {}}).count(), 5000);
  EXPECT_EQ(MeasureDeadline(MeasureCodec::Av1, {0, 4'000'000'000u, 4'000'000'000u, 1ull << 40, {}}), MaxAnalysisTimeout);
  // A row larger than the picture is encoded at its own size: its pixels count, not the picture's.
  EXPECT_EQ(MeasureDeadline(MeasureCodec::X264, {0, 3, 43, 57600, {}}, 1920 * 1080).count(), 554989);
  EXPECT_EQ(MeasureDeadline(MeasureCodec::X264, {0, 3, 43, 57600, {}}, 128 * 72).count(), 34861);
}

class EveryCodec : public ::testing::TestWithParam<MeasureCodec> {};

// Each encoder runs its two passes (libsvtav1 one) inside the sandbox: libxvid's statistics file in
// the private /tmp, libx264's and libx265's in the folder they are given.
TEST_P(EveryCodec, MeasuresInsideTheSandbox) {
  MeasureWorker worker(RealWorker());
  MeasureRequest request = Letterboxed(GetParam());
  request.Sizes = {{128, 72}};
  std::vector<MeasureProgress> steps;
  const MeasureResult result = worker.Measure(request, [&steps](const MeasureProgress& step) { steps.push_back(step); });
  ASSERT_EQ(result.Stop, MeasureStop::Complete) << result.Reason;
  EXPECT_EQ(result.Codec, GetParam());
  ASSERT_EQ(result.Sizes.size(), 1u);
  EXPECT_GT(result.Sizes[0].Ssim, 0.8);
  EXPECT_GT(result.Sizes[0].Kbps, 50.0);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].Done, 1u);
  // The row measured travels with its step, as the result has it: what a cancel would keep.
  EXPECT_EQ(steps[1].Rows, result.Sizes);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryCodec,
                         ::testing::Values(MeasureCodec::Xvid, MeasureCodec::X264, MeasureCodec::X265, MeasureCodec::Av1),
                         [](const auto& codec) { return std::string(CodecName(codec.param)); });

TEST(MeasureWorker, BordersThenTheMeasurementOfTheCroppedPicture) {
  MeasureWorker worker(RealWorker());
  const BorderResult borders = worker.DetectBorders({FixturePath("letterboxed.mp4"), 2});
  ASSERT_EQ(borders.Stop, MeasureStop::Complete) << borders.Reason;
  EXPECT_EQ(borders.Crop, (CropRect{320, 180, 0, 30}));
  MeasureRequest request = Letterboxed(MeasureCodec::X264);
  request.Crop = borders.Crop;
  const MeasureResult result = worker.Measure(request);
  ASSERT_EQ(result.Stop, MeasureStop::Complete) << result.Reason;
  EXPECT_EQ(result.Sizes.size(), 2u);
  EXPECT_EQ(result.Best, BestMeasuredSize(result.Sizes));
}

TEST(MeasureWorker, FilesThatCannotBeMeasuredSaySo) {
  MeasureWorker worker(RealWorker());
  struct Case {
    std::string Path;
    MeasureStop Stop;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {FixturePath("audio_only.mp3"), MeasureStop::NoVideo, "the file has no video"},
      {FixturePath("short_clip.avi"), MeasureStop::TooShort,
       "it is too short to take samples from: 0.40 seconds, less than the 1.5 needed"},
      {FixturePath("missing.avi"), MeasureStop::CannotDecode, "the file cannot be read: No such file or directory"},
      {FixturePath(), MeasureStop::CannotDecode, "the file cannot be read: a folder, not a file"},
  };
  for (const Case& c : cases) {
    MeasureRequest request = Letterboxed(MeasureCodec::Xvid);
    request.Path = c.Path;
    request.Crop.reset();
    const MeasureResult result = worker.Measure(request);
    EXPECT_EQ(result.Stop, c.Stop) << c.Path;
    EXPECT_EQ(result.Reason, c.Reason) << c.Path;
  }
}

TEST(MeasureWorker, ADeadlineOrACancelKillsTheWorkerAndTheNextCallGetsAFreshOne) {
  MeasureWorker worker({FRAMEFIT_MEASURE_WORKER, std::chrono::milliseconds(1)});
  const MeasureResult late = worker.Measure(Letterboxed(MeasureCodec::X264));
  EXPECT_EQ(late.Stop, MeasureStop::TimedOut);
  EXPECT_EQ(late.Reason, "the measurement did not finish within 0.001 seconds");

  MeasureWorker patient(RealWorker());
  std::atomic<bool> cancel{false};
  const MeasureResult cancelled =
      patient.Measure(Letterboxed(MeasureCodec::X264), [&cancel](const MeasureProgress&) { cancel = true; }, &cancel);
  EXPECT_EQ(cancelled.Stop, MeasureStop::Cancelled);
  EXPECT_EQ(cancelled.Reason, "the measurement was cancelled");
  EXPECT_EQ(patient.Measure(Letterboxed(MeasureCodec::X264)).Stop, MeasureStop::Complete);
}

TEST(MeasureWorker, AWorkerThatCannotStartIsNamed) {
  MeasureWorker worker({"/nonexistent/framefit-measure-worker", DefaultMeasureDecodeTimeout});
  const MeasureResult result = worker.Measure(Letterboxed(MeasureCodec::X264));
  EXPECT_EQ(result.Stop, MeasureStop::WorkerUnavailable);
  EXPECT_EQ(result.Reason,
            "the measuring worker could not run: cannot start /nonexistent/framefit-measure-worker: No such file or directory");
}

// A signal from outside (a person's kill, the system's SIGTERM) is not a crash, and is not called
// one; the next call gets a fresh worker.
TEST(MeasureWorker, AWorkerKilledFromOutsideIsSaidToBeKilled) {
  MeasureWorker worker(RealWorker());
  const struct {
    int Signal;
    std::string Reason;
  } cases[] = {{SIGKILL, "the measuring worker was killed from outside the program (signal 9, Killed)"},
               {SIGTERM, "the measuring worker was killed from outside the program (signal 15, Terminated)"}};
  for (const auto& c : cases) {
    std::vector<pid_t> killed;
    // Once the samples are decoded, while the rows are encoded.
    const MeasureResult result = worker.Measure(Letterboxed(MeasureCodec::X264), [&](const MeasureProgress&) {
      if (!killed.empty()) return;
      killed = test::ChildrenOf(getpid());
      for (const pid_t child : killed) kill(child, c.Signal);
    });
    EXPECT_EQ(killed.size(), 1u) << c.Signal;
    EXPECT_EQ(result.Stop, MeasureStop::Killed) << c.Signal;
    EXPECT_EQ(result.Reason, c.Reason);
  }
  EXPECT_EQ(worker.DetectBorders({FixturePath("letterboxed.mp4"), 2}).Stop, MeasureStop::Complete);
}

// The decoding deadline counts from the worker's "started": a worker that waits long for a
// processor, or loads its libraries slowly, before it takes the request does not make a good file
// time out. Here its start takes longer than the whole deadline; the deadline leaves room for a
// slow build.
TEST(MeasureWorker, TheDeadlineCountsFromWhenTheWorkerBeginsTheFile) {
  const std::filesystem::path folder = test::MakeTempFolder("framefit-measure-slow-start");
  const std::filesystem::path program = folder / "slow-worker";
  std::ofstream(program) << "#!/bin/sh\nsleep 2.5\nexec '" << FRAMEFIT_MEASURE_WORKER << "'\n";
  chmod(program.c_str(), 0700);
  MeasureWorker worker({program.string(), std::chrono::milliseconds(2000)});
  const auto start = Clock::now();
  const BorderResult borders = worker.DetectBorders({FixturePath("letterboxed.mp4"), 2});
  EXPECT_EQ(borders.Stop, MeasureStop::Complete) << borders.Reason;
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2500));  // it did wait for the start
  std::filesystem::remove_all(folder);
}

// A worker that closes its socket without an answer is reaped when it ends, and killed a second
// later when it does not: the same handling as the analysis pool's.
TEST(MeasureWorker, AWorkerThatClosesItsSocketWithoutAnAnswerIsReapedOrKilled) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("framefit-measure-closing-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    std::string Script;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {"exit 0", "the measuring worker crashed (it ended with status 0)"},
      // exec, so that the kill ends the sleep too, which would hold the test's standard error.
      {"exec 0<&- 1>&-; exec sleep 30", "the measuring worker closed its socket without an answer and did not end"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path program = folder / "worker";
    std::ofstream(program) << "#!/bin/sh\n" << c.Script << "\n";
    chmod(program.c_str(), 0700);
    MeasureWorker worker({program.string(), DefaultMeasureDecodeTimeout});
    const auto start = std::chrono::steady_clock::now();
    const MeasureResult result = worker.Measure(Letterboxed(MeasureCodec::X264));
    EXPECT_EQ(result.Stop, MeasureStop::Crashed) << c.Script;
    EXPECT_EQ(result.Reason, c.Reason) << c.Script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.Script;
  }
  std::filesystem::remove_all(folder);
}

// A hostile worker cannot hold the program: a progress message with numbers no measurement has is
// refused at once, progress that does not advance does not renew the deadline, and an answer that
// does not fit its request is a broken worker's.
TEST(MeasureWorker, AWorkerWhoseAnswersDoNotFitTheRequestIsBroken) {
  const std::filesystem::path folder = test::MakeTempFolder("framefit-hostile-answers");
  struct Case {
    std::string Name;
    MeasureStop Stop;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {"huge-progress", MeasureStop::Crashed, "the measuring worker sent an answer that does not decode"},
      {"stuck-progress", MeasureStop::TimedOut, "the measurement did not finish within 5 seconds"},
      {"stray-best", MeasureStop::Crashed, "the measuring worker sent an answer that does not decode"},
      {"many-rows", MeasureStop::Crashed, "the measuring worker sent an answer that does not decode"},
      {"negative-kbps", MeasureStop::Crashed, "the measuring worker sent an answer that does not decode"},
      {"good", MeasureStop::Complete, ""},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = folder / c.Name;
    std::ofstream(file) << "a film";
    MeasureWorker worker({HOSTILE_MEASURE_WORKER, std::chrono::milliseconds(2000)});
    MeasureRequest request = Letterboxed(MeasureCodec::X264);
    request.Path = file.string();
    // Whatever the worker does, the test ends: a cancel after a while.
    std::atomic<bool> cancel{false};
    std::thread guard([&cancel] {
      for (int i = 0; i < 100 && !cancel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel = true;
    });
    const MeasureResult result = worker.Measure(request, {}, &cancel);
    cancel = true;
    guard.join();
    EXPECT_EQ(result.Stop, c.Stop) << c.Name;
    EXPECT_EQ(result.Reason, c.Reason) << c.Name;
  }
  MeasureWorker worker({HOSTILE_MEASURE_WORKER, std::chrono::milliseconds(2000)});
  std::ofstream(folder / "wide-border") << "a film";
  const BorderResult wide = worker.DetectBorders({(folder / "wide-border").string(), 1});
  EXPECT_EQ(wide.Stop, MeasureStop::Crashed);
  EXPECT_EQ(wide.Reason, "the measuring worker sent an answer that does not decode");
  std::filesystem::remove_all(folder);
}

// A step with its done rows, as the worker sends it.
MeasureProgress Step(std::uint32_t done, std::uint32_t total, std::uint32_t frames, std::uint64_t pixels) {
  return {done, total, frames, pixels, std::vector<MeasuredSize>(done, MeasuredSize{{128, 72}, 0.9, 40.0, 300.0, true})};
}

TEST(MeasureProgressWatch, OnlyProgressThatAdvancesWithinTheRequestMovesTheDeadline) {
  MeasureProgressWatch watch(WorkerRequest(Letterboxed(MeasureCodec::X264)));  // 2 rows, 320x180
  EXPECT_EQ(watch.Take({0, 1, 43, 57600, {}}), MeasureDeadline(MeasureCodec::X264, {0, 1, 43, 57600, {}}));
  EXPECT_EQ(watch.Take({0, 2, 43, 57600, {}}), std::nullopt);  // more rows planned, none done
  EXPECT_EQ(watch.Take(Step(1, 2, 43, 57600)), MeasureDeadline(MeasureCodec::X264, {1, 2, 43, 57600, {}}));
  EXPECT_EQ(watch.Take(Step(1, 2, 43, 57600)), std::nullopt);
  const MeasureProgress misfits[] = {
      Step(2, 1, 43, 57600),                                // done beyond the total
      Step(2, 3, 43, 57600),                                // more rows than asked
      {0, 2, 43, 57600, {}},                                 // done goes back
      Step(2, 2, 44, 57600),                                // other samples
      Step(2, 2, 43, 57602),                                // a larger picture than the crop
      {2, 2, 43, 57600, {}},                                 // rows done, none sent
  };
  for (const MeasureProgress& step : misfits) EXPECT_THROW(watch.Take(step), WireError) << step.Done << " " << step.Total;

  MeasureRequest whole = Letterboxed(MeasureCodec::X264);
  whole.Crop.reset();
  EXPECT_THROW(MeasureProgressWatch(WorkerRequest(whole)).Take({0, 2, 4'000'000'000u, 57600, {}}), WireError);
  EXPECT_THROW(MeasureProgressWatch(WorkerRequest(whole)).Take({0, 2, 87, 7680 * 4320, {}}), WireError);
  EXPECT_NE(MeasureProgressWatch(WorkerRequest(whole)).Take({0, 2, 86, 7680 * 4320, {}}), std::nullopt);
  EXPECT_THROW(MeasureProgressWatch(WorkerRequest(BorderRequest{"film", 1})).Take({0, 0, 1, 1, {}}), WireError);
  // Rows above the picture, asked for, move the deadline by the largest; left out, they do not.
  MeasureRequest above = Letterboxed(MeasureCodec::X264);
  above.Sizes.push_back({1920, 1080});
  EXPECT_EQ(MeasureProgressWatch(WorkerRequest(above)).Take({0, 3, 43, 57600, {}}),
            MeasureDeadline(MeasureCodec::X264, {0, 3, 43, 57600, {}}));
  above.AboveSource = true;
  EXPECT_EQ(MeasureProgressWatch(WorkerRequest(above)).Take({0, 3, 43, 57600, {}}),
            MeasureDeadline(MeasureCodec::X264, {0, 3, 43, 57600, {}}, 1920 * 1080));
  EXPECT_EQ(MaxSampleFrames(320 * 180), 49710u);
  EXPECT_EQ(MaxSampleFrames(7680 * 4320), 86u);
  EXPECT_EQ(MaxSampleFrames(16384 * 16384), 10u);
}

TEST(CheckAnswer, RefusesWhatNoMeasurementOfTheRequestGives) {
  const MeasureRequest request = Letterboxed(MeasureCodec::X264);  // 128x72, 224x128
  MeasureResult good;
  good.Codec = request.Codec;
  good.BitsPerSecond = request.BitsPerSecond;
  good.Samples = {{0.1, 1.7}};
  good.Sizes = {{{128, 72}, 0.9, 30.0, 140.0, true, request.BitsPerSecond},
                {{224, 128}, 0.95, 33.0, 160.0, false, request.BitsPerSecond * 9 / 10}};
  good.Best = FrameSize{128, 72};
  good.Picture = {320, 180};
  EXPECT_NO_THROW(CheckAnswer(request, good));
  MeasureResult failed;
  failed.Stop = MeasureStop::CannotDecode;
  failed.Reason = "the file cannot be opened: Invalid data found when processing input";
  failed.Codec = request.Codec;
  failed.BitsPerSecond = request.BitsPerSecond;
  EXPECT_NO_THROW(CheckAnswer(request, failed));

  const std::vector<std::pair<const char*, std::function<void(MeasureResult&)>>> misfits = {
      {"another codec", [](MeasureResult& r) { r.Codec = MeasureCodec::Xvid; }},
      {"another bitrate", [](MeasureResult& r) { r.BitsPerSecond = 1; }},
      {"a stop of the programs", [](MeasureResult& r) { r.Stop = MeasureStop::TimedOut; }},
      {"a reason for a success", [](MeasureResult& r) { r.Reason = "fine"; }},
      {"rows for a failure", [](MeasureResult& r) { r.Stop = MeasureStop::CannotDecode, r.Reason = "no"; }},
      {"a size not asked", [](MeasureResult& r) { r.Sizes[1].Size = {1'852'516'352, 128}; }},
      {"rows out of order", [](MeasureResult& r) { std::swap(r.Sizes[0], r.Sizes[1]); }},
      {"a row twice", [](MeasureResult& r) { r.Sizes[1] = r.Sizes[0]; }},
      {"negative kbit/s", [](MeasureResult& r) { r.Sizes[0].Kbps = -150.0; }},
      {"an SSIM above 1", [](MeasureResult& r) { r.Sizes[0].Ssim = 1.5; }},
      {"a PSNR not a number", [](MeasureResult& r) { r.Sizes[0].Psnr = std::nan(""); }},
      {"a row asked above the target", [](MeasureResult& r) { r.Sizes[0].AskedBitsPerSecond = r.BitsPerSecond + 1; }},
      {"a row asked nothing", [](MeasureResult& r) { r.Sizes[1].AskedBitsPerSecond = 0; }},
      {"a best not measured", [](MeasureResult& r) { r.Best = FrameSize{1920, 1080}; }},
      {"a best that does not reach", [](MeasureResult& r) { r.Best = FrameSize{224, 128}; }},
      {"seven samples", [](MeasureResult& r) { r.Samples.assign(7, r.Samples[0]); }},
      {"a time below 0", [](MeasureResult& r) { r.SecondsTaken = -1.0; }},
      {"a row above the picture", [](MeasureResult& r) { r.Picture = {200, 180}; }},
      {"warnings for a failure",
       [](MeasureResult& r) { r.Stop = MeasureStop::CannotDecode, r.Reason = "no", r.Sizes.clear(), r.Best.reset(),
                              r.Warnings = {"less"}; }},
  };
  for (const auto& [what, change] : misfits) {
    MeasureResult result = good;
    change(result);
    EXPECT_THROW(CheckAnswer(request, result), WireError) << what;
  }
  MeasureRequest above = request;
  above.AboveSource = true;
  MeasureResult scaled_up = good;
  scaled_up.Picture = {200, 180};
  EXPECT_NO_THROW(CheckAnswer(above, scaled_up)) << "rows above the picture when the request asks for them";

  BorderResult border;
  border.StoredWidth = 320;
  border.StoredHeight = 240;
  border.Crop = {320, 180, 0, 30};
  border.DisplayAspect = 16.0 / 9.0;
  EXPECT_NO_THROW(CheckAnswer(BorderRequest{}, border));
  BorderResult outside = border;
  outside.Crop.Y = 62;
  EXPECT_THROW(CheckAnswer(BorderRequest{}, outside), WireError);
  BorderResult flat = border;
  flat.DisplayAspect = 0.0;
  EXPECT_THROW(CheckAnswer(BorderRequest{}, flat), WireError);
}

// A making begins at the measured row's last ask, scaled from the measurement's bitrate to its own;
// a row not made again, or not measured, leaves it at its own bit/s (0).
TEST(MakeStartBitsPerSecond, ScalesTheRowsLastAskToTheMakingsBitrate) {
  const std::vector<MeasuredSize> rows = {{{256, 192}, 0.93, 30.0, 398.0, true, 400'000},
                                          {{304, 224}, 0.94, 31.0, 401.0, true, 361'173}};
  const struct {
    FrameSize Size;
    std::int64_t MeasuredBitsPerSecond;
    std::int64_t BitsPerSecond;
    std::int64_t Start;
  } cases[] = {
      {{304, 224}, 400'000, 400'000, 361'173},
      {{304, 224}, 400'000, 928'316, 838'206},  // 928316 x 361173 / 400000, rounded down
      {{256, 192}, 400'000, 400'000, 0},        // spent no more than asked: begins at its bit/s
      {{320, 240}, 400'000, 400'000, 0},        // not measured
      {{304, 224}, 0, 400'000, 0},              // no measurement
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeStartBitsPerSecond(rows, c.MeasuredBitsPerSecond, c.Size, c.BitsPerSecond), c.Start)
        << c.Size.Width << ":" << c.Size.Height << " at " << c.BitsPerSecond;
  }
}

// The making through the worker: h264_aac.mkv (720x480 flagged 16:9, AAC, 1.5 s at 30000/1001: 46
// frames) at 512x288 into Matroska, in a folder of its own, so that anything else written there
// shows.
MakeFileRequest MakeOfH264(std::int64_t target_bytes) {
  MakeFileRequest request;
  request.Path = FixturePath("h264_aac.mkv");
  request.Codec = MeasureCodec::X264;
  request.Size = {512, 288};
  request.FileContainer = Container::Matroska;
  request.BitsPerSecond = 500'000;
  request.TargetBytes = target_bytes;
  request.Jobs = 2;
  return request;
}

int NewFile(const std::filesystem::path& path, int flags = O_RDWR) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

// One descriptor as the files of a making.
std::vector<int> Files(int fd) { return {fd}; }

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MeasureWorker, MakesTheFileIntoTheDescriptorItIsSentAndNowhereElse) {
  const std::filesystem::path folder = test::MakeTempFolder("framefit-make-worker");
  MeasureWorker worker(RealWorker());
  const int fd = NewFile(folder / "made.mkv");
  std::vector<MakeProgress> steps;
  const MakeResult made = worker.Make(MakeOfH264(150'000), Files(fd), [&steps](const MakeProgress& step) { steps.push_back(step); });
  struct stat about {};
  ASSERT_EQ(fstat(fd, &about), 0);
  char magic[4] = {};
  EXPECT_EQ(pread(fd, magic, sizeof(magic), 0), 4);
  ::close(fd);
  ASSERT_EQ(made.Stop, MakeStop::Complete) << made.Reason;
  EXPECT_EQ(made.Bytes, about.st_size);
  EXPECT_EQ(made.PartBytes, std::vector<std::int64_t>{about.st_size});
  EXPECT_LE(made.Bytes, 150'000);
  EXPECT_GT(made.VideoBytes, 0);
  EXPECT_EQ(std::string(magic, 4), "\x1a\x45\xdf\xa3");  // Matroska's EBML header
  EXPECT_GE(made.Attempts, 1);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().Pass, 1);
  EXPECT_EQ(steps.back().Pass, 2);
  EXPECT_EQ(steps.back().TotalFrames, 46);
  // The worker's statistics stay in its private /tmp: the folder holds the one file it was sent.
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"made.mkv"});

  // A descriptor it cannot write into, none at all, or fewer than the parts asked, is refused
  // before any work.
  const int read_only = NewFile(folder / "read-only.mkv", O_RDONLY);
  const int one = NewFile(folder / "one-of-two.mkv");
  MakeFileRequest two_parts = MakeOfH264(150'000);
  two_parts.Parts = 2;
  for (const auto& [request, given] : {std::pair{MakeOfH264(150'000), Files(read_only)},
                                       std::pair{MakeOfH264(150'000), std::vector<int>{}},
                                       std::pair{two_parts, Files(one)}}) {
    const MakeResult refused = worker.Make(request, given);
    EXPECT_EQ(refused.Stop, MakeStop::CannotWrite);
    EXPECT_EQ(refused.Reason, "the file cannot be written: the program sent no empty file open for writing for each part");
  }
  ::close(read_only);
  ::close(one);
  std::filesystem::remove_all(folder);
}

TEST(MeasureWorker, AMakingThatCannotFitOrIsCancelledSaysSo) {
  const std::filesystem::path folder = test::MakeTempFolder("framefit-make-stops");
  MeasureWorker worker(RealWorker());
  // The AAC track and the container alone take more than 4,000 bytes.
  int fd = NewFile(folder / "small.mkv");
  const MakeResult small = worker.Make(MakeOfH264(4'000), Files(fd));
  ::close(fd);
  EXPECT_EQ(small.Stop, MakeStop::DoesNotFit);
  EXPECT_TRUE(small.Reason.starts_with("at 512x288 the encoder cannot make the video small enough: ")) << small.Reason;

  std::atomic<bool> cancel{false};
  fd = NewFile(folder / "cancelled.mkv");
  const MakeResult cancelled =
      worker.Make(MakeOfH264(150'000), Files(fd), [&cancel](const MakeProgress&) { cancel = true; }, &cancel);
  ::close(fd);
  EXPECT_EQ(cancelled.Stop, MakeStop::Cancelled);
  EXPECT_EQ(cancelled.Reason, "the making was cancelled");

  MakeFileRequest missing = MakeOfH264(150'000);
  missing.Path = FixturePath("missing.mkv");
  const MakeResult unread = worker.Make(missing, {});
  EXPECT_EQ(unread.Stop, MakeStop::CannotRead);
  EXPECT_EQ(unread.Reason, "the file cannot be read: No such file or directory");

  // A worker that says it made a file it did not write is broken.
  MeasureWorker hostile({HOSTILE_MEASURE_WORKER, std::chrono::milliseconds(2000)});
  fd = NewFile(folder / "unwritten.mkv");
  const MakeResult lie = hostile.Make(MakeOfH264(150'000), Files(fd));
  ::close(fd);
  EXPECT_EQ(lie.Stop, MakeStop::Crashed);
  EXPECT_EQ(lie.Reason, "the measuring worker sent an answer that does not decode");
  std::filesystem::remove_all(folder);
}

TEST(MakeProgressWatch, OnlyStepsThatAdvanceWithinTheMakingMoveTheDeadline) {
  EXPECT_EQ(MakeDeadline(MeasureCodec::X264, {512, 288}, {1, 1, 2, 0, 250}).count(), 162456);
  // At the pass's end, or with no play time stated: what the encoder may still hold.
  EXPECT_EQ(MakeDeadline(MeasureCodec::X264, {512, 288}, {1, 2, 2, 250, 250}).count(), 83728);
  EXPECT_EQ(MakeDeadline(MeasureCodec::X264, {512, 288}, {1, 1, 2, 300, 0}).count(), 83728);
  EXPECT_EQ(MakeDeadline(MeasureCodec::X265, {3840, 2160}, {1, 1, 2, 0, 1'000'000'000'000}), MaxAnalysisTimeout);

  MakeProgressWatch watch(MakeOfH264(150'000));
  EXPECT_TRUE(watch.Take({1, 1, 2, 0, 250}));
  EXPECT_FALSE(watch.Take({1, 1, 2, 0, 250}));
  EXPECT_TRUE(watch.Take({1, 1, 2, 8, 250}));
  EXPECT_TRUE(watch.Take({1, 2, 2, 0, 250}));
  EXPECT_TRUE(watch.Take({2, 2, 2, 0, 250}));
  EXPECT_THROW(watch.Take({2, 1, 2, 0, 250}), WireError);  // back to the first pass of this attempt
  EXPECT_THROW(watch.Take({2, 2, 2, 8, 300}), WireError);  // another film
  EXPECT_THROW(watch.Take({2, 2, 1, 8, 250}), WireError);  // passes changed
  const std::vector<MakeProgress> never = {{0, 1, 2, 0, 250}, {MaxMakeAttempts + 1, 2, 2, 0, 250}, {1, 3, 2, 0, 250},
                                           {1, 1, 3, 0, 250}, {1, 0, 2, 0, 250}};
  for (const MakeProgress& step : never) {
    MakeProgressWatch fresh(MakeOfH264(150'000));
    EXPECT_THROW(fresh.Take(step), WireError) << step.Attempt << " " << step.Pass << " " << step.Passes;
  }
  // The verifying pass follows the last attempt's encoding, only when the request asks it; its
  // deadline is the rest of it alone.
  MakeFileRequest verified = MakeOfH264(150'000);
  verified.Verify = true;
  MakeProgressWatch verifying(verified);
  EXPECT_TRUE(verifying.Take({2, 2, 2, 250, 250}));
  EXPECT_EQ(verifying.Take({2, VerifyPass, 2, 0, 250}), MakeDeadline(MeasureCodec::X264, {512, 288}, {1, 1, 1, 0, 250}));
  EXPECT_TRUE(verifying.Take({2, VerifyPass, 2, 8, 250}));
  EXPECT_THROW(verifying.Take({2, 2, 2, 250, 250}), WireError);  // back from verifying
  MakeProgressWatch svt(verified);
  EXPECT_TRUE(svt.Take({1, VerifyPass, 1, 0, 250}));  // after the one pass of an encoder without two
  MakeProgressWatch unasked(MakeOfH264(150'000));
  EXPECT_THROW(unasked.Take({1, VerifyPass, 2, 0, 250}), WireError);
  EXPECT_THROW(verifying.Take({2, VerifyPass + 1, 2, 8, 250}), WireError);
}

TEST(CheckAnswer, RefusesWhatNoMakingOfTheRequestGives) {
  const MakeFileRequest request = MakeOfH264(150'000);
  MakeResult good;
  good.Bytes = 140'000;
  good.PartBytes = {140'000};
  good.VideoBytes = 100'000;
  good.Frames = 250;
  good.BitsPerSecond = 480'000;
  good.AchievedVideoBitsPerSecond = 80'000.0;
  good.Attempts = 2;
  good.SecondsTaken = 3.0;
  EXPECT_NO_THROW(CheckAnswer(request, good));
  MakeResult failed;
  failed.Stop = MakeStop::DoesNotFit;
  failed.Reason = "at 512x288 the encoder cannot make the video small enough";
  EXPECT_NO_THROW(CheckAnswer(request, failed));

  const std::vector<std::pair<const char*, std::function<void(MakeResult&)>>> broken = {
      {"over the target", [](MakeResult& r) { r.Bytes = r.PartBytes[0] = 150'001; }},
      {"no bytes", [](MakeResult& r) { r.Bytes = r.PartBytes[0] = 0; }},
      {"bytes not the parts' sum", [](MakeResult& r) { r.Bytes = 139'999; }},
      {"no part", [](MakeResult& r) { r.PartBytes.clear(); }},
      {"a part more than asked", [](MakeResult& r) { r.PartBytes = {70'000, 70'000}; }},
      {"parts whose sum overflows", [](MakeResult& r) { r.PartBytes = {INT64_MAX, INT64_MAX}; }},
      {"more video than file", [](MakeResult& r) { r.VideoBytes = 140'001; }},
      {"no frames", [](MakeResult& r) { r.Frames = 0; }},
      {"more bit/s than asked", [](MakeResult& r) { r.BitsPerSecond = 500'001; }},
      {"no attempt", [](MakeResult& r) { r.Attempts = 0; }},
      {"too many attempts", [](MakeResult& r) { r.Attempts = MaxMakeAttempts + 1; }},
      {"achieved not a number", [](MakeResult& r) { r.AchievedVideoBitsPerSecond = std::nan(""); }},
      {"time below 0", [](MakeResult& r) { r.SecondsTaken = -1.0; }},
      {"a reason for a success", [](MakeResult& r) { r.Reason = "fine"; }},
      {"a stop only the programs give", [](MakeResult& r) { r.Stop = MakeStop::Killed; r.Reason = "killed"; }},
  };
  for (const auto& [name, spoil] : broken) {
    MakeResult result = good;
    spoil(result);
    EXPECT_THROW(CheckAnswer(request, result), WireError) << name;
  }
  MakeResult failed_with_bytes = failed;
  failed_with_bytes.Bytes = 1;
  EXPECT_THROW(CheckAnswer(request, failed_with_bytes), WireError);
  MakeResult failed_with_parts = failed;
  failed_with_parts.PartBytes = {1};
  EXPECT_THROW(CheckAnswer(request, failed_with_parts), WireError);

  // Two parts, each within its target of 150,000 bytes.
  MakeFileRequest two_parts = request;
  two_parts.Parts = 2;
  MakeResult split = good;
  split.PartBytes = {140'000, 130'000};
  split.Bytes = 270'000;
  EXPECT_NO_THROW(CheckAnswer(two_parts, split));
  split.PartBytes[1] = 150'001;
  split.Bytes = 290'001;
  EXPECT_THROW(CheckAnswer(two_parts, split), WireError);
  // An SSIM comes with a verified making alone, and is one an SSIM can be.
  MakeFileRequest verified = request;
  verified.Verify = true;
  MakeResult checked = good;
  checked.Ssim = 0.97;
  EXPECT_NO_THROW(CheckAnswer(verified, checked));
  EXPECT_THROW(CheckAnswer(request, checked), WireError);
  EXPECT_THROW(CheckAnswer(verified, good), WireError);
  for (const double ssim : {1.0001, -1.5, std::nan("")}) {
    checked.Ssim = ssim;
    EXPECT_THROW(CheckAnswer(verified, checked), WireError) << ssim;
  }
  MakeResult failed_with_ssim = failed;
  failed_with_ssim.Ssim = 0.9;
  EXPECT_THROW(CheckAnswer(verified, failed_with_ssim), WireError);
  failed.Reason.clear();
  EXPECT_THROW(CheckAnswer(request, failed), WireError);
}

// A making's request, progress and result travel whole; a count beyond its type is refused.
TEST(MeasureWire, MakingsTravel) {
  MakeFileRequest request = MakeOfH264(150'000);
  request.Crop = CropRect{704, 480, 8, 0};
  request.FileContainer = Container::Mp4;
  request.KeepAudio = false;
  request.Preset = "veryslow";
  request.StartBitsPerSecond = 420'000;
  EXPECT_EQ(std::get<MakeFileRequest>(DecodeWorkerRequest(EncodeWorkerRequest(request))), request);
  MakeFileRequest start_above = request;
  start_above.StartBitsPerSecond = request.BitsPerSecond + 1;
  EXPECT_THROW(DecodeWorkerRequest(EncodeWorkerRequest(start_above)), WireError) << "a first attempt above the rate";
  request.KeepAudio = true;
  request.AudioAs = AudioEncoding{AudioCodec::Opus, 96'500};
  request.Parts = MaxParts;
  const std::string asked = EncodeWorkerRequest(request);
  EXPECT_EQ(std::get<MakeFileRequest>(DecodeWorkerRequest(asked)), request);
  // The parts, the jobs and the count of audio files (4 bytes each) end it, after the audio codec
  // and its bit/s.
  std::string too_many_parts = asked;
  too_many_parts[asked.size() - 12] = static_cast<char>(MaxParts + 1);
  EXPECT_THROW(DecodeWorkerRequest(too_many_parts), WireError);
  std::string dts = asked;
  dts[asked.size() - 12 - 8 - 1] = static_cast<char>(AudioCodec::Dts);  // one the making does not encode
  EXPECT_THROW(DecodeWorkerRequest(dts), WireError);
  std::string too_many_files = asked;
  too_many_files[asked.size() - 4] = static_cast<char>(MaxAudioFiles + 1);
  EXPECT_THROW(DecodeWorkerRequest(too_many_files), WireError);
  request.AudioFiles = {"dub.mp3", "commentary.ac3"};
  EXPECT_EQ(std::get<MakeFileRequest>(DecodeWorkerRequest(EncodeWorkerRequest(request))), request);
  request.AudioFiles.clear();
  request.AudioAs.reset();
  request.Parts = 1;
  std::string unknown_container = EncodeWorkerRequest(request);
  // The container follows the kind, the path, the codec, the size and the crop.
  unknown_container[1 + 4 + request.Path.size() + 1 + 8 + 1 + 16] = 3;
  EXPECT_THROW(DecodeWorkerRequest(unknown_container), WireError);

  // Verify travels, for one part only.
  request.Verify = true;
  EXPECT_EQ(std::get<MakeFileRequest>(DecodeWorkerRequest(EncodeWorkerRequest(request))), request);
  request.Parts = 2;
  EXPECT_THROW(DecodeWorkerRequest(EncodeWorkerRequest(request)), WireError);

  const MakeProgress step{2, 2, 2, 120, 250};
  EXPECT_EQ(std::get<MakeProgress>(DecodeWorkerAnswer(EncodeWorkerAnswer(step))), step);
  std::string huge = EncodeWorkerAnswer(step);
  huge[4] = '\x80';  // the attempt's top byte: above what an int holds
  EXPECT_THROW(DecodeWorkerAnswer(huge), WireError);

  MakeResult made;
  made.Stop = MakeStop::DoesNotFit;
  made.Reason = "at 512x288 the encoder cannot make the video small enough";
  made.SecondsTaken = 2.5;
  EXPECT_EQ(std::get<MakeResult>(DecodeWorkerAnswer(EncodeWorkerAnswer(made))), made);
  MakeResult parts;
  parts.PartBytes = {700, 650};
  parts.Bytes = 1350;
  parts.Attempts = 1;
  EXPECT_EQ(std::get<MakeResult>(DecodeWorkerAnswer(EncodeWorkerAnswer(parts))), parts);
  made.Video = {30000, 1001, 64, 45, 300, 2};
  EXPECT_EQ(std::get<MakeResult>(DecodeWorkerAnswer(EncodeWorkerAnswer(made))), made);
  parts.Ssim = 0.9731;
  EXPECT_EQ(std::get<MakeResult>(DecodeWorkerAnswer(EncodeWorkerAnswer(parts))), parts);
  std::string beyond = EncodeWorkerAnswer(made);
  beyond[1] = static_cast<char>(static_cast<int>(MakeStop::Killed) + 1);
  EXPECT_THROW(DecodeWorkerAnswer(beyond), WireError);
}

// "started" is one byte of its own kind; a stop beyond the last one is refused, the last one
// (Killed) travels.
TEST(MeasureWire, StartedAndTheStopsTravel) {
  const std::string started = EncodeWorkerAnswer(MeasureStarted{});
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MeasureStarted>(DecodeWorkerAnswer(started)));
  EXPECT_THROW(DecodeWorkerAnswer(started + '\0'), WireError);

  BorderResult killed;
  killed.Stop = MeasureStop::Killed;
  killed.Reason = "the measuring worker was killed from outside the program (signal 9, Killed)";
  const std::string message = EncodeWorkerAnswer(killed);
  EXPECT_EQ(std::get<BorderResult>(DecodeWorkerAnswer(message)), killed);
  std::string beyond = message;
  beyond[1] = static_cast<char>(static_cast<int>(MeasureStop::Killed) + 1);  // the stop follows the kind
  EXPECT_THROW(DecodeWorkerAnswer(beyond), WireError);
}

// The measuring messages keep to the analysis's bounds: one longer than MaxMessageBytes, or with a
// count the message cannot hold, is refused before anything is made of it.
TEST(MeasureWire, RefusesTooLongMessagesAndCountsThatLie) {
  MeasureResult result;
  result.Sizes = {MeasuredSize{{128, 72}, 0.9, 30.0, 150.0, true, 361'173}};
  result.Picture = {320, 180};
  result.Warnings = {"the samples hold 0.90 s of frames where 12.00 s were planned"};
  const std::string message = EncodeWorkerAnswer(result);
  EXPECT_EQ(std::get<MeasureResult>(DecodeWorkerAnswer(message)), result);
  EXPECT_THROW(DecodeWorkerAnswer(message + std::string(MaxMessageBytes, '\0')), WireError);

  MeasureRequest request = Letterboxed(MeasureCodec::X264);
  request.AboveSource = true;
  request.Preset = "slow";
  const std::string asked = EncodeWorkerRequest(request);
  EXPECT_EQ(std::get<MeasureRequest>(DecodeWorkerRequest(asked)), request);
  // The count of sizes sits before the two sizes (8 bytes each), the jobs (4 bytes), the
  // AboveSource flag (1 byte) and the preset (its length in 4 bytes, then its 4 letters).
  std::string lying = asked;
  lying[lying.size() - 8 - 1 - 4 - 16 - 4] = '\x7f';
  EXPECT_THROW(DecodeWorkerRequest(lying), WireError);
}

}  // namespace
}  // namespace framefit
