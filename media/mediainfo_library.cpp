/*
 * Binds the MediaLibrary interface to the library's statically linked C functions. Each override
 * forwards its arguments to one MediaInfo_ call: Get and GetA fix stream 0, and every Get asks for
 * text looked up by name. A returned pointer is copied into an owned string, which is empty when
 * the pointer is null. SystemMediaLibrary hands every caller the same function-local instance.
 */
#include "media/media_library.h"

// The static-linking variant of the library's header declares its exported C functions; the
// default header would load the library at run time instead. UNICODE selects the wide calls
// under the MediaInfo_ names.
#ifndef UNICODE
#define UNICODE
#endif
#include <MediaInfoDLL/MediaInfoDLL_Static.h>

namespace framefit {
namespace {

// Get asks for a parameter's text value rather than its other descriptions, and looks the
// parameter up by its name rather than its position.
constexpr MediaInfo_info_C InfoText = MediaInfo_Info_Text;
constexpr MediaInfo_info_C SearchByName = MediaInfo_Info_Name;

// The cast holds only while StreamKind's numbers match the library's own stream numbering, as
// General = 0 through Text = 3 are declared to.
MediaInfo_stream_C ToStream(StreamKind kind) { return static_cast<MediaInfo_stream_C>(kind); }

class MediainfoLibrary final : public MediaLibrary {
 public:
  Handle New() override { return MediaInfo_New(); }
  std::size_t Open(Handle handle, const std::wstring& file_name) override {
    return MediaInfo_Open(handle, file_name.c_str());
  }
  // A null handle makes the option apply to the whole library, not to one analysis.
  void Option(const std::wstring& name, const std::wstring& value) override {
    MediaInfo_Option(nullptr, name.c_str(), value.c_str());
  }
  void Inform(Handle handle) override { MediaInfo_Inform(handle, 0); }
  std::wstring Get(Handle handle, StreamKind kind, const std::wstring& parameter) override {
    const wchar_t* result = MediaInfo_Get(handle, ToStream(kind), 0, parameter.c_str(), InfoText, SearchByName);
    return result != nullptr ? std::wstring(result) : std::wstring();
  }
  std::wstring GetNumbered(Handle handle, StreamKind kind, std::size_t number, const std::wstring& parameter) override {
    const wchar_t* result = MediaInfo_Get(handle, ToStream(kind), number, parameter.c_str(), InfoText, SearchByName);
    return result != nullptr ? std::wstring(result) : std::wstring();
  }
  std::string GetA(Handle handle, StreamKind kind, const std::string& parameter) override {
    const char* result = MediaInfoA_Get(handle, ToStream(kind), 0, parameter.c_str(), InfoText, SearchByName);
    return result != nullptr ? std::string(result) : std::string();
  }
  // Unlike Option, this option is bound to one handle, so it reaches only the run that handle is
  // inside.
  void RequestTerminate(Handle handle) override { MediaInfo_Option(handle, L"File_RequestTerminate", L""); }
  void Close(Handle handle) override { MediaInfo_Close(handle); }
  void Delete(Handle handle) override { MediaInfo_Delete(handle); }
};

}  // namespace

MediaLibrary& SystemMediaLibrary() {
  // Built on the first call, with initialisation that is thread-safe under C++11 rules, and then
  // shared by every later caller.
  static MediainfoLibrary library;
  return library;
}

}  // namespace framefit
