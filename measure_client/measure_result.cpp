#include "measure_client/measure_result.h"

#include <algorithm>
#include <array>

namespace framefit {
namespace {

struct CodecNames {
  MeasureCodec Codec;
  std::string_view Name;
  std::string_view Encoder;
};

constexpr std::array<CodecNames, 4> Codecs{{
    {MeasureCodec::Xvid, "xvid", "libxvid"},
    {MeasureCodec::X264, "x264", "libx264"},
    {MeasureCodec::X265, "x265", "libx265"},
    {MeasureCodec::Av1, "av1", "libsvtav1"},
}};

}  // namespace

std::optional<MeasureCodec> CodecFromName(std::string_view name) {
  for (const CodecNames& codec : Codecs) {
    if (codec.Name == name) return codec.Codec;
  }
  return std::nullopt;
}

std::string_view CodecName(MeasureCodec codec) { return Codecs.at(static_cast<std::size_t>(codec)).Name; }

std::string_view EncoderName(MeasureCodec codec) { return Codecs.at(static_cast<std::size_t>(codec)).Encoder; }

double ReachLimit(const std::vector<double>& rates, double target) {
  double raised = target;
  if (!rates.empty()) {
    const double lowest = *std::min_element(rates.begin(), rates.end());
    if (lowest > target) raised = std::min(lowest, target * (1.0 + MeasureBitrateTolerance));
  }
  return raised * (1.0 + MeasureBitrateTolerance);
}

void MarkReaching(std::vector<MeasuredSize>& sizes, double target_kbps) {
  std::vector<double> rates;
  for (const MeasuredSize& size : sizes) rates.push_back(size.Kbps);
  const double limit = ReachLimit(rates, target_kbps);
  for (MeasuredSize& size : sizes) size.ReachesBitrate = size.Kbps <= limit;
}

const MeasuredSize* MeasuredOf(const std::vector<MeasuredSize>& sizes, const FrameSize& size) {
  for (const MeasuredSize& row : sizes) {
    if (row.Size == size) return &row;
  }
  return nullptr;
}

std::optional<FrameSize> BestMeasuredSize(const std::vector<MeasuredSize>& sizes) {
  const MeasuredSize* highest = nullptr;
  for (const MeasuredSize& size : sizes) {
    if (size.ReachesBitrate && (highest == nullptr || size.Ssim > highest->Ssim)) highest = &size;
  }
  if (highest == nullptr) return std::nullopt;
  const auto larger = [](const FrameSize& a, const FrameSize& b) {
    return a.Height != b.Height ? a.Height > b.Height : a.Width > b.Width;
  };
  FrameSize best = highest->Size;
  for (const MeasuredSize& size : sizes) {
    if (size.ReachesBitrate && size.Ssim >= highest->Ssim - SsimTie && larger(size.Size, best)) best = size.Size;
  }
  return best;
}

}  // namespace framefit
