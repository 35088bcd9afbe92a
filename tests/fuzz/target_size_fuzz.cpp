// The target-size reader on any text: it gives a byte count from 0 to MaxTargetBytes or refuses
// with PlanError (nothing else escapes, nothing is read past the text); blanks around the text and
// the case of its letters change nothing; and every count it gives reads back the same when
// written as plain digits, with "B", or grouped as the plan prints it without the commas.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/plan_error.h"
#include "core/target_size.h"
#include "tests/fuzz/fuzz_require.h"

namespace framefit {
namespace {

std::optional<std::int64_t> Read(std::string_view text) {
  try {
    return ParseTargetSize(text);
  } catch (const PlanError&) {
    return std::nullopt;
  }
}

std::string WithCaseSwapped(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isupper(byte) != 0) {
      c = static_cast<char>(std::tolower(byte));
    } else if (std::islower(byte) != 0) {
      c = static_cast<char>(std::toupper(byte));
    }
  }
  return swapped;
}

}  // namespace
}  // namespace framefit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace framefit;
  const std::unique_ptr<char[]> bytes = ExactCopy(data, size);
  const std::string_view text(bytes.get(), size);

  const std::optional<std::int64_t> value = Read(text);
  FuzzRequire(!value || (*value >= 0 && *value <= MaxTargetBytes), "a size is 0 to MaxTargetBytes bytes");
  FuzzRequire(Read(" \t" + std::string(text) + "\n ") == value, "blanks around the text change nothing");
  FuzzRequire(Read(WithCaseSwapped(text)) == value, "the case of the letters changes nothing");
  if (!value) return 0;

  const std::string digits = std::to_string(*value);
  FuzzRequire(Read(digits) == value, "the count as plain digits reads back");
  FuzzRequire(Read(digits + " B") == value, "the count in bytes reads back");
  std::string grouped = FormatByteCount(static_cast<long double>(*value));
  std::erase(grouped, ',');
  FuzzRequire(grouped == digits, "the grouped count is the digits with commas");
  FuzzRequire(FormatByteSize(*value).starts_with(FormatByteCount(static_cast<long double>(*value))),
              "the size for people starts with the grouped count");
  return 0;
}
