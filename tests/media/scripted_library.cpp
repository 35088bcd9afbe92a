/*
 * Implements the scripted MediaLibrary by appending one line per call to a record, in call order,
 * and answering queries from the table keyed by stream kind and parameter name. New hands out the
 * address of a member int, and Record checks each later handle against it, marking a mismatch in
 * the record rather than failing. Get and GetNumbered convert the UTF-8 answer to wide text and
 * throw when it does not convert. GetA returns the table's bytes as they stand. Option takes no
 * handle, so it is recorded without a handle check.
 */
#include "tests/media/scripted_library.h"

#include <optional>
#include <stdexcept>

#include "media/text_codec.h"

namespace framefit {
namespace {

// Spells the kind as it appears in the record, as in "Get Video Width".
const char* KindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::General: return "General";
    case StreamKind::Video: return "Video";
    case StreamKind::Audio: return "Audio";
    case StreamKind::Text: return "Text";
  }
  return "?";
}

}  // namespace

MediaLibrary::Handle ScriptedLibrary::New() {
  RecordedCalls.push_back("New");
  return &HandleTarget;
}

std::size_t ScriptedLibrary::Open(Handle handle, const std::wstring& file_name) {
  Record(handle, "Open " + FromWide(file_name));
  return OpenResult;
}

void ScriptedLibrary::Option(const std::wstring& name, const std::wstring& value) {
  RecordedCalls.push_back("Option " + FromWide(name) + "=" + FromWide(value));
}

void ScriptedLibrary::Inform(Handle handle) { Record(handle, "Inform"); }

std::wstring ScriptedLibrary::Get(Handle handle, StreamKind kind, const std::wstring& parameter) {
  const std::string name = FromWide(parameter);
  Record(handle, std::string("Get ") + KindName(kind) + " " + name);
  const std::string answer = Answer(kind, name);
  std::optional<std::wstring> wide = ToWide(answer);
  // Throws rather than returning empty text, so a badly written table shows up in the test instead
  // of looking like a value the file lacks.
  if (!wide) throw std::invalid_argument("scripted answer is not text in this locale: " + answer);
  return *wide;
}

std::wstring ScriptedLibrary::GetNumbered(Handle handle, StreamKind kind, std::size_t number,
                                          const std::wstring& parameter) {
  // For example, parameter L"BitRate" and number 1 give the key "BitRate#1" and the record line
  // "Get Audio BitRate#1".
  const std::string name = FromWide(parameter) + "#" + std::to_string(number);
  Record(handle, std::string("Get ") + KindName(kind) + " " + name);
  const std::optional<std::wstring> wide = ToWide(Answer(kind, name));
  if (!wide) throw std::invalid_argument("scripted answer is not text in this locale: " + name);
  return *wide;
}

std::string ScriptedLibrary::GetA(Handle handle, StreamKind kind, const std::string& parameter) {
  Record(handle, std::string("GetA ") + KindName(kind) + " " + parameter);
  return Answer(kind, parameter);
}

void ScriptedLibrary::RequestTerminate(Handle handle) { Record(handle, "RequestTerminate"); }

void ScriptedLibrary::Close(Handle handle) { Record(handle, "Close"); }

void ScriptedLibrary::Delete(Handle handle) { Record(handle, "Delete"); }

void ScriptedLibrary::Record(Handle handle, std::string call) {
  // Only the address New returned is accepted, so a handle from elsewhere or a stale copy shows up
  // in Calls().
  if (handle != &HandleTarget) call += " (wrong handle)";
  RecordedCalls.push_back(std::move(call));
}

std::string ScriptedLibrary::Answer(StreamKind kind, const std::string& parameter) const {
  const auto found = ScriptedAnswers.find({kind, parameter});
  // A missing key gives an empty string, which Get widens to empty wide text without error.
  return found != ScriptedAnswers.end() ? found->second : std::string();
}

}  // namespace framefit
