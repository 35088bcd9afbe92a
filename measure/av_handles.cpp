/*
 * Wraps the library's allocators so that a failed allocation throws std::bad_alloc and each object
 * comes back in an owner that frees it; AvErrorText turns an error code into text.
 */
#include "measure/av_handles.h"

#include <new>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace framefit {

FrameHandle NewFrame() {
  FrameHandle frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketHandle NewPacket() {
  PacketHandle packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

PacketHandle ClonePacket(const AVPacket& packet) {
  PacketHandle clone(av_packet_clone(&packet));
  if (!clone) throw std::bad_alloc();
  return clone;
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace framefit
