// The summary box's text and its lines: joined with CR LF after each line, and split back.

#include "analysis/summary_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace framefit {
namespace {

struct SummaryTextCase {
  std::vector<std::string> Lines;
  std::string Text;
};

void PrintTo(const SummaryTextCase& c, std::ostream* os) { *os << c.Lines.size() << " lines"; }

class SummaryTextRoundTrip : public testing::TestWithParam<SummaryTextCase> {};

TEST_P(SummaryTextRoundTrip, JoinsAndSplitsBack) {
  EXPECT_EQ(JoinSummary(GetParam().Lines), GetParam().Text);
  EXPECT_EQ(SplitSummary(GetParam().Text), GetParam().Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SummaryTextRoundTrip,
    testing::Values(SummaryTextCase{{}, ""}, SummaryTextCase{{"Container: AVI"}, "Container: AVI\r\n"},
                    // Empty lines and lines of blanks are lines all the same.
                    SummaryTextCase{{"a", "", " ", "Video Bitrate: "}, "a\r\n\r\n \r\nVideo Bitrate: \r\n"},
                    // A lone CR or LF is part of its line; only the pair ends one.
                    SummaryTextCase{{"a\rb", "c\nd", "\n\r"}, "a\rb\r\nc\nd\r\n\n\r\r\n"}));

TEST(SummaryText, SplitTakesTheBoxesLines) {
  // A line holding a CR LF comes back as two: the box shows two.
  EXPECT_EQ(SplitSummary(JoinSummary({"Codec: a\r\nb"})), (std::vector<std::string>{"Codec: a", "b"}));
  // A text that does not end in CR LF still gives its last piece.
  EXPECT_EQ(SplitSummary("a\r\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SummaryLine("Container: AVI"), "Container: AVI\r\n");
}

}  // namespace
}  // namespace framefit
