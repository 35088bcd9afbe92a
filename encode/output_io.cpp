/*
 * Turns the caller's descriptor into an AVIOContext for a muxer: buffered writes go through Write,
 * which loops until every byte is written, and seeks go through Seek onto lseek. The first refused
 * write or seek is kept in SystemError and makes every later Write fail at once, so the muxer
 * stops.
 */
#include "encode/output_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace framefit {
namespace {

// The muxers write in pieces of this size; 64 KiB keeps system calls few at any bitrate.
constexpr int BufferBytes = 64 * 1024;

}  // namespace

OutputIo::OutputIo(int fd) : Fd(fd) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(BufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  // Write flag 1 and this as opaque let the static callbacks reach Fd and SystemError; no read
  // callback is given.
  Io = avio_alloc_context(buffer, BufferBytes, 1, this, nullptr, &OutputIo::Write, &OutputIo::Seek);
  if (Io == nullptr) {
    av_free(buffer);
    throw std::bad_alloc();
  }
}

OutputIo::~OutputIo() {
  if (Io != nullptr) av_freep(&Io->buffer);
  avio_context_free(&Io);
}

void EmptyFile(int fd) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
    throw std::system_error(errno, std::generic_category(), "the file cannot be emptied for another attempt");
}

std::int64_t OutputIo::Bytes() const {
  struct stat status {};
  return fstat(Fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

int OutputIo::Write(void* opaque, std::uint8_t* data, int size) {
  auto* self = static_cast<OutputIo*>(opaque);
  if (self->SystemError != 0) return AVERROR(self->SystemError);
  int left = size;
  while (left > 0) {
    const ssize_t written = ::write(self->Fd, data, static_cast<std::size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so it is taken as a full disk.
      self->SystemError = written < 0 ? errno : ENOSPC;
      return AVERROR(self->SystemError);
    }
    data += written;
    left -= static_cast<int>(written);
  }
  return size;
}

std::int64_t OutputIo::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<OutputIo*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat status {};
    return fstat(self->Fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is a hint for the library, not a whence that lseek knows, so it is masked off.
  const off_t at = lseek(self->Fd, offset, whence & ~AVSEEK_FORCE);
  if (at < 0) {
    self->SystemError = errno;
    return AVERROR(errno);
  }
  return at;
}

}  // namespace framefit
