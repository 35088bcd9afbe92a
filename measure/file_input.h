#pragma once

// A film opened for FFmpeg's libraries as the file itself and nothing else.
//
// The name goes to open(2), not to FFmpeg's protocol layer, so "concat:a|b", "subfile,,...:x" or
// "http://..." is the name of a file and nothing more; the library reads the file through an
// AVIOContext on that descriptor; and any other file a demuxer asks for (the parts of an HLS or
// DASH playlist, a concat script's files, a QuickTime reference) is refused (io_open). A playlist
// is told by its first bytes (process/playlist.h) before the library sees any of them.

#include <string>

#include "measure/av_handles.h"

namespace framefit {

class FileInput {
 public:
  // Opens path and a format context reading it (avformat_open_input, probing included).
  // Throws MeasureFailure(CannotDecode) (measure/samples.h): "the file cannot be opened: <the
  // system's or the library's words>" ("No such file or directory", "a folder, not a file", "not
  // a regular file" for a FIFO, socket or device), "a playlist, not a video file".
  explicit FileInput(const std::string& path);
  ~FileInput();
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  AVFormatContext* Format() const { return Context.get(); }

 private:
  void Open(const std::string& path);
  void Release();  // what is held so far, in the order the library needs

  int Fd = -1;
  AVIOContext* Io = nullptr;  // freed after Context, which reads through it
  FormatHandle Context;
};

}  // namespace framefit
