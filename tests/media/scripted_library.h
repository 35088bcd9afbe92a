#pragma once

// A media library for tests and fuzzers: it answers queries from a table and records every call.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/media_library.h"

namespace framefit {

class ScriptedLibrary final : public MediaLibrary {
 public:
  // Answers of Get and GetA by stream kind and parameter name, as UTF-8; a query not in the table
  // answers empty text, as the real library does for a value the file lacks.
  using Answers = std::map<std::pair<StreamKind, std::string>, std::string>;

  // Open answers open_result: 1 as for any file that opens, 0 as for a missing one.
  explicit ScriptedLibrary(Answers answers = {}, std::size_t open_result = 1)
      : ScriptedAnswers(std::move(answers)), OpenResult(open_result) {}

  // Every call so far, in order: "New", "Option Legacy=1", "Open /a/b.avi", "Inform",
  // "Get Video Width", "GetA Video AspectRatio", "Close", "Delete". A call given a handle other
  // than the one New returned ends in " (wrong handle)".
  const std::vector<std::string>& Calls() const { return RecordedCalls; }
  // Puts an event of the test's own (a write to a box, say) into the same record.
  void Note(std::string event) { RecordedCalls.push_back(std::move(event)); }

  Handle New() override;
  std::size_t Open(Handle handle, const std::wstring& file_name) override;
  void Option(const std::wstring& name, const std::wstring& value) override;
  void Inform(Handle handle) override;
  // Throws std::invalid_argument when the answer is not valid text in the current locale.
  std::wstring Get(Handle handle, StreamKind kind, const std::wstring& parameter) override;
  // Answered from the table under "<parameter>#<number>": ("BitRate#1") for the second stream.
  std::wstring GetNumbered(Handle handle, StreamKind kind, std::size_t number, const std::wstring& parameter) override;
  std::string GetA(Handle handle, StreamKind kind, const std::string& parameter) override;
  void RequestTerminate(Handle handle) override;
  void Close(Handle handle) override;
  void Delete(Handle handle) override;

 private:
  void Record(Handle handle, std::string call);
  std::string Answer(StreamKind kind, const std::string& parameter) const;

  Answers ScriptedAnswers;
  std::size_t OpenResult;
  std::vector<std::string> RecordedCalls;
  int HandleTarget = 0;  // New hands out its address
};

}  // namespace framefit
