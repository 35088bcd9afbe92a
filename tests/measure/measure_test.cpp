// The measuring engine on the real FFmpeg libraries and the committed fixtures: where samples go,
// the black borders of a letterboxed clip, a few sizes measured, and the errors.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "measure/best_row.h"
#include "measure/borders.h"
#include "measure/comparison.h"
#include "measure/encoder.h"
#include "measure/filter_graph.h"
#include "measure/memory_bound.h"
#include "measure/measure_row.h"
#include "measure/measure_sizes.h"
#include "measure/sample_plan.h"
#include "measure/samples.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::FixturePath;

class Quiet : public ::testing::Environment {
  void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new Quiet);

TEST(PlanSamples, SpreadsBetweenTheCredits) {
  const SamplePlan plan = PlanSamples(100.0, 25.0, 460800);
  ASSERT_EQ(plan.Samples.size(), static_cast<std::size_t>(SampleCount));
  EXPECT_NEAR(plan.Samples.front().Start, 5.0 + 85.0 / 12.0 - 1.0, 1e-9);
  EXPECT_NEAR(plan.Samples.back().Start + SampleSeconds, 90.0 - 85.0 / 12.0 + 1.0, 1e-9);
  EXPECT_EQ(plan.FramesPerSample, 50);
  for (std::size_t i = 1; i < plan.Samples.size(); ++i)
    EXPECT_GE(plan.Samples[i].Start, plan.Samples[i - 1].Start + plan.Samples[i - 1].Seconds);
}

TEST(PlanSamples, AShortFilmGivesFewerSamplesOrOneOfItsMiddle) {
  EXPECT_EQ(PlanSamples(6.0, 25.0, 115200).Samples.size(), 2u);  // a span of 5.1 s holds two
  const SamplePlan tiny = PlanSamples(2.0, 25.0, 115200);
  ASSERT_EQ(tiny.Samples.size(), 1u);
  EXPECT_NEAR(tiny.Samples[0].Start, 0.1, 1e-9);
  EXPECT_NEAR(tiny.Samples[0].Seconds, 1.7, 1e-9);
  EXPECT_EQ(tiny.FramesPerSample, 43);
}

// A 1920x1080 or 3840x2160 film keeps its two-second samples (their frames are decoded again where
// they do not fit in memory); only frames beyond SampleDecodeBytes shorten them.
TEST(PlanSamples, LargeFramesKeepTheirSecondsUpToTheDecodeBound) {
  EXPECT_EQ(PlanSamples(5400.0, 25.0, 1920 * 1080 * 3 / 2).FramesPerSample, 50);
  EXPECT_EQ(PlanSamples(5400.0, 25.0, 3840 * 2160 * 3 / 2).FramesPerSample, 50);
  const std::uint64_t frame_bytes = 3840 * 2160 * 3 / 2;
  const SamplePlan fast = PlanSamples(5400.0, 60.0, frame_bytes);
  EXPECT_LT(fast.FramesPerSample, 120);
  EXPECT_LE(static_cast<std::uint64_t>(fast.FramesPerSample * SampleCount) * frame_bytes, SampleDecodeBytes);
  EXPECT_EQ(PlanSamples(5400.0, 25.0, std::uint64_t{1} << 40).FramesPerSample, 1);
}

TEST(DetectBorders, FindsTheLetterboxAndTheAspectOfThePictureInside) {
  const BorderResult letterboxed = DetectFileBorders({FixturePath("letterboxed.mp4"), 1}, nullptr);
  ASSERT_EQ(letterboxed.Stop, MeasureStop::Complete) << letterboxed.Reason;
  EXPECT_EQ(letterboxed.StoredWidth, 320);
  EXPECT_EQ(letterboxed.StoredHeight, 240);
  EXPECT_EQ(letterboxed.Crop, (CropRect{320, 180, 0, 30}));
  EXPECT_NEAR(letterboxed.DisplayAspect, 16.0 / 9.0, 1e-9);

  // testsrc2 fills its frame; the file is flagged 16:9 with 720x480 stored.
  const BorderResult full = DetectFileBorders({FixturePath("h264_aac.mkv"), 1}, nullptr);
  ASSERT_EQ(full.Stop, MeasureStop::Complete) << full.Reason;
  EXPECT_EQ(full.Crop, (CropRect{720, 480, 0, 0}));
  EXPECT_NEAR(full.DisplayAspect, 16.0 / 9.0, 1e-9);
}

TEST(DetectBorders, NonSquarePixelsScaleTheAspect) {
  // 720x576 shown at 4:3: its pixels are 16:15 wide.
  const BorderResult bars = DetectFileBorders({FixturePath("xvid_mp3.avi"), 1}, nullptr);
  ASSERT_EQ(bars.Stop, MeasureStop::Complete) << bars.Reason;
  EXPECT_EQ(bars.StoredWidth, 720);
  EXPECT_NEAR(bars.DisplayAspect, 4.0 / 3.0 * bars.Crop.Width / 720.0 / (bars.Crop.Height / 576.0), 1e-9);
}

// A graph that cannot be made says why, and frees what it had made: the second input is made
// first, then the first one's frame size is refused; or the description names no filter there is
// (LeakSanitizer, in the sanitizer build, fails
// this test when the link made for the second input is lost).
TEST(FilterGraph, AGraphThatCannotBeMadeSaysWhyAndFreesWhatItMade) {
  const auto make = [](const std::string& description, int first_width) {
    try {
      FilterGraph graph(description, {{"a", first_width, 64, {1, 25}}, {"b", 64, 64, {1, 25}}});
    } catch (const std::runtime_error& failure) {
      return std::string(failure.what());
    }
    return std::string();
  };
  // Three times, so that a lost link is not hidden by a stale pointer to the last one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(make("[a][b]hstack[out]", 0), "cannot make the filter input a: Invalid argument");
  EXPECT_EQ(make("[a][b]nosuchfilter[out]", 64), "cannot read the filter graph [a][b]nosuchfilter[out]: Invalid argument");
  EXPECT_EQ(make("[a][b]hstack[out]", 64), "");
}

// The window keeps the cache between measurements: a file replaced under the same name, even by
// one of the same size within the same second, is decoded again.
TEST(SampleCache, AFileReplacedUnderTheSameNameIsDecodedAgain) {
  const auto folder = test::MakeTempFolder("framefit-sample-cache");
  const std::filesystem::path path = folder / "film.mp4";
  std::filesystem::copy_file(FixturePath("letterboxed.mp4"), path);
  SampleCache cache;
  EXPECT_EQ(cache.Get(path.string(), 1, nullptr).Width, 320);
  EXPECT_EQ(&cache.Get(path.string(), 1, nullptr), &cache.Get(path.string(), 1, nullptr));
  const std::filesystem::path other = folder / "other.mkv";
  std::filesystem::copy_file(FixturePath("h264_aac.mkv"), other);
  std::filesystem::rename(other, path);
  EXPECT_EQ(cache.Get(path.string(), 1, nullptr).Width, 720);

  // Rewritten in place: the same file, the same size, another modification time.
  const auto written = std::filesystem::last_write_time(path);
  std::filesystem::copy_file(FixturePath("letterboxed.mp4"), other);
  std::filesystem::resize_file(other, std::filesystem::file_size(path));
  std::filesystem::copy_file(other, path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::last_write_time(path, written + std::chrono::nanoseconds(1000));
  EXPECT_EQ(cache.Get(path.string(), 1, nullptr).Width, 320);
  std::filesystem::remove_all(folder);
}

MeasureRequest LetterboxRequest(MeasureCodec codec, std::int64_t bits_per_second) {
  MeasureRequest request;
  request.Path = FixturePath("letterboxed.mp4");
  request.Codec = codec;
  request.BitsPerSecond = bits_per_second;
  request.Crop = CropRect{320, 180, 0, 30};
  request.Sizes = {{128, 72}, {224, 128}, {320, 180}};
  request.Jobs = 2;
  return request;
}

// Every plane of every row of two yuv420p frames of the same size is the same.
bool SamePicture(const AVFrame& a, const AVFrame& b) {
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? a.height : (a.height + 1) / 2;
    const int bytes = plane == 0 ? a.width : (a.width + 1) / 2;
    for (int row = 0; row < rows; ++row) {
      if (std::memcmp(a.data[plane] + row * a.linesize[plane], b.data[plane] + row * b.linesize[plane],
                      static_cast<std::size_t>(bytes)) != 0)
        return false;
    }
  }
  return true;
}

// Samples too large to hold are kept as the packets they decode from, each beginning at the key
// frame before its start so that no reading decodes frames it drops; read again, they give the
// film's frames: from that key frame on, the frames held samples give (with B-frames,
// letterboxed.mp4 and h264_aac.mkv; with key frames inside the sample, xvid_mp3.avi), the same to
// every reader.
TEST(SampleFrames, FramesKeptAsPacketsDecodeAgainToTheFilmsFrames) {
  for (const char* name : {"letterboxed.mp4", "xvid_mp3.avi", "h264_aac.mkv"}) {
    SCOPED_TRACE(name);
    const SampleSet held = DecodeSamples(FixturePath(name), 2, nullptr);
    const SampleSet kept = DecodeSamples(FixturePath(name), 2, nullptr, 0);
    ASSERT_FALSE(held.Frames.empty());
    EXPECT_TRUE(held.Kept.empty());
    EXPECT_TRUE(kept.Frames.empty());
    ASSERT_EQ(kept.Kept.size(), 1u);
    ASSERT_EQ(kept.FrameCount, held.FrameCount);
    ASSERT_EQ(kept.Samples.size(), 1u);
    EXPECT_EQ(kept.Samples[0].Start, 0.0) << "moved back to the film's first key frame";
    EXPECT_GT(held.Samples[0].Start, 0.0);
    // Two readers side by side, as a row's pass and its comparison read them.
    std::vector<FrameHandle> first;
    SampleFrames reader(kept);
    SampleFrames beside(kept);
    for (std::int64_t i = 0; i < kept.FrameCount; ++i) {
      FrameHandle frame = reader.Next();
      const FrameHandle other = beside.Next();
      ASSERT_TRUE(frame && other) << "frame " << i;
      EXPECT_EQ(frame->pts, i);
      EXPECT_TRUE(SamePicture(*frame, *other)) << "frame " << i;
      first.push_back(std::move(frame));
    }
    EXPECT_EQ(reader.Next(), nullptr);
    // The held sample begins a few frames later: from there on the frames are the same.
    SampleFrames from_held(held);
    const FrameHandle held_first = from_held.Next();
    std::size_t offset = 0;
    while (offset < first.size() && !SamePicture(*first[offset], *held_first)) ++offset;
    ASSERT_LT(offset, 10u) << "the held sample's first frame is among the kept sample's first";
    for (std::size_t i = offset + 1; i < first.size(); ++i)
      EXPECT_TRUE(SamePicture(*first[i], *from_held.Next())) << "frame " << i;
  }
  // Rows measured from kept packets: every row measured, its frames read again for each pass.
  const MeasureRequest request = LetterboxRequest(MeasureCodec::Xvid, 150'000);
  const MeasureResult from_kept = MeasureSizes(DecodeSamples(request.Path, 1, nullptr, 0), request, "/tmp", {}, nullptr);
  ASSERT_EQ(from_kept.Stop, MeasureStop::Complete) << from_kept.Reason;
  ASSERT_EQ(from_kept.Sizes.size(), request.Sizes.size());
  EXPECT_GT(from_kept.Sizes.back().Ssim, from_kept.Sizes.front().Ssim);
  EXPECT_TRUE(from_kept.Best.has_value());
}

// A row's frames scaled once and kept for its later passes encode to the row they encode to when
// every pass scales them again: XviD is exact, and at 40 kbit/s its 320x180 row is made again (a
// third pass from the kept frames).
TEST(MeasureRow, FramesKeptScaledMeasureAsFramesScaledInEachPass) {
  const SampleSet samples = DecodeSamples(FixturePath("letterboxed.mp4"), 1, nullptr);
  ASSERT_GT(samples.FrameCount, 0);
  for (const FrameSize size : {FrameSize{224, 128}, FrameSize{320, 180}}) {
    SCOPED_TRACE(size.Width);
    ASSERT_GT(RowKeptFrameBytes(size, samples.FrameCount), 0u);
    RowJob job{samples, MeasureCodec::Xvid, "", 40'000, CropRect{320, 180, 0, 30}, "/tmp", nullptr, nullptr};
    const MeasuredSize kept = MeasureRow(job, size, 0);
    job.KeptFrameLimit = 0;
    const MeasuredSize scaled = MeasureRow(job, size, 0);
    EXPECT_EQ(kept.Ssim, scaled.Ssim);
    EXPECT_EQ(kept.Kbps, scaled.Kbps);
    EXPECT_EQ(kept.AskedBitsPerSecond, scaled.AskedBitsPerSecond);
    if (size.Width == 320) {
      EXPECT_LT(kept.AskedBitsPerSecond, 40'000) << "made again";
    }
  }
  EXPECT_EQ(RowKeptFrameBytes({1280, 720}, 300), 0u);
  EXPECT_EQ(RowKeptFrameBytes({432, 320}, 300), 65'740'800u);
}

TEST(MeasureFile, MeasuresEachSizeAgainstTheSourceAndPicksTheBestThatReachesTheBitrate) {
  const auto folder = test::MakeTempFolder("framefit-measure-test");
  std::vector<MeasureProgress> progress;
  const MeasureResult result = MeasureFile(LetterboxRequest(MeasureCodec::X264, 150'000), folder.string(),
                                           [&progress](const MeasureProgress& step) { progress.push_back(step); }, nullptr);
  ASSERT_EQ(result.Stop, MeasureStop::Complete) << result.Reason;
  EXPECT_EQ(result.Codec, MeasureCodec::X264);
  EXPECT_EQ(result.BitsPerSecond, 150'000);
  ASSERT_EQ(result.Samples.size(), 1u);
  EXPECT_GT(result.Samples[0].Seconds, 1.0);
  // The coarse pass takes both ends; the middle row is the neighbour of whichever is best.
  ASSERT_EQ(result.Sizes.size(), 3u);
  for (const MeasuredSize& size : result.Sizes) {
    EXPECT_GT(size.Ssim, 0.5);
    EXPECT_LE(size.Ssim, 1.0);
    EXPECT_GT(size.Psnr, 15.0);
    EXPECT_GT(size.Kbps, 0.0);
  }
  std::vector<MeasuredSize> marked = result.Sizes;
  MarkReaching(marked, 150.0);
  EXPECT_EQ(marked, result.Sizes);
  EXPECT_EQ(result.Sizes[0].Size, (FrameSize{128, 72}));
  EXPECT_EQ(result.Best, BestMeasuredSize(result.Sizes));
  EXPECT_GT(result.SecondsTaken, 0.0);
  // The whole picture at its own size, given plenty of bits, comes back nearly as it was, and a
  // quarter of it does not.
  EXPECT_GT(result.Sizes[2].Ssim, result.Sizes[0].Ssim);
  // The second round grows the total, and nothing goes back or past it.
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0].Done, 0u);
  EXPECT_EQ(progress[0].Total, 2u);
  EXPECT_EQ(progress[0].PicturePixels, 320u * 180u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].Done, i);
    EXPECT_GE(progress[i].Total, progress[i - 1].Total);
    EXPECT_LE(progress[i].Done, progress[i].Total);
  }
  EXPECT_EQ(progress.back().Done, 3u);
  EXPECT_EQ(progress.back().Total, 3u);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the statistics files are removed";
  std::filesystem::remove_all(folder);
}

TEST(MeasureFile, XvidTwoPassComesCloseToItsTarget) {
  MeasureRequest request = LetterboxRequest(MeasureCodec::Xvid, 300'000);
  request.Sizes = {{224, 128}};
  const MeasureResult result = MeasureFile(request, "/tmp", {}, nullptr);
  ASSERT_EQ(result.Stop, MeasureStop::Complete) << result.Reason;
  EXPECT_NEAR(result.Sizes[0].Kbps, 300.0, 60.0);
}

// libxvid's set-up is global to the process: XviD rows measured several at once must come out as
// they do one at a time, to the last bit.
TEST(MeasureFile, XvidRowsMeasuredAtOnceAgreeWithRowsMeasuredOneAtATime) {
  MeasureRequest request = LetterboxRequest(MeasureCodec::Xvid, 150'000);
  request.Sizes = {{128, 72}, {160, 90}, {192, 108}, {224, 128}, {256, 144}, {288, 162}, {320, 180}};
  request.Jobs = 1;
  const MeasureResult alone = MeasureFile(request, "/tmp", {}, nullptr);
  ASSERT_EQ(alone.Stop, MeasureStop::Complete) << alone.Reason;
  request.Jobs = 4;
  for (int run = 0; run < 2; ++run) {
    const MeasureResult together = MeasureFile(request, "/tmp", {}, nullptr);
    ASSERT_EQ(together.Stop, MeasureStop::Complete) << together.Reason;
    ASSERT_EQ(together.Sizes.size(), alone.Sizes.size());
    for (std::size_t i = 0; i < alone.Sizes.size(); ++i) {
      const MeasuredSize& a = alone.Sizes[i];
      const MeasuredSize& b = together.Sizes[i];
      EXPECT_EQ(b, a) << "run " << run << ", " << a.Size.Width << "x" << a.Size.Height << ": SSIM " << b.Ssim
                      << " against " << a.Ssim << ", " << b.Kbps << " kbit/s against " << a.Kbps;
    }
  }
}

// The frames that come out as key frames when a row's passes encode the samples of letterboxed.mp4
// (50 frames), scaled to 160x120, with FilmEncoderSettings at frame_rate, as MeasureRow does.
std::vector<std::int64_t> KeyFramesOfRow(MeasureCodec codec, AVRational frame_rate) {
  const SampleSet samples = DecodeSamples(FixturePath("letterboxed.mp4"), 1, nullptr);
  const ScalerHandle down(sws_getContext(320, 240, AV_PIX_FMT_YUV420P, 160, 120, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr));
  const auto folder = test::MakeTempFolder("framefit-key-frames");
  std::string stats;
  std::vector<std::int64_t> keys;
  for (const int pass : EncoderPasses(codec)) {
    EncoderSettings settings = FilmEncoderSettings(codec, "", {160, 120}, frame_rate, 200'000, 1);
    settings.Pass = pass;
    settings.StatsPath = (folder / "stats.log").string();
    Encoder encoder(settings, stats);
    PacketHandle packet = NewPacket();
    keys.clear();
    const auto take = [&] {
      while (encoder.Receive(*packet)) {
        if ((packet->flags & AV_PKT_FLAG_KEY) != 0) keys.push_back(packet->pts);
        av_packet_unref(packet.get());
      }
    };
    SampleFrames frames(samples);
    while (const FrameHandle frame = frames.Next()) {
      const FrameHandle small = Scaled(down.get(), *frame, 160, 120);
      small->pts = frame->pts;
      encoder.Send(small.get());
      take();
    }
    encoder.Send(nullptr);
    take();
  }
  std::filesystem::remove_all(folder);
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct KeyFrameCase {
  MeasureCodec Codec;
  AVRational FrameRate;
  std::vector<std::int64_t> Keys;
};

// A row is encoded with the key frames the making places: one every round(10 x frame rate)
// frames, not libavcodec's default of 12 that libxvid would take.
TEST(MeasureRow, KeyFramesComeEveryTenSecondsAsInTheMaking) {
  const std::vector<KeyFrameCase> cases = {
      {MeasureCodec::Xvid, {25, 1}, {0}},             // 250 frames: only the first of 50
      {MeasureCodec::Xvid, {2, 1}, {0, 20, 40}},      // the same frames taken as 2 a second
      {MeasureCodec::X264, {2, 1}, {0, 20, 40}},
      {MeasureCodec::X265, {2, 1}, {0, 20, 40}},
      {MeasureCodec::Av1, {2, 1}, {0, 20, 40}},
  };
  for (const KeyFrameCase& c : cases) {
    EXPECT_EQ(KeyFramesOfRow(c.Codec, c.FrameRate), c.Keys)
        << CodecName(c.Codec) << " at " << c.FrameRate.num << "/" << c.FrameRate.den << " frames a second";
  }
}

TEST(MemoryBound, RowsAtOnceAreWhatTheMemoryLeftHolds) {
  constexpr std::uint64_t MiB = 1 << 20;
  const std::uint64_t k4 = 3840 * 2160;
  const std::uint64_t k8 = 7632 * 4288;
  EXPECT_EQ(RowMemoryBytes(MeasureCodec::Xvid, {3840, 2160}, k4) / MiB, 515u);
  // 8K at --jobs 4 in the worker's 4 GiB, its samples decoded: one row at a time.
  const std::uint64_t before_rows = AddressSpaceBeforeRows();
  EXPECT_EQ(RowsAtOnce(4, MeasureWorkerAddressSpaceBytes, before_rows, RowMemoryBytes(MeasureCodec::Xvid, {7632, 4288}, k8)),
            1u);
  // 4K at four jobs: all four XviD rows, and still a gigabyte to spare; x264's two.
  const std::uint64_t xvid_4k = RowMemoryBytes(MeasureCodec::Xvid, {3840, 2160}, k4);
  EXPECT_EQ(RowsAtOnce(4, MeasureWorkerAddressSpaceBytes, before_rows, xvid_4k), 4u);
  EXPECT_LT(before_rows + 4 * xvid_4k + 1024 * MiB, MeasureWorkerAddressSpaceBytes);
  EXPECT_EQ(RowsAtOnce(4, MeasureWorkerAddressSpaceBytes, before_rows, RowMemoryBytes(MeasureCodec::X264, {3840, 2160}, k4)),
            2u);
  EXPECT_EQ(RowsAtOnce(4, 0, before_rows, 1ull << 40), 4u);  // no limit
  EXPECT_EQ(RowsAtOnce(4, 100 * MiB, 200 * MiB, MiB), 1u);  // over it already: one is still tried
  EXPECT_EQ(RowsAtOnce(0, 0, 0, 0), 1u);
  // The resident memory of one row as tests/bench/row_memory measured it on a 1920x1080 film, MB:
  // the estimate never falls below it.
  struct Measured {
    MeasureCodec Codec;
    FrameSize Size;
    std::uint64_t Megabytes;
  };
  for (const Measured& row : std::vector<Measured>{{MeasureCodec::Xvid, {640, 352}, 33},
                                                   {MeasureCodec::Xvid, {1920, 1080}, 84},
                                                   {MeasureCodec::X264, {640, 352}, 73},
                                                   {MeasureCodec::X264, {1280, 720}, 185},
                                                   {MeasureCodec::X264, {1920, 1080}, 379},
                                                   {MeasureCodec::X265, {1280, 720}, 240},
                                                   {MeasureCodec::X265, {1920, 1080}, 441},
                                                   {MeasureCodec::Av1, {640, 352}, 80},
                                                   {MeasureCodec::Av1, {1280, 720}, 203},
                                                   {MeasureCodec::Av1, {1920, 1080}, 390}}) {
    EXPECT_GE(RowResidentBytes(row.Codec, row.Size, 1920 * 1080), row.Megabytes * 1'000'000)
        << CodecName(row.Codec) << " " << row.Size.Width << "x" << row.Size.Height;
  }
  EXPECT_EQ(RowResidentBytes(MeasureCodec::X264, {1920, 1080}, 1920 * 1080), 385'248'000u);
  EXPECT_EQ(DecoderThreads(256), MaxDecoderThreads);
  EXPECT_EQ(DecoderThreads(3), 3);
  EXPECT_EQ(DecoderThreads(0), 0);
}

// A row that does not fit the address space left is said to have run out of memory, wherever the
// allocation failed (libxvid says "Generic error in an external library"), at any limit.
TEST(MeasureFile, RunningOutOfMemoryIsSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory takes terabytes of address space: no limit can be set under it.
  GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
  // libxvid fails with its generic error at the one, with ENOMEM at the other.
  for (const std::uint64_t above : {20ull << 20, 120ull << 20}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetUpMeasuringHeap();  // as the worker
      const std::uint64_t in_use = AddressSpaceInUse().value_or(0);
      const rlimit limit{in_use + above, in_use + above};
      if (in_use == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
      MeasureRequest request = LetterboxRequest(MeasureCodec::Xvid, 150'000);
      request.Sizes = {{3840, 2160}};
      request.AboveSource = true;  // a row far above the picture is what runs out
      request.Jobs = 1;
      const MeasureResult result = MeasureFile(request, "/tmp", {}, nullptr);
      std::fprintf(stderr, "%d %s\n", static_cast<int>(result.Stop), result.Reason.c_str());
      _exit(result.Stop == MeasureStop::OutOfMemory && result.Reason == MeasureOutOfMemoryText ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << (above >> 20) << " MiB";
  }
}

TEST(MeasureFile, ErrorsSayWhatIsWrongWithTheFile) {
  struct Case {
    const char* Fixture;
    MeasureStop Stop;
    const char* Reason;
  };
  const Case cases[] = {
      {"audio_only.mp3", MeasureStop::NoVideo, "the file has no video"},
      {"short_clip.avi", MeasureStop::TooShort, "it is too short to take samples from: 0.40 seconds, less than the 1.5 needed"},
      {"no_playtime.m4v", MeasureStop::TooShort, "its play time is not known, so it cannot be sampled"},
      {"not_media.txt", MeasureStop::CannotDecode, "the file cannot be opened: Invalid data found when processing input"},
      {"missing.avi", MeasureStop::CannotDecode, "the file cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    MeasureRequest request = LetterboxRequest(MeasureCodec::Xvid, 300'000);
    request.Path = FixturePath(c.Fixture);
    request.Crop.reset();
    const MeasureResult result = MeasureFile(request, "/tmp", {}, nullptr);
    EXPECT_EQ(result.Stop, c.Stop) << c.Fixture;
    EXPECT_EQ(result.Reason, c.Reason) << c.Fixture;
    EXPECT_TRUE(result.Sizes.empty()) << c.Fixture;
    EXPECT_EQ(DetectFileBorders({request.Path, 1}, nullptr).Stop, c.Stop) << c.Fixture;
  }
}

TEST(MeasureFile, ARequestThatCannotBeMeasuredIsRefused) {
  MeasureRequest crop = LetterboxRequest(MeasureCodec::X264, 150'000);
  crop.Crop = CropRect{320, 180, 2, 62};
  EXPECT_EQ(MeasureFile(crop, "/tmp", {}, nullptr).Reason, "the crop 320:180:2:62 does not lie inside the frame of 320x240");
  MeasureRequest odd = LetterboxRequest(MeasureCodec::X264, 150'000);
  odd.Sizes = {{161, 90}};
  EXPECT_EQ(MeasureFile(odd, "/tmp", {}, nullptr).Reason,
            "the size 161x90 cannot be encoded: width and height must be even and above 0");
}

// Scaling up adds no detail: rows above the (cropped) picture are left out unless asked for, and a
// picture with no row within it is refused rather than answered with SSIM 0.
TEST(MeasureFile, RowsAboveThePictureAreLeftOutAndATinyPictureIsRefused) {
  MeasureRequest request = LetterboxRequest(MeasureCodec::X264, 150'000);
  request.Sizes = {{128, 72}, {320, 180}, {336, 190}, {640, 360}};
  request.Recommended = 3;
  std::vector<MeasureProgress> progress;
  const MeasureResult within = MeasureFile(request, "/tmp", [&](const MeasureProgress& step) { progress.push_back(step); },
                                           nullptr);
  ASSERT_EQ(within.Stop, MeasureStop::Complete) << within.Reason;
  EXPECT_EQ(within.Picture, (FrameSize{320, 180}));
  ASSERT_EQ(within.Sizes.size(), 2u);
  EXPECT_EQ(within.Sizes[0].Size, (FrameSize{128, 72}));
  EXPECT_EQ(within.Sizes[1].Size, (FrameSize{320, 180}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Total, 2u);
  request.AboveSource = true;
  request.Sizes = {{128, 72}, {336, 190}};
  request.Recommended = 1;
  const MeasureResult asked = MeasureFile(request, "/tmp", {}, nullptr);
  ASSERT_EQ(asked.Stop, MeasureStop::Complete) << asked.Reason;
  EXPECT_EQ(asked.Sizes.size(), 2u);

  const auto folder = test::MakeTempFolder("framefit-tiny");
  const std::string tiny = (folder / "tiny.mp4").string();
  const test::ProcessResult made =
      test::RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=2x2:rate=25",
                                           "-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", tiny});
  ASSERT_EQ(made.ExitStatus, 0) << made.Err;
  MeasureRequest whole_tiny = LetterboxRequest(MeasureCodec::Xvid, 100'000);
  whole_tiny.Path = tiny;
  whole_tiny.Crop.reset();
  whole_tiny.Sizes = {{128, 128}};
  whole_tiny.Recommended = 0;
  MeasureRequest cropped_tiny = LetterboxRequest(MeasureCodec::Xvid, 100'000);
  cropped_tiny.Crop = CropRect{2, 2, 10, 40};
  for (const MeasureRequest& c : {whole_tiny, cropped_tiny}) {
    const MeasureResult refused = MeasureFile(c, "/tmp", {}, nullptr);
    EXPECT_EQ(refused.Stop, MeasureStop::CannotDecode) << c.Path;
    EXPECT_EQ(refused.Reason, "the picture of 2x2 is too small to measure: no size of the table fits within it");
    EXPECT_TRUE(refused.Sizes.empty());
    EXPECT_FALSE(refused.Best);
  }
  std::filesystem::remove_all(folder);
}

TEST(MeasureFile, ACancelStopsIt) {
  std::atomic<bool> cancel{false};
  const MeasureResult result = MeasureFile(
      LetterboxRequest(MeasureCodec::X264, 150'000), "/tmp", [&cancel](const MeasureProgress&) { cancel = true; }, &cancel);
  EXPECT_EQ(result.Stop, MeasureStop::Cancelled);
  EXPECT_EQ(result.Reason, "the measurement was cancelled");
}

}  // namespace
}  // namespace framefit
