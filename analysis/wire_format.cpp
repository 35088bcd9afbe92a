#include "analysis/wire_format.h"

#include <bit>
#include <cstring>

namespace framefit {
namespace {

class Writer {
 public:
  void U8(std::uint8_t value) { Bytes.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
  }
  void U64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
  }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    Bytes.append(text);
  }
  void Double(double value) { U64(std::bit_cast<std::uint64_t>(value)); }

  std::string Bytes;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : Rest(bytes) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint32_t U32() {
    const std::string_view bytes = Take(4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return value;
  }
  std::uint64_t U64() {
    const std::uint64_t low = U32();
    return low | (static_cast<std::uint64_t>(U32()) << 32);
  }
  std::string Text() { return std::string(Take(U32())); }
  double Double() { return std::bit_cast<double>(U64()); }
  void End() const {
    if (!Rest.empty()) throw WireError("a message has bytes after its end");
  }

 private:
  std::string_view Take(std::size_t count) {
    if (count > Rest.size()) throw WireError("a message ends too early");
    const std::string_view taken = Rest.substr(0, count);
    Rest.remove_prefix(count);
    return taken;
  }
  std::string_view Rest;
};

}  // namespace

std::string EncodeRequest(const AnalysisRequest& request) {
  Writer writer;
  writer.Text(request.Path);
  writer.U32(request.TimeoutMilliseconds);
  return writer.Bytes;
}

AnalysisRequest DecodeRequest(std::string_view payload) {
  Reader reader(payload);
  AnalysisRequest request;
  request.Path = reader.Text();
  request.TimeoutMilliseconds = reader.U32();
  reader.End();
  return request;
}

std::string EncodeResult(const AnalysisResult& result) {
  Writer writer;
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
    writer.Text(stream.StreamSizeText);
  }
  writer.U32(static_cast<std::uint32_t>(result.SubtitleStreams.size()));
  for (const SubtitleStreamFacts& stream : result.SubtitleStreams) {
    writer.Text(stream.FormatText);
    writer.Text(stream.StreamSizeText);
  }
  writer.Text(result.Reason);
  return writer.Bytes;
}

AnalysisResult DecodeResult(std::string_view payload) {
  Reader reader(payload);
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
  // Each line takes at least its 4-byte length, so a count beyond the bytes left is a lie.
  const std::uint32_t count = reader.U32();
  if (count > payload.size() / 4) throw WireError("more summary lines than the message can hold");
  result.SummaryLines.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) result.SummaryLines.push_back(reader.Text());
  result.DurationText = reader.Text();
  result.ContainerText = reader.Text();
  // Each audio stream takes at least four 4-byte lengths, each subtitle stream two.
  const std::uint32_t streams = reader.U32();
  if (streams > payload.size() / 16) throw WireError("more audio streams than the message can hold");
  result.AudioStreams.resize(streams);
  for (AudioStreamFacts& stream : result.AudioStreams) {
    stream.BitRateText = reader.Text();
    stream.FormatText = reader.Text();
    stream.SamplingRateText = reader.Text();
    stream.StreamSizeText = reader.Text();
  }
  const std::uint32_t subtitles = reader.U32();
  if (subtitles > payload.size() / 8) throw WireError("more subtitle streams than the message can hold");
  result.SubtitleStreams.resize(subtitles);
  for (SubtitleStreamFacts& stream : result.SubtitleStreams) {
    stream.FormatText = reader.Text();
    stream.StreamSizeText = reader.Text();
  }
  result.Reason = reader.Text();
  reader.End();
  return result;
}

std::string Frame(std::string_view payload) {
  Writer writer;
  writer.U32(static_cast<std::uint32_t>(payload.size()));
  writer.Bytes.append(payload);
  return writer.Bytes;
}

std::optional<std::string> TakeFrame(std::string& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const std::uint32_t length = Reader(std::string_view(buffer).substr(0, 4)).U32();
  if (length > MaxFrameBytes) throw WireError("a message longer than any the worker sends");
  if (buffer.size() - 4 < length) return std::nullopt;
  std::string payload = buffer.substr(4, length);
  buffer.erase(0, 4 + std::size_t{length});
  return payload;
}

}  // namespace framefit
