#include "measure/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "process/playlist.h"
#include "measure/samples.h"

namespace framefit {
namespace {

// FFmpeg's own default for a file's read buffer (IO_BUFFER_SIZE in its aviobuf.c).
constexpr int ReadBufferBytes = 32768;

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  const ssize_t got = read(*static_cast<int*>(opaque), buffer, static_cast<std::size_t>(size));
  if (got < 0) return AVERROR(errno);
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
  }
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// Every other file a demuxer would open.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

[[noreturn]] void CannotOpen(const std::string& why) {
  throw MeasureFailure(MeasureStop::CannotDecode, "the file cannot be opened: " + why);
}

}  // namespace

FileInput::FileInput(const std::string& path) {
  try {
    Open(path);
  } catch (...) {
    Release();
    throw;
  }
}

FileInput::~FileInput() { Release(); }

void FileInput::Open(const std::string& path) {
  // Without blocking, so that a FIFO put in the file's place cannot hold the worker; judged by
  // what was opened.
  Fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) CannotOpen(std::strerror(errno));
  struct stat status {};
  if (fstat(Fd, &status) != 0) CannotOpen(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) CannotOpen("a folder, not a file");
  if (!S_ISREG(status.st_mode)) CannotOpen("not a regular file");
  std::string first(PlaylistProbeBytes, '\0');
  const ssize_t got = pread(Fd, first.data(), first.size(), 0);
  if (got < 0) CannotOpen(std::strerror(errno));
  first.resize(static_cast<std::size_t>(got));
  if (IsPlaylist(first)) throw MeasureFailure(MeasureStop::CannotDecode, std::string(PlaylistReason));

  auto* buffer = static_cast<unsigned char*>(av_malloc(ReadBufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  Io = avio_alloc_context(buffer, ReadBufferBytes, 0, &Fd, ReadPacket, nullptr, Seek);
  if (Io == nullptr) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) throw std::bad_alloc();
  format->pb = Io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = RefuseOtherFiles;
  // On failure the library frees the context (not Io, which is this object's).
  const int error = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (error < 0) CannotOpen(AvErrorText(error));
  Context.reset(format);
}

void FileInput::Release() {
  Context.reset();
  if (Io != nullptr) {
    av_freep(&Io->buffer);  // the library may have put a buffer of its own in place of the first
    avio_context_free(&Io);
  }
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

}  // namespace framefit
