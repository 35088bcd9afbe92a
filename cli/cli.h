#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace framefit {

// framefit-cli: what-if mode (describe a stream with --width, --height, ...) or file mode
// (FILE... analysed through the media library), each followed by the size recommendation or,
// with --size, the quality check of that size. With --target-size the video bitrate for a file of
// that size is planned first and stands in the bitrate box; with --sizes the table of candidate
// sizes follows the recommendation.
// Exit status: 0 on success; 1 when an arithmetic error ended the calculation, a file could not be
// analysed, no plan or no table could be made (the texts written so far are still printed); 2 for
// wrong usage, which includes a target size, container or audio bitrate that does not read as one.
// Option values are taken byte for byte, never trimmed: " 25" differs from "25".
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace framefit
