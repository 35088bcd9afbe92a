#pragma once

// The made file's bytes go to a descriptor the program opened, never to a path: the encoding
// process can write that one file and nothing else.

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace framefit {

// An AVIOContext that writes to and seeks in fd (which stays the caller's, open for writing and
// seekable: the AVI index, the MP4 moov box and Matroska's cues are written back over the start).
// One context an attempt: a second attempt empties the file (EmptyFile) and makes a new one.
// A write the system refuses (a full disk: ENOSPC) is kept as the first error and ends every later
// write; the muxer then stops with the library's error, and Failure() says what the system said.
class OutputIo {
 public:
  explicit OutputIo(int fd);
  ~OutputIo();
  OutputIo(const OutputIo&) = delete;
  OutputIo& operator=(const OutputIo&) = delete;

  AVIOContext* Context() { return Io; }
  // The bytes at the end of the file once the muxer is done (its trailer written and flushed).
  std::int64_t Bytes() const;
  // 0, or the errno of the first write or seek the system refused.
  int Error() const { return SystemError; }

 private:
  static int Write(void* opaque, std::uint8_t* data, int size);  // FFmpeg 5.1: not const
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  int Fd;
  int SystemError = 0;
  AVIOContext* Io = nullptr;
};

// Cuts fd to 0 bytes and puts its position at the start. Throws std::system_error.
void EmptyFile(int fd);

}  // namespace framefit
