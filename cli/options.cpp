/*
 * Turns framefit-cli's arguments into Options, or into an EarlyExit when the run ends before
 * calculating. Every capability adds its options to one CLI11 app. The arguments are split so that
 * "--x=" keeps an empty value, reversed, then parsed and checked: a described stream and files
 * exclude each other, and a run with no input gets the usage text. Then the checks of Additions
 * run, then those of Forms. Wrong usage, including a PlanError, ends with status 2 and a message
 * on Err; --help and --version end with CLI11's own status and text.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "core/plan_error.h"
#include "framefit_config.h"

namespace framefit {

namespace {

// CLI11 takes "--bitrate=" as a missing value; as two arguments the empty value is kept.
std::vector<std::string> SplitEmptyValues(const std::vector<std::string>& args) {
  std::vector<std::string> split;
  for (const std::string& arg : args) {
    // Split only when the one '=' is the last byte after a name: "--bitrate=" becomes "--bitrate"
    // and "", while "--a=b=" and "--=" pass unchanged.
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      split.push_back(arg.substr(0, arg.size() - 1));
      split.emplace_back();
    } else {
      split.push_back(arg);
    }
  }
  return split;
}

// CLI11 says "--width: At Most 1 required but received 2" for an option given twice.
std::string MismatchSentence(const std::string& what) {
  const std::size_t colon = what.find(':');
  // Any other message passes unchanged; "--width: At Most 1 required but received 2" becomes
  // "--width is given more than once: give it once".
  if (colon == std::string::npos || what.find("At Most 1 required") == std::string::npos) return what;
  return what.substr(0, colon) + " is given more than once: give it once";
}

// The usage without arguments: the files' form, then each capability's.
std::string UsageText() {
  std::string text = "Usage: framefit-cli [--bitrate KBPS | --size W:H] [--playtime S] [--fps F] [--json] FILE...\n";
  for (const Capability* capability : Capabilities()) text += capability->UsageLines();
  return text;
}

}  // namespace

std::variant<Options, EarlyExit> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  CLI::App app{
      "Recommends a frame size for a target video bitrate and judges the quality of a bitrate for a size.\n"
      "Describe a stream with --width, --height, --aspect, --frame-rate and --seconds, or name video files.",
      "framefit-cli"};
  app.set_version_flag("--version", std::string("framefit-cli ") + FRAMEFIT_VERSION);
  for (const Capability* capability : Capabilities()) capability->AddOptions(app, options);

  const std::vector<std::string> split = SplitEmptyValues(args);
  std::vector<std::string> reversed(split.rbegin(), split.rend());  // CLI11 takes them last first
  const auto usage = [](const std::string& message) {
    return EarlyExit{2, "", "framefit-cli: " + message + "\nRun framefit-cli --help for the options.\n"};
  };
  try {
    app.parse(reversed);
    if (options.DescribesStream() && !options.Files.empty())
      throw UsageError("--width, --height, --aspect, --frame-rate and --seconds describe a stream; they cannot be "
                       "given with FILE");
    // With no file, no stream, no --size and no --target-size, the usage text is shown and there
    // is no error sentence.
    if (options.Files.empty() && !options.DescribesStream() && !options.Size && !options.TargetSizeText)
      return EarlyExit{2, "", UsageText() + "Run framefit-cli --help for the options.\n"};
    for (const Capability* capability : Additions()) capability->Check(app, options);
    for (const Capability* capability : Forms()) capability->Check(app, options);
    return options;
  } catch (const CLI::Success& success) {  // --help and --version
    std::ostringstream out, err;
    const int status = app.exit(success, out, err);
    return EarlyExit{status, out.str(), err.str()};
  } catch (const CLI::ArgumentMismatch& error) {
    return usage(MismatchSentence(error.what()));
  } catch (const CLI::ParseError& error) {
    return usage(error.what());
  } catch (const UsageError& error) {
    return usage(error.what());
  } catch (const PlanError& error) {  // a --target-size, --container, --reserve or codec text that is none
    return usage(error.what());
  }
}

}  // namespace framefit
