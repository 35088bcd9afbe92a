#include "measure/measure_row.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "measure/comparison.h"
#include "measure/encoder.h"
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

// The last pass's end of the row: its packets counted, decoded and compared.
struct LastPass {
  const RowJob& Job;
  FrameSize Size;
  CodecHandle Decoder;
  Comparison Compared;
  FrameHandle Decoded = NewFrame();
  std::int64_t Bytes = 0;

  // packet, or the end (nullptr).
  void Take(const AVPacket* packet) {
    if (packet != nullptr) Bytes += packet->size;
    errno = 0;
    const int sent = avcodec_send_packet(Decoder.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF) ThrowEncoderFailure(Job.Codec, Size, sent, errno);
    while (avcodec_receive_frame(Decoder.get(), Decoded.get()) == 0) {
      Compared.Add(*Decoded);
      av_frame_unref(Decoded.get());
    }
    if (packet == nullptr) Compared.Finish();
  }
};

// One pass over the sample frames: each cut, scaled down and encoded; last, on the last pass, takes
// its packets.
void EncodePass(const RowJob& job, Encoder& encoder, SwsContext* down, FrameSize size, LastPass* last) {
  PacketHandle packet = NewPacket();
  const auto take_packets = [&] {
    while (encoder.Receive(*packet)) {
      if (last != nullptr) last->Take(packet.get());
      av_packet_unref(packet.get());
    }
  };
  const std::size_t count = job.Samples.Frames.size();
  for (std::size_t i = 0; i < count; ++i) {
    CheckGoingOn(job);
    const FrameHandle source = PictureOf(*job.Samples.Frames[i], job.Picture);
    FrameHandle small = Scaled(down, *source, size.Width, size.Height);
    small->pts = static_cast<std::int64_t>(i);
    encoder.Send(small.get());
    take_packets();
  }
  encoder.Send(nullptr);
  take_packets();
  if (last != nullptr) last->Take(nullptr);
}

}  // namespace

MeasuredSize MeasureRow(const RowJob& job, FrameSize size, std::size_t row) {
  const SampleSet& samples = job.Samples;
  const ScalerHandle down(sws_getContext(job.Picture.Width, job.Picture.Height, AV_PIX_FMT_YUV420P, size.Width,
                                         size.Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!down) throw std::bad_alloc();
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
    EncodePass(job, encoder, down.get(), size, nullptr);
  }
  // The last pass, made again at a corrected bit/s while it spends more than the target allows, as
  // the making does with a file over its target: the row is measured as the making can make it.
  const double seconds = static_cast<double>(samples.Frames.size()) / av_q2d(samples.FrameRate);
  std::optional<LastPass> last;
  std::optional<RateAttempt> before;
  std::int64_t bits_per_second = job.BitsPerSecond;
  for (int attempt = 1;; ++attempt) {
    Encoder encoder(settings_of(passes.back(), bits_per_second), stats);
    last.emplace(LastPass{job, size, OpenDecoderOf(job, encoder, size), {samples, job.Picture, size}});
    EncodePass(job, encoder, down.get(), size, &*last);
    const RateAttempt made{bits_per_second, static_cast<long double>(last->Bytes) * 8 / seconds};
    const std::optional<std::int64_t> next = NextRowAttempt(made, before ? &*before : nullptr, attempt, job.BitsPerSecond);
    if (!next) break;
    before = made;
    bits_per_second = *next;
  }
  if (last->Compared.Compared() == 0) ThrowEncoderFailure(job.Codec, size, AVERROR_INVALIDDATA, 0);
  MeasuredSize measured;
  measured.Size = size;
  measured.Ssim = last->Compared.Ssim();
  measured.Psnr = last->Compared.Psnr();
  measured.Kbps = static_cast<double>(last->Bytes) * 8.0 / seconds / 1000.0;
  measured.AskedBitsPerSecond = bits_per_second;
  return measured;
}

}  // namespace framefit
