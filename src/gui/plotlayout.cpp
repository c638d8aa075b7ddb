#include "gui/plotlayout.hpp"

#include <qcustomplot.h>

#include <QFontMetrics>
#include <algorithm>
#include <optional>

namespace zorv::gui {

namespace {

// How many points a legend-sized box in corner c covers (fractions of the ranges).
size_t covered(const LegendBox& data, Qt::Alignment c, double wfrac, double hfrac) {
  double x0 = (c & Qt::AlignLeft) ? 0 : 1 - wfrac, x1 = x0 + wfrac;
  double y0 = (c & Qt::AlignBottom) ? 0 : 1 - hfrac, y1 = y0 + hfrac;
  size_t n = 0;
  for (auto [x, y] : data.points)
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) ++n;
  return n;
}

}  // namespace

// A long title (a long region name) is set smaller, down to 10 points, or
// broken at blanks into two lines (down to 8 points; more lines only past
// that), so that it fits the plot's width instead of running over its edges.
void fittitle(QCPTextElement& title, const QString& text, const QFont& base, int room) {
  auto wrap = [&](const QFont& f) {
    const QFontMetrics m(f);
    QStringList lines;
    // A line end of the text always breaks.
    for (const QString& para : text.split(QLatin1Char('\n'))) {
      QString line;
      for (const QString& word : para.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && m.horizontalAdvance(longer) > room) {
          lines << line;
          line = word;
        } else {
          line = longer;
        }
      }
      lines << line;
    }
    return lines;
  };
  auto at = [&](double pt) {
    QFont f = base;
    f.setPointSizeF(pt);
    return f;
  };
  const double top = base.pointSizeF();
  QFont f = at(8);
  QStringList lines = wrap(f);
  bool found = false;
  // As many lines as the text breaks into, down to 10 points, else one more
  // at the largest size that gives it.
  const qsizetype least = text.count(QLatin1Char('\n')) + 1;
  for (double pt = top; pt >= std::min(10.0, top) && !found; pt -= 0.5)
    if (QStringList l = wrap(at(pt)); l.size() == least) f = at(pt), lines = l, found = true;
  for (double pt = top; pt >= 8 && !found; pt -= 0.5)
    if (QStringList l = wrap(at(pt)); l.size() <= least + 1) f = at(pt), lines = l, found = true;
  const QString joined = lines.join(QLatin1Char('\n'));
  if (title.text() != joined) title.setText(joined);
  if (title.font() != f) title.setFont(f);
  const QMargins m = title.margins();
  title.setMinimumSize(10, static_cast<int>(lines.size()) * QFontMetrics(f).height() + m.top() + m.bottom());
}

// The legend goes to the first corner that covers no data: the upper left
// for a figure that asks for it, else any corner (upper right first). When
// every corner covers data, it stands right of the axes, where it covers
// nothing, or, when that would take more than 30% of the width,
// under them in as many columns as fit; side holds the layout that then
// carries it (named "beside" or "below").
void placelegend(QCustomPlot& plot, const LegendBox& data, bool anycorner, int axisrow,
                 QPointer<QCPLayoutGrid>& side) {
  QCPAxisRect* r = plot.axisRect();
  QCPLegend* legend = plot.legend;
  // The size of the legend in one column, whatever its present arrangement.
  // (In columns the grid has empty cells: itemCount() counts cells.)
  int itemw = 0, itemh = 0, items = 0;
  for (int i = 0; i < legend->itemCount(); ++i)
    if (QCPAbstractLegendItem* it = legend->item(i)) {
      const QSize s = it->minimumOuterSizeHint();
      itemw = std::max(itemw, s.width());
      itemh = std::max(itemh, s.height());
      ++items;
    }
  const QMargins lm = legend->margins();
  const QSize size(itemw + lm.left() + lm.right(), items * (itemh + legend->rowSpacing()) + lm.top() + lm.bottom());
  const QString where = side && side->elementCount() > 0 && side->elementAt(0) == legend ? side->objectName() : QString();
  const double W = plot.viewport().width();
  QRect now = r->rect();
  // The axis rectangle the legend would sit in, were it inside.
  double rw = now.width() > 0 ? now.width() + (where == "beside" ? size.width() + 10 : 0) : W * 0.8;
  double rh = now.height() > 0 ? now.height() + (where == "below" && side ? side->outerRect().height() : 0)
                               : plot.viewport().height() * 0.8;
  const double inset = 12, wfrac = (size.width() + inset) / rw, hfrac = (size.height() + inset) / rh;
  std::vector<Qt::Alignment> corners{Qt::AlignTop | Qt::AlignLeft};
  if (anycorner)
    corners = {Qt::AlignTop | Qt::AlignRight, Qt::AlignTop | Qt::AlignLeft, Qt::AlignBottom | Qt::AlignLeft,
               Qt::AlignBottom | Qt::AlignRight};
  else
    corners.insert(corners.end(), {Qt::AlignTop | Qt::AlignRight, Qt::AlignBottom | Qt::AlignRight,
                                   Qt::AlignBottom | Qt::AlignLeft});
  std::optional<Qt::Alignment> free;
  // A legend wider than half the axes or taller than most of it is put outside them.
  if (wfrac < 0.5 && hfrac < 0.85)
    for (auto c : corners)
      if (covered(data, c, wfrac, hfrac) == 0) {
        free = c;
        break;
      }
  const QString want = free ? QString() : size.width() + 20 > 0.3 * W ? QStringLiteral("below") : QStringLiteral("beside");
  // Columns under the axes: as many as the width holds.
  const int columns = want == "below" ? std::max(1, static_cast<int>((W - 20) / (itemw + legend->columnSpacing() + 4))) : 1;
  if (want == where && (want != "below" || legend->wrap() == columns)) {
    if (free) r->insetLayout()->setInsetAlignment(0, *free);
    return;
  }
  // Out of where it is, then into its new place.
  if (!where.isEmpty()) {
    side->take(legend);
    side->simplify();
    plot.plotLayout()->remove(side);
    plot.plotLayout()->simplify();
  } else {
    r->insetLayout()->take(legend);
  }
  // One column (rows filled, no wrap), or rows of `columns` entries.
  legend->setWrap(want == "below" ? columns : 0);
  legend->setFillOrder(want == "below" ? QCPLayoutGrid::foColumnsFirst : QCPLayoutGrid::foRowsFirst);
  if (free) {
    r->insetLayout()->addElement(legend, *free);
    side = nullptr;
    return;
  }
  auto* grid = new QCPLayoutGrid;
  grid->setObjectName(want);
  if (want == "beside") {
    plot.plotLayout()->addElement(axisrow, 1, grid);
    grid->addElement(0, 0, legend);
    grid->addElement(1, 0, new QCPLayoutElement(&plot));
    grid->setRowStretchFactor(0, 0.01);
    grid->setMargins(QMargins(0, 12, 8, 0));
    plot.plotLayout()->setColumnStretchFactor(1, 0.001);
  } else {
    plot.plotLayout()->insertRow(axisrow + 1);
    plot.plotLayout()->addElement(axisrow + 1, 0, grid);
    grid->addElement(0, 0, legend);
    grid->setMargins(QMargins(8, 0, 8, 6));
    plot.plotLayout()->setRowStretchFactor(axisrow + 1, 0.001);
  }
  side = grid;
}

// Lays out the texts under the axis for the axis rectangle just placed.
void layouttable(QCustomPlot& plot, const Below& t) {
  if (t.rows == 0) return;
  const QRect ar = plot.axisRect()->rect();
  auto rowy = [&](int row) { return ar.bottom() + 6 + (row + 0.5) * t.rowh; };
  const double gap = 6;
  double captionright = ar.left() - 8;
  for (const Below::Cell& c : t.captions) {
    c.item->position->setType(QCPItemPosition::ptAbsolute);
    c.item->position->setCoords(captionright, rowy(c.row));
    c.item->setPositionAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Columns: the labels of one abscissa in every row, kept or left out together.
  struct Column {
    double x, lo, hi;
    std::vector<const Below::Cell*> cells;
  };
  std::vector<Column> cols;
  for (const Below::Cell& c : t.cells) {
    c.item->position->setTypeX(QCPItemPosition::ptPlotCoords);
    c.item->position->setTypeY(QCPItemPosition::ptAbsolute);
    c.item->position->setCoords(c.x, rowy(c.row));
    const double px0 = plot.xAxis->coordToPixel(c.x);
    const double lo = c.h == Qt::AlignLeft ? px0 : c.h == Qt::AlignRight ? px0 - c.w : px0 - c.w / 2;
    auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& k) { return k.x == c.x; });
    if (it == cols.end()) cols.push_back({c.x, lo, lo + c.w, {&c}});
    else {
      it->lo = std::min(it->lo, lo);
      it->hi = std::max(it->hi, lo + c.w);
      it->cells.push_back(&c);
    }
  }
  std::sort(cols.begin(), cols.end(), [](const Column& a, const Column& b) { return a.lo < b.lo; });
  double last = t.captions.empty() ? -1e9 : captionright;
  for (const Column& k : cols) {
    const bool keep = k.lo >= last + gap && k.hi <= plot.viewport().width() - 2;
    for (const Below::Cell* c : k.cells) c->item->setVisible(keep);
    if (keep) last = k.hi;
  }
}

}  // namespace zorv::gui
