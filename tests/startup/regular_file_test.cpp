// IsExistingFile on real file-system objects in a fresh temporary folder.

#include "startup/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace framefit {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh mkdtemp folder holding clip.avi with four bytes, and TearDown deletes all
// of it.
class IsExistingFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "framefit-file-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created path. The ASSERT stops
    // the test before it runs with an empty folder_.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ / "clip.avi") << "RIFF";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Symbolic links are followed, so a link to a regular file counts; links to folders or to nothing
// do not. FIFOs, devices and the empty path are rejected.
TEST_F(IsExistingFileTest, OnlyRegularFilesCount) {
  fs::create_symlink(folder_ / "clip.avi", folder_ / "link.avi");
  fs::create_directory(folder_ / "clips");
  fs::create_symlink(folder_ / "clips", folder_ / "link-to-folder");
  fs::create_symlink(folder_ / "gone.avi", folder_ / "dangling.avi");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.avi").c_str(), 0600), 0);

  EXPECT_TRUE(IsExistingFile((folder_ / "clip.avi").string()));
  EXPECT_TRUE(IsExistingFile((folder_ / "link.avi").string()));
  EXPECT_FALSE(IsExistingFile((folder_ / "clips").string()));
  EXPECT_FALSE(IsExistingFile((folder_ / "link-to-folder").string()));
  EXPECT_FALSE(IsExistingFile((folder_ / "dangling.avi").string()));
  EXPECT_FALSE(IsExistingFile((folder_ / "pipe.avi").string()));
  EXPECT_FALSE(IsExistingFile((folder_ / "missing.avi").string()));
  EXPECT_FALSE(IsExistingFile(""));
  EXPECT_FALSE(IsExistingFile("/dev/null"));  // a device
}

// nullopt means the file is readable, even when empty. Otherwise the reason is either the system's
// error text or the function's own words for folders and other non-regular files.
TEST_F(IsExistingFileTest, ReadableFileProblemSaysWhyInTheSystemsWords) {
  fs::create_directory(folder_ / "clips");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.avi").c_str(), 0600), 0);
  std::ofstream(folder_ / "empty.avi");
  fs::create_directory(folder_ / "locked");
  std::ofstream(folder_ / "locked" / "inside.avi") << "RIFF";

  EXPECT_EQ(ReadableFileProblem((folder_ / "clip.avi").string()), std::nullopt);
  EXPECT_EQ(ReadableFileProblem((folder_ / "empty.avi").string()), std::nullopt);
  EXPECT_EQ(ReadableFileProblem((folder_ / "missing.avi").string()), "No such file or directory");
  EXPECT_EQ(ReadableFileProblem(""), "No such file or directory");
  EXPECT_EQ(ReadableFileProblem((folder_ / "clips").string()), "a folder, not a file");
  EXPECT_EQ(ReadableFileProblem((folder_ / "pipe.avi").string()), "not a regular file");
  EXPECT_EQ(ReadableFileProblem("/dev/null"), "not a regular file");
  // Its offset 0 is memory nobody mapped: a read error, said in the system's words.
  EXPECT_EQ(ReadableFileProblem("/proc/self/mem"), "Input/output error");
  if (::geteuid() != 0) {  // root reads whatever the permissions say
    fs::permissions(folder_ / "clip.avi", fs::perms::none);
    fs::permissions(folder_ / "locked", fs::perms::none);
    EXPECT_EQ(ReadableFileProblem((folder_ / "clip.avi").string()), "Permission denied");
    EXPECT_EQ(ReadableFileProblem((folder_ / "locked" / "inside.avi").string()), "Permission denied");
    // Restores access so TearDown's remove_all can enter locked. clip.avi needs nothing, since
    // deleting a file depends on its folder's permissions.
    fs::permissions(folder_ / "locked", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace framefit
