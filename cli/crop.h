#pragma once

// The crop (--crop auto, found by border detection in the measuring worker, or W:H:X:Y as given):
// the picture inside it stands in place of the frame for the recommendation, the table, the plan's
// notes and the measurement; printed as "Crop: ..." before the boxes' texts, "crop" in JSON.

#include <optional>
#include <string>

#include "cli/capability.h"
#include "core/crop.h"
#include "core/size_calc.h"

namespace framefit {

struct CropOptions {
  // --crop: "none" (the whole frame, as without it), "auto" (border detection in the file) or
  // W:H:X:Y; what it reads as.
  std::string CropText = "none";
  bool AutoCrop = false;
  std::optional<CropRect> GivenCrop;

  bool Crops() const { return AutoCrop || GivenCrop.has_value(); }
};

struct CropOutcome {
  // With --crop auto or W:H:X:Y, once applied: the crop, whether border detection found it, and
  // the stored frame it lies in.
  struct AppliedCrop {
    CropRect Rect;
    bool Detected = false;
    FrameSize Frame;
  };
  std::optional<AppliedCrop> Crop;
};

const Capability& CropCapability();

}  // namespace framefit
