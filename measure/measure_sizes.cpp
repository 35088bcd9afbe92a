#include "measure/measure_sizes.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "measure/best_row.h"
#include "measure/borders.h"
#include "measure/encoder.h"
#include "measure/measure_row.h"
#include "measure/memory_bound.h"
#include "measure/row_scheduler.h"

namespace framefit {
namespace {

// A failure as the stop it gives: the library's refusals (a filter graph it cannot make) count as
// not decodable.
MeasureStop StopOf(const std::exception& failure) {
  if (const auto* measure = dynamic_cast<const MeasureFailure*>(&failure)) return measure->Stop;
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return MeasureStop::OutOfMemory;
  return MeasureStop::CannotDecode;
}

// The words for a failure: an allocation that failed says so as the worker's end would.
std::string ReasonOf(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return MeasureOutOfMemoryText;
  return failure.what();
}

// The part of the stored frame measured; throws MeasureFailure(CannotDecode) when the request's
// crop or one of its sizes cannot be measured.
CropRect CheckedPicture(const SampleSet& samples, const MeasureRequest& request) {
  const CropRect picture = request.Crop.value_or(CropRect{samples.Width, samples.Height, 0, 0});
  if (!CropFits(picture, samples.Width, samples.Height))
    throw MeasureFailure(MeasureStop::CannotDecode,
                         "the crop " + std::to_string(picture.Width) + ":" + std::to_string(picture.Height) + ":" +
                             std::to_string(picture.X) + ":" + std::to_string(picture.Y) +
                             " does not lie inside the frame of " + std::to_string(samples.Width) + "x" +
                             std::to_string(samples.Height));
  for (const FrameSize& size : request.Sizes) {
    if (size.Width <= 0 || size.Height <= 0 || size.Width % 2 != 0 || size.Height % 2 != 0 ||
        std::int64_t{size.Width} * size.Height > MaxPicturePixels)
      throw MeasureFailure(MeasureStop::CannotDecode, "the size " + std::to_string(size.Width) + "x" +
                                                          std::to_string(size.Height) +
                                                          " cannot be encoded: width and height must be even and above 0");
  }
  return picture;
}

// The indexes of the request's rows to measure: those within the picture, unless it asks for all.
// Throws MeasureFailure(CannotDecode) when it has rows and none is within the picture.
std::vector<std::size_t> RowsToMeasure(const MeasureRequest& request, const FrameSize& picture) {
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < request.Sizes.size(); ++row) {
    if (request.AboveSource || !AbovePicture(request.Sizes[row], picture)) rows.push_back(row);
  }
  if (rows.empty() && !request.Sizes.empty())
    throw MeasureFailure(MeasureStop::CannotDecode, "the picture of " + std::to_string(picture.Width) + "x" +
                                                        std::to_string(picture.Height) +
                                                        " is too small to measure: no size of the table fits within it");
  return rows;
}

// The rows measured at once: the jobs (0: one per processor), no more than the rows measured, and
// no more than the address space left holds of the largest (the frames it keeps scaled included).
std::size_t RowThreads(const MeasureRequest& request, const std::vector<FrameSize>& sizes, std::uint64_t picture_pixels,
                       std::int64_t frames) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted =
      std::min<std::size_t>(request.Jobs > 0 ? request.Jobs : processors, std::max<std::size_t>(sizes.size(), 1));
  std::uint64_t largest = 0;
  for (const FrameSize& size : sizes)
    largest = std::max(largest, RowMemoryBytes(request.Codec, size, picture_pixels) + RowKeptFrameBytes(size, frames));
  return RowsAtOnce(wanted, AddressSpaceLimit(), AddressSpaceInUse().value_or(AddressSpaceBeforeRows()), largest);
}

}  // namespace

MeasureResult MeasureSizes(const SampleSet& samples, const MeasureRequest& request, const std::string& writable_folder,
                           const MeasureProgressCallback& progress, const std::atomic<bool>* cancel) {
  const CropRect picture = CheckedPicture(samples, request);
  FindEncoder(request.Codec);  // a missing encoder is said before any row

  std::atomic<bool> abort{false};
  const RowJob job{samples, request.Codec, request.Preset, request.BitsPerSecond, picture, writable_folder, cancel, &abort};
  const MeasureProgress work{0, 0, static_cast<std::uint32_t>(samples.FrameCount),
                             static_cast<std::uint64_t>(picture.Width) * static_cast<std::uint64_t>(picture.Height), {}};
  const auto counted = [&](std::uint32_t done, std::uint32_t total, const std::vector<std::optional<MeasuredSize>>& rows) {
    if (!progress) return;
    MeasureProgress step{done, total, work.SampleFrames, work.PicturePixels, {}};
    for (const std::optional<MeasuredSize>& row : rows) {
      if (row) step.Rows.push_back(*row);
    }
    MarkReaching(step.Rows, static_cast<double>(request.BitsPerSecond) / 1000.0);
    progress(step);
  };
  const FrameSize picture_size{picture.Width, picture.Height};
  const std::vector<std::size_t> measured_rows = RowsToMeasure(request, picture_size);
  std::vector<FrameSize> sizes;
  std::uint32_t recommended = static_cast<std::uint32_t>(measured_rows.size());
  for (const std::size_t row : measured_rows) {
    if (row == request.Recommended) recommended = static_cast<std::uint32_t>(sizes.size());
    sizes.push_back(request.Sizes[row]);
  }
  const std::size_t threads = RowThreads(request, sizes, work.PicturePixels, samples.FrameCount);
  // The rows running at once hold to what the worker's resident memory has left.
  const std::uint64_t resident = ResidentInUse().value_or(ResidentBeforeRows());
  const RowBudget budget{resident < MeasureWorkerResidentBytes ? MeasureWorkerResidentBytes - resident : 1,
                         [&](std::size_t row) {
                           return RowResidentBytes(request.Codec, sizes[row], work.PicturePixels) +
                                  RowKeptFrameBytes(sizes[row], samples.FrameCount);
                         }};
  const double target_kbps = static_cast<double>(request.BitsPerSecond) / 1000.0;
  std::vector<std::optional<MeasuredSize>> rows;
  try {
    rows = MeasureRowsOfSearch(
        sizes, recommended, target_kbps, threads, budget,
        [&](std::size_t row) {
          const MeasuredSize measured = MeasureRow(job, sizes[row], measured_rows[row]);
          malloc_trim(0);  // what the row freed goes back to the system before the next row starts
          return measured;
        },
        counted, abort);
  } catch (...) {
    ThrowIfCancelled(cancel);  // a cancel, not the row it stopped, is what ended it
    throw;
  }
  MeasureResult result;
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  result.Samples = samples.Samples;
  result.Picture = picture_size;
  result.Warnings = samples.Warnings;
  for (const std::optional<MeasuredSize>& row : rows) {
    if (row) result.Sizes.push_back(*row);
  }
  MarkReaching(result.Sizes, target_kbps);
  result.Best = BestMeasuredSize(result.Sizes);
  return result;
}

MeasureResult MeasureFile(const MeasureRequest& request, const std::string& writable_folder,
                          const MeasureProgressCallback& progress, const std::atomic<bool>* cancel,
                          SampleCache* cache) {
  const auto started = std::chrono::steady_clock::now();
  MeasureResult result;
  try {
    SampleCache own;
    const SampleSet& samples = (cache != nullptr ? *cache : own).Get(request.Path, DecoderThreads(request.Jobs), cancel);
    result = MeasureSizes(samples, request, writable_folder, progress, cancel);
  } catch (const std::exception& failure) {
    result = MeasureResult{};
    result.Stop = StopOf(failure);
    result.Reason = ReasonOf(failure);
    result.Codec = request.Codec;
    result.BitsPerSecond = request.BitsPerSecond;
  }
  result.SecondsTaken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

BorderResult DetectFileBorders(const BorderRequest& request, const std::atomic<bool>* cancel, SampleCache* cache) {
  try {
    SampleCache own;
    return DetectBorders((cache != nullptr ? *cache : own).Get(request.Path, DecoderThreads(request.Jobs), cancel));
  } catch (const std::exception& failure) {
    BorderResult result;
    result.Stop = StopOf(failure);
    result.Reason = ReasonOf(failure);
    return result;
  }
}

}  // namespace framefit
