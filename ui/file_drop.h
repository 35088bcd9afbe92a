#pragma once

// Files dragged onto the window from a file manager. One filter serves the window and every
// control inside it, so a file let go anywhere is taken the same way, and no edit box takes the
// file's address as text.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

class QEvent;
class QMimeData;
class QWidget;

namespace framefit {

// The file a drag carries, as file-system bytes: the first URL when it is a file URL of this
// machine (no host, or "localhost") that names an existing regular file; nullopt otherwise
// (plain text, a web address, a folder, a file that is gone). Every byte of the name is kept,
// one that is not UTF-8 too: "file:///tmp/caf%E9.avi" -> "/tmp/caf\xe9.avi".
std::optional<std::string> DroppedFilePath(const QMimeData* mime_data);

class FileDropFilter final : public QObject {
 public:
  using OpenFile = std::function<void(const std::string& path)>;

  // Filters the window and each widget inside it at the time of the call (the memo's viewport
  // too); the window itself accepts drops, so a control that does not passes the drag up to it.
  // The filter belongs to the window.
  static void InstallOn(QWidget& window, OpenFile open_file);

  // A drag with a file (DroppedFilePath) is accepted as a copy, or as a link when the source
  // offers no copy; any other drag is refused, and the control under it never sees it. On a drop
  // open_file gets the path once the drop has been answered: the source is not kept waiting by
  // the analysis or by a warning box.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FileDropFilter(OpenFile open_file, QObject* parent);

  OpenFile Open;
};

}  // namespace framefit
