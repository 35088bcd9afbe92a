// Texts from outside shown without raw control characters or replaced bytes.

#include "analysis/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace framefit {
namespace {

TEST(ShownText, EscapesControlsAndBytesThatAreNotText) {
  const struct {
    std::string Path, Shown, Json;
  } cases[] = {
      {"clip.avi", "clip.avi", "clip.avi"},
      {"\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi", "\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi",
       "\xc3\x9c" "ber gr\xc3\xb6\xc3\x9f" "e.avi"},
      {"caf\xe9.avi", "caf\\xE9.avi", "caf\\xE9.avi"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\tb\nc\rd"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F", "\x1b[2J\x7f"},
      {"c1\xc2\x9b" "31m", "c1\\u009B31m", "c1\xc2\x9b" "31m"},           // a C1 control in UTF-8
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80",  // overlong, surrogate, too high
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
      {"cut\xe2\x82", "cut\\xE2\\x82", "cut\\xE2\\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText(c.Path), c.Shown);
    EXPECT_EQ(IsUtf8(c.Path), c.Json == c.Path) << c.Path;
    EXPECT_EQ(JsonFileName(c.Path), c.Json);
  }
}

TEST(IsUtf8, WholeSequencesOnly) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("\x1b[31m\t"));                       // controls are UTF-8
  EXPECT_TRUE(IsUtf8("\xf0\x9f\x8e\xac \xf4\x8f\xbf\xbf"));  // four bytes, up to U+10FFFF
  EXPECT_FALSE(IsUtf8("\xf0\x9f\x8e"));                       // cut
  EXPECT_FALSE(IsUtf8("\xe0\x80\xaf"));                       // overlong
  EXPECT_FALSE(IsUtf8("\x80"));                               // a continuation byte alone
  EXPECT_FALSE(IsUtf8(std::string("a\0\xff", 3)));
}

}  // namespace
}  // namespace framefit
