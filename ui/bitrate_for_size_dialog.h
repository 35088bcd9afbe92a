#pragma once

// "Bitrate for a file size": the target size (a disc from the list or a typed size, "2xcd80" for
// two of them), the parts, the margin, the reserve, the container, the play time, the frame rate
// and one bitrate a line for each audio track (or its size, for a track read from an audio file);
// below them the answer of PlanForTargetSize, worked out again at every change: the video bitrate
// in kbit/s and bit/s, the audio and container bytes and the predicted file, or the sentence that
// says which field to change. OK takes the bitrate, and only while there is one.
// Every field has a mnemonic (Alt+T target, Alt+R parts, Alt+M margin, Alt+E reserve, Alt+C
// container, Alt+P play time, Alt+F frame rate, Alt+U the first audio track, Alt+A adds a track,
// Alt+I adds an audio file's tracks); Enter is OK, Escape is Cancel.
// With an analysed file whose black borders the measuring worker finds, the check box of
// ui/border_choice.h shows; checked, a line below the answer gives the size recommended for the
// cropped picture at that bitrate (the plan itself does not depend on the picture).
// "Make file…" (Alt+K) makes the analysed file from the plan shown (ui/make_dialog.h): its video
// bit/s, its target bytes and its container, at the size recommended for the picture (the cropped
// one while the box is checked), cropped as checked. Only for a plan of one part: with more, a line
// says that making is not offered.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "core/size_plan.h"
#include "ui/dialogs.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace framefit {

class BorderChoice;
class SourceNoteLabel;
class MeasureRunner;

// The plan's numbers one a line, each byte count as FormatByteSize writes it; the parts, margin and
// reserve lines only where they apply:
//   Video bitrate: 6762 kbit/s
//   Video bitrate in bit/s: 6762551
//   Target size: 4,700,372,992 bytes (4,700.4 MB, 4,482.7 MiB)
//   Parts: 2 of 737,280,000 bytes (737.3 MB, 703.1 MiB) each
//   Margin: 0.5 % (23,501,865 bytes)
//   Reserve: 61,234 bytes (0.1 MB, 0.1 MiB)
//   Audio: 129,600,000 bytes (129.6 MB, 123.6 MiB)
//   AVI overhead: 6,050,488 bytes (6.1 MB, 5.8 MiB)
//   Predicted file: 4,700,000,488 bytes (4,700.0 MB, 4,482.3 MiB)
std::string PlanAnswerText(const SizePlan& plan);

class BitrateForSizeDialog final : public QDialog {
 public:
  // The fields start from inputs; the target from inputs.TargetText, a disc's name selecting it.
  // runner finds the borders of inputs.Picture's file; without one, or without a file, nothing is cropped.
  BitrateForSizeDialog(const PlanDialogInputs& inputs, MeasureRunner* runner, QWidget* owner);

  // The bitrate and the target text while the fields give one the window takes; nullopt while
  // the answer is a sentence.
  std::optional<PlanDialogAnswer> Answer() const;
  // What "Make file…" starts the making from; nullopt while it is disabled.
  std::optional<MakeDialogInputs> MakeInputs() const;

 private:
  struct TrackRow {
    QWidget* Row;
    QLineEdit* Bitrate;  // read-only, showing the bytes, for a track of known size
    AudioTrack Track;    // the codec and sample rate the overhead counts packets from
  };

  // What the fields say, as the plan takes it; PlanError names the field at fault.
  SizePlanInputs ReadInputs() const;
  // Works the plan out again: the answer label, the note and the OK button.
  void UpdateAnswer();
  void AddTrack(const FilePlanFacts::Track& track);
  // Asks for an audio file, reads it, and adds a track of known size for each of its streams;
  // a file that gives none leaves its reason in the answer.
  void AddAudioFile();
  void RemoveTrack(QWidget* row);
  // Keyboard order as the fields stand: target, container, play time, frame rate, each track's
  // bitrate and Remove, Add track, then the buttons.
  void OrderTabs();
  // The size recommended at the plan's bitrate for the picture: the cropped one when crop.
  std::optional<FrameSize> RecommendedFor(const std::optional<CropRect>& crop, std::int64_t kbps) const;

  QComboBox* TargetSize = nullptr;
  QSpinBox* Parts = nullptr;
  QLineEdit* Margin = nullptr;
  QLineEdit* Reserve = nullptr;
  QPushButton* AddFileButton = nullptr;
  PlanDialogInputs Inputs;
  QComboBox* ContainerChoice = nullptr;
  QLineEdit* PlayTime = nullptr;
  QLineEdit* FrameRate = nullptr;
  QLabel* AudioLabel = nullptr;
  QVBoxLayout* TrackLayout = nullptr;
  std::vector<TrackRow> Tracks;
  QPushButton* AddTrackButton = nullptr;
  QLabel* AnswerLabel = nullptr;
  SourceNoteLabel* NoteLabel = nullptr;  // the notes that compare the answer with the source
  QDialogButtonBox* Buttons = nullptr;
  std::optional<PlanDialogAnswer> CurrentAnswer;
  std::optional<SizePlan> CurrentPlan;
  MeasureRunner* Runner = nullptr;
  QPushButton* MakeFileButton = nullptr;
  QLabel* MakeNote = nullptr;  // why "Make file…" is not offered, for a plan of parts
  BorderChoice* CropBox = nullptr;
  QLabel* CroppedSizeLabel = nullptr;  // the size for the cropped picture, while the box is checked
};

}  // namespace framefit
