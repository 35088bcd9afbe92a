#pragma once

// The quality factor of each candidate size against its height, drawn with QPainter: one dot a
// row, green where the quality is good and red where it is bad, the 0.19 line between "good" above
// and "bad" below, the recommended size ringed and named, the selected one ringed in the highlight
// colour. The quality factor falls with the square of the height, so its axis is logarithmic: the
// sizes near the line, where the choice is made, get the room. A click on a dot picks its row.
// A measurement adds a second curve on an axis of its own at the right: the measured SSIM of each
// measured row against its height, in blue, a square a row (hollow where the row misses the bitrate), the
// measured best ringed and named; a click on a square picks its row as well.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "measure_client/measure_result.h"
#include "core/size_table.h"

namespace framefit {

// The colours that tell good sizes from bad ones, in the plot and in the table beside it.
QColor GoodColour();
QColor BadColour();

class QualityPlot final : public QWidget {
 public:
  explicit QualityPlot(std::vector<SizeCandidate> rows, QWidget* parent = nullptr);

  // Other rows in place of these (another picture); the measurement goes with the old rows.
  void SetRows(std::vector<SizeCandidate> rows);
  // The measurement of the rows: the measured ones in their order (a search may leave rows out);
  // empty sizes take the curve away.
  void SetMeasured(std::vector<MeasuredSize> sizes, std::optional<FrameSize> best);
  bool HasMeasured() const { return !Measured.empty(); }

  // The row drawn ringed as the selection; -1 for none.
  void SetSelected(int row);
  int Selected() const { return SelectedRow; }

  // Where the row's dot is drawn, in the widget's coordinates.
  QPointF PointOf(int row) const;
  // Where the row's measured square is drawn; none when the row was not measured.
  std::optional<QPointF> MeasuredPointOf(int row) const;
  // The row whose dot or square lies nearest to position, within PickRadius pixels; -1 when none does.
  int RowAt(QPointF position) const;
  // The frame the points are drawn in, inside the axes' numbers and titles.
  QRectF PlotArea() const;
  // Where the recommended size's name ("256:192 recommended") and the measured best's are
  // written: inside the plot's frame wherever their points lie; none without such a point.
  std::optional<QRectF> RecommendedNameBox() const;
  std::optional<QRectF> MeasuredBestNameBox() const;

  // Called with the row when a dot is clicked: pressed and released on the same dot.
  std::function<void(int)> OnPointClicked;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;  // a dot's tooltip: its size, quality and verdict, and SSIM when measured

 private:
  static constexpr qreal PickRadius = 8.0;  // pixels: a dot is 7 across, and a hand is less sure

  qreal XOf(int height) const;
  qreal YOf(double quality) const;
  qreal SsimYOf(double ssim) const;
  QPointF PointOf(const MeasuredSize& size) const;
  // The box of name beside the ring around point: right of it, or left where the frame ends;
  // above it or below as asked, on the other side where the frame ends; inside the frame always.
  QRectF NameBox(QPointF point, const QString& name, bool above) const;
  void DrawMeasured(QPainter& painter, const QRectF& area) const;

  std::vector<SizeCandidate> Rows;
  int SelectedRow = -1;
  int PressedRow = -1;
  // The axes' ranges: heights as they are, quality factors as their logarithms.
  double LowHeight = 0, HighHeight = 1;
  double LowLog = 0, HighLog = 1;
  std::vector<MeasuredSize> Measured;
  std::optional<FrameSize> MeasuredBest;
  double LowSsim = 0, HighSsim = 1;  // the right axis's range
};

}  // namespace framefit
