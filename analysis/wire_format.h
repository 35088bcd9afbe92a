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

// The pieces every message is made of, for the analysis's messages here and the measurement's
// (analysis/measure_wire.h).
class WireWriter {
 public:
  void U8(std::uint8_t value) { Bytes.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Text(std::string_view text);
  void Double(double value);

  std::string Bytes;
};

// Reads what a WireWriter wrote, in the same order; each call throws WireError when the message
// ends too early.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : Rest(bytes) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32();
  std::uint64_t U64();
  std::string Text() { return std::string(Take(U32())); }
  double Double();
  // A count of items that take at least least_bytes_each bytes each: a count beyond the bytes
  // left is a lie (WireError), caught before anything is reserved for it.
  std::uint32_t Count(std::size_t least_bytes_each);
  void End() const;  // throws WireError when bytes are left

 private:
  std::string_view Take(std::size_t count);
  std::string_view Rest;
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
