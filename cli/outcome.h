#pragma once

// framefit-cli's calculations: what the window's boxes would show for a described stream or for
// each analysed file, each capability adding its step (the crop, the plan for a target size, the
// table of sizes, the measurement) in the order of Step.

#include <functional>
#include <iosfwd>
#include <string>

#include "analysis/analysis_result.h"
#include "cli/options.h"

namespace framefit {

// What the window shows after analysing the file at path and calculating, from the worker's result;
// with --crop the calculation is that of the cropped picture (its width, height and display
// aspect in place of the frame's), and with --measure the table of sizes is measured after it.
// measuring is needed for --crop auto and --measure (null otherwise).
Outcome CalculateForFile(const Options& options, const std::string& path, const AnalysisResult& analysis,
                         Measuring* measuring = nullptr);

// Every calculation the options ask for: the described stream's, or each file's, handed on in the
// order of the files as soon as it and all before it are done. What a capability reads once for
// all comes first (each --audio-file is read by a worker; its streams are tracks of every plan; one
// that cannot be read: no plan). Files are analysed by one worker per job at once, then the files
// that need the measuring worker (--measure, --crop auto) are measured one after another; a batch of
// more than a few files shows its progress on err while it is a terminal, and so does each
// measurement.
void RunCalculations(const Options& options, std::ostream& err, const std::function<void(const Outcome&)>& deliver);

}  // namespace framefit
