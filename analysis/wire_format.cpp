#include "analysis/wire_format.h"

#include <bit>

namespace framefit {

void WireWriter::U32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::U64(std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  Bytes.append(text);
}

void WireWriter::Double(double value) { U64(std::bit_cast<std::uint64_t>(value)); }

std::uint32_t WireReader::U32() {
  const std::string_view bytes = Take(4);
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

std::uint64_t WireReader::U64() {
  const std::uint64_t low = U32();
  return low | (static_cast<std::uint64_t>(U32()) << 32);
}

double WireReader::Double() { return std::bit_cast<double>(U64()); }

std::uint32_t WireReader::Count(std::size_t least_bytes_each) {
  const std::uint32_t count = U32();
  if (least_bytes_each > 0 && count > Rest.size() / least_bytes_each) throw WireError("a count larger than the message can hold");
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

std::string EncodeRequest(const AnalysisRequest& request) {
  WireWriter writer;
  writer.Text(request.Path);
  writer.U32(request.TimeoutMilliseconds);
  return writer.Bytes;
}

AnalysisRequest DecodeRequest(std::string_view payload) {
  WireReader reader(payload);
  AnalysisRequest request;
  request.Path = reader.Text();
  request.TimeoutMilliseconds = reader.U32();
  reader.End();
  return request;
}

std::string EncodeResult(const AnalysisResult& result) {
  WireWriter writer;
  writer.U8(static_cast<std::uint8_t>(result.Stop));
  writer.Text(result.WidthText);
  writer.Text(result.HeightText);
  writer.Text(result.FrameRateText);
  writer.Double(result.FrameRatio);
  writer.Double(result.DisplayRatio);
  writer.U64(static_cast<std::uint64_t>(result.PlayTimeSeconds));
  writer.Text(result.PlayTimeText);
  writer.U8(result.FillsFrameRateBox ? 1 : 0);
  writer.U32(static_cast<std::uint32_t>(result.SummaryLines.size()));
  for (const std::string& line : result.SummaryLines) writer.Text(line);
  writer.Text(result.DurationText);
  writer.Text(result.ContainerText);
  writer.U32(static_cast<std::uint32_t>(result.AudioStreams.size()));
  for (const AudioStreamFacts& stream : result.AudioStreams) {
    writer.Text(stream.BitRateText);
    writer.Text(stream.FormatText);
    writer.Text(stream.SamplingRateText);
  }
  writer.Text(result.Reason);
  return writer.Bytes;
}

AnalysisResult DecodeResult(std::string_view payload) {
  WireReader reader(payload);
  AnalysisResult result;
  const std::uint8_t stop = reader.U8();
  if (stop > static_cast<std::uint8_t>(AnalysisStop::WorkerUnavailable)) throw WireError("an unknown analysis stop");
  result.Stop = static_cast<AnalysisStop>(stop);
  result.WidthText = reader.Text();
  result.HeightText = reader.Text();
  result.FrameRateText = reader.Text();
  result.FrameRatio = reader.Double();
  result.DisplayRatio = reader.Double();
  result.PlayTimeSeconds = static_cast<std::int64_t>(reader.U64());
  result.PlayTimeText = reader.Text();
  const std::uint8_t fills = reader.U8();
  if (fills > 1) throw WireError("a flag that is neither 0 nor 1");
  result.FillsFrameRateBox = fills == 1;
  const std::uint32_t count = reader.Count(4);  // each line takes at least its 4-byte length
  result.SummaryLines.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) result.SummaryLines.push_back(reader.Text());
  result.DurationText = reader.Text();
  result.ContainerText = reader.Text();
  const std::uint32_t streams = reader.Count(12);  // each stream takes at least three 4-byte lengths
  result.AudioStreams.resize(streams);
  for (AudioStreamFacts& stream : result.AudioStreams) {
    stream.BitRateText = reader.Text();
    stream.FormatText = reader.Text();
    stream.SamplingRateText = reader.Text();
  }
  result.Reason = reader.Text();
  reader.End();
  return result;
}

std::string Frame(std::string_view payload) {
  WireWriter writer;
  writer.U32(static_cast<std::uint32_t>(payload.size()));
  writer.Bytes.append(payload);
  return writer.Bytes;
}

std::optional<std::string> TakeFrame(std::string& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const std::uint32_t length = WireReader(std::string_view(buffer).substr(0, 4)).U32();
  if (length > MaxFrameBytes) throw WireError("a message longer than any the worker sends");
  if (buffer.size() - 4 < length) return std::nullopt;
  std::string payload = buffer.substr(4, length);
  buffer.erase(0, 4 + std::size_t{length});
  return payload;
}

}  // namespace framefit
