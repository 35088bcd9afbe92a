#include "measure/measure_row.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "measure/comparison.h"
#include "measure/encoder.h"
#include "measure/memory_bound.h"
#include "measure/rate_correction.h"

namespace framefit {
namespace {

void CheckGoingOn(const RowJob& job) {
  ThrowIfCancelled(job.Cancel);
  if (job.Abort != nullptr && job.Abort->load())
    throw MeasureFailure(MeasureStop::Cancelled, "the measurement was stopped");
}

// A decoder of the encoder's packets, on one thread.
CodecHandle OpenDecoderOf(const RowJob& job, const Encoder& encoder, FrameSize size) {
  const AVCodecContext& made = encoder.Context();
  const AVCodec* codec = avcodec_find_decoder(made.codec_id);
  if (codec == nullptr) ThrowEncoderFailure(job.Codec, size, AVERROR_DECODER_NOT_FOUND, 0);
  CodecHandle decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  decoder->thread_count = 1;
  decoder->pkt_timebase = made.time_base;
  if (made.extradata_size > 0) {
    const auto bytes = static_cast<std::size_t>(made.extradata_size);
    decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes + AV_INPUT_BUFFER_PADDING_SIZE));
    if (decoder->extradata == nullptr) throw std::bad_alloc();
    std::memcpy(decoder->extradata, made.extradata, bytes);
    decoder->extradata_size = made.extradata_size;
  }
  errno = 0;
  const int opened = avcodec_open2(decoder.get(), codec, nullptr);
  if (opened < 0) ThrowEncoderFailure(job.Codec, size, opened, errno);
  return decoder;
}

// The packets of a last pass, kept until the row knows it will not be made again: only the attempt
// that stands is decoded and compared.
struct LastPass {
  std::vector<PacketHandle> Packets;
  std::int64_t Bytes = 0;

  void Take(const AVPacket& packet) {
    Bytes += packet.size;
    Packets.push_back(ClonePacket(packet));
  }
};

// The sample frames cut and scaled to a row's size for its passes: scaled in the first pass and kept
// for the others where they take at most RowKeptFrameBytes (the encoders only read them), else
// scaled again in each pass.
struct RowFrames {
  SwsContext* Down = nullptr;
  FrameSize Size;
  bool Keep = false;
  std::vector<FrameHandle> Kept;
};

// One pass over the row's frames, each encoded; last, on the last pass, keeps its packets.
void EncodePass(const RowJob& job, Encoder& encoder, RowFrames& frames, LastPass* last) {
  PacketHandle packet = NewPacket();
  const auto take_packets = [&] {
    while (encoder.Receive(*packet)) {
      if (last != nullptr) last->Take(*packet);
      av_packet_unref(packet.get());
    }
  };
  // Only a pass that scales reads the samples (kept packets: a decoder of its own).
  std::optional<SampleFrames> samples;
  if (frames.Kept.empty()) samples.emplace(job.Samples);
  for (std::int64_t i = 0; i < job.Samples.FrameCount; ++i) {
    CheckGoingOn(job);
    if (samples) {
      const FrameHandle frame = samples->Next();
      const FrameHandle source = PictureOf(*frame, job.Picture);
      FrameHandle small = Scaled(frames.Down, *source, frames.Size.Width, frames.Size.Height);
      small->pts = i;
      encoder.Send(small.get());
      if (frames.Keep) frames.Kept.push_back(std::move(small));
    } else {
      encoder.Send(frames.Kept[static_cast<std::size_t>(i)].get());
    }
    take_packets();
  }
  encoder.Send(nullptr);
  take_packets();
}

// The packets of last decoded (by decoder) and compared with the sample frames.
void Compare(const RowJob& job, FrameSize size, AVCodecContext& decoder, const LastPass& last, Comparison& compared) {
  FrameHandle decoded = NewFrame();
  const auto send = [&](const AVPacket* packet) {
    errno = 0;
    const int sent = avcodec_send_packet(&decoder, packet);
    if (sent < 0 && sent != AVERROR_EOF) ThrowEncoderFailure(job.Codec, size, sent, errno);
    while (avcodec_receive_frame(&decoder, decoded.get()) == 0) {
      compared.Add(*decoded);
      av_frame_unref(decoded.get());
    }
  };
  for (const PacketHandle& packet : last.Packets) {
    CheckGoingOn(job);
    send(packet.get());
  }
  send(nullptr);
  compared.Finish();
}

}  // namespace

MeasuredSize MeasureRow(const RowJob& job, FrameSize size, std::size_t row) {
  const SampleSet& samples = job.Samples;
  const ScalerHandle down(sws_getContext(job.Picture.Width, job.Picture.Height, AV_PIX_FMT_YUV420P, size.Width,
                                         size.Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!down) throw std::bad_alloc();
  RowFrames frames{down.get(), size, RowKeptFrameBytes(size, samples.FrameCount, job.KeptFrameLimit) > 0, {}};
  const std::string stats_path =
      job.StatsFolder + "/framefit-" + std::to_string(getpid()) + "-" + std::to_string(row) + ".log";
  struct StatsFiles {
    std::string Path;
    ~StatsFiles() { RemoveEncoderStats(Path); }
  } const stats_files{stats_path};

  std::string stats;  // libxvid's, from pass 1 to pass 2
  const std::vector<int> passes = EncoderPasses(job.Codec);
  const auto settings_of = [&](int pass, std::int64_t bits_per_second) {
    EncoderSettings settings = FilmEncoderSettings(job.Codec, job.Preset, size, samples.FrameRate, bits_per_second, 1);
    settings.Pass = pass;
    settings.StatsPath = stats_path;
    return settings;
  };
  for (const int pass : passes) {
    if (pass == passes.back()) break;
    Encoder encoder(settings_of(pass, job.BitsPerSecond), stats);
    EncodePass(job, encoder, frames, nullptr);
  }
  // The last pass, made again at a corrected bit/s while it spends more than the target allows, as
  // the making does with a file over its target: the row is measured as the making can make it.
  const double seconds = static_cast<double>(samples.FrameCount) / av_q2d(samples.FrameRate);
  LastPass last;
  CodecHandle decoder;
  std::optional<RateAttempt> before;
  std::int64_t bits_per_second = job.BitsPerSecond;
  for (int attempt = 1;; ++attempt) {
    Encoder encoder(settings_of(passes.back(), bits_per_second), stats);
    last = LastPass{};
    EncodePass(job, encoder, frames, &last);
    const RateAttempt made{bits_per_second, static_cast<long double>(last.Bytes) * 8 / seconds};
    const std::optional<std::int64_t> next = NextRowAttempt(made, before ? &*before : nullptr, attempt, job.BitsPerSecond);
    if (!next) {
      decoder = OpenDecoderOf(job, encoder, size);
      break;
    }
    before = made;
    bits_per_second = *next;
  }
  Comparison compared(samples, job.Picture, size);
  Compare(job, size, *decoder, last, compared);
  if (compared.Compared() == 0) ThrowEncoderFailure(job.Codec, size, AVERROR_INVALIDDATA, 0);
  MeasuredSize measured;
  measured.Size = size;
  measured.Ssim = compared.Ssim();
  measured.Psnr = compared.Psnr();
  measured.Kbps = static_cast<double>(last.Bytes) * 8.0 / seconds / 1000.0;
  measured.AskedBitsPerSecond = bits_per_second;
  return measured;
}

}  // namespace framefit
