#pragma once

// What each capability of framefit-cli gives the shared core: its options (added to the CLI11 app
// and checked once all are read), its step in each calculation and its part of the output. The
// core (options.cpp, outcome.cpp, output.cpp) only calls them in the order of Capabilities()
// (cli/capabilities.h; checks: Additions() first), so that a new capability is a file of its own
// and a line in each of the lists there.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "measure_client/measure_workers.h"
#include "analysis/plan_facts.h"
#include "core/media_state.h"

namespace CLI {
class App;
}  // namespace CLI

namespace framefit {

struct Options;
struct Outcome;

// Wrong usage found in an option's value: its sentence, which ParseOptions turns into status 2.
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Why a calculation ended early: Kind is one of the JSON error kinds ("division by zero",
// "invalid operation", "overflow", "no video", "damaged", "no file", "analysis failed", "no plan",
// "no table", "no crop", "measure failed"), Message the sentence for standard error.
struct OutcomeError {
  std::string Kind;
  std::string Message;
};

// The measuring worker of a run that needs one, and what shows a measurement's progress (on a
// terminal's standard error).
struct Measuring {
  MeasureWorker& Worker;
  std::function<void(const std::string& path, const MeasureProgress&)> Progress;
};

// One calculation on its way: the described stream's (Path empty, no Facts) or one analysed file's.
struct Calculation {
  const Options& Given;
  std::string Path;                     // empty in what-if mode
  MediaState State;                     // the boxes' picture, cropped once a crop is applied
  std::optional<FilePlanFacts> Facts;   // what the file tells a plan
  Measuring* Measure = nullptr;         // null unless a capability asked for the measuring worker
  Outcome& Result;
};

// The steps of a calculation, in the order they run. A step that sets Result.Failure ends the
// chain: after Picture nothing follows; after Bitrate, Recommend or Table the notes still do, and
// Measurement runs only when nothing failed, Make only after it (the file made at the measured best).
enum class Step { Picture, Bitrate, Recommend, Table, Measurement, Make };

// The parts of the plain output, in the order they are printed: Head before the boxes' texts (the
// file, the plan, the crop), Body the texts and notes, Tail after them (the table, the measurement).
enum class Part { Head, Body, Tail };

// One outcome being printed: the index-th calculation (counted from 0).
struct Printing {
  const Options& Given;
  std::size_t Index;
  const Outcome& Result;
};

class Capability {
 public:
  virtual ~Capability() = default;
  // Its options, read into its own members of options (--help lists them in this order).
  virtual void AddOptions(CLI::App& app, Options& options) const = 0;
  // Its lines of the usage shown without arguments, each ending in '\n'; none by default.
  virtual std::string UsageLines() const { return {}; }
  // Once every option is read: what its values read as, and what they need; UsageError (or
  // PlanError for a size or container text) when they are wrong.
  virtual void Check(const CLI::App& app, Options& options) const = 0;
  // Before any calculation: what must be read once for all of them.
  virtual void Prepare(Options& /*options*/) const {}
  // Whether a run needs the measuring worker.
  virtual bool NeedsMeasureWorker(const Options& /*options*/) const { return false; }
  // Its share of the step of a calculation.
  virtual void Run(Step step, Calculation& calculation) const = 0;
  // Its share of the plain output's part, and its keys of the JSON line.
  virtual void Print(Part part, const Printing& printing, std::ostream& out) const = 0;
  virtual void AddJson(const Printing& printing, nlohmann::json& json) const = 0;
};

}  // namespace framefit
