/*
 * Encodes and decodes the fields of a message. The writer appends little-endian bytes to Bytes.
 * The reader consumes its message view from the front through Take, which throws WireError before
 * passing the end, so each getter returns a whole field or throws. Limits on texts and counts are
 * checked on their prefix, before any bytes are copied.
 */
#include "process/wire.h"

#include <bit>

namespace framefit {

void WireWriter::U32(std::uint32_t value) {
  // Least significant byte first: 0x11223344 goes out as 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::U64(std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  Bytes.append(text);
}

// bit_cast keeps every bit, so NaN payloads and the sign of zero survive the trip.
void WireWriter::Double(double value) { U64(std::bit_cast<std::uint64_t>(value)); }

WireReader::WireReader(std::string_view message) : Rest(message) {
  if (message.size() > MaxMessageBytes) throw WireError("a message longer than any either side sends");
}

std::uint32_t WireReader::U32() {
  const std::string_view bytes = Take(4);
  std::uint32_t value = 0;
  // Builds the value from the last byte down: bytes 44 33 22 11 give 0x11223344.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

std::uint64_t WireReader::U64() {
  // The low word is read in its own statement because the operands of | are unsequenced; this
  // fixes the order to match what U64 writes.
  const std::uint64_t low = U32();
  return low | (static_cast<std::uint64_t>(U32()) << 32);
}

std::string WireReader::Text(std::size_t longest) {
  const std::uint32_t length = U32();
  // The limit is checked before Take, so an over-long length copies nothing.
  if (length > longest) throw WireError("a text longer than any a file gives");
  return std::string(Take(length));
}

double WireReader::Double() { return std::bit_cast<double>(U64()); }

std::uint32_t WireReader::Count(std::size_t most, const char* what) {
  const std::uint32_t count = U32();
  if (count > most) throw WireError(what);
  return count;
}

std::uint32_t WireReader::CountFitting(std::size_t least_bytes_each) {
  const std::uint32_t count = U32();
  // Dividing avoids overflow in count * size: with 100 bytes left and 8 bytes each, at most 12
  // items pass. least_bytes_each must not be 0.
  if (count > Rest.size() / least_bytes_each) throw WireError("a count larger than the message can hold");
  return count;
}

void WireReader::End() const {
  if (!Rest.empty()) throw WireError("a message has bytes after its end");
}

std::string_view WireReader::Take(std::size_t count) {
  if (count > Rest.size()) throw WireError("a message ends too early");
  const std::string_view taken = Rest.substr(0, count);
  Rest.remove_prefix(count);
  return taken;
}

}  // namespace framefit
