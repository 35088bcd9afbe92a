/*
 * Checks how typed sizes become byte counts and how byte counts are written back. ParseTargetSize
 * reads bytes, decimal and binary units and disc names, and throws PlanError with a full sentence
 * when it cannot. ParsePartsTarget reads an optional count of parts and hands the rest to the same
 * reading. ParseSize puts its own name for the value into the sentence.
 */
#include "core/target_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "core/plan_error.h"

namespace framefit {
namespace {

// Returns the sentence ParseTargetSize throws for text, or "no error" when the text parses.
// Exceptions other than PlanError are not caught.
std::string ErrorOf(const char* text) {
  try {
    ParseTargetSize(text);
  } catch (const PlanError& error) {
    return error.what();
  }
  return "no error";
}

// Whitespace around the text is trimmed, any number of spaces may stand before the unit, and unit
// letters match in any case. Fractions are cut toward zero: 4.37 GiB is 4,692,251,770.88 bytes,
// read as 4,692,251,770, and 1.999999999999 kB gives 1,999.
TEST(ParseTargetSize, BytesAndUnits) {
  const struct {
    const char* Text;
    std::int64_t Bytes;
  } cases[] = {
      {"123456", 123456},
      {" \t700 MB\r\n", 700000000},
      {"700mb", 700000000},
      {"700  mB", 700000000},
      {"4.7GB", 4700000000},
      {"2 b", 2},
      {"1 kB", 1000},
      {"1 TB", 1000000000000},
      {"1.5 kib", 1536},
      {"1 TiB", 1099511627776},
      {"5.", 5},
      {".5 kB", 500},
      // Exact, and a fraction of a byte is dropped.
      {"4.37 GiB", 4692251770},
      {"0.1234567890123456789 TiB", 135742175046},
      {"1.999999999999 kB", 1999},
      {"0.0000009 MB", 0},
      {"0.5", 0},
      {"000000000000000000000042", 42},
      // The largest size, exactly.
      {"1000 TB", 1000000000000000},
      {"1000000000000000", 1000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTargetSize(c.Text), c.Bytes) << c.Text;
}

TEST(ParseTargetSize, DiscsByName) {
  const struct {
    const char* Text;
    std::int64_t Bytes;
  } cases[] = {
      {"cd74", 681984000},       {"cd80", 737280000},        {"cd90", 829440000},
      {"dvd5", 4700372992},      {"dvd9", 8543666176},       {"bd25", 25025314816},
      {"bd50", 50050629632},     {" DVD5 ", 4700372992},     {"Bd50", 50050629632},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTargetSize(c.Text), c.Bytes) << c.Text;
  // The list the window offers holds the same discs, smallest first.
  std::int64_t previous = 0;
  // Every preset's name must parse back to its own byte count, and the counts must rise strictly,
  // so no two presets share a size.
  for (const SizePreset& preset : SizePresets()) {
    EXPECT_EQ(ParseTargetSize(preset.Name), preset.Bytes) << preset.Name;
    EXPECT_GT(preset.Bytes, previous) << preset.Name;
    previous = preset.Bytes;
  }
  EXPECT_EQ(SizePresets().size(), 7u);
}

// The stored Bytes of each limit and the parse of its Name must both equal these decimal
// megabytes.
TEST(ParseTargetSize, UploadLimitsReadAsTheirDecimalMegabytes) {
  const std::int64_t expected[] = {10'000'000, 25'000'000, 50'000'000, 64'000'000, 100'000'000};
  ASSERT_EQ(UploadLimits().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(UploadLimits()[i].Bytes, expected[i]) << i;
    EXPECT_EQ(ParseTargetSize(UploadLimits()[i].Name), expected[i]) << UploadLimits()[i].Name;
  }
}

// Signs, digit groups split by commas or spaces, exponents, a second point, trailing characters
// and spaces inside a unit or disc name all make the whole text no size. Only text that is empty
// after trimming gets its own sentence.
TEST(ParseTargetSize, TextsThatAreNoSize) {
  const std::string what_will_do =
      " is not a size: give a number of bytes, a number with a unit (700 MB, 4.37 GiB) or a disc (cd74, cd80, "
      "cd90, dvd5, dvd9, bd25, bd50).";
  for (const char* text : {"MB", "-1 MB", "+1 MB", "7,5 GB", "737,280,000", "700 MB!", "1.2.3", "dvd 5", "700 M B",
                           ".", "1 000", "1e3"}) {
    EXPECT_EQ(ErrorOf(text), "The target size \"" + std::string(text) + "\"" + what_will_do) << text;
  }
  EXPECT_EQ(ErrorOf(" \t "),
            "There is no target size: give a number of bytes, a number with a unit (700 MB, 4.37 GiB) or a disc "
            "(cd74, cd80, cd90, dvd5, dvd9, bd25, bd50).");
}

// A lone M, k, g or T could be decimal or binary, so it is refused with both byte counts spelled
// out, whatever its case.
TEST(ParseTargetSize, UnitsThatAreAmbiguousOrUnknown) {
  const std::string units =
      "the units are B, kB, MB, GB, TB (powers of 1000) and KiB, MiB, GiB, TiB (powers of 1024).";
  EXPECT_EQ(ErrorOf("700M"), "The unit \"M\" in the target size \"700M\" is ambiguous: write MB for 1,000,000 bytes "
                             "or MiB for 1,048,576 bytes; " + units);
  EXPECT_EQ(ErrorOf("1 k"),
            "The unit \"k\" in the target size \"1 k\" is ambiguous: write kB for 1,000 bytes or KiB for 1,024 "
            "bytes; " +
                units);
  EXPECT_EQ(ErrorOf("4 g"), "The unit \"g\" in the target size \"4 g\" is ambiguous: write GB for 1,000,000,000 "
                            "bytes or GiB for 1,073,741,824 bytes; " + units);
  EXPECT_EQ(ErrorOf("2T"), "The unit \"T\" in the target size \"2T\" is ambiguous: write TB for 1,000,000,000,000 "
                           "bytes or TiB for 1,099,511,627,776 bytes; " + units);
  for (const char* text : {"700 MO", "5 bytes", "1 e", "3 Mi", "700 Mbit"}) {
    // The unit quoted in the sentence is the text from its first character that is neither a digit
    // nor a space, kept as written.
    const std::string unit = std::string(text).substr(std::string(text).find_first_not_of("0123456789 "));
    EXPECT_EQ(ErrorOf(text), "The unit \"" + unit + "\" in the target size \"" + text + "\" is unknown: " + units)
        << text;
  }
}

TEST(ParseTargetSize, MoreThanTheLargestSize) {
  // Anything over 10^15 bytes is refused. 909.5 TiB is 1,000,005,825,462,272 bytes, just over. A
  // 26-digit count gets the same sentence.
  for (const char* text : {"1001 TB", "1000.000000001 TB", "909.5 TiB", "1000000000000001",
                           "99999999999999999999999999 B"}) {
    EXPECT_EQ(ErrorOf(text),
              "The target size \"" + std::string(text) + "\" is more than 1,000 TB: give a smaller size.")
        << text;
  }
}

// Without a count the result is one part and CountWritten is false. x, X and the multiplication
// sign all separate the count, with or without spaces around them.
TEST(ParsePartsTarget, CountTimesASize) {
  const struct {
    const char* Text;
    int Parts;
    std::int64_t PartBytes;
  } cases[] = {
      {"2xcd80", 2, 737280000},         {"2Xcd80", 2, 737280000},    {" 2 \u00D7 cd80 ", 2, 737280000},
      {"3x700MB", 3, 700000000},        {"1xdvd5", 1, 4700372992},   {"99x1 kB", 99, 1000},
      {"700 MB", 1, 700000000},         {"cd80", 1, 737280000},      {"2x 4.37 GiB", 2, 4692251770},
  };
  for (const auto& c : cases) {
    const PartsTarget target = ParsePartsTarget(c.Text);
    EXPECT_EQ(target.Parts, c.Parts) << c.Text;
    EXPECT_EQ(target.PartBytes, c.PartBytes) << c.Text;
    // The byte 0xC3 begins the UTF-8 encoding of the multiplication sign, so this finds every case
    // that writes a count.
    EXPECT_EQ(target.CountWritten, std::string(c.Text).find_first_of("xX\xC3") != std::string::npos) << c.Text;
  }
  const auto error_of = [](const char* text) {
    try {
      ParsePartsTarget(text);
    } catch (const PlanError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // Zero, 100 and a count too long for any integer all get the one sentence that names the range.
  for (const char* text : {"0xcd80", "100xcd80", "123456789012345678901234x1 MB"}) {
    EXPECT_EQ(error_of(text), "The number of parts in the target size \"" + std::string(text) +
                                  "\" is not one a film is split into: give 1 to 99 parts, as 2xcd80.");
  }
  // After the count, the size reads as a target does, its sentences too; "x" alone is no count.
  EXPECT_EQ(error_of("2xcd81"), ErrorOf("cd81"));
  EXPECT_EQ(error_of("x700 MB"), ErrorOf("x700 MB"));
}

TEST(ParseSize, NamesWhatItReads) {
  // 12.5 MB is 12,500,000 bytes. The second argument replaces the words "target size" in the error
  // sentence.
  EXPECT_EQ(ParseSize("12.5 MB", "reserve"), 12500000);
  try {
    ParseSize("7,5 MB", "reserve");
    ADD_FAILURE();
  } catch (const PlanError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The reserve \"7,5 MB\" is not a size: give a number of bytes, a number with a unit (700 MB, 4.37 GiB) "
              "or a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50).");
  }
}

TEST(FormatByteSize, BothMegabytes) {
  // Each megabyte figure has one decimal: 737,280,000 bytes is 737.28 MB, shown as 737.3, and
  // 703.125 MiB, shown as 703.1.
  EXPECT_EQ(FormatByteSize(737280000), "737,280,000 bytes (737.3 MB, 703.1 MiB)");
  EXPECT_EQ(FormatByteSize(50050629632), "50,050,629,632 bytes (50,050.6 MB, 47,732.0 MiB)");
  EXPECT_EQ(FormatByteSize(4700372992), "4,700,372,992 bytes (4,700.4 MB, 4,482.6 MiB)");
  EXPECT_EQ(FormatByteSize(1), "1 byte (0.0 MB, 0.0 MiB)");
  EXPECT_EQ(FormatByteSize(0), "0 bytes (0.0 MB, 0.0 MiB)");
  EXPECT_EQ(FormatMegabytes(84300000), "84.3 MB");
  // A half goes away from zero: 0.05 MB.
  EXPECT_EQ(FormatMegabytes(50000), "0.1 MB");
  EXPECT_EQ(FormatByteCount(999), "999");
  EXPECT_EQ(FormatByteCount(1000), "1,000");
  EXPECT_EQ(FormatByteCount(1000000000000000), "1,000,000,000,000,000");
}

}  // namespace
}  // namespace framefit
