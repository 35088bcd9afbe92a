#include "measure/samples.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "measure/file_input.h"
#include "measure/sample_plan.h"

namespace framefit {
namespace {

FrameHandle ToStoredFormat(FrameHandle frame, const SampleSet& set, ScalerHandle& scaler) {
  if (frame->format == AV_PIX_FMT_YUV420P && frame->width == set.Width && frame->height == set.Height) return frame;
  scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), set.Width, set.Height,
                                    AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) throw MeasureFailure(MeasureStop::CannotDecode, "its frames cannot be converted for measuring");
  FrameHandle converted = NewFrame();
  converted->format = AV_PIX_FMT_YUV420P;
  converted->width = set.Width;
  converted->height = set.Height;
  if (av_frame_get_buffer(converted.get(), 0) < 0) throw std::bad_alloc();
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
  return converted;
}

// The frames decoded against the plan: a warning when they fall short by more than a frame a
// sample (a timestamp's rounding), an error when under half of them came and they fall below
// MinimumSampledSeconds too (a short MPEG-TS clip that seeks past its first frames gives 25 of 43
// frames, and still measures as it should).
void CheckSampledFrames(SampleSet& set, const SamplePlan& plan, double frames_per_second) {
  const auto planned = static_cast<std::int64_t>(plan.Samples.size()) * plan.FramesPerSample;
  const std::int64_t got = set.FrameCount;
  if (got >= planned) return;
  const double got_seconds = static_cast<double>(got) / frames_per_second;
  const double planned_seconds = static_cast<double>(planned) / frames_per_second;
  char text[200];
  if (got_seconds < MinimumSampledSeconds && got * 2 < planned) {
    std::snprintf(text, sizeof text,
                  "only %.2f s of its frames could be decoded where %.2f s were planned, less than the %g needed to "
                  "tell the sizes apart",
                  got_seconds, planned_seconds, MinimumSampledSeconds);
    throw MeasureFailure(MeasureStop::TooShort, text);
  }
  if (got >= planned - static_cast<std::int64_t>(plan.Samples.size())) return;
  std::snprintf(text, sizeof text,
                "the samples hold %.2f s of frames where %.2f s were planned: the file ends before its index says, "
                "so the measurement rests on less",
                got_seconds, planned_seconds);
  set.Warnings.push_back(text);
}

}  // namespace

void ThrowIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw MeasureFailure(MeasureStop::Cancelled, "the measurement was cancelled");
}

namespace {

// The film's video stream, the decoder for it, and the stream's frame size, rate and pixel aspect
// in set. Throws as DecodeSamples.
int FindVideo(AVFormatContext* format, const AVCodec*& decoder, SampleSet& set) {
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index == AVERROR_STREAM_NOT_FOUND) throw MeasureFailure(MeasureStop::NoVideo, "the file has no video");
  if (index < 0 || decoder == nullptr) {
    const AVStream* any = nullptr;
    for (unsigned i = 0; i < format->nb_streams && any == nullptr; ++i) {
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) any = format->streams[i];
    }
    throw MeasureFailure(MeasureStop::CannotDecode, std::string("no decoder for its video (") +
                                                        (any ? avcodec_get_name(any->codecpar->codec_id) : "unknown") + ")");
  }
  AVStream* stream = format->streams[index];
  set.Width = stream->codecpar->width;
  set.Height = stream->codecpar->height;
  if (set.Width <= 0 || set.Height <= 0) throw MeasureFailure(MeasureStop::CannotDecode, "its video has no frame size");
  if (std::int64_t{set.Width} * set.Height > MaxPicturePixels)
    throw MeasureFailure(MeasureStop::CannotDecode, "its frame of " + std::to_string(set.Width) + "x" +
                                                        std::to_string(set.Height) + " is too large to measure");
  const AVRational guessed = av_guess_frame_rate(format, stream, nullptr);
  if (guessed.num > 0 && guessed.den > 0) set.FrameRate = guessed;
  const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  if (aspect.num > 0 && aspect.den > 0) set.PixelAspect = aspect;
  return index;
}

// The film's play time as its stream, or else its container, states it. Throws TooShort.
double FilmSeconds(const AVFormatContext& format, const AVStream& stream) {
  double film_seconds = -1.0;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    film_seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  } else if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    film_seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
  }
  if (film_seconds < 0.0)
    throw MeasureFailure(MeasureStop::TooShort, "its play time is not known, so it cannot be sampled");
  if (film_seconds < MinimumFilmSeconds) {
    char text[160];
    std::snprintf(text, sizeof text, "it is too short to take samples from: %.2f seconds, less than the %g needed",
                  film_seconds, MinimumFilmSeconds);
    throw MeasureFailure(MeasureStop::TooShort, text);
  }
  return film_seconds;
}

CodecHandle OpenDecoder(const AVCodec* decoder, const AVCodecParameters& parameters, int threads) {
  CodecHandle codec(avcodec_alloc_context3(decoder));
  if (!codec) throw std::bad_alloc();
  int error = avcodec_parameters_to_context(codec.get(), &parameters);
  if (error == AVERROR(ENOMEM)) throw std::bad_alloc();
  if (error < 0) throw MeasureFailure(MeasureStop::CannotDecode, "its video cannot be decoded: " + AvErrorText(error));
  codec->thread_count = threads;
  error = avcodec_open2(codec.get(), decoder, nullptr);
  if (error < 0) throw MeasureFailure(MeasureStop::CannotDecode, "its video cannot be decoded: " + AvErrorText(error));
  return codec;
}

// What the samples' decoding shares from one sample to the next.
struct SampleReader {
  AVFormatContext* Format;
  int Index;
  AVCodecContext* Codec;
  PacketHandle Packet;
  FrameHandle Frame;
  ScalerHandle Scaler;
  bool Keep;                               // keep the packets, not the frames
  std::int64_t MostMovedBack;              // how far a kept sample may move back to its key frame
  std::int64_t LastTime = AV_NOPTS_VALUE;  // the latest frame decoded so far, taken or not
  bool EndedEarly = false;                 // a sample met the end of the data before its frames
};

// Up to frames frames from start (in the stream's time base) on, added to set: a seek to the key
// frame at or before start, then the frames before start dropped. When the packets are kept, the
// sample begins at that key frame instead (start moves back to it), so that each reading decodes
// no frame it drops; unless the key frame's time is unknown, more than MaxSampleMoveSeconds before
// start, or not after every frame decoded so far (the sample before would overlap). The frames taken.
std::int64_t DecodeSample(SampleReader& reader, std::int64_t& start, std::int64_t frames, SampleSet& set,
                          const std::atomic<bool>* cancel) {
  // A file that cannot seek is read on from where it is; its frames before start are dropped.
  av_seek_frame(reader.Format, reader.Index, start, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(reader.Codec);
  KeptSample kept_sample{{}, start, 0};
  bool first_packet = true;
  std::int64_t taken = 0;
  bool ended = false;
  while (taken < frames && !ended) {
    ThrowIfCancelled(cancel);
    const int read = av_read_frame(reader.Format, reader.Packet.get());
    if (read < 0) {
      ended = true;
      avcodec_send_packet(reader.Codec, nullptr);  // drain what the decoder holds
    } else {
      // A packet the decoder refuses is skipped, as a damaged one; not a failed allocation.
      int sent = 0;
      if (reader.Packet->stream_index == reader.Index) {
        const AVPacket& packet = *reader.Packet;
        if (reader.Keep && first_packet && (packet.flags & AV_PKT_FLAG_KEY) != 0 && packet.pts != AV_NOPTS_VALUE &&
            packet.pts <= start && start - packet.pts <= reader.MostMovedBack &&
            (reader.LastTime == AV_NOPTS_VALUE || packet.pts > reader.LastTime)) {
          start = packet.pts;
          kept_sample.Start = start;
        }
        first_packet = false;
        sent = avcodec_send_packet(reader.Codec, reader.Packet.get());
        if (reader.Keep) kept_sample.Packets.push_back(ClonePacket(packet));
      }
      av_packet_unref(reader.Packet.get());
      if (sent == AVERROR(ENOMEM)) throw std::bad_alloc();
    }
    while (taken < frames && avcodec_receive_frame(reader.Codec, reader.Frame.get()) == 0) {
      const std::int64_t when = reader.Frame->best_effort_timestamp;
      if (when != AV_NOPTS_VALUE && (reader.LastTime == AV_NOPTS_VALUE || when > reader.LastTime)) reader.LastTime = when;
      if (when != AV_NOPTS_VALUE && when < start) {
        av_frame_unref(reader.Frame.get());
        continue;
      }
      if (reader.Keep) {
        av_frame_unref(reader.Frame.get());  // decoded again when it is read
      } else {
        FrameHandle kept = ToStoredFormat(std::move(reader.Frame), set, reader.Scaler);
        reader.Frame = NewFrame();
        kept->pts = set.FrameCount;
        set.Frames.push_back(std::move(kept));
      }
      ++set.FrameCount;
      ++taken;
    }
  }
  if (taken < frames) reader.EndedEarly = true;
  if (reader.Keep && taken > 0) {
    kept_sample.Frames = taken;
    set.Kept.push_back(std::move(kept_sample));
  }
  return taken;
}

// Whether the frames of plan are kept as the packets they decode from: when they would take more
// than held_bytes at frame_bytes each.
bool KeepsPackets(const SamplePlan& plan, std::uint64_t frame_bytes, std::uint64_t held_bytes) {
  const auto frames = static_cast<std::uint64_t>(plan.Samples.size()) * static_cast<std::uint64_t>(plan.FramesPerSample);
  return frames * frame_bytes > held_bytes;
}

// Each sample of plan decoded into set, after its frames of any earlier plan are let go; their
// packets kept in place of their frames when keep.
void DecodePlan(SampleReader& reader, const SamplePlan& plan, bool keep, std::int64_t stream_start,
                const AVRational& time_base, SampleSet& set, const std::atomic<bool>* cancel) {
  set.Frames.clear();
  set.Kept.clear();
  set.FrameCount = 0;
  set.Samples.clear();
  reader.Keep = keep;
  const double frames_per_second = av_q2d(set.FrameRate);
  for (const MeasureSample& sample : plan.Samples) {
    std::int64_t start =
        stream_start + av_rescale_q(static_cast<std::int64_t>(sample.Start * AV_TIME_BASE), AV_TIME_BASE_Q, time_base);
    const std::int64_t planned_start = start;
    const std::int64_t taken = DecodeSample(reader, start, plan.FramesPerSample, set, cancel);
    // A sample moved back to its key frame says where it begins.
    const double seconds =
        start == planned_start ? sample.Start : static_cast<double>(start - stream_start) * av_q2d(time_base);
    if (taken > 0) set.Samples.push_back({seconds, static_cast<double>(taken) / frames_per_second});
  }
}

}  // namespace

SampleSet DecodeSamples(const std::string& path, int threads, const std::atomic<bool>* cancel, std::uint64_t held_bytes) {
  const FileInput input(path);
  AVFormatContext* const format = input.Format();
  const int error = avformat_find_stream_info(format, nullptr);
  if (error < 0) throw MeasureFailure(MeasureStop::CannotDecode, "the file cannot be read: " + AvErrorText(error));
  SampleSet set;
  const AVCodec* decoder = nullptr;
  const int index = FindVideo(format, decoder, set);
  const AVStream& stream = *format->streams[index];
  const double film_seconds = FilmSeconds(*format, stream);
  const double frames_per_second = av_q2d(set.FrameRate);
  const auto frame_bytes =
      static_cast<std::uint64_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, set.Width, set.Height, 1));
  const SamplePlan plan = PlanSamples(film_seconds, frames_per_second, frame_bytes);
  const CodecHandle codec = OpenDecoder(decoder, *stream.codecpar, threads);
  set.Decoding.reset(avcodec_parameters_alloc());
  if (!set.Decoding || avcodec_parameters_copy(set.Decoding.get(), stream.codecpar) < 0) throw std::bad_alloc();
  set.TimeBase = stream.time_base;

  const std::int64_t stream_start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  // A kept sample moves back at most MaxSampleMoveSeconds: a file read on from where it is (it could
  // not seek) would otherwise begin its first sample at the film's start.
  const std::int64_t most_moved_back =
      av_rescale_q(static_cast<std::int64_t>(MaxSampleMoveSeconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream.time_base);
  SampleReader reader{format, index, codec.get(), NewPacket(), NewFrame(), ScalerHandle(), false, most_moved_back};
  DecodePlan(reader, plan, KeepsPackets(plan, frame_bytes, held_bytes), stream_start, stream.time_base, set, cancel);
  // A film whose data ends before its index says is sampled again over what decodes, when that
  // is long enough to sample and its plan holds more frames than the first one gave; one frame
  // added for the last frame's own duration.
  const double decoded_seconds =
      reader.LastTime == AV_NOPTS_VALUE
          ? 0.0
          : static_cast<double>(reader.LastTime - stream_start) * av_q2d(stream.time_base) + 1.0 / frames_per_second;
  const SamplePlan decodable =
      PlanSamples(std::max(decoded_seconds, MinimumFilmSeconds), frames_per_second, frame_bytes);
  const auto decodable_frames = static_cast<std::int64_t>(decodable.Samples.size()) * decodable.FramesPerSample;
  if (reader.EndedEarly && decoded_seconds >= MinimumFilmSeconds && decoded_seconds < film_seconds &&
      decodable_frames > set.FrameCount) {
    DecodePlan(reader, decodable, KeepsPackets(decodable, frame_bytes, held_bytes), stream_start, stream.time_base, set, cancel);
    char text[200];
    std::snprintf(text, sizeof text,
                  "the file ends at %.2f s where its index says %.2f s: the samples are taken from the %.2f s that "
                  "decode",
                  decoded_seconds, film_seconds, decoded_seconds);
    set.Warnings.push_back(text);
    if (set.FrameCount == 0) throw MeasureFailure(MeasureStop::CannotDecode, "no frame of its video could be decoded");
    CheckSampledFrames(set, decodable, frames_per_second);
    return set;
  }
  if (set.FrameCount == 0) throw MeasureFailure(MeasureStop::CannotDecode, "no frame of its video could be decoded");
  CheckSampledFrames(set, plan, frames_per_second);
  return set;
}

SampleFrames::SampleFrames(const SampleSet& samples) : Samples(samples) {
  if (samples.Kept.empty()) return;
  const AVCodec* decoder = avcodec_find_decoder(samples.Decoding->codec_id);
  if (decoder == nullptr) throw MeasureFailure(MeasureStop::CannotDecode, "no decoder for its video");
  Decoder = OpenDecoder(decoder, *samples.Decoding, 1);
  Decoder->pkt_timebase = samples.TimeBase;
  Decoded = NewFrame();
}

FrameHandle SampleFrames::Next() {
  if (Given >= Samples.FrameCount) return nullptr;
  FrameHandle frame;
  if (Samples.Kept.empty()) {
    frame.reset(av_frame_clone(Samples.Frames[static_cast<std::size_t>(Given)].get()));
    if (!frame) throw std::bad_alloc();
  } else {
    frame = NextKept();
    frame->pts = Given;
  }
  ++Given;
  return frame;
}

// The kept packets go to the decoder as they went when the samples were decoded (each sample from
// a flushed decoder, its packets in order, the end told only when they give too few frames), so
// the same frames come out, and the same are dropped before the sample's start.
FrameHandle SampleFrames::NextKept() {
  while (Sample < Samples.Kept.size()) {
    const KeptSample& kept = Samples.Kept[Sample];
    if (Taken == kept.Frames) {
      ++Sample;
      Packet = 0;
      Taken = 0;
      Drained = false;
      avcodec_flush_buffers(Decoder.get());
      continue;
    }
    if (avcodec_receive_frame(Decoder.get(), Decoded.get()) == 0) {
      const std::int64_t when = Decoded->best_effort_timestamp;
      if (when != AV_NOPTS_VALUE && when < kept.Start) {
        av_frame_unref(Decoded.get());
        continue;
      }
      ++Taken;
      FrameHandle frame = ToStoredFormat(std::move(Decoded), Samples, Scaler);
      Decoded = NewFrame();
      return frame;
    }
    if (Packet < kept.Packets.size()) {
      if (avcodec_send_packet(Decoder.get(), kept.Packets[Packet++].get()) == AVERROR(ENOMEM)) throw std::bad_alloc();
    } else if (!Drained) {
      avcodec_send_packet(Decoder.get(), nullptr);
      Drained = true;
    } else {
      break;
    }
  }
  throw MeasureFailure(MeasureStop::CannotDecode, "its samples decode to fewer frames than they did");
}

}  // namespace framefit

namespace framefit {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

const SampleSet& SampleCache::Get(const std::string& path, int threads, const std::atomic<bool>* cancel) {
  // Read before the decoding: a file changed while it is decoded is decoded again next time.
  const std::optional<FileIdentity> identity = IdentityOf(path);
  if (!Samples || !identity || Identity != identity || Threads != threads) {
    Samples.reset();  // the old frames go before the new ones come
    Identity.reset();
    Samples = DecodeSamples(path, threads, cancel);
    Identity = identity;
    Threads = threads;
  }
  return *Samples;
}

}  // namespace framefit
