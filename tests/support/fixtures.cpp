#include "tests/support/fixtures.h"

namespace framefit::test {

std::string FixturePath(std::string_view name) {
  std::string path = FRAMEFIT_FIXTURES;
  if (!name.empty()) path.append("/").append(name);
  return path;
}

}  // namespace framefit::test
