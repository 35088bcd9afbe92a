#pragma once

// How a request and an answer travel between a program and its analysis worker over a pipe. Each
// message is a frame: its length as 4 bytes (little-endian), then that many bytes. Inside, a text
// is its length (4 bytes) and its bytes, exactly as they are (a path need not be UTF-8); a double
// is its 8 bytes of IEEE bits, so it arrives bit for bit; integers are little-endian.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/analysis_result.h"

namespace framefit {

// No message of ours comes near this; a longer frame means the other side is broken.
inline constexpr std::uint32_t MaxFrameBytes = 64u << 20;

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
AnalysisRequest DecodeRequest(std::string_view payload);  // throws WireError

std::string EncodeResult(const AnalysisResult& result);
AnalysisResult DecodeResult(std::string_view payload);  // throws WireError; DecodeResult(EncodeResult(r)) == r

// Frame(payload) = its length as 4 bytes, then payload.
std::string Frame(std::string_view payload);

// Takes one whole frame off the front of buffer, if buffer holds one: its payload. Throws WireError
// for a length above MaxFrameBytes.
std::optional<std::string> TakeFrame(std::string& buffer);

}  // namespace framefit
