#pragma once

// The measurement of one row (one candidate size) over the encoder (measure/encoder.h) and the
// comparison (measure/comparison.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "measure_client/measure_result.h"
#include "measure/memory_bound.h"
#include "measure/samples.h"

namespace framefit {

// What every row of one measurement shares.
struct RowJob {
  const SampleSet& Samples;
  MeasureCodec Codec = MeasureCodec::Xvid;
  std::string Preset;           // PresetNames(Codec)'s, or empty: the library's default
  std::int64_t BitsPerSecond = 0;
  CropRect Picture;             // the part of the stored frame measured: the crop, or all of it
  std::string StatsFolder;      // where libx264 and libx265 write their statistics
  const std::atomic<bool>* Cancel = nullptr;  // the caller's, when given
  const std::atomic<bool>* Abort = nullptr;   // set when another row failed, when given
  std::uint64_t KeptFrameLimit = RowKeptFrameLimit;  // RowKeptFrameBytes's limit; 0 scales in every pass
};

// Row number row of job, at size (even, above 0), on this thread:
// 1. every sample frame, cut to job.Picture, is scaled to size with swscale's bicubic, once for all
//    passes where RowKeptFrameBytes keeps them, else in each pass;
// 2. encoded by an Encoder at job.BitsPerSecond in each of EncoderPasses, the statistics in a file
//    of job.StatsFolder named by the process and the row (removed after, whatever happens);
// 3. the last pass made again at a corrected bit/s (CorrectedBitsPerSecond, aimed at
//    job.BitsPerSecond) while it spends more than 1 + MeasureBitrateTolerance times that, at most
//    MaxMakeAttempts times in all and not once it has stopped shrinking (Stuck), as the making
//    corrects a file over its target: a row is measured as the making can make it;
// 4. the packets of the attempt that stands decoded and compared with the sample frames
//    (Comparison): an attempt made again is never compared;
// 5. Kbps = the last pass's bytes * 8 / (frames / frame rate) / 1000.
// Cancel and Abort are read between frames.
// Throws MeasureFailure: Cancelled "the measurement was cancelled" (Cancel) or "the measurement was
// stopped" (Abort); the Encoder's failures; CannotDecode "<encoder> failed at 448x336: <the
// library's words>" when its packets cannot be decoded or no frame came back to compare;
// std::bad_alloc.
MeasuredSize MeasureRow(const RowJob& job, FrameSize size, std::size_t row);

}  // namespace framefit
