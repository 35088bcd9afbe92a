/*
 * Shows a list of notes as one wrapped plain-text label, a note per line, hidden while the list is
 * empty.
 */
#include "ui/source_note.h"

namespace framefit {

SourceNoteLabel::SourceNoteLabel(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("SourceNote"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  hide();
}

void SourceNoteLabel::ShowNotes(const std::vector<std::string>& notes) {
  std::string text;
  // A newline goes only between notes: {"a", "b"} gives "a\nb".
  for (const std::string& note : notes) text += (text.empty() ? "" : "\n") + note;
  setText(QString::fromStdString(text));
  setVisible(!notes.empty());
}

}  // namespace framefit
