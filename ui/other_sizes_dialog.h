#pragma once

// "Other sizes": the table of candidate sizes for the target bitrate beside the plot of their
// quality against their height (ui/quality_plot.h), so that what a larger or smaller frame costs
// is seen at once. Each row is tinted green or red and says "good" or "bad"; the recommended row
// is bold, says so, and starts selected. The arrow keys move through the table, the plot ringing
// the row; Enter, a double click, OK, or a click on a dot of the plot chooses a size; Escape
// cancels.
//
// "Measure" encodes samples of the file at every size of the table with the chosen codec
// (measure_client/measure_workers.h, in the measuring worker through ui/measure_runner.h): a
// progress bar and the measurement's own Cancel show while it runs, with the time left once a row
// is done, the window painting and taking clicks all the while; an earlier measurement's figures
// go when another starts. A cancelled measurement leaves the rows it finished in the table, said
// to be partial, with no best among them.
// Its answer adds the SSIM, PSNR and achieved kbit/s columns, marks the rows that miss the bitrate
// and the measured best, draws the SSIM curve in the plot, selects the best row and says in one
// line how it compares with the recommended one. The check box of ui/border_choice.h, once the
// file's black borders are found, puts the table of the cropped picture in place (and measures
// that picture). A note under the table says when the selected size is larger than the source
// picture (the cropped one while the check box is checked), as NotesBeyondSource words it.

#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure_client/measure_result.h"
#include "core/size_table.h"
#include "ui/dialogs.h"
#include "ui/measure_runner.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace framefit {

class BorderChoice;
class SourceNoteLabel;
class QualityPlot;

// A row's cells, left to right: "464:352", "-1.14 %", "0.245", "816", "2041", then with a
// measurement of the row its MeasuredCells ("0.9191", "31.40", "299.0"), then the verdict:
// "good, recommended", with ", source's size" for the source picture's own size (a measurement
// adds it), ", measured best" for the best row and ", misses the bitrate" for a measured row that does. Decimals as the table's fields say (aspect error 2, quality factor 3),
// rounded as FormatFixed.
std::vector<std::string> SizeRowCells(const SizeCandidate& row, const MeasuredSize* measured = nullptr,
                                      bool best = false);

class OtherSizesDialog final : public QDialog {
 public:
  // runner measures and finds borders; without one, or without a file, "Measure" is disabled and
  // no check box shows.
  OtherSizesDialog(const OtherSizesInputs& inputs, MeasureRunner* runner, QWidget* owner);
  ~OtherSizesDialog() override;  // a measurement still running is cancelled

  // The size of the current row; nullopt when the table is empty.
  std::optional<FrameSize> Chosen() const;
  // Chosen, with the crop checked and the measured best; nullopt when the table is empty.
  std::optional<OtherSizeAnswer> Answer() const;
  // The rows shown: the file's frame's, or the cropped picture's.
  const std::vector<SizeCandidate>& Rows() const { return Shown; }
  // The measurement of the rows shown, once one has completed, or what a cancelled one finished
  // (then Partial, and no Best).
  const std::optional<MeasureResult>& Measured() const { return Measurement; }
  bool Partial() const { return PartialMeasurement; }

 protected:
  // Brings the current row to the middle of the table once the table has its height.
  void showEvent(QShowEvent* event) override;

 private:
  // The table and the plot for rows, without a measurement, the recommended row selected.
  void ShowRows(std::vector<SizeCandidate> rows);
  // The cells of the rows shown, with the measured columns while there is a measurement.
  void FillTable();
  // The frame's rows, or the cropped picture's while the check box says so.
  void CropChanged();
  void StartMeasuring();
  void CancelMeasuring();
  void MeasuringEnded(const MeasureResult& result);
  // The progress bar and the line above it for step.
  void ShowProgress(const MeasureProgress& step);
  // result's figures in the table and the plot, its best row selected.
  void ShowMeasurement(const MeasureResult& result);
  // While measuring, the controls that would change what is measured rest, and the progress shows.
  void SetMeasuring(bool measuring);
  void SetStatus(const QString& text);
  // The note for the size of row (none for -1) against the picture shown.
  void ShowNote(int row);

  OtherSizesInputs Inputs;
  MeasureRunner* Runner;
  std::vector<SizeCandidate> Shown;
  std::optional<MeasureResult> Measurement;
  bool PartialMeasurement = false;
  MeasureProgress LastStep;        // of the running measurement: its rows done so far
  QElapsedTimer RowsTimer;         // from the first step, once the samples are decoded
  std::uint32_t AddedRows = 0;     // rows the search added to the last step's first total
  std::uint32_t FirstTotal = 0;
  MeasureRunner::Cancel Measuring;  // the running measurement's flag; null while none runs
  std::uint64_t MeasureJob = 0;     // counts measurements started and cancelled
  BorderChoice* CropBox = nullptr;
  QTableWidget* Table = nullptr;
  QualityPlot* Plot = nullptr;
  QPushButton* MeasureButton = nullptr;
  QComboBox* CodecChoice = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* CancelMeasureButton = nullptr;
  QLabel* Status = nullptr;
  SourceNoteLabel* NoteLabel = nullptr;
  QDialogButtonBox* Buttons = nullptr;
};

}  // namespace framefit
