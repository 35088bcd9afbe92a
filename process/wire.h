#pragma once

// The messages between a program and its worker processes, whatever they carry. They go over a
// SOCK_SEQPACKET socket pair, which keeps each message whole and apart from the next, so a message
// is just its bytes: no length in front, no reassembly. Inside, a text is its length (4 bytes) and
// its bytes, exactly as they are (a path need not be UTF-8); a double is its 8 bytes of IEEE bits,
// so it arrives bit for bit; integers are little-endian.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace framefit {

// No message of ours is longer: the largest analysis result that decodes (about 173 KiB with every
// audio and subtitle stream at its longest, see analysis/wire_format.cpp) fits, and a socket
// pair's default send buffer (about 208 KiB) takes it in one message. A reader takes up to one
// byte more, so that a longer message shows as one.
inline constexpr std::size_t MaxMessageBytes = 192u << 10;

// The most descriptors that ride along one message (SCM_RIGHTS): a making's files, one a part (99
// at most, core/target_size.h's MaxParts); the kernel takes up to 253 (SCM_MAX_FD).
inline constexpr int MaxMessageFiles = 99;

// A message that does not decode: a broken or hostile peer.
class WireError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The pieces every message is made of: the analysis's (analysis/wire_format.h) and the
// measurement's (measure_client/measure_wire.h).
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
// ends too early or a bound below is passed. A whole message, refused at once when it is longer
// than MaxMessageBytes, which no side sends.
class WireReader {
 public:
  explicit WireReader(std::string_view message);

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32();
  std::uint64_t U64();
  std::string Text(std::size_t longest = std::string::npos);  // refused when longer than longest
  double Double();
  // A count of items, refused above most (what is the WireError's text).
  std::uint32_t Count(std::size_t most, const char* what);
  // A count of items that take at least least_bytes_each bytes each: one beyond the bytes left is
  // a lie, refused before anything is reserved for it.
  std::uint32_t CountFitting(std::size_t least_bytes_each);
  void End() const;  // throws WireError when bytes are left

 private:
  std::string_view Take(std::size_t count);
  std::string_view Rest;
};

}  // namespace framefit
