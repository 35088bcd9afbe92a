#pragma once

// The measurement of a file: its samples decoded, then each candidate size the search picks encoded
// from them at the target bitrate, decoded, scaled back and compared with the source.

#include <atomic>
#include <functional>
#include <string>

#include "measure_client/measure_result.h"
#include "measure_client/measure_wire.h"
#include "measure/samples.h"

namespace framefit {

using MeasureProgressCallback = std::function<void(const MeasureProgress&)>;

// The rows measured are those of request.Sizes within the (cropped) picture, neither wider nor
// taller (AbovePicture; all of them when request.AboveSource): scaling up adds no detail, so a row
// above the picture is left out and its time saved. Of those, each row the search picks
// (measure/size_search.h: a coarse pass over every third row, then the neighbours of the best,
// round after round, all of a round measured before the next is planned; measure/row_scheduler.h)
// is measured by MeasureRow (measure/measure_row.h: scaled with swscale's bicubic, encoded in
// EncoderPasses with the request's encoder at request.BitsPerSecond, decoded, scaled back and
// compared with the source by ssim and psnr), on threads of its own: at most jobs at once (0: one
// per processor), no more than the address space left under the process's limit holds of the
// largest row (measure/memory_bound.h: RowsAtOnce), and a row starts only while it fits beside
// the rows running in what MeasureWorkerResidentBytes leaves of the resident memory (RowResidentBytes
// and the frames it keeps scaled, RowKeptFrameBytes; a row too large for it runs alone).
// progress gets {0, the first round's rows, frames, cropped pixels} first and {done, rows planned
// so far, ...} after each row (from the row's thread, one call at a time): Total grows by each
// round, planned before that call, and stays within the table's rows; Done never passes it and
// neither goes back; they count the rows within the picture. cancel is read between frames. The
// result's Samples are the set's, its Sizes the measured rows in the request's order with
// ReachesBitrate as MarkReaching sets it, Best is BestMeasuredSize (measure/best_row.h), Picture
// the measured picture's size, SecondsTaken is left 0 for the caller.
// Throws MeasureFailure: MissingEncoder "the encoder libx265 is not in this system's libavcodec";
// CannotDecode "the crop 800:600:0:0 does not lie inside the frame of 720x576", "the size 0x0
// cannot be encoded: width and height must be even and above 0", "the picture of 2x2 is too small
// to measure: no size of the table fits within it" (the request has rows and none is within the
// picture: the table's rows are 16 lines at least, core/size_table.h, so a picture of fewer lines
// is always refused), "<encoder> failed at 448x336: <the library's words>"; OutOfMemory
// (MeasureOutOfMemoryText); Cancelled.
MeasureResult MeasureSizes(const SampleSet& samples, const MeasureRequest& request, const std::string& writable_folder,
                           const MeasureProgressCallback& progress, const std::atomic<bool>* cancel);

// The whole measurement of a file: DecodeSamples with DecoderThreads(request.Jobs) (through cache
// when given), then MeasureSizes,
// with SecondsTaken the wall time of both. A failure becomes a result with its Stop and Reason
// (and the request's codec and bitrate): a MeasureFailure as it is, std::bad_alloc as
// OutOfMemory with MeasureOutOfMemoryText, any other std::exception (a filter graph the library cannot make) as CannotDecode.
// Usable on any thread; it blocks until done or cancelled.
MeasureResult MeasureFile(const MeasureRequest& request, const std::string& writable_folder,
                          const MeasureProgressCallback& progress, const std::atomic<bool>* cancel,
                          SampleCache* cache = nullptr);

// Border detection of a file: DecodeSamples as MeasureFile's, then DetectBorders
// (measure/borders.h); a failure becomes a result as in MeasureFile.
BorderResult DetectFileBorders(const BorderRequest& request, const std::atomic<bool>* cancel,
                               SampleCache* cache = nullptr);

}  // namespace framefit
