#pragma once

#include <cstddef>
#include <string>

namespace framefit {

// Stream kinds as the library numbers them; the summary reads stream 0 of each, the plan for a
// file size every audio stream, the numbers of the analysis every audio and subtitle ("Text") stream.
enum class StreamKind { General = 0, Video = 1, Audio = 2, Text = 3 };

// The calls of the library's C interface that an analysis makes. Every result is copied into the
// program's own text before the call returns, since the library reuses its result memory.
// A test can put a scripted library in its place.
class MediaLibrary {
 public:
  using Handle = void*;
  virtual ~MediaLibrary() = default;
  virtual Handle New() = 0;                                             // MediaInfo_New
  // MediaInfo_Open: 0 when the file could not be opened (missing, a folder); any file that opens
  // answers 1, whether or not its format is known.
  virtual std::size_t Open(Handle handle, const std::wstring& file_name) = 0;
  virtual void Option(const std::wstring& name, const std::wstring& value) = 0;  // MediaInfo_Option, null handle
  virtual void Inform(Handle handle) = 0;  // MediaInfo_Inform(handle, 0), result unused
  // MediaInfo_Get, stream 0, info 1 (text), search 0 (by name); a null result gives empty text.
  virtual std::wstring Get(Handle handle, StreamKind kind, const std::wstring& parameter) = 0;
  // The same for stream number `number` of its kind (0 is the first).
  virtual std::wstring GetNumbered(Handle handle, StreamKind kind, std::size_t number, const std::wstring& parameter) = 0;
  // MediaInfoA_Get, the same with 8-bit text.
  virtual std::string GetA(Handle handle, StreamKind kind, const std::string& parameter) = 0;
  // MediaInfo_Option(handle, "File_RequestTerminate", ""): asks a run that is still inside Open to
  // give up soon; called from another thread than the one in Open.
  virtual void RequestTerminate(Handle handle) = 0;
  virtual void Close(Handle handle) = 0;   // MediaInfo_Close
  virtual void Delete(Handle handle) = 0;  // MediaInfo_Delete
};

// The real library, linked at build time (bound when the process loads).
MediaLibrary& SystemMediaLibrary();

}  // namespace framefit
