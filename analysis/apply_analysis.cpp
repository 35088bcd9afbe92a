#include "analysis/apply_analysis.h"

#include <cstdio>

#include "analysis/summary_text.h"

namespace framefit {
namespace {

// The length of the UTF-8 sequence that starts text (1 to 4 bytes), or 0 when it is not one:
// overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string HexEscape(unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  return escape;
}

std::string EscapeName(std::string_view path, bool escape_controls) {
  std::string shown;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t length = Utf8SequenceLength(path.substr(i));
    const unsigned char byte = static_cast<unsigned char>(path[i]);
    if (length == 0) {
      shown += HexEscape(byte);
      ++i;
      continue;
    }
    if (escape_controls && length == 1 && (byte < 0x20 || byte == 0x7F)) {
      switch (byte) {
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        default: shown += HexEscape(byte);
      }
    } else if (escape_controls && length == 2 && byte == 0xC2 && static_cast<unsigned char>(path[i + 1]) < 0xA0) {
      shown += "\\u00" + HexEscape(static_cast<unsigned char>(path[i + 1])).substr(2);  // C1 controls
    } else {
      shown.append(path.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace

void ApplyAnalysis(const AnalysisResult& result, MediaState& state, NamedTexts& texts) {
  state.WidthText = result.WidthText;
  state.HeightText = result.HeightText;
  state.FrameRateText = result.FrameRateText;
  if (result.Stop != AnalysisStop::Complete) {
    state.FrameRatio = 0.0;
    texts.WriteText(TextName::InfoMemo, "");
    return;
  }
  state.FrameRatio = result.FrameRatio;
  state.DisplayRatio = result.DisplayRatio;
  state.PlayTimeSeconds = result.PlayTimeSeconds;
  texts.WriteText(TextName::PlayTimeEdit, result.PlayTimeText);
  if (result.FillsFrameRateBox) texts.WriteText(TextName::FrameRateEdit, result.FrameRateText);
  texts.WriteText(TextName::InfoMemo, JoinSummary(result.SummaryLines));
}

std::string AnalysisMessage(std::string_view path, const AnalysisResult& result) {
  const std::string name = ShownFileName(path) + ": ";
  switch (result.Stop) {
    case AnalysisStop::Complete: return {};
    case AnalysisStop::NotReadable: return name + result.Reason;
    case AnalysisStop::NameNotText:
      return name + "the name is not text the media library can take";
    case AnalysisStop::NoVideo: return name + "no video stream with a width and a height was found";
    case AnalysisStop::CouldNotOpen: return name + "the media library could not open it";
    case AnalysisStop::TimedOut:
      return name + "the analysis took longer than " + result.Reason +
             " and was stopped; the file may be damaged, or the disk is slow";
    case AnalysisStop::Crashed: return name + "the media library crashed on this file (" + result.Reason + ")";
    case AnalysisStop::OutOfMemory:
      return name + "the analysis needed more memory than its limit of " + result.Reason;
    case AnalysisStop::Filtered:
      return name + "the media library tried a system call that the analysis may not make, and was stopped";
    case AnalysisStop::WorkerUnavailable: return name + "the analysis could not run: " + result.Reason;
    case AnalysisStop::Killed: return name + "the analysis was killed from outside the program (" + result.Reason + ")";
  }
  return name + "the analysis ended in an unknown way";
}

std::string ShownFileName(std::string_view path) { return EscapeName(path, true); }

std::string JsonFileName(std::string_view path) { return EscapeName(path, false); }

}  // namespace framefit
