#pragma once

// One file of the made film: a muxer over a descriptor of the program's, with the video stream
// first and then the source's kept streams in their order, each packet moved by the part's start so
// that every part starts at 0 and plays alone (its own headers and index).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/container_overhead.h"
#include "encode/output_io.h"
#include "measure/av_handles.h"

namespace framefit {

// What becomes of each stream of the source beside the video.
struct KeptStream {
  const AVStream* Source = nullptr;          // nullptr: left out
  const AVCodecContext* Encoder = nullptr;   // its parameters when encoded again; nullptr: copied
};

// Whether container's muxer wants each stream's headers in extradata (Matroska, MP4).
bool NeedsGlobalHeader(Container container);

class PartFile {
 public:
  // The muxer of container over fd, its header written: the video stream as video_encoder opened
  // it (frame_rate, pixel_aspect), the kept streams, the source's title and the chapters that begin
  // within [start_seconds, end_seconds), moved to the part's start. Throws MakeFailure(CannotWrite)
  // "the file cannot be started: <the system's or the library's words>".
  PartFile(int fd, Container container, const AVCodecContext& video_encoder, AVRational frame_rate,
           AVRational pixel_aspect, const AVFormatContext& source, const std::vector<KeptStream>& kept,
           double start_seconds, double end_seconds);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Writes packet, timed in `from` from the film's start, into the video stream (source_stream -1)
  // or the kept stream of source_stream, less the part's start. Throws MakeFailure(CannotWrite)
  // "the file cannot be written: No space left on device".
  void Write(AVPacket& packet, AVRational from, int source_stream);
  // The trailer (index, cues, moov) written and flushed: the file's bytes. Throws as Write.
  std::int64_t Finish();

  std::int64_t VideoBytes() const { return Video; }

 private:
  OutputIo Io;
  AVFormatContext* Output = nullptr;
  std::vector<AVStream*> Streams;  // by the source's stream index; nullptr for those left out
  AVStream* VideoStream = nullptr;
  double StartSeconds = 0.0;
  std::int64_t Video = 0;
};

}  // namespace framefit
