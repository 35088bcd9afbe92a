#pragma once

// The committed media fixtures (tests/fixtures, made by its make-fixtures script).

#include <filesystem>
#include <string>
#include <string_view>

namespace framefit::test {

// A new, empty folder of the test's own under the temporary folder: "/tmp/<prefix>-XXXXXX".
// Throws when it cannot be made.
std::filesystem::path MakeTempFolder(std::string_view prefix);

// FixturePath("xvid_mp3.avi") -> "<source tree>/tests/fixtures/xvid_mp3.avi"; FixturePath("") is the folder.
std::string FixturePath(std::string_view name = {});

}  // namespace framefit::test
