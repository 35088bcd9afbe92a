#pragma once

// Every capability of framefit-cli in one place: the options and the outcome are made of each
// one's own, and Capabilities() lists them in the order of --help, of the usage lines and of their
// shares of each step and each part of the output (their checks: Additions() first). A new
// capability is a file of its own (cli/<name>.h and .cpp) and a line in Options, in Outcome and in
// Additions() below.

#include <optional>
#include <string>
#include <vector>

#include "cli/capability.h"
#include "cli/crop.h"
#include "cli/files.h"
#include "cli/make.h"
#include "cli/measure.h"
#include "cli/plan.h"
#include "cli/print_command.h"
#include "cli/recommend.h"
#include "cli/sizes.h"
#include "cli/whatif.h"
#include "core/named_texts.h"
#include "core/size_calc.h"

namespace framefit {

// The options as given, and what the checked ones read as.
struct Options : StreamOptions, BoxOptions, FileOptions, PlanOptions, SizesOptions, CropOptions, MeasureOptions,
                 MakeOptions, PrintCommandOptions {
  // What the boxes read of a value they read only in part, one sentence each in the order of the
  // options --bitrate, --size, --playtime, --fps:
  //   --bitrate "1,000" was read as 1 kbit/s: the box reads the digits before the first other character
  std::vector<std::string> Warnings;
};

// One calculation's outcome: what the boxes show and what the numbers were, and each capability's
// own results.
struct Outcome : FileOutcome, PlanOutcome, SizesOutcome, CropOutcome, MeasureOutcome, MakeOutcome {
  MemoryTexts Texts;
  CalcReport Report;
  std::optional<OutcomeError> Failure;
  // Where the recommended or judged size is larger than the source picture, or the planned bitrate
  // above the source's own (NotesBeyondSource): the stream described, or the analysed file; first,
  // that the file is damaged (DamageNote) when the library read it but found it cut short.
  std::vector<std::string> Notes;
};

// The forms a run takes: a described stream, the boxes' recommendation, files.
inline const std::vector<const Capability*>& Forms() {
  static const std::vector<const Capability*> forms = {&WhatIfCapability(), &RecommendCapability(),
                                                       &FilesCapability()};
  return forms;
}

// What a run adds to its form: the plan for a size, the table of sizes, the crop, the measurement,
// the file made, the ffmpeg commands that make it.
// Their checks come before the forms', so that a wrong value of theirs is named before what the
// stream lacks.
inline const std::vector<const Capability*>& Additions() {
  static const std::vector<const Capability*> additions = {&PlanCapability(), &SizesCapability(),
                                                           &CropCapability(), &MeasureCapability(),
                                                           &MakeCapability(), &PrintCommandCapability()};
  return additions;
}

// The forms, then the additions.
inline const std::vector<const Capability*>& Capabilities() {
  static const std::vector<const Capability*> all = [] {
    std::vector<const Capability*> joined = Forms();
    joined.insert(joined.end(), Additions().begin(), Additions().end());
    return joined;
  }();
  return all;
}

}  // namespace framefit
