/*
 * Re-encodes one audio stream. Decoded frames pass through a libavfilter graph that converts them
 * to the sample format, rate and channel layout the chosen encoder takes, and the encoded packets
 * go to on_packet. The constructor opens the decoder, then the encoder, then the graph, since the
 * graph's output is described by the opened encoder's settings. A null packet to Send drains the
 * decoder, then the graph, then the encoder.
 */
#include "encode/audio_track.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace framefit {
namespace {

// The sample rate of candidates nearest at or above rate, or the highest of them; rate itself when
// the encoder lists none (it takes any).
int RateFor(const AVCodec& codec, int rate) {
  if (codec.supported_samplerates == nullptr) return rate;
  int nearest_above = 0;
  int highest = 0;
  for (const int* candidate = codec.supported_samplerates; *candidate != 0; ++candidate) {
    // An exact match wins at once. Otherwise the candidates {44100, 48000} give 44100 for 32000
    // and 48000 for 96000.
    if (*candidate == rate) return rate;
    if (*candidate > rate && (nearest_above == 0 || *candidate < nearest_above)) nearest_above = *candidate;
    highest = std::max(highest, *candidate);
  }
  return nearest_above != 0 ? nearest_above : highest;
}

// The source's channels where the encoder takes them, else stereo, else its first layout.
AVChannelLayout LayoutFor(const AVCodec& codec, const AVChannelLayout& source) {
  AVChannelLayout layout{};
  if (codec.ch_layouts == nullptr) {
    av_channel_layout_copy(&layout, &source);
    return layout;
  }
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  const AVChannelLayout* chosen = nullptr;
  for (const AVChannelLayout* candidate = codec.ch_layouts; candidate->nb_channels != 0; ++candidate) {
    if (av_channel_layout_compare(candidate, &source) == 0) chosen = candidate;
  }
  if (chosen == nullptr) {
    for (const AVChannelLayout* candidate = codec.ch_layouts; candidate->nb_channels != 0; ++candidate) {
      if (av_channel_layout_compare(candidate, &stereo) == 0) chosen = candidate;
    }
  }
  av_channel_layout_copy(&layout, chosen != nullptr ? chosen : codec.ch_layouts);
  return layout;
}

std::string LayoutText(const AVChannelLayout& layout) {
  char text[128];
  av_channel_layout_describe(&layout, text, sizeof text);
  return text;
}

}  // namespace

AudioReencoder::AudioReencoder(const AVStream& source, int track, const AudioEncoding& encoding, bool global_header)
    : Track(track), Decoded(NewFrame()), Converted(NewFrame()), Packet(NewPacket()) {
  // Every failure after the encoder is found is reported with this prefix, which names the track
  // and the codec key.
  const std::string failed =
      "the audio of track " + std::to_string(track) + " cannot be encoded as " + AudioCodecKey(encoding.Codec) + ": ";
  const std::string encoder_name(AudioEncoderName(encoding.Codec));
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name.c_str());
  if (encoder == nullptr)
    throw std::runtime_error("the audio encoder " + (encoder_name.empty() ? std::string(AudioCodecKey(encoding.Codec)) : encoder_name) +
                             " is not in this system's libavcodec");
  const AVCodec* decoder = avcodec_find_decoder(source.codecpar->codec_id);
  if (decoder == nullptr) throw std::runtime_error(failed + "no decoder for it");
  Decoder.reset(avcodec_alloc_context3(decoder));
  Encoder.reset(avcodec_alloc_context3(encoder));
  if (!Decoder || !Encoder) throw std::bad_alloc();
  int error = avcodec_parameters_to_context(Decoder.get(), source.codecpar);
  if (error >= 0) {
    // The decoder is told the packets' time base so its frames carry times in the source's time
    // base, the one the abuffer input below is declared with.
    Decoder->pkt_timebase = source.time_base;
    error = avcodec_open2(Decoder.get(), decoder, nullptr);
  }
  if (error < 0) throw std::runtime_error(failed + AvErrorText(error));

  // Takes the encoder's first listed sample format, or the decoder's when the encoder lists none;
  // the aformat filter converts to whichever is chosen.
  Encoder->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : Decoder->sample_fmt;
  Encoder->sample_rate = RateFor(*encoder, Decoder->sample_rate);
  Encoder->ch_layout = LayoutFor(*encoder, Decoder->ch_layout);
  Encoder->bit_rate = encoding.BitsPerSecond;
  // A time base of one over the sample rate makes a pts a count of samples, which Filter relies on
  // when it advances NextPts by nb_samples.
  Encoder->time_base = {1, Encoder->sample_rate};
  // With the global header flag the encoder puts its setup data in the codec context instead of in
  // the stream.
  if (global_header) Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  error = avcodec_open2(Encoder.get(), encoder, nullptr);
  if (error < 0) throw std::runtime_error(failed + AvErrorText(error));

  // abuffer -> aformat (libavfilter puts its resampler in between) -> abuffersink.
  Graph.reset(avfilter_graph_alloc());
  if (!Graph) throw std::bad_alloc();
  const std::string in = "time_base=" + std::to_string(source.time_base.num) + "/" +
                         std::to_string(source.time_base.den) + ":sample_rate=" + std::to_string(Decoder->sample_rate) +
                         ":sample_fmt=" + av_get_sample_fmt_name(Decoder->sample_fmt) +
                         ":channel_layout=" + LayoutText(Decoder->ch_layout);
  const std::string out = std::string("sample_fmts=") + av_get_sample_fmt_name(Encoder->sample_fmt) +
                          ":sample_rates=" + std::to_string(Encoder->sample_rate) +
                          ":channel_layouts=" + LayoutText(Encoder->ch_layout);
  AVFilterContext* format = nullptr;
  // Each step runs only while error is non-negative, so the first failing call's code is the one
  // reported.
  error = avfilter_graph_create_filter(&Source, avfilter_get_by_name("abuffer"), "in", in.c_str(), nullptr, Graph.get());
  if (error >= 0)
    error = avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", out.c_str(), nullptr, Graph.get());
  if (error >= 0)
    error = avfilter_graph_create_filter(&Sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, Graph.get());
  if (error >= 0) error = avfilter_link(Source, 0, format, 0);
  if (error >= 0) error = avfilter_link(format, 0, Sink, 0);
  if (error >= 0) error = avfilter_graph_config(Graph.get(), nullptr);
  if (error < 0) throw std::runtime_error(failed + AvErrorText(error));
  // An encoder without variable frame size needs frame_size samples per frame, so the sink is told
  // to cut its output into frames of that size.
  if ((encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) == 0)
    av_buffersink_set_frame_size(Sink, static_cast<unsigned>(Encoder->frame_size));
}

void AudioReencoder::Send(const AVPacket* packet, const std::function<void(AVPacket&)>& on_packet) {
  // A null packet starts draining the decoder, and the loop then receives the decoder's remaining
  // frames.
  avcodec_send_packet(Decoder.get(), packet);  // a refused packet is a damaged one: skipped
  while (avcodec_receive_frame(Decoder.get(), Decoded.get()) == 0) {
    Filter(Decoded.get(), on_packet);
    av_frame_unref(Decoded.get());
  }
  if (packet == nullptr) {
    // Once the decoder is drained, a null frame tells the graph its input has ended so it gives
    // out the samples it holds, and a null frame to the encoder then drains it.
    Filter(nullptr, on_packet);
    Encode(nullptr, on_packet);
  }
}

void AudioReencoder::Filter(const AVFrame* frame, const std::function<void(AVPacket&)>& on_packet) {
  // KEEP_REF leaves the caller's frame referenced, so Send unrefs Decoded itself after this
  // returns.
  const int added = av_buffersrc_add_frame_flags(Source, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (added < 0) throw std::runtime_error("the audio of track " + std::to_string(Track) + " cannot be converted: " +
                                          AvErrorText(added));
  const AVRational from = av_buffersink_get_time_base(Sink);
  while (av_buffersink_get_frame(Sink, Converted.get()) >= 0) {
    // The sink cuts frames to the encoder's size without timing the pieces: the samples are
    // counted on from the first frame's time instead.
    if (NextPts == AV_NOPTS_VALUE)
      NextPts = Converted->pts != AV_NOPTS_VALUE ? av_rescale_q(Converted->pts, from, Encoder->time_base) : 0;
    // Only the first converted frame's pts is rescaled into samples, and each later frame starts
    // where the previous one ended: frames of 1024 samples from 0 get 0, 1024, 2048.
    Converted->pts = NextPts;
    NextPts += Converted->nb_samples;
    Encode(Converted.get(), on_packet);
    av_frame_unref(Converted.get());
  }
}

void AudioReencoder::Encode(const AVFrame* frame, const std::function<void(AVPacket&)>& on_packet) {
  // AVERROR_EOF means the encoder is already draining, as after a second null frame, so it is not
  // treated as a failure.
  const int sent = avcodec_send_frame(Encoder.get(), frame);
  if (sent < 0 && sent != AVERROR_EOF)
    throw std::runtime_error("the audio of track " + std::to_string(Track) + " cannot be encoded: " + AvErrorText(sent));
  while (avcodec_receive_packet(Encoder.get(), Packet.get()) == 0) {
    on_packet(*Packet);
    av_packet_unref(Packet.get());
  }
}

}  // namespace framefit
