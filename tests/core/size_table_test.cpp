#include "core/size_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arithmetic_error.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "core/number_text.h"
#include "core/size_calc.h"

namespace framefit {
namespace {

// 720x576 shown at 1.33333, 25.000 fps, 5400 s, at kbps.
SizeTableInputs Pal(const char* kbps, std::int32_t source_height = 576) {
  return SizeTableInputs{PictureAspect(720, 576, 1.33333, 1.25), BitsPerSecondFromText(kbps), source_height,
                         "25.000", 5400};
}

std::vector<std::int32_t> Heights(const std::vector<SizeCandidate>& rows) {
  std::vector<std::int32_t> heights;
  for (const SizeCandidate& row : rows) heights.push_back(row.Size.Height);
  return heights;
}

std::vector<std::int32_t> Steps(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> heights;
  for (std::int32_t height = from; height <= to; height += 16) heights.push_back(height);
  return heights;
}

TEST(CandidateSizes, WorkedExample) {
  const std::vector<SizeCandidate> rows = CandidateSizes(Pal("1000"));
  EXPECT_EQ(Heights(rows), Steps(144, 576));
  int recommended = 0;
  for (const SizeCandidate& row : rows) {
    if (!row.Recommended) continue;
    ++recommended;
    EXPECT_EQ(row.Size, (FrameSize{464, 352}));
    EXPECT_EQ(FormatFixed(row.AspectErrorPercent, 2), "-1.14");  // 464 / 352 / 1.33333 = 0.98864
    EXPECT_EQ(FormatFixed(row.QualityFactor, 3), "0.245");
    EXPECT_EQ(row.Bitrates, (BitrateRange{816, 2041}));
    EXPECT_TRUE(row.Good);
  }
  EXPECT_EQ(recommended, 1);
  const SizeCandidate& tallest = rows.back();
  EXPECT_EQ(tallest.Size, (FrameSize{768, 576}));  // 47.99992 width steps
  EXPECT_EQ(FormatFixed(tallest.AspectErrorPercent, 2), "0.00");
  EXPECT_GT(tallest.AspectErrorPercent, 0);  // 768 / 576 is a hair above 1.33333
  EXPECT_EQ(FormatFixed(tallest.QualityFactor, 3), "0.090");  // 1,000,000 / (768 * 576 * 25)
  EXPECT_EQ(tallest.Bitrates, (BitrateRange{2211, 5529}));
  EXPECT_FALSE(tallest.Good);
  EXPECT_EQ(rows.front().Size, (FrameSize{192, 144}));
}

// The source picture's own size joins the rows in height order, or marks the row it already is.
TEST(AddSourceSize, JoinsTheRowsOrMarksItsOwn) {
  struct Case {
    const char* Name;
    SizeTableInputs Inputs;
    FrameSize Picture;
    FrameSize Marked;
    FrameSize Before;  // the row before it; {0, 0} when it is an existing row
    const char* AspectError;
  };
  const SizeTableInputs hd{PictureAspect(1920, 1080, 1.77778, 1.77778), BitsPerSecondFromText("4000"), 1080, "25.000", 60};
  const SizeTableInputs vga{PictureAspect(640, 480, 1.33333, 1.33333), BitsPerSecondFromText("1000"), 480, "25.000", 60};
  const Case cases[] = {
      // 1080 is no multiple of 16: the table stops at 1072.
      {"hd", hd, {1920, 1080}, {1920, 1080}, {1904, 1072}, "0.00"},
      {"vga", vga, {640, 480}, {640, 480}, {0, 0}, "0.00"},
      // A crop of odd sides is taken down to even.
      {"odd crop", vga, {639, 479}, {638, 478}, {624, 464}, "0.10"},
      // The stored PAL frame, its pixels not square: beside 768:576 at the same height, before it.
      {"pal", Pal("1000"), {720, 576}, {720, 576}, {752, 560}, "-6.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<SizeCandidate> rows = CandidateSizes(c.Inputs);
    const std::size_t before = rows.size();
    // A picture too small for any row of the table adds none.
    std::vector<SizeCandidate> tiny = rows;
    AddSourceSize(tiny, {17, 9}, c.Inputs);
    EXPECT_EQ(tiny.size(), before);
    AddSourceSize(rows, c.Picture, c.Inputs);
    EXPECT_EQ(rows.size(), before + (c.Before.Width == 0 ? 0 : 1));
    int marked = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].SourceSize) continue;
      ++marked;
      EXPECT_EQ(rows[i].Size, c.Marked);
      EXPECT_EQ(FormatFixed(rows[i].AspectErrorPercent, 2), c.AspectError);
      // Its figures are those every row of its size gets.
      EXPECT_EQ(rows[i].QualityFactor, QualityFactor(c.Inputs.BitsPerSecond, c.Marked, "25.000", 60, SizeOrigin::Recommended));
      if (c.Before.Width != 0) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(rows[i - 1].Size, c.Before);
      }
    }
    EXPECT_EQ(marked, 1);
  }
}

TEST(CandidateSizes, RecommendedRowIsTheRecommendation) {
  // The table's marked row against the window's own calculation on the same file and boxes.
  for (const char* kbps : {"300", "1000", "1500", "4000"}) {
    for (const char* frame_rate : {"25.000", "29.970", "23.976"}) {
      MediaState state{1.25, 1.77778, "720", "576", frame_rate, 5400};
      MemoryTexts texts;
      texts.WriteText(TextName::BitrateEdit, kbps);
      CalcReport report;
      CalcSize(state, texts, &report);
      SizeTableInputs inputs{PictureAspect(720, 576, 1.77778, 1.25), BitsPerSecondFromText(kbps), 576, frame_rate,
                             5400};
      int marked = 0;
      for (const SizeCandidate& row : CandidateSizes(inputs)) {
        if (!row.Recommended) continue;
        ++marked;
        EXPECT_EQ(row.Size.Width, report.Size->Width) << kbps << " " << frame_rate;
        EXPECT_EQ(row.Size.Height, report.Size->Height) << kbps << " " << frame_rate;
        EXPECT_EQ(row.Bitrates.MinBitrate, *report.MinBitrate);
        EXPECT_EQ(row.Bitrates.MaxBitrate, *report.MaxBitrate);
        EXPECT_EQ(row.QualityFactor, *report.QualityFactor);
        EXPECT_EQ(row.Good, *report.QualityGood);
      }
      EXPECT_EQ(marked, 1) << kbps << " " << frame_rate;
    }
  }
}

TEST(CandidateSizes, HeightRange) {
  // From a quarter of the height, rounded up to a multiple of 16, to the height rounded down.
  EXPECT_EQ(Heights(CandidateSizes(Pal("1000", 480))), Steps(128, 480));  // 120 -> 128
  EXPECT_EQ(Heights(CandidateSizes(Pal("1000", 1080))), Steps(272, 1072));  // 270 -> 272
  EXPECT_EQ(Heights(CandidateSizes(Pal("100", 64))), (std::vector<std::int32_t>{16, 32, 48, 64, 112}));
  // Below the range, the recommended size still has its row, in its place (100 kbit/s: 112 lines).
  std::vector<std::int32_t> expected = Steps(128, 480);
  expected.insert(expected.begin(), 112);
  EXPECT_EQ(Heights(CandidateSizes(Pal("100", 480))), expected);
  // A height below 16 has no rows of its own: only the recommended size.
  EXPECT_EQ(Heights(CandidateSizes(Pal("100", 15))), (std::vector<std::int32_t>{112}));
  // And above the source height (10000 kbit/s: 1088 lines).
  std::vector<SizeCandidate> rows = CandidateSizes(Pal("10000"));
  expected = Steps(144, 576);
  expected.push_back(1088);
  EXPECT_EQ(Heights(rows), expected);
  EXPECT_TRUE(rows.back().Recommended);
  // No bitrate: the recommendation is 0x0 and has no row.
  rows = CandidateSizes(Pal("0"));
  EXPECT_EQ(Heights(rows), Steps(144, 576));
  for (const SizeCandidate& row : rows) EXPECT_FALSE(row.Recommended);
}

TEST(CandidateSizes, WidthsAsTheRecommendationRoundsThem) {
  // At 1.5, height 176 gives 16.5 width steps: the even 16, so 256 rather than 272.
  SizeTableInputs inputs{1.5, 1000000, 704, "25", 5400};
  for (const SizeCandidate& row : CandidateSizes(inputs)) {
    if (row.Size.Height == 176) {
      EXPECT_EQ(row.Size.Width, 256);
    }
    if (row.Size.Height == 208) {
      EXPECT_EQ(row.Size.Width, 320);  // 19.5 steps go to 20
    }
    EXPECT_EQ(row.Size.Width, WidthForHeight(row.Size.Height, 1.5));
  }
  // A narrow picture: heights whose width rounds to 0 have no row (176 * 0.04 / 16 is 0.44 steps).
  inputs.Aspect = 0.04;
  const std::vector<SizeCandidate> rows = CandidateSizes(inputs);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().Size, (FrameSize{16, 208}));  // 0.52 steps
  for (const SizeCandidate& row : rows) EXPECT_NE(row.Size.Width, 0);
}

TEST(CandidateSizes, Errors) {
  SizeTableInputs inputs = Pal("1000");
  inputs.FrameRateText = "";
  try {
    CandidateSizes(inputs);
    ADD_FAILURE();
  } catch (const ArithmeticError& error) {
    EXPECT_EQ(std::string(error.what()), "There is no frame rate: enter the frame rate.");
  }
  inputs = Pal("1000", MaxTableSourceHeight + 1);
  try {
    CandidateSizes(inputs);
    ADD_FAILURE();
  } catch (const ArithmeticError& error) {
    EXPECT_EQ(error.kind(), ArithmeticErrorKind::Overflow);
    EXPECT_EQ(std::string(error.what()), "The frame height of 65537 is too large for a table of sizes.");
  }
  EXPECT_EQ(CandidateSizes(Pal("1000", MaxTableSourceHeight)).size(), 3074u);  // 16384 to 65536, and 352
}

}  // namespace
}  // namespace framefit
