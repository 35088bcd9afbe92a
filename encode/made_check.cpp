/*
 * Reads a made file back through the descriptor the worker already holds and compares it, frame by
 * frame, with its source decoded again, giving the mean SSIM. MadeInput gives FFmpeg custom I/O
 * that reads with pread at an offset of its own, and owns the format context and decoder built on
 * it. MadeFileSsim runs ReadFilm over the source and pulls one made picture for each source
 * picture. It then counts any made pictures left over and fails unless the counts match what was
 * made.
 */
#include "encode/made_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "core/number_text.h"
#include "encode/film_source.h"
#include "measure/comparison.h"

namespace framefit {
namespace {

// FFmpeg's own default for a file's read buffer (IO_BUFFER_SIZE in its aviobuf.c).
constexpr int ReadBufferBytes = 32768;

// Read-back failures are CannotEncode, unlike the source's, which are CannotRead.
[[noreturn]] void CannotReadBack(const std::string& why) {
  FailMaking(MakeStop::CannotEncode, "the made file cannot be read back: " + why);
}

// Any other file a demuxer would open.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The made file's video decoded from its start through its descriptor, at an offset of its own: the
// descriptor's position stays the caller's.
class MadeInput {
 public:
  MadeInput(int fd, int threads) : Fd(fd) {
    // The buffer comes from av_malloc because the AVIO context owns it from here on; write flag 0
    // with no write callback makes it read-only.
    auto* buffer = static_cast<unsigned char*>(av_malloc(ReadBufferBytes));
    if (buffer == nullptr) throw std::bad_alloc();
    Io = avio_alloc_context(buffer, ReadBufferBytes, 0, this, &MadeInput::Read, nullptr, &MadeInput::Seek);
    if (Io == nullptr) {
      av_free(buffer);
      throw std::bad_alloc();
    }
    // A throwing constructor runs no destructor, so Release must free here what was made so far.
    try {
      Open(threads);
    } catch (...) {
      Release();
      throw;
    }
  }
  ~MadeInput() { Release(); }
  MadeInput(const MadeInput&) = delete;
  MadeInput& operator=(const MadeInput&) = delete;

  // The next picture into frame; false at the end of the file.
  bool Next(AVFrame& frame) {
    for (;;) {
      const int got = avcodec_receive_frame(Decoder.get(), &frame);
      if (got == 0) return true;
      if (got == AVERROR_EOF) return false;
      // At the end of the file the decoder is flushed with a null packet; the following receives
      // give its held pictures, then AVERROR_EOF.
      if (av_read_frame(Context.get(), Packet.get()) < 0) {
        avcodec_send_packet(Decoder.get(), nullptr);
        continue;
      }
      if (Packet->stream_index == Video) avcodec_send_packet(Decoder.get(), Packet.get());
      av_packet_unref(Packet.get());
    }
  }

 private:
  void Open(int threads) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) throw std::bad_alloc();
    format->pb = Io;
    // With CUSTOM_IO, closing the format context leaves Io alone; Release frees it afterwards.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseOtherFiles;
    // No path is given: all reading goes through pb.
    int error = avformat_open_input(&format, "", nullptr, nullptr);  // frees format on failure
    if (error < 0) CannotReadBack(AvErrorText(error));
    Context.reset(format);
    error = avformat_find_stream_info(format, nullptr);
    if (error < 0) CannotReadBack(AvErrorText(error));
    const AVCodec* decoder = nullptr;
    Video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (Video < 0 || decoder == nullptr) CannotReadBack("no video it can decode");
    Decoder.reset(avcodec_alloc_context3(decoder));
    if (!Decoder) throw std::bad_alloc();
    error = avcodec_parameters_to_context(Decoder.get(), format->streams[Video]->codecpar);
    if (error >= 0) {
      Decoder->thread_count = threads;
      error = avcodec_open2(Decoder.get(), decoder, nullptr);
    }
    if (error < 0) CannotReadBack(AvErrorText(error));
  }

  void Release() {
    // Freed in this order because the format context still reads through Io until it is closed.
    Decoder.reset();
    Context.reset();
    if (Io != nullptr) av_freep(&Io->buffer);  // the library may have put a buffer of its own in place
    avio_context_free(&Io);
  }

  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MadeInput*>(opaque);
    ssize_t got = -1;
    do {
      // pread leaves the descriptor's own offset untouched; an interrupted read is tried again.
      got = pread(self->Fd, buffer, static_cast<std::size_t>(size), self->Position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    self->Position += got;
    return static_cast<int>(got);
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MadeInput*>(opaque);
    struct stat status {};
    // fstat on each seek gives the file's current size for AVSEEK_SIZE and SEEK_END.
    if (fstat(self->Fd, &status) != 0) return AVERROR(errno);
    std::int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return status.st_size;
      case SEEK_SET: break;
      case SEEK_CUR: at += self->Position; break;
      // For example, SEEK_END with offset -100 on a 5000-byte file moves to 4900.
      case SEEK_END: at += status.st_size; break;
      default: return AVERROR(EINVAL);
    }
    // Positions past the end are allowed: the next Read then returns AVERROR_EOF.
    if (at < 0) return AVERROR(EINVAL);
    self->Position = at;
    return at;
  }

  int Fd;
  std::int64_t Position = 0;
  AVIOContext* Io = nullptr;  // freed after Context, which reads through it
  FormatHandle Context;
  int Video = -1;
  CodecHandle Decoder;
  PacketHandle Packet = NewPacket();
};

}  // namespace

double MadeFileSsim(const MakeFileRequest& request, const CropRect& picture, int made_fd, std::int64_t made_frames,
                    MakeProgress step, const MakeProgressCallback& progress, const std::atomic<bool>* cancel) {
  const int threads = static_cast<int>(request.Jobs);
  Source source = OpenSource(request.Path, threads);
  MadeInput made(made_fd, threads);
  FrameComparison compared(picture, request.Size, source.FrameRate);
  // Each source frame whole, in yuv420p, as the samples hold them: the comparison cuts it.
  const AVCodecParameters& stored = *source.Format->streams[source.Video]->codecpar;
  // The source is read whole and unscaled, only converted to yuv420p; the comparison applies the
  // crop itself.
  const CropRect whole{stored.width, stored.height, 0, 0};
  FrameHandle back = NewFrame();
  std::int64_t made_read = 0;
  bool made_ended = false;
  // After the first false from Next, made is never asked again; made_read counts the pictures that
  // were read.
  const auto next_made = [&] {
    if (made_ended || !made.Next(*back)) {
      made_ended = true;
      return false;
    }
    ++made_read;
    return true;
  };
  step.Frames = 0;
  if (progress) progress(step);
  ReadFilm(source, whole, {whole.Width, whole.Height}, cancel, [](AVPacket&) {}, [&](AVFrame& reference) {
    // Once the made file ends, no more references: the graph would hold each one for a picture.
    if (next_made()) {
      if (back->format != AV_PIX_FMT_YUV420P || back->width != request.Size.Width || back->height != request.Size.Height)
        FailMaking(MakeStop::CannotEncode, "the made file reads back in another picture format or size");
      compared.AddReference(reference);
      // Each made picture is paired with the source frame's number, taken from reference.pts.
      compared.AddDecoded(*back, reference.pts);
      av_frame_unref(back.get());
    }
    // pts counts from 0, so frame 7 makes Frames 8, the first progress call after the start one.
    step.Frames = reference.pts + 1;
    if (progress && step.Frames % ProgressFrames == 0) progress(step);
  });
  while (next_made()) av_frame_unref(back.get());  // pictures beyond the source's, counted
  compared.Finish();
  // For example, 1,200 read where 1,234 were made fails, and so does a made file longer than its
  // source, whose extra pictures are never compared.
  if (made_read != made_frames || static_cast<std::int64_t>(compared.Compared()) != made_frames)
    FailMaking(MakeStop::CannotEncode, "the made file reads back as " + GroupThousands(std::to_string(made_read)) +
                                           " frames where " + GroupThousands(std::to_string(made_frames)) + " were made");
  return compared.Ssim();
}

}  // namespace framefit
