#pragma once

// The line under a dialog's answer that says where the answer asks for more than the source has
// (NotesBeyondSource): plain text, wrapped, one note a line, hidden while there are none. Its
// object name is "SourceNote".

#include <QLabel>
#include <string>
#include <vector>

namespace framefit {

class SourceNoteLabel final : public QLabel {
 public:
  explicit SourceNoteLabel(QWidget* parent);
  // {} hides the label; {"The size 768:576 is larger ...", "The planned ..."} shows two lines.
  void ShowNotes(const std::vector<std::string>& notes);
};

}  // namespace framefit
