#pragma once

// The summary box's text: its lines, each followed by CR LF, the line end the box shows. Making the
// text and reading its lines back are kept together, so that they agree on that one rule.

#include <string>
#include <string_view>
#include <vector>

namespace framefit {

// SummaryLine("Container: AVI") -> "Container: AVI\r\n".
std::string SummaryLine(std::string_view text);

// JoinSummary({"Container: AVI", "Codec: XviD"}) -> "Container: AVI\r\nCodec: XviD\r\n"; {} -> "".
std::string JoinSummary(const std::vector<std::string>& lines);

// The lines back from the box's text, split at every CR LF: "a\r\n\r\nb\r\n" -> {"a", "", "b"};
// "" -> {}; a last piece without CR LF is a line too: "a\r\nb" -> {"a", "b"}.
std::vector<std::string> SplitSummary(std::string_view text);

}  // namespace framefit
