/*
 * Draws the quality plot and finds which point lies under the mouse. SetRows sets the height and
 * log-quality ranges from the rows and drops any measurement. SetMeasured then adds the SSIM
 * points and their range. Its points are matched to rows by size, so it belongs after the SetRows
 * for the same rows. Every position, whether painted, picked or used for a name box, goes through
 * PlotArea and then XOf, YOf or SsimYOf, so the three agree at the widget's current size and font.
 * A left press and release on the same point calls OnPointClicked, and event answers tooltips.
 */
#include "ui/quality_plot.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "core/number_text.h"

namespace framefit {
namespace {

// Radii in pixels: the plain dot, the ring round the recommended point (and round the measured
// best), and the larger selection ring drawn outside both.
constexpr qreal DotRadius = 3.5;
constexpr qreal RecommendedRadius = 7.0;
constexpr qreal SelectedRadius = 9.5;
// Room above the highest and below the lowest quality factor, as a factor: the dots and the ring
// around the recommended one stay inside the frame.
constexpr double QualityMargin = 1.4;
// The same for the SSIM axis, as a share of the measured range.
constexpr double SsimMargin = 0.15;
constexpr qreal SquareHalf = 3.5;  // a measured square is 7 across, as a dot
// A blue that reads on white and stands apart from the green and red of the quality factors.
QColor SsimColour() { return QColor(0x1f, 0x5f, 0xbf); }

// Width then height, as in "464:352"; the name boxes and tooltips use this form.
QString SizeText(const FrameSize& size) { return QStringLiteral("%1:%2").arg(size.Width).arg(size.Height); }

}  // namespace

// A dark green and a dark red that both read on white; the dots differ in shape as well (filled
// and hollow), for eyes that do not tell the two apart.
QColor GoodColour() { return QColor(0x1b, 0x7f, 0x3b); }
QColor BadColour() { return QColor(0xc0, 0x39, 0x2b); }

QualityPlot::QualityPlot(std::vector<SizeCandidate> rows, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QualityPlot"));
  setFocusPolicy(Qt::NoFocus);  // the table beside it takes the keys; the plot follows its selection
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // SetRows also computes the axis ranges, so the plot can be painted before any other call.
  SetRows(std::move(rows));
}

void QualityPlot::SetRows(std::vector<SizeCandidate> rows) {
  Rows = std::move(rows);
  Measured.clear();
  MeasuredBest.reset();
  // Indices into the old rows mean nothing for the new ones, so the selection and any pending
  // press are dropped.
  SelectedRow = PressedRow = -1;
  // The quality range starts at the threshold, so the good/bad line always lies on the axis. Only
  // positive factors widen the range, because the logarithm of 0 is undefined; YOf draws those
  // rows on the floor.
  double low_quality = static_cast<double>(QualityThreshold);
  double high_quality = low_quality;
  // Defaults for an empty table: a span of 1 keeps the divisions in XOf finite.
  LowHeight = 0;
  HighHeight = 1;
  if (!Rows.empty()) {
    // Seeded from the first row so that the min and max run over real heights rather than the
    // defaults.
    LowHeight = HighHeight = Rows.front().Size.Height;
    for (const SizeCandidate& row : Rows) {
      LowHeight = std::min<double>(LowHeight, row.Size.Height);
      HighHeight = std::max<double>(HighHeight, row.Size.Height);
      if (row.QualityFactor > 0) {
        low_quality = std::min(low_quality, row.QualityFactor);
        high_quality = std::max(high_quality, row.QualityFactor);
      }
    }
  }
  // A little room left and right, also for a table of one row.
  const double room = (HighHeight - LowHeight) * 0.04 + 8;
  LowHeight -= room;
  HighHeight += room;
  // Widening by QualityMargin in both directions: factors 0.05 to 0.8 give an axis from 0.0357 to
  // 1.12.
  LowLog = std::log(low_quality / QualityMargin);
  HighLog = std::log(high_quality * QualityMargin);
  update();
}

void QualityPlot::SetMeasured(std::vector<MeasuredSize> sizes, std::optional<FrameSize> best) {
  Measured = std::move(sizes);
  MeasuredBest = best;
  // With empty sizes the old SSIM range stays, but nothing reads it, since PlotArea and paintEvent
  // test Measured first.
  if (!Measured.empty()) {
    LowSsim = HighSsim = Measured.front().Ssim;
    for (const MeasuredSize& size : Measured) {
      LowSsim = std::min(LowSsim, size.Ssim);
      HighSsim = std::max(HighSsim, size.Ssim);
    }
    // The same room above and below as the quality factors get, in SSIM's own units.
    const double room = std::max(HighSsim - LowSsim, 0.002) * SsimMargin;
    LowSsim -= room;
    HighSsim += room;
  }
  update();
}

void QualityPlot::SetSelected(int row) {
  SelectedRow = row;
  update();
}

QSize QualityPlot::sizeHint() const { return {380, 280}; }
QSize QualityPlot::minimumSizeHint() const { return {260, 200}; }

// Margins follow the font: the left holds the widest quality label, the top the title line, and
// the bottom the height numbers and their title. Recomputed on each call, so a resize or a font
// change needs no stored state.
QRectF QualityPlot::PlotArea() const {
  const QFontMetrics metrics(font());
  const qreal left = metrics.horizontalAdvance(QStringLiteral("0.05")) + 12;
  // With a measurement, room for the SSIM axis's numbers at the right.
  const qreal right = Measured.empty() ? 12 : metrics.horizontalAdvance(QStringLiteral("0.9999")) + 12;
  const qreal top = metrics.lineSpacing() + 8;
  const qreal bottom = metrics.lineSpacing() * 2 + 10;
  return QRectF(left, top, width() - left - right, height() - top - bottom);
}

// Linear in height over the padded range, with LowHeight at the area's left edge.
qreal QualityPlot::XOf(int height) const {
  const QRectF area = PlotArea();
  return area.left() + (height - LowHeight) / (HighHeight - LowHeight) * area.width();
}

// Logarithmic, so equal ratios get equal distances: 0.1 and 0.2 lie as far apart as 0.2 and 0.4.
qreal QualityPlot::YOf(double quality) const {
  const QRectF area = PlotArea();
  if (quality <= 0) return area.bottom();  // a bitrate of 0 gives 0 everywhere: drawn on the floor
  return area.bottom() - (std::log(quality) - LowLog) / (HighLog - LowLog) * area.height();
}

// Linear in SSIM; only meaningful while Measured is non-empty, since the range comes from it.
qreal QualityPlot::SsimYOf(double ssim) const {
  const QRectF area = PlotArea();
  return area.bottom() - (ssim - LowSsim) / (HighSsim - LowSsim) * area.height();
}

QPointF QualityPlot::PointOf(const MeasuredSize& size) const { return {XOf(size.Size.Height), SsimYOf(size.Ssim)}; }

std::optional<QPointF> QualityPlot::MeasuredPointOf(int row) const {
  // Rows.at throws for an index out of range, so callers pass indices into the current Rows. The
  // square is looked up by the row's size.
  const MeasuredSize* size = MeasuredOf(Measured, Rows.at(static_cast<std::size_t>(row)).Size);
  if (size == nullptr) return std::nullopt;
  return PointOf(*size);
}

QPointF QualityPlot::PointOf(int row) const {
  const SizeCandidate& candidate = Rows.at(static_cast<std::size_t>(row));
  return {XOf(candidate.Size.Height), YOf(candidate.QualityFactor)};
}

// Scans every dot and every measured square. Because the test is <=, a later point at the same
// distance wins, so a row's square beats a dot lying exactly under it. Points beyond PickRadius
// never count.
int QualityPlot::RowAt(QPointF position) const {
  int nearest = -1;
  qreal nearest_distance = PickRadius;
  const auto consider = [&](int row, QPointF point) {
    const QPointF offset = point - position;
    const qreal distance = std::hypot(offset.x(), offset.y());
    if (distance <= nearest_distance) {
      nearest = row;
      nearest_distance = distance;
    }
  };
  for (int row = 0; row < static_cast<int>(Rows.size()); ++row) {
    consider(row, PointOf(row));
    if (const std::optional<QPointF> measured = MeasuredPointOf(row)) consider(row, *measured);
  }
  return nearest;
}

void QualityPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = PlotArea();
  const QFontMetrics metrics(font());
  const QColor text = palette().color(QPalette::WindowText);
  QColor grid = palette().color(QPalette::Mid);
  grid.setAlpha(90);

  // The area is filled with the Base colour first, so the grid, curves and dots draw over it.
  painter.fillRect(area, palette().color(QPalette::Base));
  painter.setPen(text);
  painter.drawText(QPointF(2, metrics.ascent() + 2), QStringLiteral("quality factor"));
  const QString height_title = QStringLiteral("height");
  painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(height_title), height() - metrics.descent() - 2),
                   height_title);
  // With no rows PointOf(0) below would throw, so an empty table gets only the titles, a notice
  // and the frame.
  if (Rows.empty()) {
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("no sizes"));
    painter.drawRect(area);
    return;
  }

  // Quality factors 1, 2 and 5 times a power of ten, leaving out those that would crowd the line.
  const qreal threshold_y = YOf(static_cast<double>(QualityThreshold));
  // The exponents cover the log range: an axis from 0.0357 to 1.12 gives exponents -2 to 1, and
  // values that fall outside the area are skipped.
  for (int exponent = static_cast<int>(std::floor(LowLog / std::log(10.0)));
       exponent <= static_cast<int>(std::ceil(HighLog / std::log(10.0))); ++exponent) {
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      const double value = mantissa * std::pow(10.0, exponent);
      const qreal y = YOf(value);
      // Lines within one text height of the threshold are left out, so they don't collide with its
      // bold label.
      if (y < area.top() || y > area.bottom() || std::abs(y - threshold_y) < metrics.height()) continue;
      painter.setPen(grid);
      painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
      painter.setPen(text);
      painter.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 4, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(value, 'g', 3));
    }
  }
  // Heights every 16 lines, or every 32, 64, ...: at most eight labels.
  int step = SizeStep;
  while ((HighHeight - LowHeight) / step > 8) step *= 2;
  // The step doubles until at most eight fit; if SizeStep is 16, a span of 327 lines ends at 64.
  // The first label is the lowest multiple of the step inside the padded range.
  for (int h = static_cast<int>(std::ceil(LowHeight / step)) * step; h <= HighHeight; h += step) {
    const qreal x = XOf(h);
    painter.setPen(grid);
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setPen(text);
    painter.drawText(QRectF(x - 30, area.bottom() + 3, 60, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(h));
  }

  // The line between good and bad, named on both sides at its right end.
  painter.setPen(QPen(text, 1.5, Qt::DashLine));
  painter.drawLine(QPointF(area.left(), threshold_y), QPointF(area.right(), threshold_y));
  // The threshold's number is written in bold on the left axis, two decimals, in place of a grid
  // label.
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.drawText(QRectF(0, threshold_y - metrics.height() / 2.0, area.left() - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(FormatFixed(QualityThreshold, 2)));
  // "good" sits just above the dashed line and "bad" just below it, both right-aligned at the
  // area's right edge.
  painter.setPen(GoodColour());
  painter.drawText(QRectF(area.left(), threshold_y - metrics.height() - 1, area.width() - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignBottom, QStringLiteral("good"));
  painter.setPen(BadColour());
  painter.drawText(QRectF(area.left(), threshold_y + 2, area.width() - 4, metrics.height()),
                   Qt::AlignRight | Qt::AlignTop, QStringLiteral("bad"));
  // The plain font is restored for the size names drawn next.
  painter.setFont(font());

  // A grey line through the dots in row order; Rows is non-empty here, so PointOf(0) is valid.
  QPainterPath curve(PointOf(0));
  for (int row = 1; row < static_cast<int>(Rows.size()); ++row) curve.lineTo(PointOf(row));
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);

  // Good rows get filled dots and bad ones hollow dots filled with Base, so they differ in shape
  // as well as colour.
  for (int row = 0; row < static_cast<int>(Rows.size()); ++row) {
    const QColor colour = Rows[static_cast<std::size_t>(row)].Good ? GoodColour() : BadColour();
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Rows[static_cast<std::size_t>(row)].Good ? QBrush(colour) : palette().base());
    painter.drawEllipse(PointOf(row), DotRadius, DotRadius);
  }

  painter.setBrush(Qt::NoBrush);
  // Every row flagged Recommended is ringed and named above its dot.
  for (int row = 0; row < static_cast<int>(Rows.size()); ++row) {
    if (!Rows[static_cast<std::size_t>(row)].Recommended) continue;
    const QPointF point = PointOf(row);
    painter.setPen(QPen(text, 1.5));
    painter.drawEllipse(point, RecommendedRadius, RecommendedRadius);
    const QString name = SizeText(Rows[static_cast<std::size_t>(row)].Size) + QStringLiteral(" recommended");
    painter.drawText(NameBox(point, name, true), Qt::AlignLeft | Qt::AlignTop, name);
  }
  // Measured squares are drawn over the quality dots. The selection rings come after, and the
  // frame is drawn last so it stays crisp over points at the edges.
  if (!Measured.empty()) DrawMeasured(painter, area);
  // SetSelected stores any index, so it is bounds-checked here.
  if (SelectedRow >= 0 && SelectedRow < static_cast<int>(Rows.size())) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(PointOf(SelectedRow), SelectedRadius, SelectedRadius);
    // A measured row has its square ringed as well as its dot.
    if (const std::optional<QPointF> measured = MeasuredPointOf(SelectedRow))
      painter.drawEllipse(*measured, SelectedRadius, SelectedRadius);
  }
  painter.setPen(text);
  painter.drawRect(area);
}

void QualityPlot::DrawMeasured(QPainter& painter, const QRectF& area) const {
  const QFontMetrics metrics(font());
  const QColor blue = SsimColour();
  const QString title = QStringLiteral("SSIM");
  painter.setPen(blue);
  painter.drawText(QPointF(width() - metrics.horizontalAdvance(title) - 2, metrics.ascent() + 2), title);
  // Numbers at 1, 2 or 5 times a power of ten apart: at most six of them on the axis.
  double step = 1e-4;
  // From 1e-4 the step is multiplied by 2, 2.5 and 2 in turn (2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2…)
  // until at most six steps span the range. A span of 0.052 stops at 0.01, which gives 5.2 steps.
  for (int i = 0; (HighSsim - LowSsim) / step > 6; ++i) step *= (i % 3 == 1) ? 2.5 : 2.0;
  // Decimals are ceil(-log10(step)), never below 2: 5e-4 gives 4, 1e-2 gives 2. The -1e-9 keeps
  // 1e-3 from rounding up to 4 through float error.
  const int decimals = std::max(2, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  for (double value = std::ceil(LowSsim / step) * step; value <= HighSsim; value += step) {
    const qreal y = SsimYOf(value);
    painter.drawLine(QPointF(area.right(), y), QPointF(area.right() + 4, y));
    painter.drawText(QRectF(area.right() + 6, y - metrics.height() / 2.0, width() - area.right() - 6, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(value, 'f', decimals));
  }

  // paintEvent calls this only with Measured non-empty, so front() is valid. The curve follows the
  // measured order, not Rows.
  QPainterPath curve(PointOf(Measured.front()));
  for (std::size_t i = 1; i < Measured.size(); ++i) curve.lineTo(PointOf(Measured[i]));
  painter.setPen(QPen(blue, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
  for (const MeasuredSize& size : Measured) {
    const QPointF point = PointOf(size);
    // The pen is still the blue from above. Rows that reach the bitrate get a filled square, the
    // others a hollow one.
    painter.setBrush(size.ReachesBitrate ? QBrush(blue) : palette().base());
    painter.drawRect(QRectF(point.x() - SquareHalf, point.y() - SquareHalf, 2 * SquareHalf, 2 * SquareHalf));
  }
  painter.setBrush(Qt::NoBrush);
  for (const MeasuredSize& size : Measured) {
    // Comparing with an empty optional is always false, so with no MeasuredBest nothing is ringed.
    if (size.Size != MeasuredBest) continue;
    const QPointF point = PointOf(size);
    painter.setPen(QPen(blue, 2));
    painter.drawEllipse(point, RecommendedRadius, RecommendedRadius);
    // Named below the ring (the recommended size is named above its own), on a patch of the
    // background, so that the curve passing under it does not cross the words.
    const QString name = SizeText(*MeasuredBest) + QStringLiteral(" measured best");
    const QRectF box = NameBox(point, name, false);
    QColor base = palette().color(QPalette::Base);
    base.setAlpha(220);
    // The patch is widened by 2 pixels each side so the curve stops short of the letters.
    painter.fillRect(box.adjusted(-2, 0, 2, 0), base);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, name);
  }
}

QRectF QualityPlot::NameBox(QPointF point, const QString& name, bool above) const {
  const QFontMetrics metrics(font());
  const QRectF area = PlotArea();
  const qreal width = metrics.horizontalAdvance(name);
  const qreal height = metrics.height();
  // Right of the ring first, flipped to the left if it would cross the right edge. At x 300, a
  // right edge at 350 and a name 80 wide, 310+80 passes 348, so x becomes 300-7-3-80 = 210.
  qreal x = point.x() + RecommendedRadius + 3;
  if (x + width > area.right() - 2) x = point.x() - RecommendedRadius - 3 - width;
  // The max keeps the clamp's bounds in order when the name is wider than the area; std::clamp
  // needs low <= high.
  x = std::clamp(x, area.left() + 2, std::max(area.left() + 2, area.right() - 2 - width));
  const qreal over = point.y() - RecommendedRadius - height;
  const qreal under = point.y() + RecommendedRadius;
  qreal y = above ? over : under;
  // Above or below as asked, moved to the other side when the frame's edge is in the way, then
  // clamped inside the frame.
  if (above && y < area.top() + 1) y = under;
  if (!above && y + height > area.bottom() - 1) y = over;
  y = std::clamp(y, area.top() + 1, std::max(area.top() + 1, area.bottom() - 1 - height));
  return {x, y, width, height};
}

// Uses the same text and side as paintEvent, so the box is where the name is drawn. Only the first
// recommended row is reported.
std::optional<QRectF> QualityPlot::RecommendedNameBox() const {
  for (int row = 0; row < static_cast<int>(Rows.size()); ++row) {
    if (Rows[static_cast<std::size_t>(row)].Recommended)
      return NameBox(PointOf(row), SizeText(Rows[static_cast<std::size_t>(row)].Size) + QStringLiteral(" recommended"),
                     true);
  }
  return std::nullopt;
}

// Like RecommendedNameBox, with the text and below-side that DrawMeasured uses for the measured
// best.
std::optional<QRectF> QualityPlot::MeasuredBestNameBox() const {
  for (const MeasuredSize& size : Measured) {
    if (size.Size == MeasuredBest)
      return NameBox(PointOf(size), SizeText(*MeasuredBest) + QStringLiteral(" measured best"), false);
  }
  return std::nullopt;
}

void QualityPlot::mousePressEvent(QMouseEvent* event) {
  // Only a left press arms a row; any other button clears it.
  PressedRow = event->button() == Qt::LeftButton ? RowAt(event->position()) : -1;
}

void QualityPlot::mouseReleaseEvent(QMouseEvent* event) {
  const int row = PressedRow;
  PressedRow = -1;
  // A click counts only when the release lands on the row that was pressed, so dragging off a
  // point cancels it. OnPointClicked may be empty.
  if (event->button() == Qt::LeftButton && row >= 0 && RowAt(event->position()) == row && OnPointClicked)
    OnPointClicked(row);
}

bool QualityPlot::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int row = RowAt(help->pos());
  // Away from every point, any tooltip showing is hidden and the event is ignored.
  if (row < 0) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  const SizeCandidate& candidate = Rows[static_cast<std::size_t>(row)];
  QString tip = QStringLiteral("%1: quality factor %2, %3")
                    .arg(SizeText(candidate.Size), QString::fromStdString(FormatFixed(candidate.QualityFactor, 3)),
                         candidate.Good ? QStringLiteral("good") : QStringLiteral("bad"));
  // Measured rows add their SSIM and achieved kbit/s, and say when they miss the bitrate.
  if (const MeasuredSize* size = MeasuredOf(Measured, candidate.Size)) {
    tip += QStringLiteral("; SSIM %1 at %2 kbit/s").arg(QString::fromStdString(FormatFixed(size->Ssim, 4)),
                                                        QString::fromStdString(FormatFixed(size->Kbps, 1)));
    if (!size->ReachesBitrate) tip += QStringLiteral(", misses the bitrate");
  }
  QToolTip::showText(help->globalPos(), tip, this);
  return true;
}

}  // namespace framefit
