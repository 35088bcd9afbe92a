/*
 * Builds the window font and creates the window's controls at fixed positions. Each Create
 * function makes a widget owned by the given parent, styles it, and places it through Place
 * relative to the parent's contents rectangle, so the same coordinates work inside a framed panel.
 * WindowFont picks the pixel size whose line height is nearest WindowFontHeight. ToDisplayText
 * turns UTF-8 text with CR LF lines into the toolkit's strings.
 */
#include "ui/controls.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>

namespace framefit {
namespace {

// Positions count from the parent's client area, which for a framed parent starts inside its edge.
void Place(QWidget* control, QWidget* parent, int x, int y, int width, int height) {
  control->setGeometry(QRect(parent->contentsRect().topLeft() + QPoint(x, y), QSize(width, height)));
}

QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  // Plain text, so a file name or message holding "<" is not read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

QFont WindowFont() {
  QFont font = QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))
                   ? QFont(QStringLiteral("MS Sans Serif"))
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  int best_size = 1;
  // A distance of -1 means nothing has been measured yet, so the first size is always taken.
  int best_distance = -1;
  // Each size measured loads a font engine (about 0.3 ms), so the search ends at the first exact
  // height: no later size is nearer, and of equal ones the smallest wins.
  for (int pixel_size = 1; pixel_size <= 4 * WindowFontHeight && best_distance != 0; ++pixel_size) {
    font.setPixelSize(pixel_size);
    const int distance = std::abs(QFontMetrics(font).height() - WindowFontHeight);
    // Strict less-than keeps the smaller size on a tie: if sizes 12 and 13 both miss by 1, 12
    // stays.
    if (best_distance < 0 || distance < best_distance) {
      best_size = pixel_size;
      best_distance = distance;
    }
  }
  font.setPixelSize(best_size);
  return font;
}

QString ToDisplayText(std::string_view text) {
  // Only the pair CR LF is folded to LF; a lone CR is kept.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QLabel* CreateLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  QLabel* label = MakeLabel(parent, text);
  Place(label, parent, x, y, width, height);
  return label;
}

QLabel* CreateAutoSizeLabel(QWidget* parent, const QString& text, int x, int y) {
  QLabel* label = MakeLabel(parent, text);
  const QFontMetrics metrics(label->font());
  // One pixel more each way than the text's advance and height: a text 50 wide and 13 high gets a
  // 51×14 label.
  Place(label, parent, x, y, metrics.horizontalAdvance(text) + 1, metrics.height() + 1);
  return label;
}

QLabel* CreateVerdictLabel(QWidget* parent, int x, int y, int width, int height) {
  QLabel* label = MakeLabel(parent, QString());
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  label->setForegroundRole(QPalette::WindowText);
  label->setBackgroundRole(QPalette::Window);
  label->setAutoFillBackground(true);
  Place(label, parent, x, y, width, height);
  return label;
}

QLineEdit* CreateEdit(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* edit = new QLineEdit(text, parent);
  Place(edit, parent, x, y, width, height);
  return edit;
}

QPlainTextEdit* CreateReadOnlyMemo(QWidget* parent, int x, int y, int width, int height) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  // Read-only, yet still selectable by mouse and keyboard, so the text can be copied.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Place(memo, parent, x, y, width, height);
  return memo;
}

QPushButton* CreateButton(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* button = new QPushButton(text, parent);
  // No auto-default, so the button does not become the default when it takes focus.
  button->setAutoDefault(false);
  Place(button, parent, x, y, width, height);
  return button;
}

QFrame* CreateSunkenPanel(QWidget* parent, int x, int y, int width, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  Place(panel, parent, x, y, width, height);
  return panel;
}

}  // namespace framefit
