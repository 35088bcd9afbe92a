#pragma once

// The media library opens files by a text name, so a file whose name is not UTF-8 (a Latin-1 name
// from an old disc) is analysed through a symbolic link with a UTF-8 name, in a private folder
// made for it and removed with it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framefit {

// Whether the library needs a link to open path: when path is not UTF-8.
bool NeedsTextNameLink(std::string_view path);

// Where the private folders may go, in the order tried: $TMPDIR, $XDG_RUNTIME_DIR, /tmp (an unset
// or empty variable is left out, a place named twice is tried once).
std::vector<std::string> PrivateFolderPlaces();

class TextNameLink {
 public:
  // A link to path (made absolute, byte for byte) named "file" plus path's extension when that is
  // UTF-8 (the library looks at it), in a new folder "framefit-name-<pid>-XXXXXX" (mode 0700) in
  // the first of places that takes one; nullptr when none does. Before a place is first used in
  // this process, the folders of this kind there that this user's processes left when they were
  // killed (their pid no longer runs) are removed.
  static std::unique_ptr<TextNameLink> Make(const std::string& path, const std::vector<std::string>& places);
  // Removes the link and its folder.
  ~TextNameLink();
  TextNameLink(const TextNameLink&) = delete;
  TextNameLink& operator=(const TextNameLink&) = delete;

  const std::string& Path() const { return Link; }

 private:
  TextNameLink(std::string folder, std::string link) : Folder(std::move(folder)), Link(std::move(link)) {}
  std::string Folder;
  std::string Link;
};

// Why no link could be made, after the file's name: "cannot make a private folder for a link with
// a UTF-8 name in /nonexistent or /tmp".
std::string NoTextNameLinkReason(const std::vector<std::string>& places);

}  // namespace framefit
