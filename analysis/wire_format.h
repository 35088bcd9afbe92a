#pragma once

// How a request and its answers travel between a program and its analysis worker. They go over a
// SOCK_SEQPACKET socket pair, which keeps each message whole and apart from the next, so a message
// is just its bytes: no length in front, no reassembly. Inside, a text is its length (4 bytes) and
// its bytes, exactly as they are (a path need not be UTF-8); a double is its 8 bytes of IEEE bits,
// so it arrives bit for bit; integers are little-endian.
//
// The program sends one request per file; the worker answers each with two messages: "started"
// when it takes the request (the deadline counts from there), then the result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/analysis_result.h"

namespace framefit {

// No message of ours is longer: the largest result that decodes (about 173 KiB with every audio
// and subtitle stream at its longest, see wire_format.cpp) fits, and a socket pair's default send
// buffer (about 208 KiB) takes it in one message. A reader takes up to one byte more, so that a
// longer message shows as one.
inline constexpr std::size_t MaxMessageBytes = 192u << 10;

// A message that does not decode: a broken or hostile peer.
class WireError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
