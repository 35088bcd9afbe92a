#include "cli/output.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "analysis/shown_text.h"

namespace framefit {

namespace {

std::string Dump(const nlohmann::json& json) {
  // Texts are taken byte for byte, so they need not be valid UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void PrintWarnings(const Options& options, std::ostream& err) {
  for (const std::string& warning : options.Warnings) err << "framefit-cli: " << warning << '\n';
}

bool PrintOutcome(const Options& options, std::size_t index, const Outcome& outcome, std::ostream& out,
                  std::ostream& err) {
  const Printing printing{options, index, outcome};
  if (options.Json) {
    nlohmann::json json;
    json["schema"] = JsonSchema;
    json["warnings"] = options.Warnings;
    json["error"] = outcome.Failure
                        ? nlohmann::json{{"kind", outcome.Failure->Kind}, {"message", outcome.Failure->Message}}
                        : nlohmann::json(nullptr);
    for (const Capability* capability : Capabilities()) capability->AddJson(printing, json);
    out << Dump(json) << '\n';
  } else {
    if (index > 0) out << '\n';
    for (const Part part : {Part::Head, Part::Body, Part::Tail}) {
      for (const Capability* capability : Capabilities()) capability->Print(part, printing, out);
    }
  }
  // Out as soon as it is whole: a reader of a pipe sees each file when it is done, and a signal
  // during the next file cannot take it with the buffer.
  out << std::flush;
  if (!outcome.Failure) return false;
  // The message may quote the file (its container, a worker's reason): escaped as the name is.
  err << "framefit-cli: " << ShownText(outcome.Failure->Message) << '\n';
  return true;
}

}  // namespace framefit
