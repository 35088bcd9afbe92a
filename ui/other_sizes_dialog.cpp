/*
 * Shows candidate frame sizes for a bitrate in a table beside a quality plot, lets the crop be
 * changed, and measures sizes through the MeasureRunner. ShowRows replaces the rows in Shown and
 * drops any measurement. FillTable rebuilds every cell from Shown and Measurement, adding the
 * measured columns before the verdict while a measurement is held. StartMeasuring queues a job
 * whose answers reach ShowProgress and MeasuringEnded only while its number still equals
 * MeasureJob; CancelMeasuring bumps that number and may keep the finished rows as a partial
 * measurement. Answer gathers the current row, the crop and any measurement for the caller.
 */
#include "ui/other_sizes_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "measure_client/measure_text.h"
#include "core/arithmetic_error.h"
#include "core/crop.h"
#include "core/number_text.h"
#include "core/size_calc.h"
#include "core/source_notes.h"
#include "ui/border_choice.h"
#include "ui/source_note.h"
#include "ui/quality_plot.h"

namespace framefit {
namespace {

// Verdict must stay last: FillTable splices MeasuredHeaders in just before it.
const QStringList Headers{QStringLiteral("Size"),       QStringLiteral("Aspect error"), QStringLiteral("Quality"),
                          QStringLiteral("Min kbit/s"), QStringLiteral("Max kbit/s"),   QStringLiteral("Verdict")};
const QStringList MeasuredHeaders{QStringLiteral("SSIM"), QStringLiteral("PSNR"), QStringLiteral("kbit/s")};

// The measured row of the table's row, when the measurement has it.
const MeasuredSize* MeasuredRow(const std::optional<MeasureResult>& measured, const SizeCandidate& row) {
  // Null when there is no measurement, otherwise whatever MeasuredOf finds for the row's size.
  return measured ? MeasuredOf(measured->Sizes, row.Size) : nullptr;
}

}  // namespace

// Cells in column order: size, aspect error, quality, minimum and maximum kbit/s, the measured
// numbers when given, then the verdict. A good recommended unmeasured row gets the verdict "good,
// recommended".
std::vector<std::string> SizeRowCells(const SizeCandidate& row, const MeasuredSize* measured, bool best) {
  std::string verdict = row.Good ? "good" : "bad";
  if (row.Recommended) verdict += ", recommended";
  if (row.SourceSize) verdict += ", source's size";
  if (best) verdict += ", measured best";
  if (measured != nullptr && !measured->ReachesBitrate) verdict += ", misses the bitrate";
  std::vector<std::string> cells{IntToText(row.Size.Width) + ":" + IntToText(row.Size.Height),
                                 FormatFixed(row.AspectErrorPercent, 2) + " %",
                                 FormatFixed(row.QualityFactor, 3),
                                 IntToText(row.Bitrates.MinBitrate),
                                 IntToText(row.Bitrates.MaxBitrate)};
  if (measured != nullptr) {
    // FillTable pads unmeasured rows with as many blanks as MeasuredHeaders has, so these numbers
    // must fill the same columns.
    const std::vector<std::string> numbers = MeasuredCells(*measured);
    cells.insert(cells.end(), numbers.begin(), numbers.end());
  }
  cells.push_back(verdict);
  return cells;
}

OtherSizesDialog::OtherSizesDialog(const OtherSizesInputs& inputs, MeasureRunner* runner, QWidget* owner)
    : QDialog(owner), Inputs(inputs), Runner(runner) {
  setObjectName(QStringLiteral("OtherSizesDialog"));
  setWindowTitle(QString::fromUtf8(OtherSizesCaption));

  auto* heading = new QLabel(QStringLiteral("Frame sizes for %1 kbit/s. A quality factor of %2 or more is good.")
                                 .arg(Inputs.BitrateKbps)
                                 .arg(QString::fromStdString(FormatFixed(QualityThreshold, 2))),
                             this);
  CropBox = new BorderChoice(Runner, Inputs.Picture.Path, this);
  // A toggle recomputes the whole row set, and with it drops any measurement.
  connect(CropBox, &QCheckBox::toggled, this, [this] { CropChanged(); });

  Table = new QTableWidget(0, static_cast<int>(Headers.size()), this);
  Table->setObjectName(QStringLiteral("SizeTable"));
  Table->verticalHeader()->hide();
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);  // more rows in view
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setTabKeyNavigation(false);  // Tab goes on to the buttons
  Table->setMinimumHeight(300);

  Plot = new QualityPlot({}, this);
  // The plot's point index is a row of Shown, since the plot gets the same rows, so selecting it
  // lets Answer read that row.
  Plot->OnPointClicked = [this](int row) {
    Table->selectRow(row);
    accept();
  };

  MeasureButton = new QPushButton(QStringLiteral("&Measure"), this);
  MeasureButton->setObjectName(QStringLiteral("MeasureButton"));
  MeasureButton->setAutoDefault(false);  // Enter keeps choosing the row
  MeasureButton->setToolTip(QStringLiteral("Encode samples of the file at the sizes a search picks and compare them with it"));
  CodecChoice = new QComboBox(this);
  CodecChoice->setObjectName(QStringLiteral("CodecChoice"));
  CodecChoice->setToolTip(QStringLiteral("The encoder to measure with"));
  // The codec travels as the item's int data and is read back with currentData when measuring or
  // cancelling.
  for (const MeasureCodec codec : {MeasureCodec::Xvid, MeasureCodec::X264, MeasureCodec::X265, MeasureCodec::Av1})
    CodecChoice->addItem(QString::fromUtf8(CodecName(codec).data(), static_cast<qsizetype>(CodecName(codec).size())),
                         static_cast<int>(codec));
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("MeasureProgress"));
  // %v and %m are the bar's value and maximum, which ShowProgress sets to Done and Total.
  Progress->setFormat(QStringLiteral("%v of %m sizes"));
  Progress->hide();
  CancelMeasureButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelMeasureButton->setObjectName(QStringLiteral("CancelMeasureButton"));
  CancelMeasureButton->setAutoDefault(false);
  CancelMeasureButton->hide();
  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("MeasureStatus"));
  // Plain text, so that reasons from the worker show literally.
  Status->setTextFormat(Qt::PlainText);
  Status->setWordWrap(true);
  Status->hide();
  NoteLabel = new SourceNoteLabel(this);
  connect(MeasureButton, &QPushButton::clicked, this, [this] { StartMeasuring(); });
  connect(CancelMeasureButton, &QPushButton::clicked, this, [this] { CancelMeasuring(); });

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Table, &QTableWidget::currentCellChanged, this, [this](int row) {
    Plot->SetSelected(row);
    ShowNote(row);
  });
  connect(Table, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  auto* sides = new QHBoxLayout;
  sides->addWidget(Table);
  sides->addWidget(Plot, 1);
  auto* measuring = new QHBoxLayout;
  measuring->addWidget(MeasureButton);
  measuring->addWidget(CodecChoice);
  measuring->addWidget(Progress, 1);
  measuring->addWidget(CancelMeasureButton);
  measuring->addStretch();
  measuring->addWidget(Buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(CropBox);
  layout->addLayout(sides);
  layout->addWidget(NoteLabel);
  layout->addWidget(Status);
  layout->addLayout(measuring);
  // The table first, then the measuring controls, then OK and Cancel.
  QWidget::setTabOrder(Table, MeasureButton);
  QWidget::setTabOrder(MeasureButton, CodecChoice);
  QWidget::setTabOrder(CodecChoice, CancelMeasureButton);

  // ShowRows runs before SetMeasuring, because SetMeasuring reads Shown.empty() to enable Measure.
  ShowRows(Inputs.Rows);
  SetMeasuring(false);
  Table->setFocus();
}

OtherSizesDialog::~OtherSizesDialog() {
  // Setting the flag cancels the running job; its answers would be dropped anyway, once this
  // dialog is gone.
  if (Measuring) *Measuring = true;
}

void OtherSizesDialog::ShowRows(std::vector<SizeCandidate> rows) {
  Shown = std::move(rows);
  Measurement.reset();
  PartialMeasurement = false;
  Plot->SetRows(Shown);
  Table->clearContents();
  // The table resets to the base columns here; FillTable widens it again only when a measurement
  // exists.
  Table->setColumnCount(static_cast<int>(Headers.size()));
  Table->setHorizontalHeaderLabels(Headers);
  Table->setRowCount(static_cast<int>(Shown.size()));
  // With no row marked recommended, the first row is selected; with no rows, none is. Example:
  // three rows with the second recommended gives 1.
  int recommended = Shown.empty() ? -1 : 0;
  for (int r = 0; r < static_cast<int>(Shown.size()); ++r) {
    if (Shown[static_cast<std::size_t>(r)].Recommended) recommended = r;
  }
  // OK is disabled on an empty table, where Chosen would have no row.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(!Shown.empty());
  FillTable();
  if (recommended >= 0) Table->selectRow(recommended);
  Plot->SetSelected(Table->currentRow());  // the row's index may not have changed, and the plot forgot it
  ShowNote(Table->currentRow());           // nor the picture it is compared with
}

void OtherSizesDialog::FillTable() {
  // Example: 6 columns unmeasured, 6 + 3 = 9 with a measurement; the headers are the first five,
  // then SSIM, PSNR and kbit/s, then Verdict.
  const int columns = static_cast<int>(Headers.size() + (Measurement ? MeasuredHeaders.size() : 0));
  QStringList headers = Headers.mid(0, Headers.size() - 1);
  if (Measurement) headers += MeasuredHeaders;
  headers += Headers.back();
  Table->setColumnCount(columns);
  Table->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < static_cast<int>(Shown.size()); ++r) {
    const SizeCandidate& row = Shown[static_cast<std::size_t>(r)];
    const MeasuredSize* measured = MeasuredRow(Measurement, row);
    // Best only where this row was measured and its size equals the measurement's best.
    const bool best = measured != nullptr && Measurement->Best == measured->Size;
    QColor tint = row.Good ? GoodColour() : BadColour();
    tint.setAlpha(48);  // a tint over the base colour, light enough for black text
    std::vector<std::string> cells = SizeRowCells(row, measured, best);
    // A row the search did not measure: its measured cells stay blank.
    if (Measurement && measured == nullptr)
      cells.insert(cells.end() - 1, static_cast<std::size_t>(MeasuredHeaders.size()), std::string());
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(c)]));
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setBackground(tint);
      // Numbers line up on their last digit.
      if (c >= 1 && c < columns - 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The recommended row in bold, and the measured best row's own cells and verdict.
      const bool measured_cell = c >= static_cast<int>(Headers.size()) - 1;
      if (row.Recommended || (best && measured_cell)) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      // The numbers of a size that misses the bitrate are no answer: greyed.
      if (measured != nullptr && !measured->ReachesBitrate && measured_cell && c < columns - 1)
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      Table->setItem(r, c, item);
    }
  }
  Table->resizeColumnsToContents();
  // Every column in view without a sideways scroll bar.
  Table->setMinimumWidth(Table->horizontalHeader()->length() + Table->verticalScrollBar()->sizeHint().width() +
                         2 * Table->frameWidth());
}

void OtherSizesDialog::CropChanged() {
  const std::optional<CropRect> crop = CropBox->Crop();
  // Without a crop the rows given at opening come back unchanged.
  if (!crop) {
    ShowRows(Inputs.Rows);
    SetStatus({});
    return;
  }
  // The size calculation can throw ArithmeticError; the table then empties and the error's text
  // becomes the status.
  try {
    const std::optional<SizeTableInputs> table =
        SizeTableInputsFor(CroppedMediaState(Inputs.Picture.State, *crop), Inputs.Picture.Boxes);
    // No table inputs for the cropped picture gives an empty table, which disables OK and Measure.
    ShowRows(table ? CandidateSizes(*table) : std::vector<SizeCandidate>{});
    SetStatus({});
  } catch (const ArithmeticError& error) {
    ShowRows({});
    SetStatus(QString::fromUtf8(error.what()));
  }
  if (QTableWidgetItem* current = Table->currentItem())
    Table->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void OtherSizesDialog::ShowNote(int row) {
  std::vector<std::string> notes;
  // Row -1 (no selection) leaves notes empty, which clears the label.
  if (row >= 0 && row < static_cast<int>(Shown.size())) {
    const SizeCandidate& size = Shown[static_cast<std::size_t>(row)];
    SourceLimits source = Inputs.Source;
    // With a crop, the picture compared against is the crop's size, not the source's.
    if (const std::optional<CropRect> crop = CropBox->Crop()) source.Picture = {crop->Width, crop->Height};
    notes = NotesBeyondSource(source, {size.Size,
                                       size.Recommended ? SizeChoice::Recommended : SizeChoice::Chosen, std::nullopt});
  }
  NoteLabel->ShowNotes(notes);
}

void OtherSizesDialog::SetStatus(const QString& text) {
  Status->setText(text);
  Status->setVisible(!text.isEmpty());
}

void OtherSizesDialog::SetMeasuring(bool measuring) {
  // Measuring needs both a runner and a file path; Measure also needs rows to measure.
  const bool can_measure = Runner != nullptr && !Inputs.Picture.Path.empty();
  MeasureButton->setEnabled(!measuring && can_measure && !Shown.empty());
  CodecChoice->setEnabled(!measuring && can_measure);
  // The crop stays fixed while measuring, since CropChanged would call ShowRows and replace the
  // rows being measured.
  CropBox->setEnabled(!measuring);
  Progress->setVisible(measuring);
  CancelMeasureButton->setVisible(measuring);
}

void OtherSizesDialog::StartMeasuring() {
  // Measuring is non-null while a job runs, so a second click cannot start another.
  if (Runner == nullptr || Shown.empty() || Measuring) return;
  // The picture's own size is weighed too: its row joins the table (or is marked) for the
  // measurement, the row chosen staying chosen.
  const std::optional<CropRect> crop = CropBox->Crop();
  const std::optional<SizeTableInputs> table =
      SizeTableInputsFor(crop ? CroppedMediaState(Inputs.Picture.State, *crop) : Inputs.Picture.State, Inputs.Picture.Boxes);
  // Without table inputs the rows stay as they are, and the source's size is not added.
  if (table) {
    std::vector<SizeCandidate> rows = Shown;
    AddSourceSize(rows, crop ? FrameSize{crop->Width, crop->Height} : Inputs.Source.Picture, *table);
    // Chosen is read before ShowRows, which reselects the recommended row; the loop then restores
    // the row that was chosen.
    const std::optional<FrameSize> chosen = Chosen();
    ShowRows(std::move(rows));
    for (int r = 0; chosen && r < static_cast<int>(Shown.size()); ++r) {
      if (Shown[static_cast<std::size_t>(r)].Size == *chosen) Table->selectRow(r);
    }
  }
  MeasureRequest request;
  request.Path = Inputs.Picture.Path;
  request.Codec = static_cast<MeasureCodec>(CodecChoice->currentData().toInt());
  // The bitrate comes from the bitrate box's text, read through Inputs.Picture.Boxes.
  request.BitsPerSecond = std::int64_t{BitsPerSecondFromText(Inputs.Picture.Boxes.ReadText(TextName::BitrateEdit))};
  request.Crop = CropBox->Crop();
  SetRowsToMeasure(Shown, request);
  // An earlier measurement's figures (another codec's, perhaps) are not this one's.
  Measurement.reset();
  PartialMeasurement = false;
  FillTable();
  Plot->SetMeasured({}, std::nullopt);
  LastStep = {};
  // An invalid timer lets the first progress message start the pace clock and record FirstTotal.
  RowsTimer.invalidate();
  FirstTotal = 0;
  // Busy until the samples are decoded: the first message says how many sizes there are.
  Progress->setRange(0, 0);
  SetStatus(QStringLiteral("Decoding samples of the file\u2026"));
  SetMeasuring(true);
  // Each answer names its measurement: one cancelled may still answer while the next runs.
  const std::uint64_t job = ++MeasureJob;
  Measuring = Runner->Measure(
      std::move(request), this,
      [this, job](const MeasureProgress& step) {
        if (job == MeasureJob) ShowProgress(step);
      },
      [this, job](const MeasureResult& result) {
        if (job == MeasureJob) MeasuringEnded(result);
      });
}

namespace {

// "1:05": minutes and seconds, the seconds rounded up.
QString MinutesAndSeconds(double seconds) {
  // Example: 64.2 s rounds up to 65, giving "1:05"; a negative time gives "0:00".
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// "Measuring 9 sizes with xvid…" until a row is done, then with the time left at the pace of the
// rows so far: "Measuring 15 sizes with xvid (6 added around the best so far), about 0:42 left…"
// (the search adds rows as it narrows, so the time left can grow with them).
void OtherSizesDialog::ShowProgress(const MeasureProgress& step) {
  if (!RowsTimer.isValid()) {
    // The timer starts at the first message, so the time spent decoding is not counted in the pace
    // per row.
    RowsTimer.start();
    FirstTotal = step.Total;
  }
  LastStep = step;
  Progress->setRange(0, static_cast<int>(step.Total));
  Progress->setValue(static_cast<int>(step.Done));
  QString text = QStringLiteral("Measuring %1 sizes with %2").arg(step.Total).arg(CodecChoice->currentText());
  // Example: FirstTotal 9 and Total 15 give "(6 added around the best so far)".
  if (step.Total > FirstTotal) text += QStringLiteral(" (%1 added around the best so far)").arg(step.Total - FirstTotal);
  // Only between the first and last row: Done 0 would divide by zero. Example: 3 rows in 30 s with
  // Total 9 gives 10 s × 6 = "1:00".
  if (step.Done > 0 && step.Done < step.Total) {
    const double seconds_a_row = static_cast<double>(RowsTimer.elapsed()) / 1000.0 / step.Done;
    text += QStringLiteral(", about %1 left").arg(MinutesAndSeconds(seconds_a_row * (step.Total - step.Done)));
  }
  SetStatus(text + QStringLiteral("\u2026"));
}

void OtherSizesDialog::CancelMeasuring() {
  if (!Measuring) return;
  *Measuring = true;
  // Clearing the flag and bumping MeasureJob makes any late answer of this job fail the job check.
  Measuring.reset();
  ++MeasureJob;
  SetMeasuring(false);
  // Rows is empty when no progress message carried any rows, since StartMeasuring resets LastStep.
  if (LastStep.Rows.empty()) {
    SetStatus(QStringLiteral("The measurement was cancelled."));
  } else {
    // The rows finished stay, marked by the engine's rule over them alone; no best is named
    // among rows the search had not finished with.
    MeasureResult partial;
    partial.Codec = static_cast<MeasureCodec>(CodecChoice->currentData().toInt());
    partial.BitsPerSecond = std::int64_t{BitsPerSecondFromText(Inputs.Picture.Boxes.ReadText(TextName::BitrateEdit))};
    partial.Sizes = LastStep.Rows;
    ShowMeasurement(partial);
    // Set after ShowMeasurement, which clears it.
    PartialMeasurement = true;
    SetStatus(QStringLiteral("The measurement was cancelled: the %1 of %2 sizes measured so far are shown, partial, "
                             "with no best among them.")
                  .arg(LastStep.Done)
                  .arg(LastStep.Total));
  }
  MeasureButton->setFocus();
}

void OtherSizesDialog::ShowMeasurement(const MeasureResult& result) {
  Measurement = result;
  PartialMeasurement = false;
  FillTable();
  Plot->SetMeasured(result.Sizes, result.Best);
  for (int r = 0; r < static_cast<int>(Shown.size()); ++r) {
    // When no row has the best size, the current selection stays.
    if (Shown[static_cast<std::size_t>(r)].Size == result.Best) Table->selectRow(r);
  }
  if (QTableWidgetItem* current = Table->currentItem())
    Table->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void OtherSizesDialog::MeasuringEnded(const MeasureResult& result) {
  Measuring.reset();
  SetMeasuring(false);
  // On failure the table keeps the unmeasured cells that StartMeasuring already showed.
  if (result.Stop != MeasureStop::Complete) {
    SetStatus(QStringLiteral("The file could not be measured: %1.").arg(QString::fromStdString(result.Reason)));
    return;
  }
  ShowMeasurement(result);
  SetStatus(QString::fromStdString(MeasuredBestSentence(Shown, result)) + QLatin1Char('.'));
}

void OtherSizesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Scrolls again once shown, so the selected row starts out in view.
  if (QTableWidgetItem* current = Table->currentItem())
    Table->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

std::optional<FrameSize> OtherSizesDialog::Chosen() const {
  const int row = Table->currentRow();
  // -1 when nothing is selected or the table is empty.
  if (row < 0) return std::nullopt;
  return Shown[static_cast<std::size_t>(row)].Size;
}

std::optional<OtherSizeAnswer> OtherSizesDialog::Answer() const {
  const std::optional<FrameSize> size = Chosen();
  if (!size) return std::nullopt;
  OtherSizeAnswer answer{*size, CheckedCrop(*CropBox), std::nullopt};
  // A partial measurement kept after a cancel is passed on too, with its Best never set by a
  // search.
  if (Measurement) {
    answer.MeasuredBest = Measurement->Best;
    answer.MeasuredCodec = Measurement->Codec;
    answer.MeasuredRows = Measurement->Sizes;
    answer.MeasuredBitsPerSecond = Measurement->BitsPerSecond;
  }
  return answer;
}

}  // namespace framefit
