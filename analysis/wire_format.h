#pragma once

// How a request and its answers travel between a program and its analysis worker, as messages
// made of the pieces of process/wire.h.
//
// The program sends one request per file; the worker answers each with two messages: "started"
// when it takes the request (the deadline counts from there), then the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_result.h"
#include "process/wire.h"

namespace framefit {

struct AnalysisRequest {
  std::string Path;                  // the file's name, byte for byte
  std::uint32_t TimeoutMilliseconds = 0;  // when the worker asks the library to stop
  bool operator==(const AnalysisRequest&) const = default;
};

std::string EncodeRequest(const AnalysisRequest& request);
AnalysisRequest DecodeRequest(std::string_view message);  // throws WireError

// The worker's first answer to a request: it has taken it and starts on the file.
std::string EncodeStarted();
// The worker's last answer: the result. Its texts, lines and streams must keep to the limits in
// analysis/analysis_result.h, as AnalyzeMedia's do.
std::string EncodeResult(const AnalysisResult& result);
// Either answer: nullopt for "started", else the result. Throws WireError for anything else, and
// for a result beyond the limits of analysis/analysis_result.h (more than MaxSummaryLines lines,
// more than MaxAudioStreams audio or MaxSubtitleStreams subtitle streams, a text longer than
// MaxResultTextBytes, a stream's text longer than MaxLibraryTextBytes) or longer than
// MaxMessageBytes. DecodeAnswer(EncodeResult(r)) == r; DecodeAnswer(EncodeStarted()) == nullopt.
std::optional<AnalysisResult> DecodeAnswer(std::string_view message);

}  // namespace framefit
