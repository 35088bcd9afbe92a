#include "ui/file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "process/regular_file.h"

namespace framefit {
namespace {

// Copy, else link: we only read the file. A move would let the source delete it afterwards.
std::optional<Qt::DropAction> ReadingAction(Qt::DropActions possible) {
  if (possible.testFlag(Qt::CopyAction)) return Qt::CopyAction;
  if (possible.testFlag(Qt::LinkAction)) return Qt::LinkAction;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DroppedFilePath(const QMimeData* mime_data) {
  if (mime_data == nullptr) return std::nullopt;
  // The list can be empty even when the drag names its type: the source may send no addresses,
  // or none at all when it does not answer in time.
  const QList<QUrl> urls = mime_data->urls();
  if (urls.isEmpty()) return std::nullopt;
  const QUrl& url = urls.constFirst();
  if (!url.isLocalFile()) return std::nullopt;
  // Another machine's file ("file://server/x") is not ours to open.
  if (const QString host = url.host(); !host.isEmpty() && host != QLatin1String("localhost")) return std::nullopt;
  // toLocalFile() decodes into UTF-16, where a byte that is not UTF-8 becomes U+FFFD and names
  // another file; the percent-encoded path keeps every byte.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (!IsExistingFile(path)) return std::nullopt;
  return path;
}

void FileDropFilter::InstallOn(QWidget& window, OpenFile open_file) {
  auto* filter = new FileDropFilter(std::move(open_file), &window);
  window.setAcceptDrops(true);
  window.installEventFilter(filter);
  for (QWidget* control : window.findChildren<QWidget*>()) control->installEventFilter(filter);
}

FileDropFilter::FileDropFilter(OpenFile open_file, QObject* parent) : QObject(parent), Open(std::move(open_file)) {}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return QObject::eventFilter(watched, event);
  }
  // QDragEnterEvent and QDragMoveEvent are QDropEvents too.
  auto* drag = static_cast<QDropEvent*>(event);
  const std::optional<std::string> path = DroppedFilePath(drag->mimeData());
  const std::optional<Qt::DropAction> action = ReadingAction(drag->possibleActions());
  if (!path || !action) {
    drag->ignore();
    return true;
  }
  drag->setDropAction(*action);
  drag->accept();
  if (type == QEvent::Drop) QTimer::singleShot(0, this, [this, file = *path] { Open(file); });
  return true;
}

}  // namespace framefit
