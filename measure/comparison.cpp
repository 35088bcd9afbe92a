/*
 * Compares decoded pictures with their source frames. Each picture is scaled back up with Lanczos,
 * each sample frame is cut to the measured picture, and both go into one ssim-then-psnr graph
 * whose per-frame metadata is summed into means. Comparison reads sample frames lazily, pushing
 * references only as far as the current picture's number, and the graph pairs them by pts.
 */
#include "measure/comparison.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace framefit {
namespace {

// The comparison of a decoded picture (main) with its source frame (ref), as the ssim and psnr
// filters each report it; psnr's average is that of the mean squared error over all frames.
constexpr char CompareGraph[] = "[ref]split[ref1][ref2];[main][ref1]ssim[compared];[compared][ref2]psnr[out]";

// Both inputs share the picture's size and a time base of one frame, so pts are frame numbers on
// either side.
std::vector<GraphInput> CompareInputs(const CropRect& picture, AVRational frame_rate) {
  const AVRational time_base = av_inv_q(frame_rate);
  return {{"main", picture.Width, picture.Height, time_base}, {"ref", picture.Width, picture.Height, time_base}};
}

}  // namespace

FrameHandle PictureOf(const AVFrame& frame, const CropRect& picture) {
  FrameHandle view(av_frame_clone(&frame));
  if (!view) throw std::bad_alloc();
  // The margins are whatever lies outside picture: a 320x240 frame with {320, 180, 0, 30} gives
  // top 30 and bottom 30.
  view->crop_left = static_cast<std::size_t>(picture.X);
  view->crop_top = static_cast<std::size_t>(picture.Y);
  view->crop_right = static_cast<std::size_t>(frame.width - picture.X - picture.Width);
  view->crop_bottom = static_cast<std::size_t>(frame.height - picture.Y - picture.Height);
  av_frame_apply_cropping(view.get(), AV_FRAME_CROP_UNALIGNED);
  return view;
}

FrameHandle Scaled(SwsContext* scaler, const AVFrame& frame, int width, int height) {
  FrameHandle scaled = NewFrame();
  scaled->format = AV_PIX_FMT_YUV420P;
  scaled->width = width;
  scaled->height = height;
  if (av_frame_get_buffer(scaled.get(), 0) < 0) throw std::bad_alloc();
  sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, scaled->data, scaled->linesize);
  return scaled;
}

FrameComparison::FrameComparison(const CropRect& picture, FrameSize size, AVRational frame_rate)
    : Picture(picture),
      Up(sws_getContext(size.Width, size.Height, AV_PIX_FMT_YUV420P, picture.Width, picture.Height, AV_PIX_FMT_YUV420P,
                        SWS_LANCZOS, nullptr, nullptr, nullptr)),
      Graph(CompareGraph, CompareInputs(picture, frame_rate)) {
  if (!Up) throw std::bad_alloc();
}

void FrameComparison::AddReference(const AVFrame& frame) {
  const FrameHandle reference = PictureOf(frame, Picture);
  // References are numbered in the order added, and that order must match the decoded pictures'
  // indexes.
  reference->pts = static_cast<std::int64_t>(NextReference++);
  Graph.Push(1, reference.get());
  Read();
}

void FrameComparison::AddDecoded(const AVFrame& decoded, std::int64_t index) {
  FrameHandle back = Scaled(Up.get(), decoded, Picture.Width, Picture.Height);
  back->pts = index;
  Graph.Push(0, back.get());
  Read();
}

void FrameComparison::Finish() {
  Graph.Push(0, nullptr);
  Graph.Push(1, nullptr);
  Read();
}

void FrameComparison::Read() {
  Graph.Pull([this](const AVFrame& frame) {
    const auto ssim = FrameNumber(frame, "lavfi.ssim.All");
    const auto mse = FrameNumber(frame, "lavfi.psnr.mse_avg");
    if (!ssim || !mse) return;
    SsimSum += *ssim;
    MseSum += *mse;
    ++Count;
  });
}

double FrameComparison::Ssim() const { return SsimSum / static_cast<double>(Count); }

double FrameComparison::Psnr() const {
  const double mean_mse = MseSum / static_cast<double>(Count);
  // This is the PSNR of the mean MSE, not the mean of per-frame PSNRs: a mean MSE of 6.5025 gives
  // 10 log10(65025 / 6.5025) = 40 dB.
  return mean_mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean_mse) : INFINITY;
}

Comparison::Comparison(const SampleSet& samples, const CropRect& picture, FrameSize size)
    : Samples(samples), References(samples), Frames(picture, size, samples.FrameRate) {}

void Comparison::Add(const AVFrame& decoded) {
  std::int64_t index = decoded.best_effort_timestamp;
  const auto next = static_cast<std::int64_t>(Frames.References());
  // A missing timestamp, or one behind the references already given, takes the next ungiven
  // number, so indexes never fall.
  if (index == AV_NOPTS_VALUE || index < next) index = next;
  if (index >= Samples.FrameCount) return;
  // References up to index go in first, so the pair's reference is already in the graph when the
  // picture arrives.
  PushReferences(static_cast<std::size_t>(index));
  Frames.AddDecoded(decoded, index);
}

void Comparison::Finish() {
  PushReferences(static_cast<std::size_t>(Samples.FrameCount));
  Frames.Finish();
}

void Comparison::PushReferences(std::size_t through) {
  // Starts from the count already given, so each sample frame is read and pushed once however
  // often this runs.
  for (std::size_t next = Frames.References(); next <= through && next < static_cast<std::size_t>(Samples.FrameCount); ++next)
    Frames.AddReference(*References.Next());
}

}  // namespace framefit
