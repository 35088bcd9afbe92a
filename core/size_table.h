#pragma once

// The table of candidate sizes: for the picture's aspect and a target bitrate, the frame sizes a
// person might choose instead of the recommended one, each with how far it bends the aspect and how
// its quality comes out.

#include <cstdint>
#include <string>
#include <vector>

#include "core/size_math.h"

namespace framefit {

// The tallest source frame a table is made for: 2^16 lines, more than any video format codes; a
// taller height (a damaged file) would make millions of rows.
inline constexpr std::int32_t MaxTableSourceHeight = 65536;

struct SizeTableInputs {
  double Aspect = 0.0;                  // PictureAspect, as the recommendation computes it
  std::int32_t BitsPerSecond = 0;     // BitsPerSecondFromText of the target bitrate
  std::int32_t SourceHeight = 0;       // the frame's stored height
  std::string FrameRateText;          // as the analysis or the frame-rate box gives it
  std::int64_t PlayTimeSeconds = 0;   // only must not be 0: it cancels out of the quality factor
};

struct SizeCandidate {
  FrameSize Size;
  double AspectErrorPercent = 0.0;    // (width / height / aspect - 1) * 100; shown with 2 decimals
  double QualityFactor = 0.0;          // QualityFactor of the size; shown with 3 decimals
  BitrateRange Bitrates;                // BitrateRangeFor of the size
  bool Good = false;                    // IsGoodQuality(quality_factor)
  bool Recommended = false;             // the size RecommendedSize gives
  bool SourceSize = false;              // the source picture's own size (AddSourceSize)
};

// One row per height in steps of 16, lowest first, from a quarter of the source height rounded up
// to a multiple of 16 to the source height rounded down to one, and the recommended height wherever
// it falls (above the source height too). Each width is WidthForHeight(height, aspect), so a
// halfway width goes to the even multiple of 16; a row whose width is 0 is left out, and so is the
// recommended row when the bitrate is too low for any size.
// The aspect error is worked out in extended precision and stored as a double; the quality factor,
// the bitrates and the verdict are exactly the recommendation's for the same size.
// 720x576 shown at 1.33333, 1000 kbit/s, "25.000", 5400 s -> 28 rows, heights 144 to 576; the row
// 464x352 is recommended, its aspect error -1.14 %, quality 0.245, 816 to 2041 kbit/s, good.
// Throws the ArithmeticError of RecommendedSize, WidthForHeight or QualityFactor (no frame rate,
// a play time of 0, an aspect that gives no size), and for a source height above
// MaxTableSourceHeight "The frame height of <h> is too large for a table of sizes." (an overflow).
std::vector<SizeCandidate> CandidateSizes(const SizeTableInputs& inputs);

// The source picture's own size among rows, for a measurement to weigh keeping it against every
// scaled size: the row of that size marked SourceSize, or a new row of it worked out as the others
// and put in height order (then width) when the table has none. Its sides are taken down to even,
// as encoders of 4:2:0 pictures need; a picture under 16 (SizeStep) on a side adds nothing, as
// no row of the table is that small. A 1920x1080 film's rows stop at 1904:1072 (a multiple of
// 16): 1920:1080 comes after it, aspect error 0.00 %; a 640x480 film's own row 640:480 is marked.
// Throws as CandidateSizes for the new row's figures.
void AddSourceSize(std::vector<SizeCandidate>& rows, FrameSize picture, const SizeTableInputs& inputs);

}  // namespace framefit
