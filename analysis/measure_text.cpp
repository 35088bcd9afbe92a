/*
 * Words a measurement for display: MeasuredCells gives one size's SSIM, PSNR and bitrate as table
 * cells, and MeasuredBestSentence compares the size that measured best with the recommended row.
 */
#include "analysis/measure_text.h"

#include <cmath>

#include "core/number_text.h"

namespace framefit {
namespace {

std::string SizeText(const FrameSize& size) { return IntToText(size.Width) + ":" + IntToText(size.Height); }

}  // namespace

std::vector<std::string> MeasuredCells(const MeasuredSize& size) {
  // An infinite PSNR, which identical pictures give, is shown as "inf" instead of a formatted
  // number.
  return {FormatFixed(size.Ssim, 4), std::isfinite(size.Psnr) ? FormatFixed(size.Psnr, 2) : "inf",
          FormatFixed(size.Kbps, 1)};
}

std::string MeasuredBestSentence(const std::vector<SizeCandidate>& rows, const MeasureResult& measured) {
  if (!measured.Best) {
    return "No size comes within 3 % of " + FormatFixed(static_cast<long double>(measured.BitsPerSecond) / 1000.0L, 0) +
           " kbit/s, so none measures best";
  }
  double best_ssim = 0.0;
  const MeasuredSize* recommended = nullptr;
  // rows and measured.Sizes must be in the same order, and at throws std::out_of_range when Sizes
  // has fewer entries; best_ssim stays 0.0 if no size equals Best.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (measured.Sizes.at(i).Size == *measured.Best) best_ssim = measured.Sizes[i].Ssim;
    if (rows[i].Recommended) recommended = &measured.Sizes.at(i);
  }
  std::string sentence = SizeText(*measured.Best) + " measures best: SSIM " + FormatFixed(best_ssim, 4);
  if (recommended != nullptr && recommended->Size == *measured.Best) {
    sentence += ", and it is the recommended size";
  } else if (recommended != nullptr) {
    sentence += ", against " + FormatFixed(recommended->Ssim, 4) + " for the recommended " + SizeText(recommended->Size);
    if (!recommended->ReachesBitrate) sentence += ", which misses the bitrate";
  }
  return sentence;
}

}  // namespace framefit
