#include "measure/encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

extern "C" {
#include <libavutil/opt.h>
}

#include "measure_client/measure_wire.h"
#include "measure/samples.h"

namespace framefit {
namespace {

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

// The options of settings' pass: the statistics go through stats_out and stats_in for libxvid and
// libx264 (which also writes its file), through x265-params for libx265; libx265 writes its own
// lines on standard error unless told (the log level changes nothing in the encode). The preset
// goes in as PresetOption says, libsvtav1's threads as EncoderThreadsOption does.
AVDictionary* PassOptions(AVCodecContext& encoder, const EncoderSettings& settings, std::string& stats) {
  AVDictionary* options = nullptr;
  std::string x265_params;
  if (settings.Pass > 0) {
    switch (settings.Codec) {
      case MeasureCodec::Xvid:
      case MeasureCodec::X264:
        encoder.flags |= settings.Pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
        // The caller owns stats_in (libavcodec never frees it): the caller's string, which outlives
        // the encoder.
        if (settings.Pass == 2) encoder.stats_in = stats.data();
        if (settings.Codec == MeasureCodec::X264) av_dict_set(&options, "stats", settings.StatsPath.c_str(), 0);
        break;
      case MeasureCodec::X265:
        x265_params = "pass=" + std::to_string(settings.Pass) + ":stats=" + settings.StatsPath + ":";
        break;
      case MeasureCodec::Av1:
        break;
    }
  }
  if (settings.Codec == MeasureCodec::X265)
    av_dict_set(&options, "x265-params", (x265_params + "log-level=error").c_str(), 0);
  if (const auto preset = PresetOption(settings)) av_dict_set(&options, preset->first.c_str(), preset->second.c_str(), 0);
  if (const auto threads = EncoderThreadsOption(settings.Codec, settings.Threads))
    av_dict_set(&options, threads->first.c_str(), threads->second.c_str(), 0);
  return options;
}

}  // namespace

EncoderSettings FilmEncoderSettings(MeasureCodec codec, const std::string& preset, FrameSize size,
                                    AVRational frame_rate, std::int64_t bits_per_second, int threads) {
  EncoderSettings settings;
  settings.Codec = codec;
  settings.Preset = preset;
  settings.Size = size;
  settings.FrameRate = frame_rate;
  settings.BitsPerSecond = bits_per_second;
  settings.Threads = threads;
  settings.KeyFrameInterval = std::max(1, static_cast<int>(std::lround(KeyFrameSeconds * av_q2d(frame_rate))));
  return settings;
}

std::optional<std::pair<std::string, std::string>> PresetOption(const EncoderSettings& settings) {
  if (settings.Preset.empty()) return std::nullopt;
  return std::pair{std::string(settings.Codec == MeasureCodec::Xvid ? "me_quality" : "preset"), settings.Preset};
}

std::vector<int> EncoderPasses(MeasureCodec codec) {
  if (MeasureRateControl == RateControl::TwoPass && codec != MeasureCodec::Av1) return {1, 2};
  return {0};
}

void RemoveEncoderStats(const std::string& stats_path) {
  std::error_code ignored;
  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp", ".cutree", ".cutree.temp"})
    std::filesystem::remove(stats_path + suffix, ignored);
}

const AVCodec* FindEncoder(MeasureCodec codec) {
  const std::string name(EncoderName(codec));
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (encoder == nullptr)
    throw MeasureFailure(MeasureStop::MissingEncoder, "the encoder " + name + " is not in this system's libavcodec");
  return encoder;
}

void ThrowEncoderFailure(MeasureCodec codec, FrameSize size, int error, int system_error) {
  if (error == AVERROR(ENOMEM) || system_error == ENOMEM) throw MeasureFailure(MeasureStop::OutOfMemory, MeasureOutOfMemoryText);
  throw MeasureFailure(MeasureStop::CannotDecode, std::string(EncoderName(codec)) + " failed at " +
                                                      std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                                                      ": " + AvErrorText(error));
}

Encoder::Encoder(const EncoderSettings& settings, std::string& stats) : Settings(settings), Stats(stats) {
  const AVCodec* codec = FindEncoder(settings.Codec);
  Codec.reset(avcodec_alloc_context3(codec));
  if (!Codec) throw std::bad_alloc();
  Codec->width = settings.Size.Width;
  Codec->height = settings.Size.Height;
  Codec->pix_fmt = AV_PIX_FMT_YUV420P;
  Codec->framerate = settings.FrameRate;
  Codec->time_base = av_inv_q(settings.FrameRate);
  Codec->bit_rate = settings.BitsPerSecond;
  Codec->thread_count = settings.Threads;
  Codec->sample_aspect_ratio = settings.PixelAspect;
  if (settings.KeyFrameInterval > 0) Codec->gop_size = settings.KeyFrameInterval;
  if (settings.GlobalHeader) Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = PassOptions(*Codec, settings, stats);
  errno = 0;
  const int opened = [&] {
    const auto setting_up = XvidLock<std::unique_lock<std::shared_mutex>>(settings.Codec);
    return avcodec_open2(Codec.get(), codec, &options);
  }();
  av_dict_free(&options);
  if (opened < 0) ThrowEncoderFailure(settings.Codec, settings.Size, opened, errno);
}

void Encoder::Send(const AVFrame* frame) {
  errno = 0;
  const int sent = [&] {
    const auto encoding = XvidLock<std::shared_lock<std::shared_mutex>>(Settings.Codec);
    return avcodec_send_frame(Codec.get(), frame);
  }();
  if (frame == nullptr) Ended = true;
  if (sent < 0 && sent != AVERROR_EOF) ThrowEncoderFailure(Settings.Codec, Settings.Size, sent, errno);
}

bool Encoder::Receive(AVPacket& packet) {
  const int received = [&] {
    const auto encoding = XvidLock<std::shared_lock<std::shared_mutex>>(Settings.Codec);
    return avcodec_receive_packet(Codec.get(), &packet);
  }();
  if (Settings.Pass == 1 && Codec->stats_out != nullptr && (received == 0 || (Ended && !StatsDone))) {
    // Each packet's statistics, and what stats_out holds once the last packet is out.
    Stats += Codec->stats_out;
    StatsDone = received != 0;
  }
  return received == 0;
}

}  // namespace framefit
