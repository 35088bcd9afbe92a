#include "ui/main_form.h"

#include "framefit_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "analysis/apply_analysis.h"
#include "process/regular_file.h"
#include "core/arithmetic_error.h"
#include "core/number_text.h"
#include "core/size_calc.h"
#include "core/size_math.h"
#include "ui/controls.h"
#include "ui/file_drop.h"
#include "ui/make_dialog.h"
#include "ui/program_icon.h"

namespace framefit {

const std::string_view AboutText =
    "framefit " FRAMEFIT_VERSION "\r\n"
    "Copyright (C) 2026 the framefit authors\r\n"
    "This program calculate the best size for the bitrate\r\n"
    "Visit my Site: " FRAMEFIT_HOME_PAGE "\r\n"
    FRAMEFIT_ISSUES_PAGE;

namespace {

// Runs the steps of one command; an ArithmeticError ends them and its message comes back.
template <typename Steps>
std::optional<std::string> RunCalculation(Steps&& steps) {
  try {
    steps();
    return std::nullopt;
  } catch (const ArithmeticError& error) {
    return error.what();
  }
}

// Tests and accessibility tools find each control by the name the program gives it.
template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QLatin1String(name));
  return control;
}

// A button whose caption is only "…": its tooltip and its accessible name say what it opens.
void DescribeButton(QPushButton* button, const char* dialog, const char* shortcut) {
  button->setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(dialog), QLatin1String(shortcut)));
  button->setAccessibleName(QString::fromUtf8(dialog));
}

// Centred on the whole primary screen (not its work area) by the outer size, frame included;
// each difference is halved by an arithmetic shift, so an odd or negative one rounds down.
void CentreOnScreen(QWidget& window) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QSize outer = window.frameGeometry().size();
  window.move(screen.left() + ((screen.width() - outer.width()) >> 1),
              screen.top() + ((screen.height() - outer.height()) >> 1));
}

}  // namespace

MainForm::MainForm(Dialogs& dialogs, Analyzer& analyzer) : DialogBoxes(dialogs), FileAnalyzer(analyzer) {}

MainForm::~MainForm() = default;

QLineEdit* MainForm::EditFor(TextName name) const {
  switch (name) {
    case TextName::VideoFileEdit: return VideoFileEdit;
    case TextName::BitrateEdit: return BitrateEdit;
    case TextName::RecommendEdit: return RecommendEdit;
    case TextName::PlayTimeEdit: return PlayTimeEdit;
    case TextName::FrameRateEdit: return FrameRateEdit;
    default: return nullptr;
  }
}

QLabel* MainForm::LabelFor(TextName name) const {
  switch (name) {
    case TextName::MinBitrateLabel: return MinBitrateLabel;
    case TextName::MaxBitrateLabel: return MaxBitrateLabel;
    case TextName::QualityFactorLabel: return QualityFactorLabel;
    case TextName::QualityVerdictLabel: return QualityVerdictLabel;
    default: return nullptr;
  }
}

std::string MainForm::ReadText(TextName name) const {
  if (name == TextName::InfoMemo) return InfoMemoText;
  // The path as written, byte for byte, while the box still shows it.
  if (name == TextName::VideoFileEdit && VideoFileEdit->text() == QFile::decodeName(QByteArray::fromStdString(VideoFileBytes)))
    return VideoFileBytes;
  if (QLineEdit* edit = EditFor(name)) return edit->text().toStdString();
  return LabelFor(name)->text().toStdString();
}

void MainForm::WriteText(TextName name, std::string_view text) {
  if (name == TextName::InfoMemo) {
    InfoMemoText = std::string(text);
    InfoMemo->setPlainText(ToDisplayText(text));
    return;
  }
  if (name == TextName::VideoFileEdit) {
    VideoFileBytes = std::string(text);
    VideoFileEdit->setText(QFile::decodeName(QByteArray::fromStdString(VideoFileBytes)));
    return;
  }
  const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (QLineEdit* edit = EditFor(name)) {
    edit->setText(shown);
  } else {
    LabelFor(name)->setText(shown);
  }
}

void MainForm::ShowWarning(const std::string& message) {
  DialogBoxes.ShowMessage(TopLevelWindow.get(), WindowCaption, message, MessageIcon::Warning);
}

std::optional<std::string> MainForm::AnalyzeAndCalcSize(const std::function<void()>& while_waiting) {
  const std::string path = ReadText(TextName::VideoFileEdit);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const AnalysisResult analysis = FileAnalyzer.Analyze(path, [&while_waiting] {
    if (while_waiting) while_waiting();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  QGuiApplication::restoreOverrideCursor();
  ApplyAnalysis(analysis, State, *this);
  PlanFacts = PlanFactsOf(analysis);
  // A file that stopped early leaves no frame to measure or crop (ApplyAnalysis).
  AnalysedPath = analysis.Stop == AnalysisStop::Complete ? path : std::string();
  Source = SourceLimitsOf(analysis);
  SizeAnswer.reset();
  UpdateMakeFileButton();
  if (analysis.Stop != AnalysisStop::Complete) return AnalysisMessage(path, analysis);
  std::optional<std::string> error = RunCalculation([this] { CalcSize(State, *this); });
  // A file read but cut short is calculated from its header; the box says so.
  if (const std::string damage = DamageNote(path, analysis); !error && !damage.empty()) error = damage;
  return error;
}

void MainForm::Startup(const std::string& argument1) {
  State.PlayTimeSeconds = 0;
  State.FrameRateText.clear();
  if (argument1.empty()) return;
  std::optional<std::string> error;
  if (IsExistingFile(argument1)) {
    WriteText(TextName::VideoFileEdit, argument1);
    const auto begun = std::chrono::steady_clock::now();
    error = AnalyzeAndCalcSize([this, begun] {
      // A slow analysis does not keep the window from appearing.
      if (!TopLevelWindow->isVisible() && std::chrono::steady_clock::now() - begun >= StartupShowDelay)
        TopLevelWindow->show();
    });
  } else {
    error = AnalysisMessage(argument1, StoppedBeforeTheLibrary(AnalysisStop::NotReadable,
                                                                ReadableFileProblem(argument1).value_or("")));
  }
  // The window may still be hidden: the box waits until the loop runs and the window is up.
  if (error) QTimer::singleShot(0, TopLevelWindow.get(), [this, message = *error] { ShowWarning(message); });
}

void MainForm::OnOpenClick() {
  const std::optional<std::string> path = DialogBoxes.ChooseFile(TopLevelWindow.get(), OpenDialog.FileName);
  OpenDialog.FileName = path.value_or(std::string());
  if (!path) return;
  OpenChosenFile(*path);
}

void MainForm::OpenDroppedFile(const std::string& path) {
  OpenDialog.FileName = path;  // as the dialog keeps a chosen file
  OpenChosenFile(path);
}

void MainForm::OpenChosenFile(const std::string& path) {
  WriteText(TextName::VideoFileEdit, path);
  if (const auto error = AnalyzeAndCalcSize()) ShowWarning(*error);
}

void MainForm::OnReCalcClick() {
  SizeAnswer.reset();  // the recommendation is the whole frame's again
  if (const auto error = RunCalculation([this] { CalcSize(State, *this); })) ShowWarning(*error);
}

void MainForm::OnNewSizeClick() {
  if (const auto error = RunCalculation([this] { CheckNewSize(State, *this); })) ShowWarning(*error);
}

void MainForm::OnBitrateForSizeClick() {
  PlanDialogInputs inputs;
  inputs.TargetText = PlanTargetText;
  inputs.FileContainer = PlanFacts.FileContainer;
  inputs.ContainerText = PlanFacts.ContainerText;
  inputs.PlayTimeText = PlanFacts.Seconds ? DecimalText(*PlanFacts.Seconds) : ReadText(TextName::PlayTimeEdit);
  inputs.FrameRateText = FrameRateTextFor(State, *this);
  inputs.AudioTracks = PlanFacts.AudioTracks;
  inputs.Picture = Picture();
  inputs.Source = Source;
  inputs.SubtitleBytes = PlanFacts.SubtitleBytes;
  inputs.ChooseAudioFile = [this](QWidget* owner) { return DialogBoxes.ChooseFile(owner, ""); };
  // The same workers as the window's files, the dialog kept painting meanwhile.
  inputs.ReadAudioFile = [this](const std::string& path) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const AnalysisResult result = FileAnalyzer.Analyze(
        path, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    QGuiApplication::restoreOverrideCursor();
    return result;
  };
  const std::optional<PlanDialogAnswer> answer = DialogBoxes.AskBitrateForSize(TopLevelWindow.get(), inputs);
  if (!answer) return;
  PlanTargetText = answer->TargetText;
  WriteText(TextName::BitrateEdit, IntToText(answer->BitrateKbps));
  OnReCalcClick();
}

void MainForm::OnOtherSizesClick() {
  std::optional<SizeTableInputs> inputs;
  std::vector<SizeCandidate> rows;
  const auto error = RunCalculation([&] {
    inputs = SizeTableInputsFor(State, *this);
    if (inputs) rows = CandidateSizes(*inputs);
  });
  if (error || !inputs) {
    ShowWarning(error.value_or("There are no sizes to compare yet: open a video file first."));
    return;
  }
  const std::optional<OtherSizeAnswer> chosen = DialogBoxes.ChooseOtherSize(
      TopLevelWindow.get(), {rows, TextToInt(ReadText(TextName::BitrateEdit)), Picture(), Source});
  if (!chosen) return;
  SizeAnswer = chosen;
  WriteText(TextName::RecommendEdit, IntToText(chosen->Size.Width) + ":" + IntToText(chosen->Size.Height));
  OnNewSizeClick();
}

void MainForm::OnMakeFileClick() {
  if (!MakeFileButton->isEnabled()) return;  // Ctrl+M while there is nothing to make
  MakeDialogInputs inputs;
  inputs.Path = AnalysedPath;
  inputs.Recommended = ReadMakeSize(ReadText(TextName::RecommendEdit));
  if (SizeAnswer) {
    inputs.Crop = SizeAnswer->Crop;
    inputs.MeasuredBest = SizeAnswer->MeasuredBest;
    // The measured rows go with the codec they were measured with, which the dialog then starts from.
    if (SizeAnswer->MeasuredBest) {
      inputs.Codec = SizeAnswer->MeasuredCodec;
      inputs.MeasuredRows = SizeAnswer->MeasuredRows;
      inputs.MeasuredBitsPerSecond = SizeAnswer->MeasuredBitsPerSecond;
    }
  }
  inputs.BitsPerSecond = BitsPerSecondFromText(ReadText(TextName::BitrateEdit));
  inputs.FileContainer = PlanFacts.FileContainer.value_or(Container::Matroska);
  DialogBoxes.MakeFile(TopLevelWindow.get(), inputs);
}

void MainForm::UpdateMakeFileButton() {
  MakeFileButton->setEnabled(!AnalysedPath.empty() && BitsPerSecondFromText(ReadText(TextName::BitrateEdit)) > 0);
}

FilePicture MainForm::Picture() const {
  FilePicture picture{AnalysedPath, State, {}};
  for (const TextName name : {TextName::BitrateEdit, TextName::PlayTimeEdit, TextName::FrameRateEdit})
    picture.Boxes.WriteText(name, ReadText(name));
  return picture;
}

void MainForm::OnAboutClick() {
  DialogBoxes.ShowMessage(TopLevelWindow.get(), WindowCaption, std::string(AboutText), MessageIcon::None);
}

void MainForm::OnCloseClick() {
  // Posted, not done here: the click handler returns first, then the window closes.
  QMetaObject::invokeMethod(TopLevelWindow.get(), &QWidget::close, Qt::QueuedConnection);
}

void MainForm::ConnectDesktop() {
  QWidget* window = TopLevelWindow.get();
  window->setWindowIcon(ProgramIcon());
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), window), &QShortcut::activated, window,
                   [this] { OnOpenClick(); });
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window), &QShortcut::activated, window,
                   [this] { OnCloseClick(); });
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), window), &QShortcut::activated, window,
                   [this] { OnBitrateForSizeClick(); });
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), window), &QShortcut::activated, window,
                   [this] { OnOtherSizesClick(); });
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), window), &QShortcut::activated, window,
                   [this] { OnMakeFileClick(); });
  QObject::connect(BitrateEdit, &QLineEdit::textChanged, window, [this] { UpdateMakeFileButton(); });
  // Enter as well as Return: the line edit reports both.
  QObject::connect(BitrateEdit, &QLineEdit::returnPressed, window, [this] { OnReCalcClick(); });
  QObject::connect(RecommendEdit, &QLineEdit::returnPressed, window, [this] { OnNewSizeClick(); });
  FileDropFilter::InstallOn(*window, [this](const std::string& path) { OpenDroppedFile(path); });
}

std::unique_ptr<MainForm> CreateMainForm(Dialogs& dialogs, Analyzer& analyzer,
                                         const std::string& argument1) {
  auto form = std::make_unique<MainForm>(dialogs, analyzer);
  MainForm& f = *form;

  f.TopLevelWindow = std::make_unique<QWidget>();
  QWidget* window = f.TopLevelWindow.get();
  window->setWindowTitle(QString::fromUtf8(WindowCaption));
  window->resize(ClientWidth, ClientHeight);
  // The face colour behind everything; each control takes its parent's palette and font.
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  window->setFont(WindowFont());

  // In creation order; the order also gives Tab its path.
  f.VideoFileLabel = Named(CreateLabel(window, QStringLiteral("Video file"), 8, 16), "VideoFileLabel");
  f.BitrateLabel = Named(CreateLabel(window, QStringLiteral("Target bitrate"), 256, 72), "BitrateLabel");
  f.RecommendLabel = Named(CreateLabel(window, QStringLiteral("Recommend size"), 272, 112, 97), "RecommendLabel");
  f.MinBitrateLabel = Named(CreateLabel(window, QString(), 256, 168, 145, 17), "MinBitrateLabel");
  f.MaxBitrateLabel = Named(CreateLabel(window, QString(), 256, 189, 145), "MaxBitrateLabel");
  f.QualityFactorLabel = Named(CreateLabel(window, QString(), 256, 216, 145), "QualityFactorLabel");
  // 280 + 17 runs two rows past the client area: the lower border is not seen.
  f.QualityVerdictLabel = Named(CreateVerdictLabel(window, 8, 280, 393, 17), "QualityVerdictLabel");
  f.VideoFileEdit = Named(CreateEdit(window, QString(), 71, 14, 225), "VideoFileEdit");
  f.OpenButton = Named(CreateButton(window, QStringLiteral("Open"), 296, 16), "OpenButton");
  f.InfoMemo = Named(CreateReadOnlyMemo(window, 8, 48, 241, 121), "InfoMemo");
  f.BitrateEdit = Named(CreateEdit(window, QStringLiteral("1000"), 328, 70, 49), "BitrateEdit");
  f.RecommendEdit = Named(CreateEdit(window, QString(), 264, 136), "RecommendEdit");
  f.ReCalcButton = Named(CreateButton(window, QStringLiteral("ReCalc"), 24, 248, 56), "ReCalcButton");
  f.AboutButton = Named(CreateButton(window, QStringLiteral("About"), 240, 248), "AboutButton");
  f.CloseButton = Named(CreateButton(window, QStringLiteral("Close"), 136, 248), "CloseButton");
  f.NewSizeButton = Named(CreateButton(window, QStringLiteral("New size"), 328, 248), "NewSizeButton");
  f.TimingPanel = Named(CreateSunkenPanel(window, 8, 176, 241, 65), "TimingPanel");
  f.PlayTimeLabel = Named(CreateAutoSizeLabel(f.TimingPanel, QStringLiteral("PlayTime:"), 5, 4), "PlayTimeLabel");
  f.FrameRateLabel = Named(CreateAutoSizeLabel(f.TimingPanel, QStringLiteral("FrameRate"), 7, 31), "FrameRateLabel");
  f.SecondsLabel = Named(CreateLabel(f.TimingPanel, QStringLiteral("in sec"), 167, 5), "SecondsLabel");
  f.PlayTimeEdit = Named(CreateEdit(f.TimingPanel, QString(), 63, 2), "PlayTimeEdit");
  f.FrameRateEdit = Named(CreateEdit(f.TimingPanel, QString(), 63, 31), "FrameRateEdit");
  // In the free space right of each box, 3 pixels from it; BitrateEdit ends at 377, so that
  // button ends at 402 of the 405 columns, 3 from the edge as well.
  f.BitrateForSizeButton = Named(CreateButton(window, QStringLiteral("\u2026"), 380, 70, 22, 22), "BitrateForSizeButton");
  f.OtherSizesButton = Named(CreateButton(window, QStringLiteral("\u2026"), 367, 136, 22, 22), "OtherSizesButton");
  DescribeButton(f.BitrateForSizeButton, BitrateForSizeCaption, "Ctrl+B");
  DescribeButton(f.OtherSizesButton, OtherSizesCaption, "Ctrl+S");
  // In the free space between ReCalc (ends at 80) and Close (starts at 136), a pixel from each.
  f.MakeFileButton = Named(CreateButton(window, QStringLiteral("Make file\u2026"), 81, 248, 54), "MakeFileButton");
  f.MakeFileButton->setToolTip(QStringLiteral("Make file\u2026 (Ctrl+M)"));
  f.MakeFileButton->setEnabled(false);
  // Tab reaches each right after its box.
  QWidget::setTabOrder(f.BitrateEdit, f.BitrateForSizeButton);
  QWidget::setTabOrder(f.RecommendEdit, f.OtherSizesButton);

  QObject::connect(f.OpenButton, &QPushButton::clicked, window, [&f] { f.OnOpenClick(); });
  QObject::connect(f.ReCalcButton, &QPushButton::clicked, window, [&f] { f.OnReCalcClick(); });
  QObject::connect(f.AboutButton, &QPushButton::clicked, window, [&f] { f.OnAboutClick(); });
  QObject::connect(f.CloseButton, &QPushButton::clicked, window, [&f] { f.OnCloseClick(); });
  QObject::connect(f.NewSizeButton, &QPushButton::clicked, window, [&f] { f.OnNewSizeClick(); });
  QObject::connect(f.BitrateForSizeButton, &QPushButton::clicked, window, [&f] { f.OnBitrateForSizeClick(); });
  QObject::connect(f.OtherSizesButton, &QPushButton::clicked, window, [&f] { f.OnOtherSizesClick(); });
  QObject::connect(f.MakeFileButton, &QPushButton::clicked, window, [&f] { f.OnMakeFileClick(); });

  f.VideoFileEdit->setFocus();  // taken up when the window is first activated
  CentreOnScreen(*window);
  f.Startup(argument1);
  f.ConnectDesktop();
  return form;
}

}  // namespace framefit
