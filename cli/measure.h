#pragma once

// The measurement (--measure with --codec): the rows of the table of sizes that a search picks,
// each encoded from samples of the file at the bitrate in the box by the measuring worker and
// compared with the source; printed as the table's measured columns and a line with the answer,
// "measure" in JSON.

#include <optional>
#include <string>

#include "measure_client/measure_result.h"
#include "cli/capability.h"

namespace framefit {

struct MeasureOptions {
  // --measure with --codec: the candidate sizes a search picks, measured by sample encodes.
  bool Measure = false;
  std::optional<std::string> CodecText;
  MeasureCodec Codec = MeasureCodec::Xvid;
  // --preset, with --measure and --make alike: one of PresetNames(Codec); empty: the library's default.
  std::string Preset;
};

struct MeasureOutcome {
  std::optional<MeasureResult> Measured;  // with --measure, once measured: one row for each of Sizes
};

const Capability& MeasureCapability();

}  // namespace framefit
