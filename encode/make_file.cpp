#include "encode/make_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/target_size.h"
#include "encode/added_audio.h"
#include "encode/audio_track.h"
#include "encode/film_source.h"
#include "encode/made_check.h"
#include "encode/output_io.h"
#include "encode/part_file.h"
#include "measure/av_handles.h"
#include "measure/best_row.h"
#include "measure/comparison.h"
#include "measure/encoder.h"
#include "measure/file_input.h"
#include "measure/rate_correction.h"
#include "measure/samples.h"

namespace framefit {
namespace {

// A second pass's spread around its rate on real footage, taken off the next attempt's video
// bytes besides what the file went over (docs/container-overhead.md: within 2 %, mostly within 0.5).
constexpr long double RetrySlack = 0.005L;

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
// whatever its muxer takes. added: the audio files' streams.
void CheckContainer(const MakeFileRequest& request, const AVFormatContext& source,
                    const std::vector<const AVStream*>& added) {
  const std::string container = ContainerName(request.FileContainer);
  const bool xvid = request.Codec == MeasureCodec::Xvid;
  if (request.FileContainer == Container::Avi && !xvid)
    FailMaking(MakeStop::CannotHold, container + " cannot hold " + std::string(CodecName(request.Codec)) + " video: choose Matroska or MP4");
  if (request.FileContainer == Container::Mp4 && xvid)
    FailMaking(MakeStop::CannotHold, container + " cannot hold xvid video: choose AVI or Matroska");
  AVCodecID encoded = AV_CODEC_ID_NONE;
  if (request.KeepAudio && request.AudioAs) {
    const std::string name(AudioEncoderName(request.AudioAs->Codec));
    const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
    if (encoder == nullptr)
      FailMaking(MakeStop::MissingEncoder, "the audio encoder " + (name.empty() ? AudioCodecKey(request.AudioAs->Codec) : name) +
                                         " is not in this system's libavcodec");
    encoded = encoder->id;
  }
  // The tracks in the made file's order: the film's kept ones, then the added files'.
  std::vector<AVCodecID> tracks;
  for (unsigned i = 0; request.KeepAudio && i < source.nb_streams; ++i) {
    if (source.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      tracks.push_back(request.AudioAs ? encoded : source.streams[i]->codecpar->codec_id);
  }
  for (const AVStream* stream : added) tracks.push_back(stream->codecpar->codec_id);
  const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
  for (std::size_t track = 0; track < tracks.size(); ++track) {
    const AVCodecID id = tracks[track];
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
                                     std::to_string(track + 1) + ": choose Matroska, or no audio");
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
// the frame nearest k / n of the film.
struct Split {
  std::vector<std::int64_t> Frames;
  std::vector<double> Seconds;

  Split(int parts, std::int64_t total_frames, AVRational frame_rate) {
    for (int k = 0; k < parts; ++k) {
      Frames.push_back(k * total_frames / parts + (2 * (k * total_frames % parts) >= parts ? 1 : 0));
      Seconds.push_back(static_cast<double>(Frames.back()) / av_q2d(frame_rate));
    }
  }
  std::size_t PartOfFrame(std::int64_t frame) const {
    return static_cast<std::size_t>(std::upper_bound(Frames.begin(), Frames.end(), frame) - Frames.begin()) - 1;
  }
  std::size_t PartOfTime(double seconds) const {
    const auto after = std::upper_bound(Seconds.begin(), Seconds.end(), seconds);
    return after == Seconds.begin() ? 0 : static_cast<std::size_t>(after - Seconds.begin()) - 1;
  }
  double EndOf(std::size_t part) const { return part + 1 < Seconds.size() ? Seconds[part + 1] : 1e300; }
};

// One file of an attempt, as the correction and the messages see it.
struct PartResult {
  std::int64_t BitsPerSecond = 0;
  std::int64_t Bytes = 0;
  std::int64_t VideoBytes = 0;
};

// Each part is a film of its own to the encoder: its own encoder in each pass, its own statistics
// and its own bit/s, corrected on its own. One two-pass over the whole film would give a busy part
// the bits its pictures ask for and take them from a quiet one: that part goes over its target
// while the other stays far under it (24 KB and 200 KB where each could hold 100 KB).
struct PartPlan {
  EncoderSettings Settings;  // its own StatsPath; BitsPerSecond corrected by its attempts
  std::string Stats;         // libxvid's statistics; Encoder keeps a pointer into it
  bool Fits = false;         // made and within its target: later attempts leave it alone
  int Attempts = 0;
  PartResult Last;           // its last attempt
};

// The encoder of part k in pass `pass`, its pictures timed from the part's start.
std::unique_ptr<Encoder> PartEncoder(const Job& job, PartPlan& plan, int pass) {
  EncoderSettings settings = plan.Settings;
  settings.Pass = pass;
  settings.GlobalHeader = NeedsGlobalHeader(job.Request.FileContainer);  // the same in both passes
  return std::make_unique<Encoder>(settings, plan.Stats);
}

[[noreturn]] void FailTooFewPictures(std::int64_t decoded, std::size_t part, std::size_t parts) {
  FailMaking(MakeStop::CannotRead, "its pictures end before part " + std::to_string(part + 1) + " of " +
                                       std::to_string(parts) + " begins: only " + std::to_string(decoded) +
                                       " could be decoded");
}

void RunFirstPass(const Job& job, std::vector<PartPlan>& plans, const Split& split, MakeProgress step) {
  Source source = OpenSource(job.Request.Path, static_cast<int>(job.Request.Jobs));
  std::unique_ptr<Encoder> encoder;
  std::size_t current = 0;
  PacketHandle packet = NewPacket();
  std::int64_t frames = 0;
  const auto discard = [&] {
    while (encoder->Receive(*packet)) av_packet_unref(packet.get());
  };
  const auto end_part = [&] {
    if (!encoder) return;
    encoder->Send(nullptr);
    discard();
    encoder.reset();
  };
  if (job.Progress) job.Progress(step);
  ReadFilm(source, job.Picture, plans.front().Settings.Size, job.Cancel, [](AVPacket&) {}, [&](AVFrame& picture) {
    const std::size_t part = split.PartOfFrame(picture.pts);
    if (!encoder || part != current) {
      end_part();
      current = part;
      encoder = PartEncoder(job, plans[part], 1);
    }
    picture.pts -= split.Frames[part];
    encoder->Send(&picture);
    discard();
    Tell(job, step, ++frames);
  });
  end_part();
  if (current + 1 < plans.size()) FailTooFewPictures(frames, current + 1, plans.size());
}

// What the source's streams beside the video become, and the encoders of those encoded again;
// after them, the added audio files' streams, copied (Streams[source's streams + i] for added[i]).
struct KeptStreams {
  std::vector<KeptStream> Streams;
  std::vector<std::unique_ptr<AudioReencoder>> Reencoders;

  KeptStreams(const MakeFileRequest& request, const AVFormatContext& source, const std::vector<const AVStream*>& added,
              bool global_header)
      : Streams(source.nb_streams), Reencoders(source.nb_streams) {
    for (const AVStream* stream : added) Streams.push_back({stream, nullptr});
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

// A part of the second pass: its file opens with its encoder at its first picture; the other
// streams' packets of its time that come before that wait for it.
struct OpenPart {
  struct Waiting {
    PacketHandle Packet;
    AVRational From;
    int Index;
  };
  std::unique_ptr<Encoder> VideoEncoder;
  std::unique_ptr<PartFile> File;
  std::vector<Waiting> Early;
};

// One run of the second pass over the film, remaking the parts that do not fit yet into their
// emptied files: each part's bytes and video bytes (0 for those left alone), and the pictures read.
struct Attempt {
  std::vector<std::int64_t> Bytes;
  std::vector<std::int64_t> VideoBytes;
  std::int64_t Frames = 0;
};

Attempt RunFinalPass(const Job& job, std::vector<PartPlan>& plans, int pass, std::span<const int> output_fds,
                     const Split& split, MakeProgress step) {
  Source source = OpenSource(job.Request.Path, static_cast<int>(job.Request.Jobs));
  const EncoderSettings& settings = plans.front().Settings;
  AddedAudio added(job.Request.AudioFiles);
  KeptStreams kept(job.Request, *source.Format, added.Streams(), NeedsGlobalHeader(job.Request.FileContainer));
  std::vector<OpenPart> parts(plans.size());
  std::optional<std::size_t> current;  // the part whose pictures are being encoded
  const AVStream* source_video = source.Format->streams[source.Video];
  const std::int64_t video_start = source_video->start_time != AV_NOPTS_VALUE ? source_video->start_time : 0;
  const AVRational frame_time = av_inv_q(settings.FrameRate);

  Attempt made;
  made.Bytes.assign(plans.size(), 0);
  made.VideoBytes.assign(plans.size(), 0);
  PacketHandle packet = NewPacket();
  const auto write_video = [&](std::size_t k) {
    while (parts[k].VideoEncoder->Receive(*packet)) {
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += split.Frames[k];
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += split.Frames[k];
      parts[k].File->Write(*packet, frame_time, -1);
    }
  };
  const auto end_part = [&] {
    if (!current) return;
    parts[*current].VideoEncoder->Send(nullptr);
    write_video(*current);
    parts[*current].VideoEncoder.reset();
  };
  const auto begin_part = [&](std::size_t k) {
    end_part();
    OpenPart& part = parts[k];
    part.VideoEncoder = PartEncoder(job, plans[k], pass);
    part.File = std::make_unique<PartFile>(output_fds[k], job.Request.FileContainer, part.VideoEncoder->Context(),
                                           settings.FrameRate, settings.PixelAspect, *source.Format, kept.Streams,
                                           split.Seconds[k], split.EndOf(k));
    for (OpenPart::Waiting& early : part.Early) part.File->Write(*early.Packet, early.From, early.Index);
    part.Early.clear();
    current = k;
  };
  // A packet of stream `index`, timed in `from` from the film's start, into the part its time falls in.
  const auto write_other = [&](AVPacket& other, AVRational from, int index) {
    const double seconds = other.pts != AV_NOPTS_VALUE ? static_cast<double>(other.pts) * av_q2d(from) : 0.0;
    const std::size_t k = split.PartOfTime(seconds);
    if (plans[k].Fits) return;
    if (parts[k].File) {
      parts[k].File->Write(other, from, index);
      return;
    }
    parts[k].Early.push_back({ClonePacket(other), from, index});
  };
  const AddedAudio::OnPacket write_added = [&](AVPacket& audio, AVRational from, std::size_t track) {
    write_other(audio, from, static_cast<int>(source.Format->nb_streams + track));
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
        Tell(job, step, ++made.Frames);
        added.ReadUntil(static_cast<double>(picture.pts) * av_q2d(frame_time), write_added);
        const std::size_t k = split.PartOfFrame(picture.pts);
        if (plans[k].Fits) return;
        if (current != k) begin_part(k);
        picture.pts -= split.Frames[k];
        parts[k].VideoEncoder->Send(&picture);
        write_video(k);
      });
  end_part();
  for (std::size_t i = 0; i < kept.Reencoders.size(); ++i) {
    if (AudioReencoder* reencoder = kept.Reencoders[i].get()) {
      const int index = static_cast<int>(i);
      reencoder->Send(nullptr, [&](AVPacket& encoded) { write_other(encoded, reencoder->Context().time_base, index); });
    }
  }
  added.ReadUntil(std::numeric_limits<double>::infinity(), write_added);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (plans[k].Fits) continue;
    if (!parts[k].File) FailTooFewPictures(made.Frames, k, parts.size());
    made.Bytes[k] = parts[k].File->Finish();
    made.VideoBytes[k] = parts[k].File->VideoBytes();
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
  const std::vector<PartPlan>& Plans;
  ~StatsFiles() {
    for (const PartPlan& plan : Plans) RemoveEncoderStats(plan.Settings.StatsPath);
  }
};

// An attempt as the correction sees it: its bit/s and its video's bytes.
RateAttempt VideoAttempt(const PartResult& part) {
  return {part.BitsPerSecond, static_cast<long double>(part.VideoBytes)};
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

// The parts that fit, as one film: the settings and the bit/s are those of the part asked for the
// fewest bits (of the only part, when there is one).
MadeFile Made(const std::vector<PartPlan>& plans, std::int64_t frames) {
  MadeFile file;
  const PartPlan* least = &plans.front();
  for (const PartPlan& plan : plans) {
    file.PartBytes.push_back(plan.Last.Bytes);
    file.Bytes += plan.Last.Bytes;
    file.VideoBytes += plan.Last.VideoBytes;
    file.Attempts = std::max(file.Attempts, plan.Attempts);
    if (plan.Settings.BitsPerSecond < least->Settings.BitsPerSecond) least = &plan;
  }
  file.Frames = frames;
  file.Settings = least->Settings;
  file.BitsPerSecond = file.Settings.BitsPerSecond;
  file.Seconds = static_cast<double>(frames) / av_q2d(file.Settings.FrameRate);
  file.AchievedVideoBitsPerSecond = file.Seconds > 0 ? static_cast<double>(file.VideoBytes) * 8 / file.Seconds : 0.0;
  file.PixelAspect = file.Settings.PixelAspect;
  return file;
}

MadeFile MakeWithEncoder(const Job& job, const EncoderSettings& settings, std::span<const int> output_fds) {
  std::vector<PartPlan> plans(output_fds.size());
  for (std::size_t k = 0; k < plans.size(); ++k) {
    plans[k].Settings = settings;
    plans[k].Settings.StatsPath = settings.StatsPath + "-" + std::to_string(k + 1);
  }
  const StatsFiles stats_files{plans};
  const std::vector<int> passes = EncoderPasses(job.Request.Codec);
  const Split split(static_cast<int>(output_fds.size()), job.TotalFrames, settings.FrameRate);
  MakeProgress step;
  step.Passes = static_cast<int>(passes.size());
  step.TotalFrames = job.TotalFrames;
  if (passes.front() == 1) {
    RunFirstPass(job, plans, split, step);
    step.Pass = 2;
  }
  // The second pass may begin below the first's bit/s, where the measurement found the rate on the
  // samples; a film without a target is still held to the bit/s of the first pass.
  if (job.Request.StartBitsPerSecond > 0) {
    for (PartPlan& plan : plans) plan.Settings.BitsPerSecond = job.Request.StartBitsPerSecond;
  }
  const std::int64_t target = job.Request.TargetBytes;
  for (int attempt = 1;; ++attempt) {
    step.Attempt = attempt;
    for (std::size_t k = 0; k < plans.size(); ++k) {
      if (attempt > 1 && !plans[k].Fits) EmptyFile(output_fds[k]);
    }
    const Attempt made = RunFinalPass(job, plans, passes.back(), output_fds, split, step);
    bool all_fit = true;
    for (std::size_t k = 0; k < plans.size(); ++k) {
      PartPlan& plan = plans[k];
      if (plan.Fits) continue;
      const PartResult result{plan.Settings.BitsPerSecond, made.Bytes[k], made.VideoBytes[k]};
      const PartResult before = plan.Last;
      plan.Last = result;
      plan.Attempts = attempt;
      // With no target size (--bitrate) the part's video is held to the bit/s asked, within the
      // tolerance of a measured row: the measurement corrects a row's second pass to its rate, and
      // so the file made at the size it picks is corrected too. Once the attempts are spent, the
      // part stands as made, its bit/s reported: no size was promised.
      const bool by_rate = target == 0;
      long double wanted = 0;  // video bytes
      if (by_rate) {
        const std::int64_t part_frames = (k + 1 < plans.size() ? split.Frames[k + 1] : made.Frames) - split.Frames[k];
        wanted = static_cast<long double>(settings.BitsPerSecond) / 8 * static_cast<long double>(part_frames) /
                 av_q2d(settings.FrameRate);
      } else {
        // A file is aimed at the video bytes that leave it RetrySlack under its target.
        wanted = result.VideoBytes - static_cast<long double>(result.Bytes - target) - RetrySlack * target;
      }
      if (by_rate ? result.VideoBytes <= wanted * (1 + MeasureBitrateTolerance) : result.Bytes <= target) {
        plan.Fits = true;
        continue;
      }
      const RateAttempt before_attempt = VideoAttempt(before);
      const std::optional<std::int64_t> corrected =
          NextAttempt(VideoAttempt(result), attempt > 1 ? &before_attempt : nullptr, attempt, wanted);
      if (!corrected) {
        if (by_rate) {
          plan.Fits = true;
          continue;
        }
        FailMaking(MakeStop::DoesNotFit, DoesNotFitText(job.Request, result, attempt));
      }
      all_fit = false;
      plan.Settings.BitsPerSecond = *corrected;
    }
    if (all_fit) return Made(plans, made.Frames);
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
  const AddedAudio added(request.AudioFiles);
  CheckContainer(request, *probe.Format, added.Streams());
  if (output_fds.size() > 1 && probe.TotalFrames < static_cast<std::int64_t>(output_fds.size()))
    FailMaking(MakeStop::CannotRead, "its play time is not known, or it is too short to be split into " +
                                   std::to_string(output_fds.size()) + " parts");

  EncoderSettings settings =
      FilmEncoderSettings(request.Codec, request.Preset, request.Size, probe.FrameRate, request.BitsPerSecond,
                          static_cast<int>(request.Jobs));
  settings.StatsPath = (std::filesystem::path(stats_folder) / "framefit-make-part").string();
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
