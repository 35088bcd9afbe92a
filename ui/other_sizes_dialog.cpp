#include "ui/other_sizes_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/number_text.h"
#include "ui/quality_plot.h"

namespace framefit {

std::vector<std::string> SizeRowCells(const SizeCandidate& row) {
  std::string verdict = row.Good ? "good" : "bad";
  if (row.Recommended) verdict += ", recommended";
  return {IntToText(row.Size.Width) + ":" + IntToText(row.Size.Height),
          FormatFixed(row.AspectErrorPercent, 2) + " %",
          FormatFixed(row.QualityFactor, 3),
          IntToText(row.Bitrates.MinBitrate),
          IntToText(row.Bitrates.MaxBitrate),
          verdict};
}

OtherSizesDialog::OtherSizesDialog(std::vector<SizeCandidate> rows, std::int32_t bitrate_kbps, QWidget* owner)
    : QDialog(owner), Rows(std::move(rows)) {
  setObjectName(QStringLiteral("OtherSizesDialog"));
  setWindowTitle(QString::fromUtf8(OtherSizesCaption));

  auto* heading = new QLabel(QStringLiteral("Frame sizes for %1 kbit/s. A quality factor of %2 or more is good.")
                                 .arg(bitrate_kbps)
                                 .arg(QString::fromStdString(FormatFixed(QualityThreshold, 2))),
                             this);

  const QStringList headers{QStringLiteral("Size"),       QStringLiteral("Aspect error"), QStringLiteral("Quality"),
                            QStringLiteral("Min kbit/s"), QStringLiteral("Max kbit/s"),   QStringLiteral("Verdict")};
  Table = new QTableWidget(static_cast<int>(Rows.size()), static_cast<int>(headers.size()), this);
  Table->setObjectName(QStringLiteral("SizeTable"));
  Table->setHorizontalHeaderLabels(headers);
  Table->verticalHeader()->hide();
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);  // more rows in view
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setTabKeyNavigation(false);  // Tab goes on to the buttons
  int recommended = Rows.empty() ? -1 : 0;
  for (int r = 0; r < static_cast<int>(Rows.size()); ++r) {
    const SizeCandidate& row = Rows[static_cast<std::size_t>(r)];
    if (row.Recommended) recommended = r;
    QColor tint = row.Good ? GoodColour() : BadColour();
    tint.setAlpha(48);  // a tint over the base colour, light enough for black text
    const std::vector<std::string> cells = SizeRowCells(row);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[static_cast<std::size_t>(c)]));
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setBackground(tint);
      // Numbers line up on their last digit.
      if (c >= 1 && c <= 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (row.Recommended) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      Table->setItem(r, c, item);
    }
  }
  Table->resizeColumnsToContents();
  // Every column in view without a sideways scroll bar.
  Table->setMinimumWidth(Table->horizontalHeader()->length() + Table->verticalScrollBar()->sizeHint().width() +
                         2 * Table->frameWidth());
  Table->setMinimumHeight(300);

  Plot = new QualityPlot(Rows, this);
  Plot->OnPointClicked = [this](int row) {
    Table->selectRow(row);
    accept();
  };

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(!Rows.empty());
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Table, &QTableWidget::currentCellChanged, this, [this](int row) { Plot->SetSelected(row); });
  connect(Table, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  auto* sides = new QHBoxLayout;
  sides->addWidget(Table);
  sides->addWidget(Plot, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(sides);
  layout->addWidget(Buttons);

  if (recommended >= 0) Table->selectRow(recommended);
  Table->setFocus();
}

void OtherSizesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QTableWidgetItem* current = Table->currentItem())
    Table->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

std::optional<FrameSize> OtherSizesDialog::Chosen() const {
  const int row = Table->currentRow();
  if (row < 0) return std::nullopt;
  return Rows[static_cast<std::size_t>(row)].Size;
}

}  // namespace framefit
