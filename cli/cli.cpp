/*
 * Runs framefit-cli once: an early exit from parsing (help, usage errors) is written out as it
 * stands; otherwise the warnings come first, then each calculation's outcome is printed as
 * RunCalculations hands it over.
 */
#include "cli/cli.h"

#include <ostream>
#include <variant>

#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/output.h"

namespace framefit {

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::variant<Options, EarlyExit> parsed = ParseOptions(args);
  if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
    out << early->Out;
    err << early->Err;
    return early->Status;
  }
  const Options& options = std::get<Options>(parsed);
  PrintWarnings(options, err);
  int status = 0;
  std::size_t index = 0;
  RunCalculations(options, err, [&](const Outcome& outcome) {
    // index counts outcomes from 0 in the order they arrive; any outcome whose printing returns
    // true makes the run's status 1.
    if (PrintOutcome(options, index++, outcome, out, err)) status = 1;
  });
  return status;
}

}  // namespace framefit
