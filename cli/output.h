#pragma once

// framefit-cli's output: an outcome as plain lines or as one JSON line.

#include <cstddef>
#include <iosfwd>

#include "cli/options.h"

namespace framefit {

// The version of the JSON lines' layout: it grows when a key changes its meaning or goes away,
// not when one is added.
inline constexpr int JsonSchema = 2;

// Each warning of the options on err as "framefit-cli: <warning>", once before any outcome.
void PrintWarnings(const Options& options, std::ostream& err);

// The outcome of the index-th calculation (counted from 0) on out, flushed, and its failure, if any,
// on err as "framefit-cli: <message>". True when it failed.
// Plain: a blank line before every outcome but the first, then each capability's lines of each
// Part in turn: in file mode the file's name and the summary lines, shown by ShownText as the
// failure's message is; the plan's lines; the crop; the texts of the boxes that are not empty
// ("Recommend size: 464:352", "Min Bitrate: 816", ...) and the notes one a line; the table of
// sizes; the measurement's answer.
// JSON: one object a line with "schema" (JsonSchema), "warnings" (Options::Warnings) and "error",
// and each capability's keys: "media" (the analysed file's numbers; null without a file), "notes"
// (Outcome::Notes), "texts", "size", "min_kbps", "max_kbps", "quality_factor" and "quality_good";
// "plan" with --target-size, "sizes" with --sizes, "crop" with --crop, "measure" with --measure,
// and in file mode "file" and "summary". Bytes that are not UTF-8 become U+FFFD, in the file name \xNN.
bool PrintOutcome(const Options& options, std::size_t index, const Outcome& outcome, std::ostream& out,
                  std::ostream& err);

}  // namespace framefit
