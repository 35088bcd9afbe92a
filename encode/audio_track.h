#pragma once

// An audio track of the source encoded again with another codec and bitrate: decoded, converted by
// libavfilter to what the encoder takes (sample format, rate, channels, frame size), encoded.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "measure/av_handles.h"
#include "measure_client/make_result.h"

namespace framefit {

class AudioReencoder {
 public:
  // For source, a stream of the source's audio. The encoder keeps the source's sample rate and
  // channels where it takes them; otherwise the rate nearest above (or the highest it has) and
  // stereo (or its first layout). global_header: the headers go into extradata (Matroska, MP4).
  // Throws std::runtime_error "the audio encoder libopus is not in this system's libavcodec",
  // "the audio of track 1 cannot be encoded as opus: <the library's words>".
  AudioReencoder(const AVStream& source, int track, const AudioEncoding& encoding, bool global_header);

  // The encoder as opened: the output stream's parameters come from it.
  const AVCodecContext& Context() const { return *Encoder; }

  // Gives it the next packet of the source track (nullptr at the end) and hands every packet the
  // encoder has ready to on_packet, timed in Context().time_base. Packets the decoder refuses are
  // skipped.
  void Send(const AVPacket* packet, const std::function<void(AVPacket&)>& on_packet);

 private:
  void Encode(const AVFrame* frame, const std::function<void(AVPacket&)>& on_packet);
  void Filter(const AVFrame* frame, const std::function<void(AVPacket&)>& on_packet);

  int Track;
  CodecHandle Decoder;
  CodecHandle Encoder;
  GraphHandle Graph;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  FrameHandle Decoded;
  FrameHandle Converted;
  PacketHandle Packet;
  std::int64_t NextPts = AV_NOPTS_VALUE;  // in the encoder's time base
};

}  // namespace framefit
