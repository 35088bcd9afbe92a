/*
 * Checks the notes NotesBeyondSource gives when a planned frame size or video bitrate goes past
 * what the source has. Each note is a whole sentence, and the size note comes before the bitrate
 * note. A source value of zero counts as unknown, so nothing is compared with it.
 */
#include "core/source_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framefit {
namespace {

using Notes = std::vector<std::string>;

TEST(NotesBeyondSource, SizeLargerOnEitherSide) {
  const SourceLimits source{{320, 240}, 0};
  EXPECT_EQ(NotesBeyondSource(source, {FrameSize{464, 352}, SizeChoice::Recommended, std::nullopt}),
            Notes{"The recommended size 464:352 is larger than the source picture, 320:240: scaling up adds no detail."});
  EXPECT_EQ(NotesBeyondSource(source, {FrameSize{336, 240}, SizeChoice::Chosen, std::nullopt}),
            Notes{"The size 336:240 is larger than the source picture, 320:240: scaling up adds no detail."});
  // Only the height is larger here, 256 over 240, and that alone gives a note.
  EXPECT_EQ(NotesBeyondSource(source, {FrameSize{304, 256}, SizeChoice::Chosen, std::nullopt}).size(), 1u);
  // The source's own size, or smaller, is within it.
  EXPECT_EQ(NotesBeyondSource(source, {FrameSize{320, 240}, SizeChoice::Chosen, std::nullopt}), Notes{});
  EXPECT_EQ(NotesBeyondSource(source, {FrameSize{256, 192}, SizeChoice::Recommended, std::nullopt}), Notes{});
}

TEST(NotesBeyondSource, BitrateAboveTheSourcesOwn) {
  const SourceLimits source{{1920, 1080}, 1'000'000};
  EXPECT_EQ(NotesBeyondSource(source, {std::nullopt, SizeChoice::Recommended, 279'154'000}),
            Notes{"The planned video bitrate, 279,154 kbit/s, is above the source's own, 1,000 kbit/s: it cannot "
                  "add quality that the source does not have."});
  // A bitrate equal to the source's is not above it, so no note comes.
  EXPECT_EQ(NotesBeyondSource(source, {std::nullopt, SizeChoice::Recommended, 1'000'000}), Notes{});
  // kbit/s rounded to the nearest whole one, a half away from zero.
  const Notes rounded = NotesBeyondSource({{0, 0}, 1'234'500}, {std::nullopt, SizeChoice::Recommended, 1'300'000});
  ASSERT_EQ(rounded.size(), 1u);
  EXPECT_NE(rounded[0].find("1,300 kbit/s, is above the source's own, 1,235 kbit/s"), std::string::npos) << rounded[0];
}

TEST(NotesBeyondSource, BothInOrderAndNothingUnknownCompared) {
  // 8912:5008 is larger than 320:240, and 900,000 bit/s is above 500,000, so both notes come, the
  // size first.
  const Notes both = NotesBeyondSource({{320, 240}, 500'000}, {FrameSize{8912, 5008}, SizeChoice::Recommended, 900'000});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].rfind("The recommended size 8912:5008", 0), 0u);
  EXPECT_EQ(both[1].rfind("The planned video bitrate, 900 kbit/s", 0), 0u);
  // A source without a picture or a bitrate gives nothing to compare with.
  EXPECT_EQ(NotesBeyondSource({{0, 240}, 0}, {FrameSize{8912, 5008}, SizeChoice::Recommended, 900'000}), Notes{});
  // A zero height alone also leaves the size unknown.
  EXPECT_EQ(NotesBeyondSource({{320, 0}, 0}, {FrameSize{8912, 5008}, SizeChoice::Chosen, std::nullopt}), Notes{});
}

}  // namespace
}  // namespace framefit
