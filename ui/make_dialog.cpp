/*
 * The "Make file" dialog: it shows the analysed file's crop and target, lets the user choose an
 * output path, container, codec and frame size, and passes the resulting MakeFileRequest to the
 * MeasureRunner, then shows its progress and outcome. The output name and the container box follow
 * each other: a known extension typed into the name selects the container, and a chosen container
 * rewrites the extension. The Syncing flag stops each change from echoing back. Making holds the
 * flag Runner->Make returned while a make runs; Cancel and the destructor set it, and Ended drops
 * it and gives the fields back.
 */
#include "ui/make_dialog.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>
#include <vector>

#include "core/number_text.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;

QString Text(const std::string& text) { return QString::fromStdString(text); }
// "W:H" is the form ReadMakeSize reads, so any offered item reads back as a size.
QString SizeText(FrameSize size) { return QStringLiteral("%1:%2").arg(size.Width).arg(size.Height); }
std::string Grouped(std::int64_t number) { return GroupThousands(std::to_string(number)); }
// The name comes as a string_view, so its length is passed rather than relying on a terminator.
QString CodecText(MeasureCodec codec) {
  const std::string_view name = CodecName(codec);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// These arrays fix the order of the combo box items. ContainerOfName searches Containers too, so a
// container left out here is neither offered nor recognised from a file name.
constexpr Container Containers[] = {Container::Avi, Container::Matroska, Container::Mp4};
constexpr MeasureCodec Codecs[] = {MeasureCodec::Xvid, MeasureCodec::X264, MeasureCodec::X265, MeasureCodec::Av1};

// ".avi", ".mkv", ".mp4": the extension each container is known by.
QString ExtensionOf(Container container) { return QStringLiteral(".") + QLatin1String(ContainerKey(container)); }

// The suffix is lowercased before comparing, so "Clip.MKV" counts like "clip.mkv". A name with no
// suffix or an unknown one gives nullopt.
std::optional<Container> ContainerOfName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const Container container : Containers)
    if (suffix == QLatin1String(ContainerKey(container))) return container;
  return std::nullopt;
}

// Beside the analysed file, named after it and the codec: "/v/clip.avi" -> "/v/clip.x264.mkv".
QString SuggestedOutput(const MakeDialogInputs& inputs) {
  const fs::path source(inputs.Path);
  // stem() drops only the last extension, so "/v/clip.part1.avi" becomes "/v/clip.part1.x264.mkv".
  fs::path out = source.parent_path() / source.stem();
  out += "." + std::string(CodecName(inputs.Codec)) + ExtensionOf(inputs.FileContainer).toStdString();
  // The path is file-system bytes; decodeName shows them as text, and Output() turns them back
  // with encodeName.
  return QFile::decodeName(QByteArray::fromStdString(out.string()));
}

// "1:05" for 65 seconds, "1:02:05" past the hour.
QString Clock(double seconds) {
  // Rounds to the nearest whole second first, so 64.6 s becomes 65 and shows as "1:05".
  const auto whole = static_cast<std::int64_t>(seconds + 0.5);
  const QString minutes_seconds = QStringLiteral("%1:%2").arg(whole / 60 % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  // Under an hour the minutes are not padded. Past it they are: 3725 s splits into 1 hour and
  // "2:05", which is padded to "02:05" and gives "1:02:05".
  return whole >= 3600 ? QStringLiteral("%1:%2").arg(whole / 3600).arg(minutes_seconds.rightJustified(5, QLatin1Char('0')))
                       : minutes_seconds;
}

}  // namespace

// Describes a crop by the pixels each side loses, measured from the kept rectangle to the stored
// frame. For a 720x576 frame kept at X 0, Y 72, 720x432, the bottom loses 576-72-432 = 72, which
// gives "crop 72 px top, 72 px bottom".
std::string CropText(const std::optional<ChosenCrop>& crop) {
  if (!crop) return "none: the whole frame";
  const CropRect& rect = crop->Rect;
  const std::pair<std::int32_t, const char*> sides[] = {
      {rect.Y, "top"},
      {crop->Stored.Height - rect.Y - rect.Height, "bottom"},
      {rect.X, "left"},
      {crop->Stored.Width - rect.X - rect.Width, "right"},
  };
  std::string text;
  for (const auto& [pixels, side] : sides) {
    // Sides that lose nothing are left out, so a crop that removes nothing reads as no crop.
    if (pixels <= 0) continue;
    text += (text.empty() ? "crop " : ", ") + std::to_string(pixels) + " px " + side;
  }
  return text.empty() ? "none: the whole frame" : text;
}

// The whole text must be exactly "W:H" (callers trim it first). Trailing text, as in "640:480x",
// fails, and so does an out-of-range number. Both sides must be positive and even, so "641:480"
// and "-640:480" are refused.
std::optional<FrameSize> ReadMakeSize(const std::string& text) {
  FrameSize size;
  const char* end = text.data() + text.size();
  const auto [colon, width_error] = std::from_chars(text.data(), end, size.Width);
  if (width_error != std::errc() || colon == end || *colon != ':') return std::nullopt;
  const auto [rest, height_error] = std::from_chars(colon + 1, end, size.Height);
  if (height_error != std::errc() || rest != end) return std::nullopt;
  if (size.Width <= 0 || size.Height <= 0 || size.Width % 2 != 0 || size.Height % 2 != 0) return std::nullopt;
  return size;
}

// Adds the frames left in this pass to every frame of the later passes, at the current rate. At
// pass 1 of 2, 300 of 1000 frames and 100 frames a second, that is (700 + 1000) / 100 = 17
// seconds.
std::optional<double> SecondsLeft(const MakeProgress& step, double frames_per_second) {
  // The negated test also refuses a NaN rate. An unknown frame total gives no estimate.
  if (!(frames_per_second > 0.0) || step.TotalFrames <= 0) return std::nullopt;
  // Both maxima clamp at zero, so a frame count past the total or a pass past the last adds
  // nothing.
  const std::int64_t this_pass = std::max<std::int64_t>(step.TotalFrames - step.Frames, 0);
  const std::int64_t later = static_cast<std::int64_t>(std::max(step.Passes - step.Pass, 0)) * step.TotalFrames;
  return static_cast<double>(this_pass + later) / frames_per_second;
}

MakeDialog::MakeDialog(const MakeDialogInputs& inputs, MeasureRunner* runner, QWidget* owner)
    : QDialog(owner), Inputs(inputs), Runner(runner) {
  setObjectName(QStringLiteral("MakeDialog"));
  setWindowTitle(QStringLiteral("Make file"));
  OutputEdit = new QLineEdit(SuggestedOutput(inputs), this);
  OutputEdit->setObjectName(QStringLiteral("Output"));
  // Wide enough for about 48 "x" characters in the edit's own font.
  OutputEdit->setMinimumWidth(OutputEdit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
  BrowseButton = new QPushButton(QStringLiteral("&Browse\u2026"), this);
  BrowseButton->setObjectName(QStringLiteral("Browse"));
  auto* output_row = new QHBoxLayout;
  output_row->addWidget(OutputEdit, 1);
  output_row->addWidget(BrowseButton);

  ContainerChoice = new QComboBox(this);
  ContainerChoice->setObjectName(QStringLiteral("Container"));
  for (const Container container : Containers)
    ContainerChoice->addItem(QLatin1String(ContainerName(container)), static_cast<int>(container));
  // The file's own container is chosen first, and SuggestedOutput used the same container for the
  // name's extension.
  ContainerChoice->setCurrentIndex(ContainerChoice->findData(static_cast<int>(inputs.FileContainer)));

  CodecChoice = new QComboBox(this);
  CodecChoice->setObjectName(QStringLiteral("Codec"));
  for (const MeasureCodec codec : Codecs) CodecChoice->addItem(CodecText(codec), static_cast<int>(codec));
  // Preselecting Inputs.Codec matters: Request uses the measured start bitrate only while this
  // codec stays chosen.
  CodecChoice->setCurrentIndex(CodecChoice->findData(static_cast<int>(inputs.Codec)));

  // Each offered size's item is its W:H, so that the box's text is the size whichever is chosen.
  SizeChoice = new QComboBox(this);
  SizeChoice->setObjectName(QStringLiteral("Size"));
  // Editable with NoInsert: a typed W:H is read through currentText() but never added as an item.
  SizeChoice->setEditable(true);
  SizeChoice->setInsertPolicy(QComboBox::NoInsert);
  if (inputs.MeasuredBest) SizeChoice->addItem(SizeText(*inputs.MeasuredBest));
  // The recommended size is offered only when it differs from the measured best, so the list never
  // holds the same size twice.
  if (inputs.Recommended && !(inputs.MeasuredBest && *inputs.MeasuredBest == *inputs.Recommended))
    SizeChoice->addItem(SizeText(*inputs.Recommended));
  auto* size_row = new QHBoxLayout;
  size_row->addWidget(SizeChoice);
  auto* size_note = new QLabel(inputs.MeasuredBest ? QStringLiteral("first the measured best, then the recommended size")
                                                   : QStringLiteral("the recommended size, or type W:H"),
                               this);
  size_row->addWidget(size_note, 1);

  // The crop is shown only; Request always takes it from Inputs.Crop.
  CropLabel = new QLabel(Text(CropText(inputs.Crop)), this);
  CropLabel->setObjectName(QStringLiteral("Crop"));
  const std::string rate = Grouped(inputs.BitsPerSecond) + " bit/s of video";
  // A TargetBytes of zero or less means there is no size limit.
  TargetLabel = new QLabel(Text(inputs.TargetBytes > 0 ? Grouped(inputs.TargetBytes) + " bytes at most, at " + rate
                                                       : "no target size, at " + rate),
                           this);
  TargetLabel->setObjectName(QStringLiteral("Target"));

  auto* form = new QFormLayout;
  // The buddy lets the caption's "&" key move focus to its field.
  const auto caption = [this](const char* text, QWidget* field) {
    auto* label = new QLabel(QLatin1String(text), this);
    label->setBuddy(field);
    return label;
  };
  form->addRow(caption("&Output:", OutputEdit), output_row);
  form->addRow(caption("C&ontainer:", ContainerChoice), ContainerChoice);
  form->addRow(caption("Co&dec:", CodecChoice), CodecChoice);
  form->addRow(caption("Frame &size:", SizeChoice), size_row);
  // Crop and Target are captioned with plain text because there is no field to focus.
  form->addRow(QStringLiteral("Crop:"), CropLabel);
  form->addRow(QStringLiteral("Target:"), TargetLabel);

  PassLabel = new QLabel(this);
  PassLabel->setObjectName(QStringLiteral("Pass"));
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("MakeProgress"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelMake"));
  auto* progress_row = new QHBoxLayout;
  progress_row->addWidget(Progress, 1);
  progress_row->addWidget(CancelButton);

  Summary = new QLabel(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->setTextFormat(Qt::PlainText);
  Summary->setWordWrap(true);
  Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  OpenFolderButton = new QPushButton(QStringLiteral("Open &folder"), this);
  OpenFolderButton->setObjectName(QStringLiteral("OpenFolder"));

  auto* buttons = new QDialogButtonBox(this);
  // The box's accepted signal is not connected, so Make starts the work through StartMaking
  // without closing the dialog.
  MakeButton = buttons->addButton(QStringLiteral("&Make"), QDialogButtonBox::AcceptRole);
  MakeButton->setObjectName(QStringLiteral("Make"));
  MakeButton->setDefault(true);
  CloseButton = buttons->addButton(QDialogButtonBox::Close);
  buttons->addButton(OpenFolderButton, QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(PassLabel);
  layout->addLayout(progress_row);
  layout->addWidget(Summary);
  layout->addWidget(buttons);

  connect(BrowseButton, &QPushButton::clicked, this, [this] { Browse(); });
  connect(OutputEdit, &QLineEdit::textChanged, this, [this] { OutputEdited(); });
  connect(ContainerChoice, &QComboBox::currentIndexChanged, this, [this] { ContainerChosen(); });
  // Make is re-judged on every size edit: it stays disabled without a runner or while the size
  // text does not read.
  connect(SizeChoice, &QComboBox::editTextChanged, this, [this] { MakeButton->setEnabled(Runner != nullptr && Request()); });
  connect(MakeButton, &QPushButton::clicked, this, [this] { StartMaking(); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  // Cancel only sets the flag. The dialog stays in its making state until Ended arrives.
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    if (Making) *Making = true;
  });
  connect(OpenFolderButton, &QPushButton::clicked, this, [this] {
    // MadePath is set, and this button shown, only after a complete make, so the folder opened is
    // that of the file just made.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QFile::decodeName(QByteArray::fromStdString(MadePath))).absolutePath()));
  });

  // Starts idle: no progress row, no summary and no folder button.
  SetMaking(false);
  Summary->hide();
  OpenFolderButton->hide();
  MakeButton->setEnabled(Runner != nullptr && Request());
}

MakeDialog::~MakeDialog() {
  // A make still running when the dialog goes is asked to stop through the same flag Cancel sets.
  if (Making) *Making = true;
}

std::string MakeDialog::Output() const { return QFile::encodeName(OutputEdit->text()).toStdString(); }

std::optional<MakeFileRequest> MakeDialog::Request() const {
  // Trimmed first, so spaces around a typed size do not matter.
  const std::optional<FrameSize> size = ReadMakeSize(SizeChoice->currentText().trimmed().toStdString());
  if (!size) return std::nullopt;
  MakeFileRequest request;
  request.Path = Inputs.Path;
  request.Codec = static_cast<MeasureCodec>(CodecChoice->currentData().toInt());
  request.Size = *size;
  if (Inputs.Crop) request.Crop = Inputs.Crop->Rect;
  request.FileContainer = static_cast<Container>(ContainerChoice->currentData().toInt());
  request.BitsPerSecond = Inputs.BitsPerSecond;
  // The measured rows belong to Inputs.Codec. For another codec StartBitsPerSecond keeps its
  // default.
  if (request.Codec == Inputs.Codec)
    request.StartBitsPerSecond =
        MakeStartBitsPerSecond(Inputs.MeasuredRows, Inputs.MeasuredBitsPerSecond, request.Size, request.BitsPerSecond);
  request.TargetBytes = Inputs.TargetBytes;
  return request;
}

void MakeDialog::Browse() {
  const Container container = static_cast<Container>(ContainerChoice->currentData().toInt());
  const QString filter = QStringLiteral("%1 (*%2)").arg(QLatin1String(ContainerName(container)), ExtensionOf(container));
  // The overwrite question is asked by Make, for a typed name as for a chosen one.
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Make file"), OutputEdit->text(), filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  // A cancelled save dialog returns an empty path and leaves the name as it was.
  if (!path.isEmpty()) OutputEdit->setText(path);
}

bool MakeDialog::AskToReplace(const std::string& path) {
  const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
  return QMessageBox::question(this, windowTitle(), QStringLiteral("%1 exists. Replace it?").arg(shown)) == QMessageBox::Yes;
}

void MakeDialog::OutputEdited() {
  // Setting the container box fires ContainerChosen, which would rewrite this text; the flag stops
  // that round trip. An unknown extension leaves the box unchanged.
  if (Syncing) return;
  const std::optional<Container> container = ContainerOfName(OutputEdit->text());
  if (!container) return;
  Syncing = true;
  ContainerChoice->setCurrentIndex(ContainerChoice->findData(static_cast<int>(*container)));
  Syncing = false;
}

void MakeDialog::ContainerChosen() {
  if (Syncing) return;
  const QString output = OutputEdit->text();
  const QString suffix = QFileInfo(output).suffix();
  // A known extension is cut off together with its dot. Otherwise the new extension is appended,
  // so "/v/clip" becomes "/v/clip.mkv".
  const QString stem = ContainerOfName(output) ? output.left(output.size() - suffix.size() - 1) : output;
  Syncing = true;
  OutputEdit->setText(stem + ExtensionOf(static_cast<Container>(ContainerChoice->currentData().toInt())));
  Syncing = false;
}

void MakeDialog::StartMaking() {
  const std::optional<MakeFileRequest> request = Request();
  const std::string out = Output();
  if (!request || out.empty() || Runner == nullptr) return;
  struct stat about {};
  // lstat does not follow links, so a symbolic link at that path counts as not a regular file and
  // is refused.
  const bool exists = lstat(out.c_str(), &about) == 0;
  if (exists && !S_ISREG(about.st_mode)) {
    Summary->setText(QStringLiteral("%1 is not a regular file: give another name.").arg(OutputEdit->text()));
    Summary->show();
    return;
  }
  std::error_code error;
  // With the error_code form, a failed comparison counts as "not the same file" instead of
  // throwing.
  if (exists && fs::equivalent(out, Inputs.Path, error)) {
    Summary->setText(QStringLiteral("%1 is the file being made from: give another name.").arg(OutputEdit->text()));
    Summary->show();
    return;
  }
  // Declining the question leaves everything as it was.
  if (exists && !AskToReplace(out)) return;
  Result.reset();
  // Clearing LastStep makes the first progress step start a new rate count.
  LastStep.reset();
  PassLabel->setText(QStringLiteral("Starting the worker\u2026"));
  Progress->setValue(0);
  SetMaking(true);
  // The end callback captures the path and a copy of the request because it runs after this call
  // has returned. The summary then reports what was asked for.
  Making = Runner->Make(
      *request, out, exists, this, [this](const MakeProgress& step) { ShowProgress(step); },
      [this, out, made = *request](const MakeResult& result) { Ended(result, out, made); });
}

void MakeDialog::ShowProgress(const MakeProgress& step) {
  const auto now = std::chrono::steady_clock::now();
  // Frames a second count from the first step of each pass, not from the worker's start.
  if (!LastStep || step.Pass != LastStep->Pass || step.Attempt != LastStep->Attempt) PassStart = now;
  LastStep = step;
  const double seconds = std::chrono::duration<double>(now - PassStart).count();
  const double rate = seconds > 0.5 ? static_cast<double>(step.Frames) / seconds : 0.0;  // too early before half a second
  QString text = QStringLiteral("Pass %1 of %2").arg(step.Pass).arg(step.Passes);
  if (step.Attempt > 1) text += QStringLiteral(" (attempt %1)").arg(step.Attempt);
  text += QStringLiteral(", %1 of %2 frames").arg(step.Frames).arg(step.TotalFrames);
  if (rate > 0.0) text += QStringLiteral(", %1 frames a second").arg(Text(FormatFixed(rate, 0)));
  // Before half a second the rate is 0, SecondsLeft gives nothing, and no time left is shown.
  if (const std::optional<double> left = SecondsLeft(step, rate)) text += QStringLiteral(", %1 left").arg(Clock(*left));
  PassLabel->setText(text);
  if (step.TotalFrames > 0) {
    Progress->setRange(0, 1000);
    // The bar covers all passes: pass 2 of 2 at 500 of 1000 frames is (1000 + 500) / 2000 = 0.75,
    // drawn as 750 of 1000. Frames past the total are clamped.
    const double done = static_cast<double>((step.Pass - 1) * step.TotalFrames + std::min(step.Frames, step.TotalFrames)) /
                        static_cast<double>(step.Passes * step.TotalFrames);
    Progress->setValue(static_cast<int>(done * 1000.0));
  } else {
    Progress->setRange(0, 0);  // no stated length: the bar only moves
  }
}

void MakeDialog::Ended(const MakeResult& result, const std::string& path, const MakeFileRequest& request) {
  // Dropped first, so Cancel and the destructor no longer reach a flag whose make has ended.
  Making.reset();
  Result = result;
  SetMaking(false);
  const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
  if (result.Stop != MakeStop::Complete) {
    Summary->setText(QStringLiteral("No file was made: %1.").arg(Text(result.Reason)));
    Summary->show();
    OpenFolderButton->hide();
    return;
  }
  MadePath = path;
  std::string bytes = Grouped(result.Bytes) + " bytes";
  if (request.TargetBytes > 0) {
    // Worked as long double: 700,000,000 bytes of a 734,003,200-byte target shows as "95.4 %".
    const long double percent = static_cast<long double>(result.Bytes) * 100.0L / static_cast<long double>(request.TargetBytes);
    bytes += " of " + Grouped(request.TargetBytes) + " (" + FormatFixed(percent, 1) + " %)";
  }
  Summary->setText(QStringLiteral("Made %1\n%2\n%3, %4, in %5 seconds")
                       .arg(shown, Text(bytes), SizeText(request.Size), CodecText(request.Codec),
                            Text(FormatFixed(result.SecondsTaken, 1))));
  Summary->show();
  OpenFolderButton->show();
}

void MakeDialog::SetMaking(bool making) {
  // While a make runs, every choice and Make itself are locked, so the request cannot change under
  // it.
  for (QWidget* field : std::vector<QWidget*>{OutputEdit, BrowseButton, ContainerChoice, CodecChoice, SizeChoice, MakeButton})
    field->setEnabled(!making);
  PassLabel->setVisible(making);
  Progress->setVisible(making);
  CancelButton->setVisible(making);
  // A summary from an earlier run is hidden when a new make starts. After the end, Ended decides
  // what to show.
  if (making) {
    Summary->hide();
    OpenFolderButton->hide();
  }
}

}  // namespace framefit
