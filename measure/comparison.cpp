#include "measure/comparison.h"

#include <cmath>
#include <new>
#include <vector>

namespace framefit {
namespace {

// The comparison of a decoded picture (main) with its source frame (ref), as the ssim and psnr
// filters each report it; psnr's average is that of the mean squared error over all frames.
constexpr char CompareGraph[] = "[ref]split[ref1][ref2];[main][ref1]ssim[compared];[compared][ref2]psnr[out]";

std::vector<GraphInput> CompareInputs(const SampleSet& samples, const CropRect& picture) {
  const AVRational time_base = av_inv_q(samples.FrameRate);
  return {{"main", picture.Width, picture.Height, time_base}, {"ref", picture.Width, picture.Height, time_base}};
}

}  // namespace

FrameHandle PictureOf(const AVFrame& frame, const CropRect& picture) {
  FrameHandle view(av_frame_clone(&frame));
  if (!view) throw std::bad_alloc();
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

Comparison::Comparison(const SampleSet& samples, const CropRect& picture, FrameSize size)
    : Samples(samples),
      Picture(picture),
      Up(sws_getContext(size.Width, size.Height, AV_PIX_FMT_YUV420P, picture.Width, picture.Height, AV_PIX_FMT_YUV420P,
                        SWS_LANCZOS, nullptr, nullptr, nullptr)),
      Graph(CompareGraph, CompareInputs(samples, picture)) {
  if (!Up) throw std::bad_alloc();
}

void Comparison::Add(const AVFrame& decoded) {
  std::int64_t index = decoded.best_effort_timestamp;
  if (index == AV_NOPTS_VALUE || index < static_cast<std::int64_t>(NextReference))
    index = static_cast<std::int64_t>(NextReference);
  if (index >= static_cast<std::int64_t>(Samples.Frames.size())) return;
  FrameHandle back = Scaled(Up.get(), decoded, Picture.Width, Picture.Height);
  back->pts = index;
  PushReferences(static_cast<std::size_t>(index));
  Graph.Push(0, back.get());
  Read();
}

void Comparison::Finish() {
  PushReferences(Samples.Frames.size());
  Graph.Push(0, nullptr);
  Graph.Push(1, nullptr);
  Read();
}

void Comparison::PushReferences(std::size_t through) {
  for (; NextReference <= through && NextReference < Samples.Frames.size(); ++NextReference) {
    const FrameHandle reference = PictureOf(*Samples.Frames[NextReference], Picture);
    Graph.Push(1, reference.get());
  }
}

void Comparison::Read() {
  Graph.Pull([this](const AVFrame& frame) {
    const auto ssim = FrameNumber(frame, "lavfi.ssim.All");
    const auto mse = FrameNumber(frame, "lavfi.psnr.mse_avg");
    if (!ssim || !mse) return;
    SsimSum += *ssim;
    MseSum += *mse;
    ++Count;
  });
}

double Comparison::Ssim() const { return SsimSum / static_cast<double>(Count); }

double Comparison::Psnr() const {
  const double mean_mse = MseSum / static_cast<double>(Count);
  return mean_mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean_mse) : INFINITY;
}

}  // namespace framefit
