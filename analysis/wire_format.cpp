/*
 * Lays out the analysis request and the worker's two answers with WireWriter and WireReader.
 * EncodeResult writes a kind byte and then every field of the result in one fixed order. Each
 * stream list goes as a count followed by the texts named in AudioTexts, SubtitleTexts or
 * VideoTexts. ReadResult reads the same order back, so a field added to one must go at the same
 * place in the other. Decoding caps every count and text length, and a static_assert checks that
 * the largest result within those caps fits in one message.
 */
#include "analysis/wire_format.h"

#include <array>

namespace framefit {

namespace {

// The first byte of an answer says which it is.
enum class AnswerKind : std::uint8_t { Started = 1, Result = 2 };

// The largest result that DecodeAnswer takes: the kind, the fixed fields (stop, two ratios, the
// seconds, the two flags, three counts), every text of its own (three frame texts, the play time, the
// lines, duration, container, the reason) and every text of a stream (six an audio stream, four a
// subtitle stream, six of the video) at its longest, each with its 4-byte length.
constexpr std::size_t FixedResultBytes = 1 + 1 + 8 + 8 + 8 + 1 + 1 + 4 + 4 + 4;
// Width, height and frame rate, the play time, each summary line, duration and container, and the
// reason.
constexpr std::size_t MostResultTexts = 3 + 1 + MaxSummaryLines + 2 + 1;
// The final 6 is the one video stream, which has no count.
constexpr std::size_t MostStreamTexts = 6 * MaxAudioStreams + 4 * MaxSubtitleStreams + 6;
// Raising a limit in analysis_result.h stops the build here instead of letting a decodable result
// outgrow MaxMessageBytes.
static_assert(FixedResultBytes + MostResultTexts * (4 + MaxResultTextBytes) +
                      MostStreamTexts * (4 + MaxLibraryTextBytes) <=
                  MaxMessageBytes,
              "every result that decodes fits in one message");

// The texts of each kind of stream, in the order they travel.
constexpr std::array AudioTexts = {&AudioStreamFacts::BitRateText,    &AudioStreamFacts::FormatText,
                                   &AudioStreamFacts::SamplingRateText, &AudioStreamFacts::StreamSizeText,
                                   &AudioStreamFacts::ChannelsText,   &AudioStreamFacts::LanguageText};
constexpr std::array SubtitleTexts = {&SubtitleStreamFacts::FormatText, &SubtitleStreamFacts::StreamSizeText,
                                      &SubtitleStreamFacts::BitRateText, &SubtitleStreamFacts::LanguageText};
constexpr std::array VideoTexts = {&VideoStreamFacts::FormatText,
                                   &VideoStreamFacts::BitRateText,
                                   &VideoStreamFacts::PixelAspectRatioText,
                                   &VideoStreamFacts::DisplayAspectRatioText,
                                   &VideoStreamFacts::FrameRateNumeratorText,
                                   &VideoStreamFacts::FrameRateDenominatorText};

// The count goes first as a U32, then each stream's texts in the array's order, so the reader must
// use the same array.
template <typename Facts, std::size_t N>
void WriteStreams(WireWriter& writer, const std::vector<Facts>& streams, const std::array<std::string Facts::*, N>& texts) {
  writer.U32(static_cast<std::uint32_t>(streams.size()));
  for (const Facts& stream : streams) {
    for (std::string Facts::*text : texts) writer.Text(stream.*text);
  }
}

// Every stream of a kind, at most most of them, each text a library text.
template <typename Facts, std::size_t N>
std::vector<Facts> ReadStreams(WireReader& reader, std::size_t most, const std::array<std::string Facts::*, N>& texts,
                               const char* too_many) {
  // The vector is sized by Count, given the cap most and the message too_many; each text is read
  // with the MaxLibraryTextBytes cap.
  std::vector<Facts> streams(reader.Count(most, too_many));
  for (Facts& stream : streams) {
    for (std::string Facts::*text : texts) stream.*text = reader.Text(MaxLibraryTextBytes);
  }
  return streams;
}

bool ReadFlag(WireReader& reader) {
  const std::uint8_t flag = reader.U8();
  // Only 0 or 1 is taken, so a decoded flag encodes back to the same byte.
  if (flag > 1) throw WireError("a flag that is neither 0 nor 1");
  return flag == 1;
}

AnalysisResult ReadResult(WireReader& reader) {
  AnalysisResult result;
  const std::uint8_t stop = reader.U8();
  // The range is checked before the cast, so Stop never holds a value outside the enum.
  if (stop > static_cast<std::uint8_t>(LastAnalysisStop)) throw WireError("an unknown analysis stop");
  result.Stop = static_cast<AnalysisStop>(stop);
  result.WidthText = reader.Text(MaxResultTextBytes);
  result.HeightText = reader.Text(MaxResultTextBytes);
  result.FrameRateText = reader.Text(MaxResultTextBytes);
  result.FrameRatio = reader.Double();
  result.DisplayRatio = reader.Double();
  // The signed seconds travel as their unsigned bit pattern and are cast back here.
  result.PlayTimeSeconds = static_cast<std::int64_t>(reader.U64());
  result.PlayTimeText = reader.Text(MaxResultTextBytes);
  result.FillsFrameRateBox = ReadFlag(reader);
  result.SummaryLines.resize(reader.Count(MaxSummaryLines, "more summary lines than a file gives"));
  for (std::string& line : result.SummaryLines) line = reader.Text(MaxResultTextBytes);
  result.DurationText = reader.Text(MaxResultTextBytes);
  result.ContainerText = reader.Text(MaxResultTextBytes);
  result.AudioStreams = ReadStreams(reader, MaxAudioStreams, AudioTexts, "more audio streams than a file gives");
  result.SubtitleStreams =
      ReadStreams(reader, MaxSubtitleStreams, SubtitleTexts, "more subtitle streams than a file gives");
  // The video texts travel without a count, always all six of them.
  for (std::string VideoStreamFacts::*text : VideoTexts) result.Video.*text = reader.Text(MaxLibraryTextBytes);
  result.CutShort = ReadFlag(reader);
  result.Reason = reader.Text(MaxResultTextBytes);
  return result;
}

}  // namespace

std::string EncodeRequest(const AnalysisRequest& request) {
  WireWriter writer;
  writer.Text(request.Path);
  writer.U32(request.TimeoutMilliseconds);
  return writer.Bytes;
}

AnalysisRequest DecodeRequest(std::string_view message) {
  WireReader reader(message);
  AnalysisRequest request;
  // The path is read without the length caps that the result's texts get.
  request.Path = reader.Text();
  request.TimeoutMilliseconds = reader.U32();
  // End is called once every field is read, to check that the message ends there.
  reader.End();
  return request;
}

std::string EncodeStarted() {
  WireWriter writer;
  writer.U8(static_cast<std::uint8_t>(AnswerKind::Started));
  return writer.Bytes;
}

std::string EncodeResult(const AnalysisResult& result) {
  WireWriter writer;
  // The field order below must match ReadResult exactly; each list's count goes as a U32 before
  // its items.
  writer.U8(static_cast<std::uint8_t>(AnswerKind::Result));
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
  WriteStreams(writer, result.AudioStreams, AudioTexts);
  WriteStreams(writer, result.SubtitleStreams, SubtitleTexts);
  for (std::string VideoStreamFacts::*text : VideoTexts) writer.Text(result.Video.*text);
  writer.U8(result.CutShort ? 1 : 0);
  writer.Text(result.Reason);
  return writer.Bytes;
}

std::optional<AnalysisResult> DecodeAnswer(std::string_view message) {
  WireReader reader(message);
  const std::uint8_t kind = reader.U8();
  std::optional<AnalysisResult> result;
  // A Started answer reads nothing more and leaves result nullopt; any other kind byte is refused.
  if (kind == static_cast<std::uint8_t>(AnswerKind::Result)) {
    result = ReadResult(reader);
  } else if (kind != static_cast<std::uint8_t>(AnswerKind::Started)) {
    throw WireError("an unknown kind of answer");
  }
  reader.End();
  return result;
}

}  // namespace framefit
