/*
 * Makes a unique temporary folder from a prefix, throwing if mkdtemp fails, and builds paths under
 * FRAMEFIT_FIXTURES; an empty name yields that folder itself.
 */
#include "tests/support/fixtures.h"

#include <stdlib.h>

#include <stdexcept>

namespace framefit::test {

std::filesystem::path MakeTempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  return pattern;
}

std::string FixturePath(std::string_view name) {
  std::string path = FRAMEFIT_FIXTURES;
  if (!name.empty()) path.append("/").append(name);
  return path;
}

}  // namespace framefit::test
