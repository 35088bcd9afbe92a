#pragma once

// "Other sizes": the table of candidate sizes for the target bitrate beside the plot of their
// quality against their height (ui/quality_plot.h), so that what a larger or smaller frame costs
// is seen at once. Each row is tinted green or red and says "good" or "bad"; the recommended row
// is bold, says so, and starts selected. The arrow keys move through the table, the plot ringing
// the row; Enter, a double click, OK, or a click on a dot of the plot chooses a size; Escape
// cancels.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "core/size_table.h"
#include "ui/dialogs.h"

class QDialogButtonBox;
class QTableWidget;

namespace framefit {

class QualityPlot;

// A row's cells, left to right: "464:352", "-1.14 %", "0.245", "816", "2041", "good, recommended".
// Decimals as the table's fields say (aspect error 2, quality factor 3), rounded as FormatFixed.
std::vector<std::string> SizeRowCells(const SizeCandidate& row);

class OtherSizesDialog final : public QDialog {
 public:
  // bitrate_kbps only names the bitrate in the heading; the rows were worked out for it.
  OtherSizesDialog(std::vector<SizeCandidate> rows, std::int32_t bitrate_kbps, QWidget* owner);

  // The size of the current row; nullopt when the table is empty.
  std::optional<FrameSize> Chosen() const;

 protected:
  // Brings the current row to the middle of the table once the table has its height.
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<SizeCandidate> Rows;
  QTableWidget* Table = nullptr;
  QualityPlot* Plot = nullptr;
  QDialogButtonBox* Buttons = nullptr;
};

}  // namespace framefit
