#pragma once

// The second pass made again at a corrected bit/s when it spent more than it was asked to: the
// making's correction of a file over its target, and the measurement's of a row over its bitrate,
// the same rule so that the measured rows are the ones the making can bring to their target.
// No media library here.

#include <cstdint>
#include <optional>

namespace framefit {

// What one second pass was asked and spent: its bit/s, and what it made of them in any one unit
// (the video's bytes, or its bit/s).
struct RateAttempt {
  std::int64_t BitsPerSecond = 0;
  long double Spent = 0;
};

// An attempt whose output shrank by less than this share of the fall in the bit/s asked took no
// notice of the ask: the encoder spends the least it can at this size, and another attempt would land
// in the same place. XviD's second pass follows an ask weakly but surely (a minute of 640x480
// footage: 31 % less asked, 16 % less made); at its coarsest quantizer it does not move at all.
inline constexpr long double StuckShare = 0.1L;

// Whether made shrank by less than StuckShare of the fall from before's bit/s to its own (when it
// was not asked for less: whether it spent no less).
// Stuck({300000, 441000}, {330000, 442000}) -> true (9.1 % less asked, 0.2 % less made);
// ({396000, 7.40e6}, {400000, 7.42e6}) -> false (1 % less asked, 0.27 % less made).
bool Stuck(const RateAttempt& made, const RateAttempt& before);

// The next second pass's bit/s, aimed at spending wanted (in Spent's unit), rounded down: on the
// line through this attempt and the one before, when there is one and the line rises with the bit/s
// and crosses wanted below this attempt's bit/s (the encoder's output grows with the bit/s asked,
// but not in proportion: XviD's second pass goes further over its rate the larger the picture and
// shrinks far less than it is asked to); else in proportion to the bit/s.
// CorrectedBitsPerSecond({400000, 443}, nullptr, 400) -> 361173 (400000 x 400 / 443);
// ({361173, 425}, &{400000, 443}, 400) -> 307246 (on the line: 25 to lose at 18 per 38827 bit/s).
std::int64_t CorrectedBitsPerSecond(const RateAttempt& made, const RateAttempt* before, long double wanted);

// The bit/s of the attempt after made (attempt counting from 1), which spent more than it may:
// CorrectedBitsPerSecond aimed at wanted, or nullopt when another attempt is of no use: made was
// attempt MaxMakeAttempts, or it is Stuck after before, or the correction comes below 1000 bit/s.
// The making's rule for a file over its target, and the measurement's for a row over its bitrate.
// NextAttempt({400000, 450000}, nullptr, 1, 400000) -> 355555; ({300000, 441000}, &{330000,
// 442000}, 3, 400000) -> nullopt (stuck); ({200000, 450000}, &{250000, 500000}, 5, 400000) -> nullopt.
std::optional<std::int64_t> NextAttempt(const RateAttempt& made, const RateAttempt* before, int attempt,
                                        long double wanted);

// A measured row's next second pass on the samples (Spent in bit/s), or nullopt when made is the
// row's answer: it spent at most 1 + MeasureBitrateTolerance times target_bits_per_second, or
// NextAttempt aimed at the target gives none; so a row reaches the bitrate on the samples where the
// making brings the film to its target.
// NextRowAttempt({400000, 443200}, nullptr, 1, 400000) -> 361010; ({400000, 410000}, nullptr, 1,
// 400000) -> nullopt (2.5 % over); ({300000, 441000}, &{330000, 442000}, 3, 400000) -> nullopt (stuck).
std::optional<std::int64_t> NextRowAttempt(const RateAttempt& made, const RateAttempt* before, int attempt,
                                           std::int64_t target_bits_per_second);

}  // namespace framefit
