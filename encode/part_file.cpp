/*
 * Builds one part's muxer over an OutputIo: the constructor adds the video stream, then one stream
 * for each kept source stream, copies title, languages and chapters, and writes the header. Write
 * moves each packet back by the part's start, counting video bytes, and Finish writes the trailer
 * and gives the size. Each write error becomes MakeFailure(CannotWrite), naming the system's errno
 * before the library's code.
 */
#include "encode/part_file.h"

#include <cstring>
#include <string>

#include "encode/make_file.h"

namespace framefit {
namespace {

const char* MuxerName(Container container) {
  switch (container) {
    case Container::Avi: return "avi";
    case Container::Matroska: return "matroska";
    case Container::Mp4: return "mp4";
  }
  return "matroska";
}

[[noreturn]] void WriteFailed(const char* what, int library_error, const OutputIo& io) {
  throw MakeFailure(MakeStop::CannotWrite, std::string(what) + ": " +
                                               (io.Error() != 0 ? std::strerror(io.Error()) : AvErrorText(library_error)));
}

// The source's chapters that begin within [start, end) seconds, moved to start; AVI keeps none.
void CopyChapters(const AVFormatContext& source, AVFormatContext& output, double start, double end) {
  if (source.nb_chapters == 0) return;
  // The array is sized for every source chapter while nb_chapters counts only those kept. It is
  // hung on output before it is filled, so avformat_free_context frees what was made if a later
  // allocation throws.
  auto* chapters = static_cast<AVChapter**>(av_calloc(source.nb_chapters, sizeof(AVChapter*)));
  if (chapters == nullptr) throw std::bad_alloc();
  output.chapters = chapters;
  for (unsigned i = 0; i < source.nb_chapters; ++i) {
    const AVChapter& from = *source.chapters[i];
    const double begins = static_cast<double>(from.start) * av_q2d(from.time_base);
    // A chapter is kept by where it begins; one that began before the part is dropped even if it
    // runs into it.
    if (begins < start || begins >= end) continue;
    auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (copy == nullptr) throw std::bad_alloc();
    chapters[output.nb_chapters++] = copy;
    // The part's start in the chapter's own time base: a start of 60 s with time base 1/1000 gives
    // 60000, so a chapter at 90000 moves to 30000.
    const std::int64_t shift = av_rescale_q(std::llround(start * AV_TIME_BASE), AV_TIME_BASE_Q, from.time_base);
    copy->id = from.id;
    copy->time_base = from.time_base;
    copy->start = from.start - shift;
    copy->end = from.end - shift;
    av_dict_copy(&copy->metadata, from.metadata, 0);
  }
}

}  // namespace

bool NeedsGlobalHeader(Container container) {
  const AVOutputFormat* muxer = av_guess_format(MuxerName(container), nullptr, nullptr);
  return muxer != nullptr && (muxer->flags & AVFMT_GLOBALHEADER) != 0;
}

PartFile::PartFile(int fd, Container container, const AVCodecContext& video_encoder, AVRational frame_rate,
                   AVRational pixel_aspect, const AVFormatContext& source, const std::vector<KeptStream>& kept,
                   double start_seconds, double end_seconds)
    : Io(fd), Streams(kept.size(), nullptr), StartSeconds(start_seconds) {
  if (avformat_alloc_output_context2(&Output, nullptr, MuxerName(container), nullptr) < 0) throw std::bad_alloc();
  Output->pb = Io.Context();
  // Marks pb as the caller's, so the library opens and closes no file of its own.
  Output->flags |= AVFMT_FLAG_CUSTOM_IO;
  VideoStream = avformat_new_stream(Output, nullptr);
  if (VideoStream == nullptr || avcodec_parameters_from_context(VideoStream->codecpar, &video_encoder) < 0)
    throw std::bad_alloc();
  VideoStream->time_base = video_encoder.time_base;
  VideoStream->avg_frame_rate = frame_rate;
  VideoStream->sample_aspect_ratio = pixel_aspect;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A stream left out keeps its null slot, so Streams stays indexed by the source's stream
    // index.
    if (kept[i].Source == nullptr) continue;
    AVStream* stream = avformat_new_stream(Output, nullptr);
    if (stream == nullptr) throw std::bad_alloc();
    const int filled = kept[i].Encoder != nullptr ? avcodec_parameters_from_context(stream->codecpar, kept[i].Encoder)
                                                  : avcodec_parameters_copy(stream->codecpar, kept[i].Source->codecpar);
    if (filled < 0) throw std::bad_alloc();
    stream->codecpar->codec_tag = 0;  // the container's own tag for the codec
    stream->time_base = kept[i].Encoder != nullptr ? kept[i].Encoder->time_base : kept[i].Source->time_base;
    av_dict_copy(&stream->metadata, kept[i].Source->metadata, 0);  // language and title
    Streams[i] = stream;
  }
  av_dict_copy(&Output->metadata, source.metadata, 0);  // the title and the like
  CopyChapters(source, *Output, start_seconds, end_seconds);
  const int started = avformat_write_header(Output, nullptr);
  if (started < 0) WriteFailed("the file cannot be started", started, Io);
}

PartFile::~PartFile() { avformat_free_context(Output); }

void PartFile::Write(AVPacket& packet, AVRational from, int source_stream) {
  AVStream* to = source_stream < 0 ? VideoStream : Streams[static_cast<std::size_t>(source_stream)];
  if (source_stream < 0) Video += packet.size;
  // The shift is taken in `from`, before the rescale: a start of 10 s with from 1/90000 takes
  // 900000 off pts and dts.
  const std::int64_t shift = av_rescale_q(std::llround(StartSeconds * AV_TIME_BASE), AV_TIME_BASE_Q, from);
  if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
  if (packet.dts != AV_NOPTS_VALUE) packet.dts -= shift;
  packet.stream_index = to->index;
  packet.pos = -1;
  av_packet_rescale_ts(&packet, from, to->time_base);
  const int written = av_interleaved_write_frame(Output, &packet);
  if (written < 0) WriteFailed("the file cannot be written", written, Io);
}

std::int64_t PartFile::Finish() {
  const int finished = av_write_trailer(Output);
  // The flush comes before the checks so that a write refused in the trailer's last bytes is
  // caught too.
  avio_flush(Io.Context());
  if (Io.Error() != 0) WriteFailed("the file cannot be written", 0, Io);
  if (finished < 0) WriteFailed("the file cannot be finished", finished, Io);
  // The size from fstat, or -1 when fstat fails.
  return Io.Bytes();
}

}  // namespace framefit
