#pragma once

// "Make file": the analysed file made in the measuring worker (ui/measure_runner.h), as
// framefit-cli's --make makes it. Above, what is made: the output (typed, or chosen with "Browse…"
// in a save dialog; its extension and the container choice kept in step), the codec (xvid, x264,
// x265, av1), the frame size (the measured best where "Other sizes" measured one, the recommended
// size, or a typed W:H), the crop ("crop 8 px top, 8 px bottom", or "none: the whole frame"), and
// the target and bit/s it is made at. "Make" asks before replacing an existing file. While it
// makes: the pass ("Pass 1 of 2"), frames a second and the time left over a progress bar, and
// Cancel, which kills the worker and leaves no file; the window paints all the while. At the end a
// summary: the path, the bytes against the target (and %), the size, the codec and the time taken,
// with "Open folder"; or the worker's reason why no file was made.

#include <QDialog>
#include <chrono>
#include <optional>
#include <string>

#include "measure_client/make_result.h"
#include "ui/dialogs.h"
#include "ui/measure_runner.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace framefit {

// The crop's line: "crop 8 px top, 8 px bottom" (the sides that lose any, in the order top, bottom,
// left, right), "none: the whole frame" without a crop.
std::string CropText(const std::optional<ChosenCrop>& crop);

// "720:576" -> {720, 576}; nullopt unless two positive even whole numbers separated by ":".
std::optional<FrameSize> ReadMakeSize(const std::string& text);

// The seconds a making has left from one of its steps: the frames left in this pass and in the
// passes after it, at frames_per_second; nullopt without a rate or a stated total.
// SecondsLeft({1, 1, 2, 50, 100}, 25) -> (50 + 100) / 25 = 6.
std::optional<double> SecondsLeft(const MakeProgress& step, double frames_per_second);

class MakeDialog final : public QDialog {
 public:
  // runner makes the file; without one "Make" stays disabled.
  MakeDialog(const MakeDialogInputs& inputs, MeasureRunner* runner, QWidget* owner);
  ~MakeDialog() override;  // a making still running is cancelled, its file removed

  // What "Make" would send, from the fields; nullopt while the size is not W:H of even numbers.
  std::optional<MakeFileRequest> Request() const;
  // The output's path as typed.
  std::string Output() const;
  // The answer of the last making, once it has ended.
  const std::optional<MakeResult>& Made() const { return Result; }

 private:
  void Browse();
  // Whether the existing file at path may be replaced: a question box, Yes or No.
  bool AskToReplace(const std::string& path);
  // The container of the output's extension into the choice, and the choice's extension into the
  // output, without either echoing back.
  void OutputEdited();
  void ContainerChosen();
  void StartMaking();
  void ShowProgress(const MakeProgress& step);
  void Ended(const MakeResult& result, const std::string& path, const MakeFileRequest& request);
  void SetMaking(bool making);

  MakeDialogInputs Inputs;
  MeasureRunner* Runner;
  MeasureRunner::Cancel Making;  // the running making's flag; null while none runs
  std::optional<MakeResult> Result;
  std::string MadePath;          // the folder "Open folder" opens is this one's
  std::chrono::steady_clock::time_point PassStart;
  std::optional<MakeProgress> LastStep;  // of the running making
  bool Syncing = false;          // while one of output and container is set from the other
  QLineEdit* OutputEdit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QComboBox* ContainerChoice = nullptr;
  QComboBox* CodecChoice = nullptr;
  QComboBox* SizeChoice = nullptr;
  QLabel* CropLabel = nullptr;
  QLabel* TargetLabel = nullptr;
  QLabel* PassLabel = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* CancelButton = nullptr;
  QLabel* Summary = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* MakeButton = nullptr;
  QPushButton* CloseButton = nullptr;
};

}  // namespace framefit
