// IsExistingFile on real file-system objects in a fresh temporary folder.

#include "process/regular_file.h"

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

class IsExistingFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in the buffer itself, so pattern then holds the new folder's
    // name.
    std::string pattern = (fs::temp_directory_path() / "framefit-file-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    // Every test starts with clip.avi, a non-empty regular file.
    std::ofstream(Folder / "clip.avi") << "RIFF";
  }
  // remove_all deletes the links themselves, not what they point at.
  void TearDown() override { fs::remove_all(Folder); }

  fs::path Folder;
};

TEST_F(IsExistingFileTest, OnlyRegularFilesCount) {
  fs::create_symlink(Folder / "clip.avi", Folder / "link.avi");
  fs::create_directory(Folder / "clips");
  fs::create_symlink(Folder / "clips", Folder / "link-to-folder");
  fs::create_symlink(Folder / "gone.avi", Folder / "dangling.avi");
  ASSERT_EQ(::mkfifo((Folder / "pipe.avi").c_str(), 0600), 0);

  EXPECT_TRUE(IsExistingFile((Folder / "clip.avi").string()));
  // A link to a regular file counts, so the check follows links.
  EXPECT_TRUE(IsExistingFile((Folder / "link.avi").string()));
  EXPECT_FALSE(IsExistingFile((Folder / "clips").string()));
  EXPECT_FALSE(IsExistingFile((Folder / "link-to-folder").string()));
  // A link whose target does not exist is rejected like a missing file.
  EXPECT_FALSE(IsExistingFile((Folder / "dangling.avi").string()));
  EXPECT_FALSE(IsExistingFile((Folder / "pipe.avi").string()));
  EXPECT_FALSE(IsExistingFile((Folder / "missing.avi").string()));
  EXPECT_FALSE(IsExistingFile(""));
  // Exists but is a device, so it is rejected.
  EXPECT_FALSE(IsExistingFile("/dev/null"));  // a device
}

TEST_F(IsExistingFileTest, ReadableFileProblemSaysWhyInTheSystemsWords) {
  fs::create_directory(Folder / "clips");
  ASSERT_EQ(::mkfifo((Folder / "pipe.avi").c_str(), 0600), 0);
  std::ofstream(Folder / "empty.avi");
  fs::create_directory(Folder / "locked");
  std::ofstream(Folder / "locked" / "inside.avi") << "RIFF";

  EXPECT_EQ(ReadableFileProblem((Folder / "clip.avi").string()), std::nullopt);
  // An empty regular file still counts as readable.
  EXPECT_EQ(ReadableFileProblem((Folder / "empty.avi").string()), std::nullopt);
  // The text is the system's message for a missing path.
  EXPECT_EQ(ReadableFileProblem((Folder / "missing.avi").string()), "No such file or directory");
  EXPECT_EQ(ReadableFileProblem(""), "No such file or directory");
  // A folder gets its own wording, apart from other non-regular files such as the pipe and
  // /dev/null below.
  EXPECT_EQ(ReadableFileProblem((Folder / "clips").string()), "a folder, not a file");
  EXPECT_EQ(ReadableFileProblem((Folder / "pipe.avi").string()), "not a regular file");
  EXPECT_EQ(ReadableFileProblem("/dev/null"), "not a regular file");
  // Its offset 0 is memory nobody mapped: a read error, said in the system's words.
  EXPECT_EQ(ReadableFileProblem("/proc/self/mem"), "Input/output error");
  if (::geteuid() != 0) {  // root reads whatever the permissions say
    fs::permissions(Folder / "clip.avi", fs::perms::none);
    fs::permissions(Folder / "locked", fs::perms::none);
    EXPECT_EQ(ReadableFileProblem((Folder / "clip.avi").string()), "Permission denied");
    // The file itself has permissions; the refusal comes from the folder above it, which can no
    // longer be searched.
    EXPECT_EQ(ReadableFileProblem((Folder / "locked" / "inside.avi").string()), "Permission denied");
    // Gives the owner back rights on the folder so that TearDown's remove_all can enter it and
    // delete inside.avi.
    fs::permissions(Folder / "locked", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace framefit
