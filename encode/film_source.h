#pragma once

// The source film as the making's passes and its verification read it: from its start, through its
// own descriptor (measure/file_input.h), each picture cut to the crop and scaled.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/crop.h"
#include "core/size_math.h"
#include "encode/make_file.h"
#include "measure/av_handles.h"
#include "measure/comparison.h"
#include "measure/file_input.h"

namespace framefit {

// How often progress is told, in frames: a few times a second at any speed worth showing.
inline constexpr std::int64_t ProgressFrames = 8;

// Throws MakeFailure(stop, reason).
[[noreturn]] void FailMaking(MakeStop stop, const std::string& reason);

// The film as one pass reads it, from its start.
struct Source {
  std::unique_ptr<FileInput> Input;  // the file itself, read through its own descriptor
  AVFormatContext* Format = nullptr;
  int Video = -1;
  CodecHandle Decoder;
  AVRational FrameRate{25, 1};
  AVRational PixelAspect{1, 1};
  std::int64_t TotalFrames = 0;
};

// path opened, its video's decoder on threads threads. Throws MakeFailure(CannotRead) as MakeFile
// says: "the file cannot be opened: ...", "the file has no video", "no decoder for its video (...)",
// "its video cannot be decoded: ...".
Source OpenSource(const std::string& path, int threads);

// The film read to its end: each video picture cut to picture, scaled to size with swscale's
// bicubic and numbered from 0 goes to on_picture; every other packet to on_other. Packets the
// decoder refuses (a damaged stretch) are skipped; a read error ends the film where it stands.
template <typename OnOther, typename OnPicture>
void ReadFilm(Source& source, const CropRect& picture, FrameSize size, const std::atomic<bool>* cancel,
              OnOther&& on_other, OnPicture&& on_picture) {
  AVCodecContext* decoder = source.Decoder.get();
  PacketHandle packet = NewPacket();
  FrameHandle frame = NewFrame();
  ScalerHandle scaler;
  std::int64_t count = 0;
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame.get()) == 0) {
      const FrameHandle cut = PictureOf(*frame, picture);
      scaler.reset(sws_getCachedContext(scaler.release(), cut->width, cut->height, static_cast<AVPixelFormat>(cut->format),
                                        size.Width, size.Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr));
      if (!scaler) FailMaking(MakeStop::CannotRead, "its frames cannot be converted for encoding");
      FrameHandle scaled = Scaled(scaler.get(), *cut, size.Width, size.Height);
      scaled->pts = count++;
      av_frame_unref(frame.get());
      on_picture(*scaled);
    }
  };
  while (av_read_frame(source.Format, packet.get()) >= 0) {
    if (cancel != nullptr && cancel->load()) FailMaking(MakeStop::Cancelled, "the making was cancelled");
    if (packet->stream_index == source.Video) {
      avcodec_send_packet(decoder, packet.get());  // a refused packet is a damaged one: skipped
      drain();
    } else {
      on_other(*packet);
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  if (count == 0) FailMaking(MakeStop::CannotRead, "no frame of its video could be decoded");
}

}  // namespace framefit
