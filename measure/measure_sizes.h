#pragma once

// The measurement: each candidate size encoded from the samples at the target bitrate, decoded,
// scaled back and compared with the source.

#include <atomic>
#include <functional>
#include <string>

#include "measure_client/measure_result.h"
#include "measure_client/measure_wire.h"
#include "measure/samples.h"

namespace framefit {

using MeasureProgressCallback = std::function<void(const MeasureProgress&)>;

// For each row the search picks (measure/size_search.h: a coarse pass over every third row, then
// the neighbours of the best, round after round, all of a round measured before the next is
// planned), on a thread of its own (at most jobs at once, 0: one per processor; each encoder and
// filter graph on one thread):
// 1. every sample frame, cropped to request.Crop when given, is scaled to the size with swscale's
//    bicubic;
// 2. encoded with the request's encoder (EncoderName) at request.BitsPerSecond, library defaults
//    apart from the bitrate and the threads, in two passes (MeasureRateControl; libsvtav1 one),
//    the first pass's statistics kept in writable_folder (x264 and x265 write files there; libxvid
//    writes its own in /tmp) and removed after; an XviD encoder opens only while no other row's
//    XviD frame is being encoded (libxvid's global set-up), so rows measured at once agree with
//    rows measured one at a time;
// 3. the second pass's packets decoded, each picture scaled back to the (cropped) source size with
//    swscale's Lanczos and compared with the source frame (never a rescaled one) by libavfilter's
//    ssim and psnr;
// 4. Kbps = the second pass's bytes * 8 / (frames / frame rate) / 1000.
// progress gets {0, the first round's rows, frames, cropped pixels} first and {done, rows planned
// so far, ...} after each row (from the row's thread, one call at a time): Total grows by each
// round, planned before that call, and stays within the table's rows; Done never passes it and
// neither goes back. cancel is read between frames. The result's Samples are the set's, its Sizes
// the measured rows in the request's order with ReachesBitrate as MarkReaching sets it, Best is
// BestMeasuredSize, SecondsTaken is left 0 for the caller.
// Throws MeasureFailure: MissingEncoder "the encoder libx265 is not in this system's libavcodec";
// CannotDecode "the crop 800:600:0:0 does not lie inside the frame of 720x576", "the size 0x0
// cannot be encoded: width and height must be even and above 0", "<encoder> failed at 448x336:
// <the library's words>"; Cancelled.
MeasureResult MeasureSizes(const SampleSet& samples, const MeasureRequest& request, const std::string& writable_folder,
                           const MeasureProgressCallback& progress, const std::atomic<bool>* cancel);

// The whole measurement of a file: DecodeSamples (through cache when given), then MeasureSizes,
// with SecondsTaken the wall time of both. A failure becomes a result with its Stop and Reason
// (and the request's codec and bitrate): a MeasureFailure as it is, std::bad_alloc as
// OutOfMemory, any other std::exception (a filter graph the library cannot make) as CannotDecode.
// Usable on any thread; it blocks until done or cancelled.
MeasureResult MeasureFile(const MeasureRequest& request, const std::string& writable_folder,
                          const MeasureProgressCallback& progress, const std::atomic<bool>* cancel,
                          SampleCache* cache = nullptr);

// Border detection of a file: DecodeSamples (through cache when given), then DetectBorders
// (measure/borders.h); a failure becomes a result as in MeasureFile.
BorderResult DetectFileBorders(const BorderRequest& request, const std::atomic<bool>* cancel,
                               SampleCache* cache = nullptr);

}  // namespace framefit
