/*
 * Reads a W:H:X:Y crop text, checks a crop against a frame's bounds, and rescales analysed media
 * values to the cropped picture. ParseCrop checks only the syntax and a nonzero width and height,
 * so callers still need CropFits to keep the crop inside the frame.
 */
#include "core/crop.h"

#include <charconv>
#include <string>

#include "core/number_text.h"

namespace framefit {

std::optional<CropRect> ParseCrop(std::string_view text) {
  std::int32_t values[4] = {};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at == end || *at != ':') return std::nullopt;
      ++at;
    }
    if (at == end || *at < '0' || *at > '9') return std::nullopt;  // from_chars would take a '-'
    const auto [next, error] = std::from_chars(at, end, values[i]);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  // Any text left after the fourth number fails, so "720:432:0:72:1" gives nullopt.
  if (at != end || values[0] == 0 || values[1] == 0) return std::nullopt;
  return CropRect{values[0], values[1], values[2], values[3]};
}

bool CropFits(const CropRect& crop, std::int32_t width, std::int32_t height) {
  // The sums are taken in 64 bits, so X + Width cannot overflow int32.
  return crop.Width > 0 && crop.Height > 0 && crop.X >= 0 && crop.Y >= 0 &&
         std::int64_t{crop.X} + crop.Width <= width && std::int64_t{crop.Y} + crop.Height <= height;
}

double CroppedDisplayAspect(double display_ratio, std::int32_t width, std::int32_t height, const CropRect& crop) {
  return display_ratio * (static_cast<double>(crop.Width) / width) / (static_cast<double>(crop.Height) / height);
}

MediaState CroppedMediaState(const MediaState& state, const CropRect& crop) {
  MediaState cropped = state;
  // The frame's width and height texts are read here, before the lines below replace them with the
  // crop's.
  cropped.DisplayRatio =
      CroppedDisplayAspect(state.DisplayRatio, TextToInt(state.WidthText), TextToInt(state.HeightText), crop);
  cropped.WidthText = std::to_string(crop.Width);
  cropped.HeightText = std::to_string(crop.Height);
  cropped.FrameRatio = static_cast<double>(crop.Width) / crop.Height;
  return cropped;
}

}  // namespace framefit
