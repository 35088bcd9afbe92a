#pragma once

// The comparison of an encode with its source: each decoded picture scaled back to the measured
// picture's size with swscale's Lanczos and compared with its source frame (never a rescaled one)
// by libavfilter's ssim and psnr. Also the two ways a sample frame becomes a picture: cut to the
// measured part, and scaled.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/crop.h"
#include "core/size_math.h"
#include "measure/av_handles.h"
#include "measure/filter_graph.h"
#include "measure/samples.h"

namespace framefit {

// frame cut to picture (inside it): a new reference, no copy.
FrameHandle PictureOf(const AVFrame& frame, const CropRect& picture);

// frame scaled by scaler to a new yuv420p frame of width x height. Throws std::bad_alloc.
FrameHandle Scaled(SwsContext* scaler, const AVFrame& frame, int width, int height);

// Decoded pictures of one size compared with reference frames as they come: each reference cut to
// the picture, each picture scaled back to it, the two paired by their number.
class FrameComparison {
 public:
  // Throws std::bad_alloc, std::runtime_error when the graph cannot be made.
  FrameComparison(const CropRect& picture, FrameSize size, AVRational frame_rate);

  // The next reference frame (yuv420p, the frame picture lies in), numbered from 0 in the order given.
  void AddReference(const AVFrame& frame);
  // A decoded picture (yuv420p, of size), compared with the reference numbered index: one given
  // already, or one still to come. Indexes rise.
  void AddDecoded(const AVFrame& decoded, std::int64_t index);
  // After the last picture and the last reference: the comparison ends.
  void Finish();

  // The reference frames given so far.
  std::size_t References() const { return NextReference; }
  // The frames compared so far.
  std::size_t Compared() const { return Count; }
  // The mean of the ssim filter's "All" over the frames compared; the PSNR of the mean of the psnr
  // filter's mean squared error (as its "average"), +inf for an exact copy.
  double Ssim() const;
  double Psnr() const;

 private:
  void Read();

  CropRect Picture;
  ScalerHandle Up;
  FilterGraph Graph;
  std::size_t NextReference = 0;
  double SsimSum = 0.0;
  double MseSum = 0.0;
  std::size_t Count = 0;
};

// The measurement's comparison: decoded pictures with the sample frames.
class Comparison {
 public:
  // Decoded pictures of size are compared with samples' frames cut to picture. Throws
  // std::bad_alloc, std::runtime_error when the graph cannot be made.
  Comparison(const SampleSet& samples, const CropRect& picture, FrameSize size);

  // A decoded picture, whose best-effort timestamp counts frames: compared with the sample frame of
  // that number (the next one not yet compared when it has none, or one already passed); one past
  // the samples is dropped.
  void Add(const AVFrame& decoded);
  // After the last picture: the comparison ends.
  void Finish();

  std::size_t Compared() const { return Frames.Compared(); }
  double Ssim() const { return Frames.Ssim(); }
  double Psnr() const { return Frames.Psnr(); }

 private:
  // Gives the comparison the sample frames up to through (and not past the samples), each once, in
  // order.
  void PushReferences(std::size_t through);

  const SampleSet& Samples;
  SampleFrames References;  // the sample frames, read as they are compared
  FrameComparison Frames;
};

}  // namespace framefit
