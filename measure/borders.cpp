/*
 * Runs every decoded sample frame through a one-input cropdetect graph and keeps the box reported
 * on the last frame out, then derives the display aspect of that crop. The result starts as the
 * whole stored frame, so it stays uncropped when no usable box is found.
 */
#include "measure/borders.h"

#include <string>

#include "measure/filter_graph.h"

namespace framefit {

BorderResult DetectBorders(const SampleSet& samples) {
  BorderResult result;
  result.StoredWidth = samples.Width;
  result.StoredHeight = samples.Height;
  result.Crop = {samples.Width, samples.Height, 0, 0};
  FilterGraph graph(std::string("[in]") + BorderFilter + "[out]",
                    {{"in", samples.Width, samples.Height, av_inv_q(samples.FrameRate)}});
  std::optional<CropRect> found;
  // Each pulled frame overwrites found, so after the flush it holds the last box, which under
  // reset=0 covers all samples.
  const auto read = [&found](const AVFrame& frame) {
    const auto width = FrameNumber(frame, "lavfi.cropdetect.w");
    const auto height = FrameNumber(frame, "lavfi.cropdetect.h");
    const auto x = FrameNumber(frame, "lavfi.cropdetect.x");
    const auto y = FrameNumber(frame, "lavfi.cropdetect.y");
    if (width && height && x && y)
      found = CropRect{static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height),
                       static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  };
  SampleFrames frames(samples);
  while (const FrameHandle frame = frames.Next()) {
    graph.Push(0, frame.get());
    graph.Pull(read);
  }
  // A null push flushes the graph so that frames it still holds are reported.
  graph.Push(0, nullptr);
  graph.Pull(read);
  // Every frame black leaves cropdetect with an empty or inverted box: no crop then.
  if (found && CropFits(*found, samples.Width, samples.Height)) result.Crop = *found;
  const double display_ratio =
      static_cast<double>(samples.Width) * av_q2d(samples.PixelAspect) / static_cast<double>(samples.Height);
  result.DisplayAspect = CroppedDisplayAspect(display_ratio, samples.Width, samples.Height, result.Crop);
  return result;
}

}  // namespace framefit
