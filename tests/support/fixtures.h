#pragma once

// The committed media fixtures (tests/fixtures, made by its make-fixtures script).

#include <string>
#include <string_view>

namespace framefit::test {

// FixturePath("xvid_mp3.avi") -> "<source tree>/tests/fixtures/xvid_mp3.avi"; FixturePath("") is the folder.
std::string FixturePath(std::string_view name = {});

}  // namespace framefit::test
