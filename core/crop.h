#pragma once

// A crop: the part of the stored frame that holds the picture, without the black borders around
// it. Border detection (measure/borders.h) finds one; framefit-cli --crop takes one as W:H:X:Y.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/media_state.h"

namespace framefit {

struct CropRect {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t X = 0;  // from the left edge of the stored frame
  std::int32_t Y = 0;  // from the top edge
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// "720:432:0:72" -> {720, 432, 0, 72}: four whole numbers (digits only) separated by ":", width and
// height above 0; nullopt for anything else ("720:432", "720:432:0:-2", "720:432:0:72:1", " 720:...").
std::optional<CropRect> ParseCrop(std::string_view text);

// Whether the crop lies inside a stored frame of width x height: x + crop width <= width and
// y + crop height <= height. CropFits({720, 432, 0, 72}, 720, 576) -> true; ({720, 432, 2, 72}, ...) -> false.
bool CropFits(const CropRect& crop, std::int32_t width, std::int32_t height);

// The display aspect of the cropped picture: the pixels keep their shape, so the frame's display
// ratio is scaled by how much of each side the crop keeps:
//   display_ratio * (crop width / width) / (crop height / height), in double.
// CroppedDisplayAspect(4.0 / 3.0, 720, 576, {720, 432, 0, 72}) -> 1.7778 (16:9 inside a 4:3 frame);
// a crop of the whole frame gives display_ratio back.
double CroppedDisplayAspect(double display_ratio, std::int32_t width, std::int32_t height, const CropRect& crop);

// The analysed values with the crop's picture in place of the stored frame, so that the
// recommendation and the table size the picture: the crop's width and height, their ratio, and
// CroppedDisplayAspect of the frame's display ratio; the frame rate and play time stay. The crop
// must fit the frame (CropFits). {FrameRatio 1.25, DisplayRatio 1.33333, "720", "576"} with
// {720, 432, 0, 72} -> {1.6667, 1.7778, "720", "432"}.
MediaState CroppedMediaState(const MediaState& state, const CropRect& crop);

}  // namespace framefit
