#include "encode/make_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/target_size.h"
#include "encode/audio_track.h"
#include "encode/film_source.h"
#include "encode/made_check.h"
#include "encode/output_io.h"
#include "encode/part_file.h"
#include "measure/av_handles.h"
#include "measure/comparison.h"
#include "measure/encoder.h"
#include "measure/file_input.h"
#include "measure/samples.h"

namespace framefit {
namespace {

// A second pass's spread around its rate on real footage, taken off the next attempt's video
// bytes besides what the file went over (docs/container-overhead.md: within 2 %, mostly within 0.5).
constexpr long double RetrySlack = 0.005L;

// An encoder whose video shrank by less than this when asked for less has reached its coarsest
// quantizer at this size: another attempt would land in the same place.
constexpr long double StuckRatio = 0.995L;

struct OutputDeleter {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputHandle = std::unique_ptr<AVFormatContext, OutputDeleter>;

std::string Upper(const char* text) {
  std::string upper(text);
  for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return upper;
}

// AVI holds XviD with MP3, MP2 or AC3; MP4 the newer codecs with AAC, MP3, Opus or AC3; Matroska
// whatever its muxer takes.
void CheckContainer(const MakeFileRequest& request, const AVFormatContext& source) {
  const std::string container = ContainerName(request.FileContainer);
  const bool xvid = request.Codec == MeasureCodec::Xvid;
  if (request.FileContainer == Container::Avi && !xvid)
    FailMaking(MakeStop::CannotHold, container + " cannot hold " + std::string(CodecName(request.Codec)) + " video: choose Matroska or MP4");
  if (request.FileContainer == Container::Mp4 && xvid)
    FailMaking(MakeStop::CannotHold, container + " cannot hold xvid video: choose AVI or Matroska");
  if (!request.KeepAudio) return;
  AVCodecID encoded = AV_CODEC_ID_NONE;
  if (request.AudioAs) {
    const std::string name(AudioEncoderName(request.AudioAs->Codec));
    const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
    if (encoder == nullptr)
      FailMaking(MakeStop::MissingEncoder, "the audio encoder " + (name.empty() ? AudioCodecKey(request.AudioAs->Codec) : name) +
                                         " is not in this system's libavcodec");
    encoded = encoder->id;
  }
  const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
  int track = 0;
  for (unsigned i = 0; i < source.nb_streams; ++i) {
    if (source.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodecID id = request.AudioAs ? encoded : source.streams[i]->codecpar->codec_id;
    ++track;
    bool held = false;
    switch (request.FileContainer) {
      case Container::Avi:
        held = id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_AC3;
        break;
      case Container::Mp4:
        held = id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_OPUS || id == AV_CODEC_ID_AC3;
        break;
      case Container::Matroska:
        held = matroska != nullptr && avformat_query_codec(matroska, id, FF_COMPLIANCE_NORMAL) == 1;
        break;
    }
    if (!held)
      FailMaking(MakeStop::CannotHold, container + " cannot hold the " + Upper(avcodec_get_name(id)) + " audio of track " +
                                     std::to_string(track) + ": choose Matroska, or no audio");
  }
}

// The source's audio tracks go over when asked for; its subtitle tracks where the container holds
// their format (Matroska most, MP4 only its own timed text, AVI none).
bool Copied(const MakeFileRequest& request, const AVCodecParameters& stream) {
  if (stream.codec_type == AVMEDIA_TYPE_AUDIO) return request.KeepAudio;
  if (stream.codec_type != AVMEDIA_TYPE_SUBTITLE) return false;
  switch (request.FileContainer) {
    case Container::Avi: return false;
    // libavformat's MP4 muxer takes other subtitles too, as a data track no player shows.
    case Container::Mp4: return stream.codec_id == AV_CODEC_ID_MOV_TEXT;
    case Container::Matroska:
      return avformat_query_codec(av_guess_format("matroska", nullptr, nullptr), stream.codec_id, FF_COMPLIANCE_NORMAL) == 1;
  }
  return false;
}

// Everything one pass needs besides its encoder settings.
struct Job {
  const MakeFileRequest& Request;
  CropRect Picture;
  const MakeProgressCallback& Progress;
  const std::atomic<bool>* Cancel;
  std::int64_t TotalFrames = 0;
};

void Tell(const Job& job, MakeProgress& step, std::int64_t frames) {
  step.Frames = frames;
  if (job.Progress && (frames % ProgressFrames == 0)) job.Progress(step);
}

// Where each part begins: a frame number and its time from the film's start. Part k of n begins at
// the frame nearest k / n of the film, which both passes make a key frame, so that every part
// starts with a picture of its own.
struct Split {
  std::vector<std::int64_t> Frames;
  std::vector<double> Seconds;

  Split(int parts, std::int64_t total_frames, AVRational frame_rate) {
    for (int k = 0; k < parts; ++k) {
      Frames.push_back(k * total_frames / parts + (2 * (k * total_frames % parts) >= parts ? 1 : 0));
      Seconds.push_back(static_cast<double>(Frames.back()) / av_q2d(frame_rate));
    }
  }
  bool Starts(std::int64_t frame) const { return frame > 0 && std::find(Frames.begin(), Frames.end(), frame) != Frames.end(); }
  std::size_t PartOfFrame(std::int64_t frame) const {
    return static_cast<std::size_t>(std::upper_bound(Frames.begin(), Frames.end(), frame) - Frames.begin()) - 1;
  }
  std::size_t PartOfTime(double seconds) const {
    const auto after = std::upper_bound(Seconds.begin(), Seconds.end(), seconds);
    return after == Seconds.begin() ? 0 : static_cast<std::size_t>(after - Seconds.begin()) - 1;
  }
  double EndOf(std::size_t part) const { return part + 1 < Seconds.size() ? Seconds[part + 1] : 1e300; }
};

// A picture that begins a part is made a key frame; the others are the encoder's to choose.
void MarkKeyFrame(AVFrame& picture, const Split& split) {
  picture.pict_type = split.Starts(picture.pts) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
}

void RunFirstPass(const Job& job, EncoderSettings settings, std::string& stats, const Split& split, MakeProgress step) {
  Source source = OpenSource(job.Request.Path, static_cast<int>(job.Request.Jobs));
  settings.GlobalHeader = NeedsGlobalHeader(job.Request.FileContainer);  // as the second pass
  Encoder encoder(settings, stats);
  PacketHandle packet = NewPacket();
  std::int64_t frames = 0;
  if (job.Progress) job.Progress(step);
  const auto discard = [&] {
    while (encoder.Receive(*packet)) av_packet_unref(packet.get());
  };
  ReadFilm(source, job.Picture, settings.Size, job.Cancel, [](AVPacket&) {}, [&](AVFrame& picture) {
    MarkKeyFrame(picture, split);
    encoder.Send(&picture);
    discard();
    Tell(job, step, ++frames);
  });
  encoder.Send(nullptr);
  discard();
}

// One attempt of the second pass: its bit/s and what each part came to.
struct Attempt {
  std::int64_t BitsPerSecond = 0;  // asked of the encoder
  std::vector<std::int64_t> Bytes;       // each part's
  std::vector<std::int64_t> VideoBytes;  // each part's video stream
  std::int64_t Frames = 0;
};

// What the source's streams beside the video become, and the encoders of those encoded again.
struct KeptStreams {
  std::vector<KeptStream> Streams;
  std::vector<std::unique_ptr<AudioReencoder>> Reencoders;

  KeptStreams(const MakeFileRequest& request, const AVFormatContext& source, bool global_header)
      : Streams(source.nb_streams), Reencoders(source.nb_streams) {
    int track = 0;
    for (unsigned i = 0; i < source.nb_streams; ++i) {
      const AVStream* input = source.streams[i];
      if (!Copied(request, *input->codecpar)) continue;
      Streams[i].Source = input;
      if (input->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || !request.AudioAs) continue;
      Reencoders[i] = std::make_unique<AudioReencoder>(*input, ++track, *request.AudioAs, global_header);
      Streams[i].Encoder = &Reencoders[i]->Context();
    }
  }
};

Attempt RunFinalPass(const Job& job, EncoderSettings settings, std::string& stats, std::span<const int> output_fds,
                     const Split& split, MakeProgress step) {
  Source source = OpenSource(job.Request.Path, static_cast<int>(job.Request.Jobs));
  settings.GlobalHeader = NeedsGlobalHeader(job.Request.FileContainer);
  Encoder encoder(settings, stats);
  KeptStreams kept(job.Request, *source.Format, settings.GlobalHeader);
  std::vector<std::unique_ptr<PartFile>> parts;
  for (std::size_t k = 0; k < output_fds.size(); ++k) {
    parts.push_back(std::make_unique<PartFile>(output_fds[k], job.Request.FileContainer, encoder.Context(),
                                               settings.FrameRate, settings.PixelAspect, *source.Format, kept.Streams,
                                               split.Seconds[k], split.EndOf(k)));
  }
  const AVStream* source_video = source.Format->streams[source.Video];
  const std::int64_t video_start = source_video->start_time != AV_NOPTS_VALUE ? source_video->start_time : 0;

  Attempt made;
  made.BitsPerSecond = settings.BitsPerSecond;
  PacketHandle packet = NewPacket();
  const AVRational frame_time = encoder.Context().time_base;
  const auto write_video = [&] {
    while (encoder.Receive(*packet)) parts[split.PartOfFrame(packet->pts)]->Write(*packet, frame_time, -1);
  };
  // A packet of stream `index`, timed in `from` from the film's start, into the part its time falls in.
  const auto write_other = [&](AVPacket& other, AVRational from, int index) {
    const double seconds = other.pts != AV_NOPTS_VALUE ? static_cast<double>(other.pts) * av_q2d(from) : 0.0;
    parts[split.PartOfTime(seconds)]->Write(other, from, index);
  };
  if (job.Progress) job.Progress(step);
  ReadFilm(
      source, job.Picture, settings.Size, job.Cancel,
      [&](AVPacket& other) {
        const int index = other.stream_index;
        if (kept.Streams[static_cast<std::size_t>(index)].Source == nullptr) return;
        const AVRational from = source.Format->streams[index]->time_base;
        const std::int64_t shift = av_rescale_q(video_start, source_video->time_base, from);
        if (other.pts != AV_NOPTS_VALUE) other.pts -= shift;
        if (other.dts != AV_NOPTS_VALUE) other.dts -= shift;
        if (other.pts != AV_NOPTS_VALUE && other.pts < 0) return;  // before the first picture
        if (AudioReencoder* reencoder = kept.Reencoders[static_cast<std::size_t>(index)].get()) {
          reencoder->Send(&other, [&](AVPacket& encoded) { write_other(encoded, reencoder->Context().time_base, index); });
          return;
        }
        write_other(other, from, index);
      },
      [&](AVFrame& picture) {
        MarkKeyFrame(picture, split);
        encoder.Send(&picture);
        write_video();
        Tell(job, step, ++made.Frames);
      });
  encoder.Send(nullptr);
  write_video();
  for (std::size_t i = 0; i < kept.Reencoders.size(); ++i) {
    if (AudioReencoder* reencoder = kept.Reencoders[i].get()) {
      const int index = static_cast<int>(i);
      reencoder->Send(nullptr, [&](AVPacket& encoded) { write_other(encoded, reencoder->Context().time_base, index); });
    }
  }
  for (const auto& part : parts) {
    made.Bytes.push_back(part->Finish());
    made.VideoBytes.push_back(part->VideoBytes());
  }
  return made;
}

// The encoder's failures in the making's words.
MakeStop StopOf(MeasureStop stop) {
  switch (stop) {
    case MeasureStop::MissingEncoder: return MakeStop::MissingEncoder;
    case MeasureStop::OutOfMemory: return MakeStop::OutOfMemory;
    case MeasureStop::Cancelled: return MakeStop::Cancelled;
    default: return MakeStop::CannotEncode;
  }
}

// The statistics files of libx264 and libx265, gone however the making ends.
struct StatsFiles {
  std::string Path;
  ~StatsFiles() { RemoveEncoderStats(Path); }
};

// One file of an attempt, as the correction and the messages see it.
struct PartResult {
  std::int64_t BitsPerSecond = 0;
  std::int64_t Bytes = 0;
  std::int64_t VideoBytes = 0;
};

// The part of made furthest over target (the first when none is over).
PartResult Worst(const Attempt& made, std::int64_t target) {
  std::size_t worst = 0;
  for (std::size_t k = 1; k < made.Bytes.size(); ++k) {
    if (made.Bytes[k] - target > made.Bytes[worst] - target) worst = k;
  }
  return {made.BitsPerSecond, made.Bytes[worst], made.VideoBytes[worst]};
}

// The next attempt's bit/s, aimed at the video bytes that leave the part RetrySlack under target:
// on the line through this attempt and the one before (the video's bytes grow with the bit/s asked,
// but not in proportion: a short film's second pass misses by a share of its own), or in
// proportion to the bit/s where there is no attempt before.
std::int64_t CorrectedBitsPerSecond(const PartResult& made, const PartResult* before, std::int64_t target) {
  const auto bits_per_second = static_cast<long double>(made.BitsPerSecond);
  const long double wanted = made.VideoBytes - static_cast<long double>(made.Bytes - target) - RetrySlack * target;
  const long double proportional = bits_per_second * wanted / made.VideoBytes;
  if (before == nullptr || before->VideoBytes == made.VideoBytes) return static_cast<std::int64_t>(std::floor(proportional));
  const long double slope = static_cast<long double>(before->VideoBytes - made.VideoBytes) /
                            (static_cast<long double>(before->BitsPerSecond) - bits_per_second);
  const long double on_line = bits_per_second - (made.VideoBytes - wanted) / slope;
  return static_cast<std::int64_t>(std::floor(slope > 0 && on_line > 0 && on_line < bits_per_second ? on_line : proportional));
}

std::string DoesNotFitText(const MakeFileRequest& request, const PartResult& last, int attempts) {
  const long double over = static_cast<long double>(last.Bytes - request.TargetBytes);
  const long double wanted = last.VideoBytes - over - RetrySlack * request.TargetBytes;
  // The pixels scale with the bytes the encoder spends at its coarsest: the size shrunk by the
  // square root of what the video must lose, rounded down to multiples of 16.
  const long double scale = wanted > 0 ? std::sqrt(wanted / last.VideoBytes) : 0.0L;
  const auto smaller = [&](std::int32_t side) {
    return std::max<std::int32_t>(16, static_cast<std::int32_t>(std::floor(side * scale / 16)) * 16);
  };
  return "at " + std::to_string(request.Size.Width) + "x" + std::to_string(request.Size.Height) +
         " the encoder cannot make the video small enough: " + FormatByteCount(last.Bytes) + " bytes, " +
         FormatByteCount(over) + " over the target of " + FormatByteCount(request.TargetBytes) + " after " +
         std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts") + "; a size of at most " +
         std::to_string(smaller(request.Size.Width)) + "x" + std::to_string(smaller(request.Size.Height)) + " should fit";
}

MadeFile Made(const Attempt& made, int attempts, const EncoderSettings& settings) {
  MadeFile file;
  file.PartBytes = made.Bytes;
  for (std::size_t k = 0; k < made.Bytes.size(); ++k) {
    file.Bytes += made.Bytes[k];
    file.VideoBytes += made.VideoBytes[k];
  }
  file.Frames = made.Frames;
  file.Seconds = static_cast<double>(made.Frames) / av_q2d(settings.FrameRate);
  file.BitsPerSecond = made.BitsPerSecond;
  file.AchievedVideoBitsPerSecond = file.Seconds > 0 ? static_cast<double>(file.VideoBytes) * 8 / file.Seconds : 0.0;
  file.Attempts = attempts;
  file.PixelAspect = settings.PixelAspect;
  file.Settings = settings;
  return file;
}

MadeFile MakeWithEncoder(const Job& job, EncoderSettings settings, std::span<const int> output_fds) {
  std::string stats;
  const StatsFiles stats_files{settings.StatsPath};
  const std::vector<int> passes = EncoderPasses(job.Request.Codec);
  const Split split(static_cast<int>(output_fds.size()), job.TotalFrames, settings.FrameRate);
  MakeProgress step;
  step.Passes = static_cast<int>(passes.size());
  step.TotalFrames = job.TotalFrames;
  if (passes.front() == 1) {
    settings.Pass = 1;
    RunFirstPass(job, settings, stats, split, step);
    step.Pass = 2;
  }
  settings.Pass = passes.back();
  const std::int64_t target = job.Request.TargetBytes;
  PartResult last;
  for (int attempt = 1;; ++attempt) {
    step.Attempt = attempt;
    if (attempt > 1) {
      for (const int fd : output_fds) EmptyFile(fd);
    }
    const Attempt made = RunFinalPass(job, settings, stats, output_fds, split, step);
    const PartResult worst = Worst(made, target);
    if (target == 0 || worst.Bytes <= target) return Made(made, attempt, settings);
    const bool stuck = attempt > 1 && worst.VideoBytes >= StuckRatio * last.VideoBytes;
    const std::int64_t corrected = CorrectedBitsPerSecond(worst, attempt > 1 ? &last : nullptr, target);
    if (attempt == MaxMakeAttempts || stuck || corrected < 1000)
      FailMaking(MakeStop::DoesNotFit, DoesNotFitText(job.Request, worst, attempt));
    settings.BitsPerSecond = corrected;
    last = worst;
  }
}

}  // namespace

AVRational ShownPixelAspect(FrameSize size, const CropRect& picture, AVRational source_aspect) {
  AVRational aspect{1, 1};
  av_reduce(&aspect.num, &aspect.den, std::int64_t{picture.Width} * source_aspect.num * size.Height,
            std::int64_t{picture.Height} * source_aspect.den * size.Width, 65535);
  return aspect;
}

MadeFile MakeFile(const MakeFileRequest& request, std::span<const int> output_fds, const std::string& stats_folder,
                  const MakeProgressCallback& progress, const std::atomic<bool>* cancel) {
  if (output_fds.size() != static_cast<std::size_t>(request.Parts))
    throw std::invalid_argument("MakeFile: " + std::to_string(output_fds.size()) + " files for " +
                                std::to_string(request.Parts) + " parts");
  if (request.Verify && request.Parts != 1) throw std::invalid_argument("MakeFile: a film in parts is not verified");
  if (request.Size.Width <= 0 || request.Size.Height <= 0 || request.Size.Width % 2 != 0 || request.Size.Height % 2 != 0)
    FailMaking(MakeStop::CannotEncode, "the size " + std::to_string(request.Size.Width) + "x" +
                                     std::to_string(request.Size.Height) + " cannot be encoded: width and height must be even and above 0");
  const Source probe = OpenSource(request.Path, static_cast<int>(request.Jobs));
  const AVCodecParameters& stored = *probe.Format->streams[probe.Video]->codecpar;
  const CropRect whole{stored.width, stored.height, 0, 0};
  const CropRect picture = request.Crop.value_or(whole);
  if (picture.Width <= 0 || picture.Height <= 0 || picture.X < 0 || picture.Y < 0 ||
      picture.X + picture.Width > stored.width || picture.Y + picture.Height > stored.height)
    FailMaking(MakeStop::CannotRead, "the crop does not lie inside the frame of " + std::to_string(stored.width) + "x" +
                                   std::to_string(stored.height));
  CheckContainer(request, *probe.Format);
  if (output_fds.size() > 1 && probe.TotalFrames < static_cast<std::int64_t>(output_fds.size()))
    FailMaking(MakeStop::CannotRead, "its play time is not known, or it is too short to be split into " +
                                   std::to_string(output_fds.size()) + " parts");

  EncoderSettings settings =
      FilmEncoderSettings(request.Codec, request.Preset, request.Size, probe.FrameRate, request.BitsPerSecond,
                          static_cast<int>(request.Jobs));
  settings.StatsPath = (std::filesystem::path(stats_folder) / "framefit-make-pass").string();
  settings.PixelAspect = ShownPixelAspect(request.Size, picture, probe.PixelAspect);
  const Job job{request, picture, progress, cancel, probe.TotalFrames};
  try {
    MadeFile made = MakeWithEncoder(job, settings, output_fds);
    if (request.Verify) {
      const MakeProgress step{made.Attempts, VerifyPass, static_cast<int>(EncoderPasses(request.Codec).size()), 0,
                              probe.TotalFrames};
      made.Ssim = MadeFileSsim(request, picture, output_fds.front(), made.Frames, step, progress, cancel);
    }
    return made;
  } catch (const MeasureFailure& failure) {
    throw MakeFailure(StopOf(failure.Stop), failure.what());
  } catch (const std::system_error& failure) {
    throw MakeFailure(MakeStop::CannotWrite, std::string("the file cannot be written: ") + failure.code().message());
  } catch (const MakeFailure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::runtime_error& failure) {  // the audio's encoder
    throw MakeFailure(MakeStop::CannotEncode, failure.what());
  }
}

}  // namespace framefit
