/*
 * Opens the source film for one pass of the making: the file through FileInput, its stream
 * information, its best video stream with a decoder on the given number of threads, then its frame
 * rate, pixel aspect and a frame count estimated from its duration. Every failure on the way
 * becomes MakeFailure(CannotRead) through FailMaking, so a caller sees one kind of stop for a
 * source it cannot use.
 */
#include "encode/film_source.h"

#include <cmath>
#include <new>

#include "measure/samples.h"

namespace framefit {

void FailMaking(MakeStop stop, const std::string& reason) { throw MakeFailure(stop, reason); }

Source OpenSource(const std::string& path, int threads) {
  Source source;
  try {
    source.Input = std::make_unique<FileInput>(path);
  } catch (const MeasureFailure& failure) {
    FailMaking(MakeStop::CannotRead, failure.what());
  }
  AVFormatContext* raw = source.Input->Format();
  source.Format = raw;
  int error = avformat_find_stream_info(raw, nullptr);
  if (error < 0) FailMaking(MakeStop::CannotRead, "the file cannot be read: " + AvErrorText(error));
  const AVCodec* decoder = nullptr;
  source.Video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (source.Video == AVERROR_STREAM_NOT_FOUND) FailMaking(MakeStop::CannotRead, "the file has no video");
  // A video stream exists but no decoder was found: the message names the codec of the last video
  // stream, or "unknown".
  if (source.Video < 0 || decoder == nullptr) {
    std::string name = "unknown";
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
      if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) name = avcodec_get_name(raw->streams[i]->codecpar->codec_id);
    }
    FailMaking(MakeStop::CannotRead, "no decoder for its video (" + name + ")");
  }
  AVStream* stream = raw->streams[source.Video];
  source.Decoder.reset(avcodec_alloc_context3(decoder));
  if (!source.Decoder) throw std::bad_alloc();
  error = avcodec_parameters_to_context(source.Decoder.get(), stream->codecpar);
  if (error >= 0) {
    source.Decoder->thread_count = threads;
    error = avcodec_open2(source.Decoder.get(), decoder, nullptr);
  }
  if (error < 0) FailMaking(MakeStop::CannotRead, "its video cannot be decoded: " + AvErrorText(error));
  const AVRational rate = av_guess_frame_rate(raw, stream, nullptr);
  // A rate that cannot be guessed leaves the Source's 25/1, so the frame count below never divides
  // by zero.
  if (rate.num > 0 && rate.den > 0) source.FrameRate = rate;
  const AVRational aspect = av_guess_sample_aspect_ratio(raw, stream, nullptr);
  if (aspect.num > 0 && aspect.den > 0) source.PixelAspect = aspect;
  double seconds = 0.0;
  // The stream's own duration comes first; the container's, in AV_TIME_BASE units, is the
  // fallback; with neither, seconds stay 0 and TotalFrames is 0.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
    seconds = static_cast<double>(raw->duration) / AV_TIME_BASE;
  // For example, 90 s at 24000/1001 gives 90 × 23.976 = 2157.8, rounded to 2158 frames.
  source.TotalFrames = std::llround(seconds * av_q2d(source.FrameRate));
  return source;
}

}  // namespace framefit
