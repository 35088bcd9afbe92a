#pragma once

// The one window: its controls, the open dialog's memory, the analysed file's values, and the
// commands behind its buttons. The calculations and the analysis reach the controls only
// through NamedTexts.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_workers.h"
#include "analysis/plan_facts.h"
#include "analysis/source_limits.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "ui/dialogs.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace framefit {

inline constexpr const char* WindowCaption = "Calc the best size for XviD 1.1";
inline constexpr int ClientWidth = 405;
inline constexpr int ClientHeight = 295;
// The size "Bitrate for a file size" starts from until another is asked for: the "700 MB" CD.
inline constexpr const char* FirstTargetSize = "cd80";
// How long start-up waits for the first file's analysis before it shows the window without it.
inline constexpr std::chrono::milliseconds StartupShowDelay{500};

// Five lines joined by CR LF, none after the last: "framefit " and the version, the copyright
// line, what the program does, "Visit my Site: " and the home page, the issue tracker.
extern const std::string_view AboutText;

// What the open dialog keeps between showings: the last chosen path, emptied by a cancel.
struct OpenDialogState {
  std::string FileName;
};

class MainForm final : public NamedTexts {
 public:
  MainForm(Dialogs& dialogs, Analyzer& analyzer);
  ~MainForm() override;
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // Edits and labels give and take their shown text; InfoMemo keeps the program's own copy
  // (CR LF line ends intact) and shows it with LF line ends.
  std::string ReadText(TextName name) const override;
  void WriteText(TextName name, std::string_view text) override;

  // Forgets any play time and frame rate; when argument1 names an existing file, puts it into
  // VideoFileEdit, analyses it and calculates. When the analysis has not answered after
  // StartupShowDelay, the window shows at once with a busy cursor and the results fill in when
  // they come. A file that gives nothing to calculate with (argument1 not empty), or an arithmetic
  // error, is reported once the message loop runs, that is after the window is shown.
  void Startup(const std::string& argument1);

  // The button commands. An arithmetic error ends the command; the texts written before it
  // stay, and a warning box shows its message.
  void OnOpenClick();     // choose a file; when chosen: path into VideoFileEdit, analyse, calculate
  void OnReCalcClick();   // CalcSize
  void OnNewSizeClick();  // CheckNewSize on the size typed into RecommendEdit
  void OnAboutClick();    // AboutText in a box captioned like the window, no icon
  void OnCloseClick();    // asks the window to close once this click has been handled
  // "…" beside BitrateEdit: "Bitrate for a file size" from the last analysed file's play time,
  // container and audio (the PlayTime and FrameRate boxes where the file has none) and the size
  // asked for last time; its bitrate goes into BitrateEdit and ReCalc follows.
  void OnBitrateForSizeClick();
  // "…" beside RecommendEdit: "Other sizes" for the file and the boxes as CalcSize reads them;
  // the chosen width:height goes into RecommendEdit and New size judges it. Without an analysed
  // frame, or when the table cannot be worked out, a warning says why instead. Both dialogs get
  // the file last analysed to the end, to measure it and find its borders.
  void OnOtherSizesClick();
  // "Make file…": the analysed file made at the bitrate box's bit/s, the size in RecommendEdit (and
  // the best "Other sizes" measured), cropped as "Other sizes" chose, into the file's container
  // (ui/make_dialog.h). Enabled only while a file is analysed to the end and the bitrate box holds a
  // bitrate.
  void OnMakeFileClick();

  // A file let go over the window (ui/file_drop.h): taken as if Open had chosen it, the open
  // dialog's name included. The path is file-system bytes, kept as they are.
  void OpenDroppedFile(const std::string& path);

  // The top-level window; its own area is the client area. Its controls are found by object
  // name, each named as the program calls it ("BitrateEdit", "NewSizeButton", ...).
  QWidget* Window() const { return TopLevelWindow.get(); }

  OpenDialogState OpenDialog;
  MediaState State;  // the file's values, and the boxes' the quality check kept

 private:
  friend std::unique_ptr<MainForm> CreateMainForm(Dialogs& dialogs, Analyzer& analyzer,
                                                  const std::string& argument1);

  QLineEdit* EditFor(TextName name) const;  // nullptr for InfoMemo and the labels
  QLabel* LabelFor(TextName name) const;    // nullptr for the edits
  // The analysis of the path in VideoFileEdit, then CalcSize; why the file gave nothing to
  // calculate with, or an ArithmeticError's message, or that a file read was found damaged
  // (DamageNote), if any. While the analysis runs, the window
  // keeps painting (no user input is taken) under a busy cursor.
  std::optional<std::string> AnalyzeAndCalcSize(const std::function<void()>& while_waiting = {});
  void ShowWarning(const std::string& message);
  // What Open does with a chosen file: path into VideoFileEdit, analyse, calculate, warn.
  void OpenChosenFile(const std::string& path);
  // The window's icon, the keys (Ctrl+O opens, Ctrl+Q closes, Ctrl+B and Ctrl+S open the two
  // "…" dialogs, Enter in BitrateEdit recalculates and in RecommendEdit judges the size) and file
  // drops; once every control exists.
  void ConnectDesktop();
  // The file last analysed to the end, the values kept from it and the boxes, for the dialogs.
  FilePicture Picture() const;
  void UpdateMakeFileButton();

  Dialogs& DialogBoxes;
  Analyzer& FileAnalyzer;
  // The exact bytes of the path last put into VideoFileEdit: the box shows text, and a name that
  // is not UTF-8 cannot be shown as it is, yet the file named is the one analysed.
  std::string VideoFileBytes;
  std::string InfoMemoText;  // the memo's text as the program wrote it, CR LF intact
  FilePlanFacts PlanFacts;   // of the last analysis, for "Bitrate for a file size"
  std::string AnalysedPath;  // the file of the last analysis when it went to the end; "" otherwise
  SourceLimits Source;       // of the last analysis, for the notes that compare answers with it
  std::string PlanTargetText = FirstTargetSize;  // the size that dialog was last asked for
  // The crop and measured best of the size "Other sizes" put into RecommendEdit, until the file or
  // the recommendation changes.
  std::optional<OtherSizeAnswer> SizeAnswer;
  std::unique_ptr<QWidget> TopLevelWindow;
  QLabel* VideoFileLabel = nullptr;
  QLineEdit* VideoFileEdit = nullptr;
  QPushButton* OpenButton = nullptr;
  QPlainTextEdit* InfoMemo = nullptr;
  QLineEdit* BitrateEdit = nullptr;
  QLabel* BitrateLabel = nullptr;
  QLabel* RecommendLabel = nullptr;
  QLineEdit* RecommendEdit = nullptr;
  QLabel* MinBitrateLabel = nullptr;
  QLabel* MaxBitrateLabel = nullptr;
  QPushButton* ReCalcButton = nullptr;
  QPushButton* AboutButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QLabel* QualityFactorLabel = nullptr;
  QPushButton* NewSizeButton = nullptr;
  QLabel* QualityVerdictLabel = nullptr;
  QFrame* TimingPanel = nullptr;
  QLabel* PlayTimeLabel = nullptr;
  QLineEdit* PlayTimeEdit = nullptr;
  QLabel* FrameRateLabel = nullptr;
  QLineEdit* FrameRateEdit = nullptr;
  QLabel* SecondsLabel = nullptr;
  QPushButton* BitrateForSizeButton = nullptr;
  QPushButton* OtherSizesButton = nullptr;
  QPushButton* MakeFileButton = nullptr;
};

// Builds the window hidden, with every control at its place, the font set before any control
// exists and keyboard focus in VideoFileEdit; centres it on the primary screen; then runs
// Startup(argument1). Showing it is the caller's step, so the first showing holds the results.
std::unique_ptr<MainForm> CreateMainForm(Dialogs& dialogs, Analyzer& analyzer,
                                         const std::string& argument1);

}  // namespace framefit
