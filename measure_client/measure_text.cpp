#include "measure_client/measure_text.h"

#include <cmath>

#include "core/number_text.h"

namespace framefit {
namespace {

std::string SizeText(const FrameSize& size) { return IntToText(size.Width) + ":" + IntToText(size.Height); }

}  // namespace

std::vector<std::string> MeasuredCells(const MeasuredSize& size) {
  return {FormatFixed(size.Ssim, 4), std::isfinite(size.Psnr) ? FormatFixed(size.Psnr, 2) : "inf",
          FormatFixed(size.Kbps, 1)};
}

void SetRowsToMeasure(const std::vector<SizeCandidate>& rows, MeasureRequest& request) {
  request.Sizes.clear();
  request.Recommended = static_cast<std::uint32_t>(rows.size());
  for (const SizeCandidate& row : rows) {
    if (row.Recommended) request.Recommended = static_cast<std::uint32_t>(request.Sizes.size());
    request.Sizes.push_back(row.Size);
  }
}

std::string MeasuredBestSentence(const std::vector<SizeCandidate>& rows, const MeasureResult& measured) {
  if (!measured.Best) {
    return "No size comes within 3 % of " + FormatFixed(static_cast<long double>(measured.BitsPerSecond) / 1000.0L, 0) +
           " kbit/s, so none measures best";
  }
  const MeasuredSize* best = MeasuredOf(measured.Sizes, *measured.Best);
  const MeasuredSize* recommended = nullptr;
  for (const SizeCandidate& row : rows) {
    if (row.Recommended) recommended = MeasuredOf(measured.Sizes, row.Size);
  }
  std::string sentence =
      SizeText(*measured.Best) + " measures best: SSIM " + FormatFixed(best != nullptr ? best->Ssim : 0.0, 4);
  if (recommended != nullptr && recommended->Size == *measured.Best) {
    sentence += ", and it is the recommended size";
  } else if (recommended != nullptr) {
    sentence += ", against " + FormatFixed(recommended->Ssim, 4) + " for the recommended " + SizeText(recommended->Size);
    if (!recommended->ReachesBitrate) sentence += ", which misses the bitrate";
  }
  return sentence;
}

}  // namespace framefit
