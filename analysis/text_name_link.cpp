/*
 * Lets a file whose name is not UTF-8 be opened through a symbolic link with a UTF-8 name. Make
 * tries each place in turn. The first time a place is used in this process, it removes folders
 * there left by dead processes of the same user, then makes a fresh folder with the link inside.
 * The object's destructor removes both. OwnerPid reads the owning pid back out of the folder name
 * that Make writes.
 */
#include "analysis/text_name_link.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "analysis/shown_text.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FolderPrefix = "framefit-name-";

// The pid in a folder name "framefit-name-<pid>-XXXXXX", or 0 when the name is not one of ours.
pid_t OwnerPid(std::string_view name) {
  if (!name.starts_with(FolderPrefix)) return 0;
  name.remove_prefix(FolderPrefix.size());
  const std::size_t dash = name.find('-');
  // What follows the prefix must be digits, a dash and exactly six characters, the length of
  // mkdtemp's suffix: "123-a1B2c3" -> 123; "-a1B2c3" and "123-abc" -> 0.
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) return 0;
  long pid = 0;
  for (const char c : name.substr(0, dash)) {
    // Stopping once pid passes 10^9 keeps pid * 10 within a long.
    if (c < '0' || c > '9' || pid > 1'000'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

// Removes the folders in place that a killed process of this user left behind.
void SweepStaleFolders(const std::string& place) {
  std::error_code error;
  for (fs::directory_iterator entry(place, error), end; !error && entry != end; entry.increment(error)) {
    const pid_t pid = OwnerPid(entry->path().filename().native());
    struct stat status {};
    // lstat does not follow links, so only a real folder owned by this effective user is removed.
    if (pid <= 0 || ::lstat(entry->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
      continue;
    // ESRCH means no such process; EPERM means a process of another user runs with that pid, and
    // the folder is kept.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    std::error_code ignored;
    fs::remove_all(entry->path(), ignored);
  }
}

// Each place is swept once per process, before its first folder.
void SweepOnce(const std::string& place) {
  // Shared by all threads; the lock is held through the sweep, so a second caller for the same
  // place waits until it is done.
  static std::mutex mutex;
  static std::set<std::string> swept;
  const std::lock_guard lock(mutex);
  if (swept.insert(place).second) SweepStaleFolders(place);
}

}  // namespace

bool NeedsTextNameLink(std::string_view path) { return !IsUtf8(path); }

std::vector<std::string> PrivateFolderPlaces() {
  std::vector<std::string> places;
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') places.emplace_back(value);
  }
  places.emplace_back("/tmp");
  std::vector<std::string> unique;
  for (const std::string& place : places) {
    // Repeats keep their first position: with TMPDIR=/tmp, /tmp is tried first and only once.
    if (std::find(unique.begin(), unique.end(), place) == unique.end()) unique.push_back(place);
  }
  return unique;
}

std::unique_ptr<TextNameLink> TextNameLink::Make(const std::string& path, const std::vector<std::string>& places) {
  std::error_code error;
  // Made absolute because a relative target would be resolved from the link's own folder.
  const fs::path target = fs::absolute(path, error);
  if (error) return nullptr;
  const std::string extension = fs::path(path).extension().string();
  for (const std::string& place : places) {
    SweepOnce(place);
    std::string folder = (fs::path(place) / (std::string(FolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX and makes the folder with mode 0700; if it fails, the next place
    // is tried.
    if (::mkdtemp(folder.data()) == nullptr) continue;
    std::string link = folder + "/file" + (IsUtf8(extension) ? extension : std::string());
    // When the link cannot be made, the empty folder is removed before the next place is tried.
    if (::symlink(target.c_str(), link.c_str()) == 0) return std::unique_ptr<TextNameLink>(new TextNameLink(folder, link));
    ::rmdir(folder.c_str());
  }
  return nullptr;
}

// The link goes first, because rmdir removes only an empty folder.
TextNameLink::~TextNameLink() {
  ::unlink(Link.c_str());
  ::rmdir(Folder.c_str());
}

std::string NoTextNameLinkReason(const std::vector<std::string>& places) {
  std::string list;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Three places give "a, b or c"; a single place gives just its name.
    if (i > 0) list += i + 1 == places.size() ? " or " : ", ";
    list += places[i];
  }
  return "cannot make a private folder for a link with a UTF-8 name in " + list;
}

}  // namespace framefit
