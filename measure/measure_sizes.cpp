#include "measure/measure_sizes.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
}

#include "measure/borders.h"
#include "measure/filter_graph.h"
#include "measure/sample_plan.h"
#include "measure/size_search.h"

namespace framefit {
namespace {

// The comparison of a decoded picture (main) with its source frame (ref), as the ssim and psnr
// filters each report it; psnr's average is that of the mean squared error over all frames.
constexpr char CompareGraph[] = "[ref]split[ref1][ref2];[main][ref1]ssim[compared];[compared][ref2]psnr[out]";

// libxvid's global set-up (xvid_global's INIT, which libavcodec's wrapper runs at every encoder's
// opening) rewrites tables that XviD encoders running on other threads read: without this lock,
// rows measured two at a time came out with SSIM and bitrate changing from run to run (a row at
// 150 kbit/s measured at 186.5 once). An opening waits until no XviD frame is being encoded.
std::shared_mutex XvidSetUp;

// A lock of XvidSetUp for the codec: none for the others.
template <typename Lock>
Lock XvidLock(MeasureCodec codec) {
  return codec == MeasureCodec::Xvid ? Lock(XvidSetUp) : Lock();
}

// What every row of one measurement shares.
struct Measurement {
  const SampleSet& Samples;
  const MeasureRequest& Request;
  CropRect Picture;            // the part of the stored frame measured: the crop, or all of it
  const AVCodec* Encoder = nullptr;
  std::string StatsFolder;
  std::atomic<bool>& Abort;    // set when a row fails, so that the others stop
  const std::atomic<bool>* Cancel = nullptr;

  void Check() const {
    ThrowIfCancelled(Cancel);
    if (Abort.load()) throw MeasureFailure(MeasureStop::Cancelled, "the measurement was stopped");
  }
};

[[noreturn]] void Fail(const Measurement& measurement, FrameSize size, int error) {
  throw MeasureFailure(MeasureStop::CannotDecode, std::string(EncoderName(measurement.Request.Codec)) + " failed at " +
                                                      std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                                                      ": " + AvErrorText(error));
}

// pass 0: the only one; 1 and 2: of two; stats must outlive the encoder. The statistics go through
// stats_out and stats_in for
// libxvid, through a file of the private folder for libx264 and libx265.
CodecHandle OpenEncoder(const Measurement& measurement, FrameSize size, int pass, std::string& stats,
                        const std::string& stats_path) {
  CodecHandle encoder(avcodec_alloc_context3(measurement.Encoder));
  if (!encoder) throw std::bad_alloc();
  encoder->width = size.Width;
  encoder->height = size.Height;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->framerate = measurement.Samples.FrameRate;
  encoder->time_base = av_inv_q(measurement.Samples.FrameRate);
  encoder->bit_rate = measurement.Request.BitsPerSecond;
  encoder->thread_count = 1;
  AVDictionary* options = nullptr;
  if (pass > 0) {
    switch (measurement.Request.Codec) {
      case MeasureCodec::Xvid:
      case MeasureCodec::X264:
        encoder->flags |= pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
        // The caller owns stats_in (libavcodec never frees it): the row's string, which outlives
        // the encoder.
        if (pass == 2) encoder->stats_in = stats.data();
        if (measurement.Request.Codec == MeasureCodec::X264) av_dict_set(&options, "stats", stats_path.c_str(), 0);
        break;
      case MeasureCodec::X265:
        av_dict_set(&options, "x265-params", ("pass=" + std::to_string(pass) + ":stats=" + stats_path).c_str(), 0);
        break;
      case MeasureCodec::Av1:
        break;
    }
  }
  if (measurement.Request.Codec == MeasureCodec::X265) {
    // Its own lines on standard error; the log level changes nothing in the encode.
    AVDictionaryEntry* params = av_dict_get(options, "x265-params", nullptr, 0);
    const std::string all = std::string(params != nullptr ? std::string(params->value) + ":" : "") + "log-level=error";
    av_dict_set(&options, "x265-params", all.c_str(), 0);
  }
  const int opened = [&] {
    const auto setting_up = XvidLock<std::unique_lock<std::shared_mutex>>(measurement.Request.Codec);
    return avcodec_open2(encoder.get(), measurement.Encoder, &options);
  }();
  av_dict_free(&options);
  if (opened < 0) Fail(measurement, size, opened);
  return encoder;
}

// The source frame cut to the measured picture: a new reference, no copy.
FrameHandle PictureOf(const Measurement& measurement, const AVFrame& source) {
  FrameHandle view(av_frame_clone(&source));
  if (!view) throw std::bad_alloc();
  const CropRect& picture = measurement.Picture;
  view->crop_left = static_cast<std::size_t>(picture.X);
  view->crop_top = static_cast<std::size_t>(picture.Y);
  view->crop_right = static_cast<std::size_t>(source.width - picture.X - picture.Width);
  view->crop_bottom = static_cast<std::size_t>(source.height - picture.Y - picture.Height);
  av_frame_apply_cropping(view.get(), AV_FRAME_CROP_UNALIGNED);
  return view;
}

FrameHandle Scaled(SwsContext* scaler, const AVFrame& frame, int width, int height) {
  FrameHandle scaled = NewFrame();
  scaled->format = AV_PIX_FMT_YUV420P;
  scaled->width = width;
  scaled->height = height;
  if (av_frame_get_buffer(scaled.get(), 0) < 0) throw std::bad_alloc();
  sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, scaled->data, scaled->linesize);
  return scaled;
}

void RemoveStats(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp", ".cutree", ".cutree.temp"})
    std::filesystem::remove(path + suffix, ignored);
}

MeasuredSize MeasureRow(const Measurement& measurement, FrameSize size, std::size_t row) {
  const SampleSet& samples = measurement.Samples;
  const CropRect& picture = measurement.Picture;
  const ScalerHandle down(sws_getContext(picture.Width, picture.Height, AV_PIX_FMT_YUV420P, size.Width, size.Height,
                                         AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  const ScalerHandle up(sws_getContext(size.Width, size.Height, AV_PIX_FMT_YUV420P, picture.Width, picture.Height,
                                       AV_PIX_FMT_YUV420P, SWS_LANCZOS, nullptr, nullptr, nullptr));
  if (!down || !up) throw std::bad_alloc();
  const std::string stats_path =
      measurement.StatsFolder + "/framefit-" + std::to_string(getpid()) + "-" + std::to_string(row) + ".log";
  struct StatsFiles {
    std::string Path;
    ~StatsFiles() { RemoveStats(Path); }
  } const stats_files{stats_path};

  const bool two_pass = MeasureRateControl == RateControl::TwoPass && measurement.Request.Codec != MeasureCodec::Av1;
  const std::vector<int> passes = two_pass ? std::vector<int>{1, 2} : std::vector<int>{0};
  const std::size_t count = samples.Frames.size();
  const AVRational time_base = av_inv_q(samples.FrameRate);
  std::string stats;
  std::int64_t bytes = 0;
  double ssim_sum = 0.0;
  double mse_sum = 0.0;
  std::size_t compared = 0;
  PacketHandle packet = NewPacket();
  FrameHandle decoded = NewFrame();

  for (const int pass : passes) {
    const bool last = pass != 1;
    const CodecHandle encoder = OpenEncoder(measurement, size, pass, stats, stats_path);
    CodecHandle decoder;
    std::optional<FilterGraph> graph;
    std::size_t next_reference = 0;  // the source frames go to the graph in order, each once
    if (last) {
      const AVCodec* codec = avcodec_find_decoder(encoder->codec_id);
      if (codec == nullptr) Fail(measurement, size, AVERROR_DECODER_NOT_FOUND);
      decoder.reset(avcodec_alloc_context3(codec));
      if (!decoder) throw std::bad_alloc();
      decoder->thread_count = 1;
      decoder->pkt_timebase = encoder->time_base;
      if (encoder->extradata_size > 0) {
        decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(encoder->extradata_size) +
                                                                     AV_INPUT_BUFFER_PADDING_SIZE));
        if (decoder->extradata == nullptr) throw std::bad_alloc();
        std::memcpy(decoder->extradata, encoder->extradata, static_cast<std::size_t>(encoder->extradata_size));
        decoder->extradata_size = encoder->extradata_size;
      }
      const int opened = avcodec_open2(decoder.get(), codec, nullptr);
      if (opened < 0) Fail(measurement, size, opened);
      graph.emplace(CompareGraph, std::vector<GraphInput>{{"main", picture.Width, picture.Height, time_base},
                                                          {"ref", picture.Width, picture.Height, time_base}});
    }
    const auto read_graph = [&](const AVFrame& frame) {
      const auto ssim = FrameNumber(frame, "lavfi.ssim.All");
      const auto mse = FrameNumber(frame, "lavfi.psnr.mse_avg");
      if (!ssim || !mse) return;
      ssim_sum += *ssim;
      mse_sum += *mse;
      ++compared;
    };
    const auto push_references = [&](std::size_t through) {
      for (; next_reference <= through && next_reference < count; ++next_reference) {
        const FrameHandle reference = PictureOf(measurement, *samples.Frames[next_reference]);
        graph->Push(1, reference.get());
      }
    };
    const auto take_decoded = [&] {
      while (avcodec_receive_frame(decoder.get(), decoded.get()) == 0) {
        std::int64_t index = decoded->best_effort_timestamp;
        if (index == AV_NOPTS_VALUE || index < static_cast<std::int64_t>(next_reference))
          index = static_cast<std::int64_t>(next_reference);
        FrameHandle back = Scaled(up.get(), *decoded, picture.Width, picture.Height);
        back->pts = index;
        av_frame_unref(decoded.get());
        if (index >= static_cast<std::int64_t>(count)) continue;
        push_references(static_cast<std::size_t>(index));
        graph->Push(0, back.get());
        graph->Pull(read_graph);
      }
    };
    const auto take_packets = [&] {
      for (;;) {
        {
          const auto encoding = XvidLock<std::shared_lock<std::shared_mutex>>(measurement.Request.Codec);
          if (avcodec_receive_packet(encoder.get(), packet.get()) != 0) break;
        }
        if (pass == 1 && encoder->stats_out != nullptr) stats += encoder->stats_out;
        if (last) {
          bytes += packet->size;
          avcodec_send_packet(decoder.get(), packet.get());
          take_decoded();
        }
        av_packet_unref(packet.get());
      }
    };
    for (std::size_t i = 0; i < count; ++i) {
      measurement.Check();
      const FrameHandle source = PictureOf(measurement, *samples.Frames[i]);
      FrameHandle small = Scaled(down.get(), *source, size.Width, size.Height);
      small->pts = static_cast<std::int64_t>(i);
      const int sent = [&] {
        const auto encoding = XvidLock<std::shared_lock<std::shared_mutex>>(measurement.Request.Codec);
        return avcodec_send_frame(encoder.get(), small.get());
      }();
      if (sent < 0) Fail(measurement, size, sent);
      take_packets();
    }
    {
      const auto encoding = XvidLock<std::shared_lock<std::shared_mutex>>(measurement.Request.Codec);
      avcodec_send_frame(encoder.get(), nullptr);
    }
    take_packets();
    if (pass == 1 && encoder->stats_out != nullptr) stats += encoder->stats_out;
    if (last) {
      avcodec_send_packet(decoder.get(), nullptr);
      take_decoded();
      push_references(count);
      graph->Push(0, nullptr);
      graph->Push(1, nullptr);
      graph->Pull(read_graph);
    }
  }
  if (compared == 0) Fail(measurement, size, AVERROR_INVALIDDATA);
  MeasuredSize measured;
  measured.Size = size;
  measured.Ssim = ssim_sum / static_cast<double>(compared);
  const double mean_mse = mse_sum / static_cast<double>(compared);
  measured.Psnr = mean_mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean_mse) : INFINITY;
  const double seconds = static_cast<double>(count) / av_q2d(samples.FrameRate);
  measured.Kbps = static_cast<double>(bytes) * 8.0 / seconds / 1000.0;
  return measured;
}

// A failure as the stop it gives: the library's refusals (a filter graph it cannot make) count as
// not decodable.
MeasureStop StopOf(const std::exception& failure) {
  if (const auto* measure = dynamic_cast<const MeasureFailure*>(&failure)) return measure->Stop;
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return MeasureStop::OutOfMemory;
  return MeasureStop::CannotDecode;
}

}  // namespace

MeasureResult MeasureSizes(const SampleSet& samples, const MeasureRequest& request, const std::string& writable_folder,
                           const MeasureProgressCallback& progress, const std::atomic<bool>* cancel) {
  const CropRect picture = request.Crop.value_or(CropRect{samples.Width, samples.Height, 0, 0});
  if (!CropFits(picture, samples.Width, samples.Height))
    throw MeasureFailure(MeasureStop::CannotDecode,
                         "the crop " + std::to_string(picture.Width) + ":" + std::to_string(picture.Height) + ":" +
                             std::to_string(picture.X) + ":" + std::to_string(picture.Y) +
                             " does not lie inside the frame of " + std::to_string(samples.Width) + "x" +
                             std::to_string(samples.Height));
  for (const FrameSize& size : request.Sizes) {
    if (size.Width <= 0 || size.Height <= 0 || size.Width % 2 != 0 || size.Height % 2 != 0 ||
        std::int64_t{size.Width} * size.Height > MaxPicturePixels)
      throw MeasureFailure(MeasureStop::CannotDecode, "the size " + std::to_string(size.Width) + "x" +
                                                          std::to_string(size.Height) +
                                                          " cannot be encoded: width and height must be even and above 0");
  }
  const std::string encoder_name(EncoderName(request.Codec));
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name.c_str());
  if (encoder == nullptr)
    throw MeasureFailure(MeasureStop::MissingEncoder, "the encoder " + encoder_name + " is not in this system's libavcodec");

  std::atomic<bool> abort{false};
  const Measurement measurement{samples, request, picture, encoder, writable_folder, abort, cancel};
  MeasureResult result;
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  result.Samples = samples.Samples;
  const double target_kbps = static_cast<double>(request.BitsPerSecond) / 1000.0;

  // The rows come in rounds of the search: a round is planned once the one before it is measured.
  std::mutex mutex;  // guards everything below and the progress calls
  std::condition_variable wake;
  std::vector<std::optional<MeasuredSize>> rows(request.Sizes.size());
  std::deque<std::size_t> queued;
  std::size_t running = 0;
  bool searched = false;
  std::exception_ptr failure;
  MeasureProgress state{0, 0, static_cast<std::uint32_t>(samples.Frames.size()),
                        static_cast<std::uint64_t>(picture.Width) * static_cast<std::uint64_t>(picture.Height)};
  const auto plan_round = [&] {
    std::vector<std::size_t> next = NextRowsToMeasure(rows, request.Recommended, target_kbps);
    // The largest first, so that the threads end a round close together.
    std::stable_sort(next.begin(), next.end(), [&](std::size_t a, std::size_t b) {
      return std::int64_t{request.Sizes[a].Width} * request.Sizes[a].Height >
             std::int64_t{request.Sizes[b].Width} * request.Sizes[b].Height;
    });
    queued.insert(queued.end(), next.begin(), next.end());
    state.Total += static_cast<std::uint32_t>(next.size());
    searched = next.empty();
  };
  plan_round();
  if (progress) progress(state);

  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return failure || searched || !queued.empty(); });
      if (failure || queued.empty()) return;
      const std::size_t row = queued.front();
      queued.pop_front();
      ++running;
      lock.unlock();
      try {
        MeasuredSize measured = MeasureRow(measurement, request.Sizes[row], row);
        lock.lock();
        rows[row] = measured;
        --running;
        ++state.Done;
        // Planned before the progress goes out, so that its Total already counts the next round.
        if (queued.empty() && running == 0) plan_round();
        if (progress) progress(state);
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        if (!failure) failure = std::current_exception();
        abort = true;
      }
      wake.notify_all();
    }
  };
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min<std::size_t>(request.Jobs > 0 ? request.Jobs : processors, std::max<std::size_t>(request.Sizes.size(), 1));
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  if (failure) {
    ThrowIfCancelled(cancel);  // a cancel, not the row it stopped, is what ended it
    std::rethrow_exception(failure);
  }
  for (const std::optional<MeasuredSize>& row : rows) {
    if (row) result.Sizes.push_back(*row);
  }
  MarkReaching(result.Sizes, target_kbps);
  result.Best = BestMeasuredSize(result.Sizes);
  return result;
}

MeasureResult MeasureFile(const MeasureRequest& request, const std::string& writable_folder,
                          const MeasureProgressCallback& progress, const std::atomic<bool>* cancel,
                          SampleCache* cache) {
  const auto started = std::chrono::steady_clock::now();
  MeasureResult result;
  try {
    SampleCache own;
    const SampleSet& samples = (cache != nullptr ? *cache : own).Get(request.Path, static_cast<int>(request.Jobs), cancel);
    result = MeasureSizes(samples, request, writable_folder, progress, cancel);
  } catch (const std::exception& failure) {
    result = MeasureResult{};
    result.Stop = StopOf(failure);
    result.Reason = failure.what();
    result.Codec = request.Codec;
    result.BitsPerSecond = request.BitsPerSecond;
  }
  result.SecondsTaken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

BorderResult DetectFileBorders(const BorderRequest& request, const std::atomic<bool>* cancel, SampleCache* cache) {
  try {
    SampleCache own;
    return DetectBorders((cache != nullptr ? *cache : own).Get(request.Path, static_cast<int>(request.Jobs), cancel));
  } catch (const std::exception& failure) {
    BorderResult result;
    result.Stop = StopOf(failure);
    result.Reason = failure.what();
    return result;
  }
}

}  // namespace framefit
