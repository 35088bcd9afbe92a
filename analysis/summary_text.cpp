/*
 * Builds the summary box's text from lines, each ending in CR LF, and splits that text back into
 * its lines.
 */
#include "analysis/summary_text.h"

namespace framefit {
namespace {

constexpr std::string_view LineEnd = "\r\n";

}  // namespace

std::string SummaryLine(std::string_view text) { return std::string(text) + std::string(LineEnd); }

std::string JoinSummary(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += SummaryLine(line);
  return text;
}

std::vector<std::string> SplitSummary(std::string_view text) {
  std::vector<std::string> lines;
  // A trailing CR LF moves begin to the text's end, so no empty last line is added; without a CR
  // LF, npos makes substr take the rest.
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find(LineEnd, begin);
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end == std::string_view::npos ? text.size() : end + LineEnd.size();
  }
  return lines;
}

}  // namespace framefit
