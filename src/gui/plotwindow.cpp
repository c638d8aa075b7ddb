/*
 * Turns a Figure into a QCustomPlot, writes plots to picture files and keeps the windows or docks
 * that show them. render() adds the plot's items and connects hooks to beforeReplot and
 * afterLayout, so that margins, title and legend follow the window's size at later redraws. Axis
 * ranges must be settled before bands, labels and legend points, which are computed from them.
 * PlotWindow makes a new plot for a new figure instead of emptying the old one; PlotWindows finds
 * windows and docks by figure number through guarded pointers, since the user can close either. A
 * selected station travels as an identifier: stationat() finds it under the mouse, highlight()
 * marks it in the plots.
 */
#include "gui/plotwindow.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLabel>
#include <QMenuBar>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <array>
#include <cmath>
#include <qcustomplot.h>

#include "gui/plotlayout.hpp"

#include "shell/wholefile.hpp"
#ifdef ZORV_HAVE_SVG
#include <QSvgGenerator>
#endif

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;  // points to pixels at the default resolution

// NaN is caught before the clamp, which would pass it through. An infinite component becomes 0 as
// well, not 1.
QColor qcolor(const Color& c) {
  auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  return QColor::fromRgbF(static_cast<float>(unit(c.r)), static_cast<float>(unit(c.g)),
                          static_cast<float>(unit(c.b)));
}

Qt::PenStyle penstyle(LineStyle s) {
  switch (s) {
    case LineStyle::None: return Qt::NoPen;
    case LineStyle::Solid: return Qt::SolidLine;
    case LineStyle::Dashed: return Qt::DashLine;
    case LineStyle::Dotted: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
  }
  // Reached only by a value that is none of the enumerators; such a line is drawn solid.
  return Qt::SolidLine;
}

// A width in points as a pen width in pixels (a bad width gives a hairline).
double penwidth(double points) {
  // 1.5 points become 2 pixels. The cap is 100 points, about 133 pixels; the fallback is 1 pixel,
  // not 1 point.
  return std::isfinite(points) && points > 0 ? std::min(points, 100.0) * px : 1.0;
}

QPen pen(const Color& c, double width, LineStyle s) {
  QPen p(qcolor(c), penwidth(width), penstyle(s));
  // QPen's default square cap would lengthen the dashes by the pen's width and eat into the gaps;
  // flat caps also end a line at its end point.
  p.setCapStyle(Qt::FlatCap);
  return p;
}

QCPScatterStyle::ScatterShape shape(Marker m) {
  switch (m) {
    case Marker::None: return QCPScatterStyle::ssNone;
    case Marker::Circle: return QCPScatterStyle::ssCircle;
    case Marker::Square: return QCPScatterStyle::ssSquare;
    case Marker::Plus: return QCPScatterStyle::ssPlus;
  }
  return QCPScatterStyle::ssNone;
}

QFont plotfont(const Figure& fig, double points) {
  QFont f(QString::fromStdString(fig.font));
  // Qt takes only sizes above zero, so zero, negative, NaN and infinite sizes fall back to 12
  // points.
  f.setPointSizeF(std::isfinite(points) && points > 0 ? std::min(points, 200.0) : 12.0);
  return f;
}

bool finite(double v) { return std::isfinite(v); }

// Limits: automatic from the data where the figure leaves them NaN.
void setlimits(QCPAxis* axis, double lo, double hi) {
  // Starts from the range the axis has now, so rescaleAxes must have run before. A limit left NaN
  // keeps the automatic value on its own side.
  QCPRange r = axis->range();
  if (finite(lo)) r.lower = lo;
  if (finite(hi)) r.upper = hi;
  // Written as a negation so that a NaN bound lands here too. A range 10 to 10 becomes 5 to 15, 0
  // to 0 becomes -1 to 1, and crossed limits 8 and 3 give 4 to 12, around the lower one.
  if (!(r.lower < r.upper)) {  // a single value or crossed limits: widen around it
    double mid = finite(r.lower) ? r.lower : 0;
    double half = mid != 0 ? std::abs(mid) / 2 : 1;
    r = QCPRange(mid - half, mid + half);
  }
  // QCustomPlot's own test turns down ranges too small or too large for it; the axis then keeps
  // the range it had.
  if (QCPRange::validRange(r)) axis->setRange(r);
}

// How far texts beside the axis rectangle reach left of it.
struct Outside {
  // Positive for an anchor left of the edge, negative for one to the right of it; -1 is the right
  // edge of the box.
  double left = -1;      // largest reach left of the left edge, fraction of the width
  double lefttext = 0;   // pixels the text reaches further left of its anchor
  bool any = false;
};

// Filled rectangles under the curves, clipped to the axis ranges.
void drawbands(QCustomPlot& plot, const Figure& fig) {
  const QCPRange xr = plot.xAxis->range(), yr = plot.yAxis->range();
  for (const Band& b : fig.bands) {
    // The corners may come in either order, and an infinite one ends at the axis limit: -inf to 5
    // on an axis from 0 to 10 fills 0 to 5. A band wholly outside collapses to no width or height
    // and, having no outline, leaves nothing.
    const double x1 = std::clamp(std::min(b.x1, b.x2), xr.lower, xr.upper);
    const double x2 = std::clamp(std::max(b.x1, b.x2), xr.lower, xr.upper);
    const double y1 = std::clamp(std::min(b.y1, b.y2), yr.lower, yr.upper);
    const double y2 = std::clamp(std::max(b.y1, b.y2), yr.lower, yr.upper);
    if (std::isnan(x1) || std::isnan(x2) || std::isnan(y1) || std::isnan(y2)) continue;
    auto* r = new QCPItemRect(&plot);
    // This layer lies beneath those of the grid and the curves, so a band does not cover the data.
    r->setLayer(QStringLiteral("background"));
    // The larger y is the top, as the axis grows upwards.
    r->topLeft->setCoords(x1, y2);
    r->bottomRight->setCoords(x2, y1);
    QColor c = qcolor(b.color);
    c.setAlphaF(std::clamp(finite(b.alpha) ? b.alpha : 0.25, 0.0, 1.0));
    r->setPen(Qt::NoPen);
    r->setBrush(c);
  }
}

}  // namespace

// Expects a fresh plot: a call adds a title row, curves, items and connections and removes none
// from an earlier call. The lambdas connected here use the plot as their context and end with it;
// state they share lives in shared pointers, since the locals are gone when they run.
void render(QCustomPlot& plot, const Figure& fig) {
  const QFont font = plotfont(fig, fig.fontsize);
  plot.setFont(font);
  // A curve enters the legend as it is made; the loop over the series takes out those that should
  // not be listed.
  plot.setAutoAddPlottableToLegend(true);
  plot.setBackground(Qt::white);
  plot.setLocale(QLocale::c());  // tick labels with a point, as in the report

  QCPAxisRect* rect = plot.axisRect();
  QCPAxis* x = plot.xAxis;
  QCPAxis* y = plot.yAxis;
  const QPen axispen(Qt::black, penwidth(fig.axeswidth));
  // A closed box: the top and right axes carry ticks but no labels.
  for (QCPAxis* a : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2}) {
    a->setVisible(true);
    a->setBasePen(axispen);
    a->setTickPen(axispen);
    a->setSubTicks(false);
    a->setTickLabelFont(font);
    a->setLabelFont(font);
    // Off for the four axes first; the horizontal lines come back below where the figure asks for
    // them.
    a->grid()->setVisible(false);
    a->setTickLengthIn(5);
    a->setTickLengthOut(0);
    a->setNumberFormat(QStringLiteral("g"));  // plain numbers: 800000, not 8*10^5
    a->setNumberPrecision(8);
  }
  plot.xAxis2->setTickLabels(false);
  plot.yAxis2->setTickLabels(false);
  // The top axis loses its ticks together with the bottom one, so that the box stays symmetric.
  if (!fig.xticks) {
    for (QCPAxis* a : {plot.xAxis, plot.xAxis2}) {
      a->setTicks(false);
      a->setTickLabels(false);
    }
  }
  y->grid()->setVisible(fig.hgrid);
  y->grid()->setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
  x->setLabel(QString::fromStdString(fig.xlabel));
  y->setLabel(QString::fromStdString(fig.ylabel));

  if (!fig.title.empty()) {
    // The new row pushes the axis rectangle from row 0 to row 1, which axisrow below has to
    // reflect.
    plot.plotLayout()->insertRow(0);
    const QString text = QString::fromStdString(fig.title);
    auto* title = new QCPTextElement(&plot, text, font);
    plot.plotLayout()->addElement(0, 0, title);
    // A first guess before the plot has been laid out: a viewport of 720 pixels gives 700, and a
    // very narrow one counts as 200.
    fittitle(*title, text, font, std::max(plot.viewport().width(), 200) - 20);
    // Refitted to the room it has before every replot: the window's width,
    // or the axes' column where a legend stands beside them (known once laid
    // out; a change is drawn at the next replot).
    QCustomPlot* p = &plot;
    // The title can be deleted while the plot lives on; both hooks then find null and leave it
    // alone.
    QPointer<QCPTextElement> keep(title);
    // Width found by the layout hook and read by the replot hook; 0 means that the title has the
    // whole window.
    auto column = std::make_shared<int>(0);
    QObject::connect(p, &QCustomPlot::beforeReplot, p, [p, keep, text, font, column] {
      const int room = *column > 0 ? *column : std::max(p->viewport().width(), 200) - 20;
      if (keep) fittitle(*keep, text, font, room);
    });
    QObject::connect(p, &QCustomPlot::afterLayout, p, [p, keep, column] {
      if (!keep) return;
      // Outer means with margins, the full column of the axes. In a viewport of 720 a column of
      // 700 counts as the whole window, giving 0, while one of 500 leaves the title 490.
      const int w = p->axisRect()->outerRect().width();
      const int now = w > 0 && w < p->viewport().width() - 40 ? std::max(w, 120) - 10 : 0;
      // Ends the cycle: the replot asked for below comes back here and stops once the width no
      // longer changes.
      if (now == *column) return;
      *column = now;
      // Queued, because this runs in the middle of a layout, where a direct call could re-enter
      // the replot.
      p->replot(QCustomPlot::rpQueuedReplot);
    });
  }

  for (const Series& s : fig.series) {
    // A QCPCurve joins its points in the order given, so x may run backwards or repeat. The plot
    // owns the curve.
    auto* c = new QCPCurve(x, y);
    // Points without a partner at the end of the longer list are dropped.
    size_t n = std::min(s.x.size(), s.y.size());
    QVector<double> keys(static_cast<qsizetype>(n)), values(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) {
      // Infinite points are gaps like NaN ones.
      keys[static_cast<qsizetype>(i)] = finite(s.x[i]) ? s.x[i] : NaN;
      values[static_cast<qsizetype>(i)] = finite(s.y[i]) ? s.y[i] : NaN;
    }
    // Without a parameter of their own the points are numbered 0, 1, 2 and so on, and stay in that
    // order. The lookup of stations by position depends on it.
    c->setData(keys, values);
    c->setPen(pen(s.color, s.width, s.line));
    c->setLineStyle(s.line == LineStyle::None ? QCPCurve::lsNone : QCPCurve::lsLine);
    if (s.marker != Marker::None) {
      // The marker's edge has a solid pen of its own, so markers still show on a series whose line
      // style is None.
      QPen edge(qcolor(s.color), penwidth(s.width));
      QBrush face = s.face ? QBrush(qcolor(*s.face)) : QBrush(Qt::NoBrush);
      // In points: the default 6 becomes 8 pixels.
      double size = finite(s.markersize) && s.markersize > 0 ? std::min(s.markersize, 200.0) : 6.0;
      c->setScatterStyle(QCPScatterStyle(shape(s.marker), edge, face, size * px));
    }
    c->setName(QString::fromStdString(s.legend));
    // The legend lists what is drawn: a series without a finite point has no entry.
    bool drawn = false;
    for (size_t i = 0; i < n && !drawn; ++i) drawn = finite(s.x[i]) && finite(s.y[i]);
    if (s.legend.empty() || !drawn) c->removeFromLegend();
    // Identifiers are matched to points by index, so a list of another length is not attached at
    // all; the series is then drawn but cannot be hovered or selected.
    if (!s.ids.empty() && s.ids.size() == n) {
      QList<double> ids(s.ids.begin(), s.ids.end());
      c->setProperty("stationids", QVariant::fromValue(ids));
    }
  }

  // Has to follow the curves, from which it takes the ranges. Segments and labels are items, not
  // plottables, and do not widen the axes.
  plot.rescaleAxes();
  setlimits(x, fig.xmin, fig.xmax);
  setlimits(y, fig.ymin, fig.ymax);
  // Copied after the limits are final, so that the ticks on opposite sides of the box agree.
  plot.xAxis2->setRange(x->range());
  plot.yAxis2->setRange(y->range());
  drawbands(plot, fig);

  for (const Segment& g : fig.segments) {
    // An item's line has no gaps, so a segment with a bad end is left out whole.
    if (!finite(g.x1) || !finite(g.y1) || !finite(g.x2) || !finite(g.y2)) continue;
    auto* line = new QCPItemLine(&plot);
    line->start->setCoords(g.x1, g.y1);
    line->end->setCoords(g.x2, g.y2);
    line->setPen(pen(g.color, g.width, g.line));
  }

  // Texts under the axis (the probability and return-period rows) form a
  // table laid out from the font's metrics: one row per height, the captions
  // right-aligned left of the axis, a column of labels left out where it would
  // run into its neighbour. Other texts outside the axis rectangle are drawn
  // unclipped in a margin wide enough for them.
  const QCPRange xr = x->range(), yr = y->range();
  Outside out;
  auto table = std::make_shared<Below>();
  // The distinct heights of the labels under the axis, highest first, so that an index is a row
  // number: labels at -2, -1 and -1 under an axis starting at 0 give -1 as row 0 and -2 as row 1.
  // Heights are compared exactly, so labels meant for one row must have the same y.
  std::vector<double> rowys;
  for (const Label& l : fig.labels)
    if (finite(l.x) && finite(l.y) && l.y < yr.lower) rowys.push_back(l.y);
  std::sort(rowys.begin(), rowys.end(), std::greater<>());
  rowys.erase(std::unique(rowys.begin(), rowys.end()), rowys.end());
  table->rows = static_cast<int>(rowys.size());
  for (const Label& l : fig.labels) {
    if (!finite(l.x) || !finite(l.y)) continue;
    auto* t = new QCPItemText(&plot);
    t->position->setCoords(l.x, l.y);
    t->setText(QString::fromStdString(l.text));
    QFont f = plotfont(fig, l.size);
    t->setFont(f);
    Qt::Alignment h = l.align == Align::Left ? Qt::AlignLeft : l.align == Align::Right ? Qt::AlignRight : Qt::AlignHCenter;
    t->setPositionAlignment(h | Qt::AlignVCenter);
    t->setPadding(QMargins(0, 0, 0, 0));
    // The limits themselves count as inside. Such a label is clipped to the box and needs no
    // margin.
    bool inside = xr.contains(l.x) && yr.contains(l.y);
    t->setClipToAxisRect(inside);
    if (inside) continue;
    QFontMetricsF m(f);
    double w = m.horizontalAdvance(t->text());
    if (l.y < yr.lower) {
      const int row = static_cast<int>(std::find(rowys.begin(), rowys.end(), l.y) - rowys.begin());
      // The tallest font sets the height for the whole table; the extra 30 percent is the space
      // between the rows.
      table->rowh = std::max(table->rowh, m.height() * 1.3);
      // A text anchored left of the axis is the caption of its row, otherwise it is a cell in a
      // column.
      if (l.x < xr.lower) {
        table->captions.push_back({t, l.x, row, w, h});
        table->captionw = std::max(table->captionw, w);
      } else {
        table->cells.push_back({t, l.x, row, w, h});
      }
      continue;
    }
    out.any = true;
    // Pixels the text extends left of its anchor: none if left-aligned, its full width if
    // right-aligned, half if centred.
    double reach = h == Qt::AlignLeft ? 0 : h == Qt::AlignRight ? w : w / 2;
    // On an axis from 0 to 10 a label at -1 gives 0.1.
    double leftfrac = (xr.lower - l.x) / xr.size();
    // The axis width is not known yet, so the texts are compared as if it were 1000 pixels: 0.1
    // with 20 pixels makes 120 and beats 0.05 with 60 pixels, which makes 110. Fraction and pixels
    // are stored apart, for the real width at replot.
    if (leftfrac * 1000 + reach > out.left * 1000 + out.lefttext) {
      out.left = leftfrac;
      out.lefttext = reach;
    }
  }

  // Asked after the series loop, when entries without a name or a finite point are already gone;
  // an empty legend box is not shown.
  const bool showlegend = fig.legend && plot.legend->itemCount() > 0;
  plot.legend->setVisible(showlegend);
  plot.legend->setFont(font);
  plot.legend->setBorderPen(QPen(Qt::black, 1));
  // Element 0 of the inset layout is the legend that QCustomPlot puts there by itself.
  rect->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

  auto data = std::make_shared<LegendBox>();
  if (showlegend) {
    for (const Series& s : fig.series) {
      // The points become fractions of the box, 0 at the lower limit and 1 at the upper; points
      // beyond the limits fall outside 0 to 1.
      size_t n = std::min(s.x.size(), s.y.size());
      for (size_t i = 0; i < n; ++i)
        if (finite(s.x[i]) && finite(s.y[i]))
          data->points.emplace_back((s.x[i] - xr.lower) / xr.size(), (s.y[i] - yr.lower) / yr.size());
    }
  }

  // Margins and the legend's place depend on the size of the window: set
  // them before every replot; the table is laid out once the axis rectangle
  // is known.
  QCustomPlot* p = &plot;
  const bool anycorner = fig.legendplace == LegendPlace::Best;
  const int axisrow = fig.title.empty() ? 0 : 1;
  // The guarded pointer sits in shared storage because placelegend takes it by reference and may
  // change it, while a lambda's own copies are constant. What it holds thus lasts from one replot
  // to the next.
  auto side = std::make_shared<QPointer<QCPLayoutGrid>>();
  QObject::connect(p, &QCustomPlot::beforeReplot, p, [p, out, table, showlegend, anycorner, data, axisrow, side]() {
    QCPAxisRect* r = p->axisRect();
    // The rectangle of the previous layout, as the new one is not computed yet; before there is a
    // valid one, 20 pixels are assumed on the right.
    QRect now = r->rect();
    double H = p->viewport().height(), W = p->viewport().width();
    double right = now.isValid() && now.width() > 0 ? W - now.right() : 20;
    QMargins mm(0, 0, 16, 0);  // room on the right, where the box has no tick labels
    if (out.any) {
      double fl = out.left;
      // The margin m must hold fl times the axes' width plus the text and 6 pixels, but that width
      // is itself W - right - m; solving for m gives the division. With fl 0.1, W 720, right 20
      // and 30 pixels of text: (70 + 36) / 1.1, about 96. A negative fl leaves the divisor at 1.
      double left = (fl * (W - right) + out.lefttext + 6) / (1 + std::max(fl, 0.0));
      // Long texts may take a third of the window at most, so that the axes keep some room.
      mm.setLeft(static_cast<int>(std::clamp(left, 0.0, W / 3)));
    }
    if (table->rows > 0) {
      // Three rows of 20 pixels ask for 70. Half the height is the limit, so in a low window the
      // table may get less than it asks for.
      mm.setBottom(static_cast<int>(std::min(H / 2, 6 + table->rows * table->rowh + 4)));
      if (!table->captions.empty())
        mm.setLeft(std::max(mm.left(), static_cast<int>(std::min(W / 3, table->captionw + 16))));
    }
    // These are lower bounds: the automatic margins can still grow beyond them for tick labels and
    // axis titles.
    r->setMinimumMargins(mm);
    if (showlegend) placelegend(*p, *data, anycorner, axisrow, *side);
  });
  // The cells are placed here and not before the replot, since they need the axis rectangle that
  // the layout has just fixed.
  QObject::connect(p, &QCustomPlot::afterLayout, p, [p, table]() { layouttable(*p, *table); });
  plot.replot();
}

// The endings offered here must be ones that exportsized accepts; SVG is in both under the same
// build switch.
QString exportfilter() {
#ifdef ZORV_HAVE_SVG
  return QStringLiteral(
      "PNG image (*.png);;PDF document (*.pdf);;SVG image (*.svg);;JPEG image (*.jpg *.jpeg)");
#else
  return QStringLiteral("PNG image (*.png);;PDF document (*.pdf);;JPEG image (*.jpg *.jpeg)");
#endif
}

// PNG and SVG are drawn in memory and written whole (writewhole): a failed write
// leaves an old figure as it was.
bool writefigure(const Figure& fig, const QString& path, QString* reason) {
  // The plot has no parent and is not shown; its size is the one a PlotWindow starts with, so the
  // file resembles the window.
  QCustomPlot plot;
  plot.resize(720, 560);
  render(plot, fig);
  // The margin hook works from the previous rectangle, and a title refit is queued for an event
  // loop that may not run here. This further pass uses the layout that render's own replot
  // produced.
  plot.replot();
  const QString suffix = QFileInfo(path).suffix().toLower();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bool drawn = false;
  if (suffix == QLatin1String("png")) {
    QImageWriter writer(&buffer, "png");
    drawn = writer.write(plot.toPixmap().toImage());
    if (!drawn && reason) *reason = writer.errorString();
  }
#ifdef ZORV_HAVE_SVG
  if (suffix == QLatin1String("svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(plot.size());
    // With the view box equal to the size, one SVG unit is one pixel of the plot.
    svg.setViewBox(QRect(QPoint(0, 0), plot.size()));
    svg.setResolution(96);
    svg.setTitle(plot.window()->windowTitle());
    QCPPainter painter;
    drawn = painter.begin(&svg);
    if (drawn) {
      // setMode switches on a single flag, so the two calls add up: shapes stay vectors, and no
      // part is painted through a cached pixmap.
      painter.setMode(QCPPainter::pmVectorized);
      painter.setMode(QCPPainter::pmNoCaching);
      plot.toPainter(&painter, plot.width(), plot.height());
      painter.end();
    } else if (reason) {
      *reason = QStringLiteral("cannot draw the SVG picture");
    }
  }
#endif
  // Remaining formats go to exportplot, which opens the path itself; it also turns down an unknown
  // ending and gives the reason.
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) return exportplot(plot, path, fig.landscape, reason);
  if (!drawn) return false;
  const WriteResult w = writewhole(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!w.ok && reason) *reason = QString::fromStdString(w.reason);
  return w.ok;
}

// Draws at the plot's present size and writes directly to the path. The picture format follows
// from the file's ending, whatever its case; landscape matters for PDF alone.
bool exportplot(QCustomPlot& plot, const QString& path, bool landscape, QString* reason) {
  auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    QImageWriter writer(path, suffix == QLatin1String("png") ? "png" : "jpeg");
    // Set for JPEG alone: for PNG, which loses nothing, Qt would read the number as a compression
    // setting.
    if (suffix != QLatin1String("png")) writer.setQuality(95);
    QImage image = plot.toPixmap().toImage();
    if (!writer.write(image)) return fail(writer.errorString());
    return true;
  }
  if (suffix == QLatin1String("pdf")) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    QPdfWriter writer(&file);
    writer.setCreator(QStringLiteral("ZORV"));
    writer.setResolution(96);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter),
                                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch));
    QCPPainter painter;
    if (!painter.begin(&writer)) return fail(QStringLiteral("cannot draw on the PDF page"));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The window's own layout, scaled to fill the page.
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    // At least 1, as both are divisors in the scale.
    const int w = std::max(plot.width(), 1), h = std::max(plot.height(), 1);
    // The smaller ratio keeps the proportions and fits both ways. A 720 x 560 plot on a portrait
    // page with 720 x 960 pixels inside the margins gets scale 1 and is moved down by 200 to the
    // middle.
    const double scale = std::min(double(page.width()) / w, double(page.height()) / h);
    painter.translate((page.width() - scale * w) / 2, (page.height() - scale * h) / 2);
    painter.scale(scale, scale);
    plot.toPainter(&painter, w, h);
    painter.end();
    // Asked after end(), because finishing the document still writes to the file, and a full disk
    // may show only then.
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    return true;
  }
#ifdef ZORV_HAVE_SVG
  if (suffix == QLatin1String("svg")) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(plot.size());
    svg.setViewBox(QRect(QPoint(0, 0), plot.size()));
    svg.setResolution(96);
    svg.setTitle(plot.window()->windowTitle());
    QCPPainter painter;
    if (!painter.begin(&svg)) return fail(QStringLiteral("cannot draw the SVG picture"));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, plot.width(), plot.height());
    painter.end();
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    return true;
  }
#endif
  return fail(QStringLiteral("unknown picture format \"%1\"").arg(suffix));
}

PlotWindow::PlotWindow(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), dialogs_(dialogs) {
  // Closing deletes the window, which is why its holders keep a QPointer to it.
  setAttribute(Qt::WA_DeleteOnClose);
  QMenu* menu = menuBar()->addMenu(QStringLiteral("Export"));
  menu->addAction(QStringLiteral("Export"), this, &PlotWindow::exportFigure);
  resize(720, 560);
}

void PlotWindow::setFigure(const Figure& fig) {
  fig_ = fig;
  notice_.clear();
  // render() only adds to a plot, so a new figure needs a new one.
  auto* fresh = new QCustomPlot(this);
  setCentralWidget(fresh);  // deletes the previous plot
  plot_ = fresh;
  setWindowTitle(QString::fromStdString(fig.name));
  // Qualified, since inside this class the plain name would find QWidget::render.
  gui::render(*plot_, fig_);
  // A station's point tells its identifier on hover and selects it on click.
  plot_->setMouseTracking(true);
  QCustomPlot* p = plot_;
  connect(p, &QCustomPlot::mouseMove, p, [p](QMouseEvent* e) {
    const double id = stationat(*p, e->position());
    if (std::isfinite(id))
      QToolTip::showText(e->globalPosition().toPoint(), QStringLiteral("Station %1").arg(QString::number(id, 'g', 15)), p);
    else
      QToolTip::hideText();
  });
  // Holds the plot of this figure, not plot_, which may be another by a later click; the
  // connection ends with that plot.
  connect(p, &QCustomPlot::mousePress, this, [this, p](QMouseEvent* e) {
    const double id = stationat(*p, e->position());
    if (std::isfinite(id) && e->button() == Qt::LeftButton && onstation) onstation(id);
  });
  // The new plot carries no mark, so the station selected before is marked again, if the new
  // figure has it.
  const double keep = marked_;
  marked_ = NaN;
  highlight(keep);
}

void PlotWindow::highlight(double id) {
  // Stored even while a notice stands in place of the plot, so that setFigure can mark the station
  // later.
  marked_ = id;
  if (!plot_) return;
  // Backwards, because removing a plottable moves those after it one index down.
  for (int i = plot_->plottableCount() - 1; i >= 0; --i)
    if (plot_->plottable(i)->property("stationmark").toBool()) plot_->removePlottable(i);
  // NaN means no station: the old mark is gone and the plot is redrawn without it.
  if (!std::isfinite(id)) {
    plot_->replot();
    return;
  }
  QVector<double> xs, ys;
  for (int i = 0; i < plot_->plottableCount(); ++i) {
    auto* c = qobject_cast<QCPCurve*>(plot_->plottable(i));
    if (!c) continue;
    const QList<double> ids = c->property("stationids").value<QList<double>>();
    if (ids.isEmpty()) continue;
    // Walks data and identifiers in step, which works because render attached the list only at
    // equal length. A station that occurs more than once is marked at each of its points.
    auto it = c->data()->constBegin();
    for (qsizetype k = 0; k < ids.size() && it != c->data()->constEnd(); ++k, ++it)
      if (ids[k] == id) {
        // A point outside the axes is marked where it is drawn, at the edge.
        xs << std::clamp(it->key, plot_->xAxis->range().lower, plot_->xAxis->range().upper);
        ys << std::clamp(it->value, plot_->yAxis->range().lower, plot_->yAxis->range().upper);
      }
  }
  if (!xs.isEmpty()) {
    auto* mark = new QCPCurve(plot_->xAxis, plot_->yAxis);
    // The property lets the next call find and remove this curve. It gets no identifiers, so
    // stationat passes over it.
    mark->setProperty("stationmark", true);
    mark->setData(xs, ys);
    mark->setLineStyle(QCPCurve::lsNone);
    mark->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(QColor(230, 120, 0), 3), Qt::NoBrush, 18));
    // The plot adds new curves to its legend by itself, which would list the mark.
    mark->removeFromLegend();
  }
  plot_->replot();
}

void PlotWindow::showNotice(const QString& text) {
  // The data goes, but number and name stay: PlotWindows needs them to draw this window again when
  // it changes between dock and window.
  Figure empty;
  empty.number = fig_.number;
  empty.name = fig_.name;
  fig_ = empty;
  notice_ = text;
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(p);
  QFont f = label->font();
  f.setPointSizeF(12);
  label->setFont(f);
  setCentralWidget(label);  // deletes the plot
  // The plot has just been deleted; highlight and exportFigure test for null to tell that no
  // figure is shown.
  plot_ = nullptr;
}

void PlotWindow::exportFigure() {
  if (!plot_) {
    dialogs_.message(QStringLiteral("Export"), QStringLiteral("The window shows no figure to export."));
    return;
  }
  // The dialogs run the event loop, where the next analysis can replace this
  // window (deleting it) or its plot: both are looked at again afterwards.
  Dialogs& dialogs = dialogs_;
  // Turns null if the window is deleted during a dialog. After that no member may be read, hence
  // the local reference to the dialogs.
  const QPointer<PlotWindow> self(this);
  Dialogs::Export e;
  e.path = proposedname(stem ? stem() : QString(), fig_);
  // The present size is proposed, so the file matches the screen; a plot squeezed to 100 pixels or
  // less gets the usual size instead.
  e.width = plot_->width() > 100 ? plot_->width() : 720;
  e.height = plot_->height() > 100 ? plot_->height() : 560;
  // The dialog changes e in place: path, size and resolution are read back from it.
  if (!dialogs.askExport(e, exportfilter()) || !self) return;
  const QString path = e.path;
  const QFileInfo target(path);
  if (target.exists() && !target.isDir() &&
      !dialogs.confirm(QStringLiteral("Export"),
                       QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target.fileName())))
    return;
  // Asked again because the confirmation was a second dialog, during which the window may have
  // gone.
  if (!self) return;
  // The window may also have survived with a notice in place of its plot.
  if (!plot_) {
    dialogs.message(QStringLiteral("Export"), QStringLiteral("The window shows no figure to export."));
    return;
  }
  QString reason;
  if (!exportsized(*plot_, path, e.width, e.height, e.dpi, &reason))
    dialogs.message(QStringLiteral("Export"), QStringLiteral("Could not export the figure to %1: %2").arg(path, reason));
}

// Draws the whole picture in memory at the size asked for, then writes it. Width and height are
// pixels at 96 dpi; dpi sets the fineness, not the proportions of the layout.
bool exportsized(QCustomPlot& plot, const QString& path, int width, int height, double dpi, QString* reason) {
  auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  width = std::clamp(width, 50, 20000);
  height = std::clamp(height, 50, 20000);
  // Written as a negation so that NaN also falls back to 96.
  if (!(dpi >= 36 && dpi <= 2400)) dpi = 96;
  const QString suffix = QFileInfo(path).suffix().toLower();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    // The layout of a width x height window at 96 dpi, drawn at dpi: texts keep
    // their size against the figure.
    const double scale = dpi / 96;
    // 720 x 560 at 300 dpi has scale 3.125 and gives 2250 x 1750 pixels.
    QImage image = plot.toPixmap(width, height, scale).toImage();
    // Image files store dots per metre, and an inch is 0.0254 m: 300 dpi becomes 11811. Programs
    // that honour it then show the figure at its intended size.
    const int perm = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(perm);
    image.setDotsPerMeterY(perm);
    QImageWriter writer(&buffer, suffix == QLatin1String("png") ? "png" : "jpeg");
    if (suffix != QLatin1String("png")) writer.setQuality(95);
    if (!writer.write(image)) return fail(writer.errorString());
  } else if (suffix == QLatin1String("pdf")) {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("ZORV"));
    writer.setResolution(static_cast<int>(dpi));
    // A page of the figure's size: width x height pixels at 96 dpi, in points.
    const QSizeF page(width * 72.0 / 96, height * 72.0 / 96);
    // 720 x 560 pixels make a page of 540 x 420 points. It is Portrait even when wider than high,
    // since the size is already given as width by height and turning it would swap the sides.
    writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QCPPainter painter;
    if (!painter.begin(&writer)) return fail(QStringLiteral("cannot draw on the PDF page"));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    const QRect r = writer.pageLayout().paintRectPixels(writer.resolution());
    // The page is measured in whole dots, so the two directions get their own factors to fill it
    // to the edge.
    painter.scale(double(r.width()) / width, double(r.height()) / height);
    plot.toPainter(&painter, width, height);
    painter.end();
#ifdef ZORV_HAVE_SVG
  } else if (suffix == QLatin1String("svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setResolution(static_cast<int>(dpi));
    QCPPainter painter;
    if (!painter.begin(&svg)) return fail(QStringLiteral("cannot draw the SVG picture"));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, width, height);
    painter.end();
#endif
  } else {
    return fail(QStringLiteral("unknown picture format \"%1\"").arg(suffix));
  }
  plot.replot();  // toPixmap and toPainter leave the plot laid out at the export size
  // Reached only when the picture is complete, so a drawing that failed above has not touched a
  // file already at the path.
  const WriteResult w = writewhole(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!w.ok) return fail(QString::fromStdString(w.reason));
  return true;
}

// Runs of other characters become one dash, and none stands at either end: "Flood peaks (log)"
// with the stem "site" gives "site_flood-peaks-log.png".
QString proposedname(const QString& stem, const Figure& fig) {
  QString word;
  for (QChar c : QString::fromStdString(fig.name).toLower()) {
    if (c.isLetterOrNumber()) word += c;
    else if (!word.isEmpty() && !word.endsWith(QLatin1Char('-'))) word += QLatin1Char('-');
  }
  while (word.endsWith(QLatin1Char('-'))) word.chop(1);
  // A name without a letter or digit leaves nothing, so the number stands in, as in "figure3.png".
  if (word.isEmpty()) word = QStringLiteral("figure%1").arg(fig.number);
  return (stem.isEmpty() ? QString() : stem + QLatin1Char('_')) + word + QStringLiteral(".png");
}

// Returns the identifier of the nearest point within radius pixels, or NaN if there is none.
double stationat(QCustomPlot& plot, const QPointF& pos, double radius) {
  // Distances are compared squared, which saves the roots; starting from the radius rules out
  // points further away.
  double best = radius * radius, id = NaN;
  for (int i = 0; i < plot.plottableCount(); ++i) {
    auto* c = qobject_cast<QCPCurve*>(plot.plottable(i));
    if (!c || !c->visible()) continue;
    const QList<double> ids = c->property("stationids").value<QList<double>>();
    if (ids.isEmpty()) continue;
    auto it = c->data()->constBegin();
    for (qsizetype k = 0; k < ids.size() && it != c->data()->constEnd(); ++k, ++it) {
      if (!std::isfinite(it->key) || !std::isfinite(it->value)) continue;
      const QPointF at = c->coordsToPixels(it->key, it->value);
      const double d2 = (at.x() - pos.x()) * (at.x() - pos.x()) + (at.y() - pos.y()) * (at.y() - pos.y());
      // On a tie the later point wins, which is the one drawn on top.
      if (d2 <= best) {
        best = d2;
        id = ids[k];
      }
    }
  }
  return id;
}

// Without a host there is nothing to dock into, so windows are separate from the start, and
// setSeparate leaves it so.
PlotWindows::PlotWindows(Dialogs& dialogs, QMainWindow* host)
    : dialogs_(dialogs), host_(host), separate_(host == nullptr) {}

// Entries already destroyed by the user are null, and deleting null does nothing. A window's end
// may queue a check on its dock; that timer belongs to the dock and goes with it.
PlotWindows::~PlotWindows() {
  for (auto& [n, w] : windows_) delete w.data();
  for (auto& [n, d] : docks_) delete d.data();
}

namespace {
QString docktitle(const Figure& fig) {
  // The number is filled in first, so a percent sign followed by a digit in the name is not taken
  // for a place marker.
  return QStringLiteral("Figure %1: %2").arg(fig.number).arg(QString::fromStdString(fig.name));
}
}  // namespace

// Puts a fresh window into its dock or places it on the screen.
void PlotWindows::adopt(PlotWindow* w, int number, const QRect& where) {
  // Looks up the handler at the time of the click, so one set or changed later also serves windows
  // that exist already.
  w->onstation = [this](double id) {
    if (onstation) onstation(id);
  };
  w->stem = [this] { return stem ? stem() : QString(); };
  if (separate_) {
    // A valid rectangle is the place of the window this one replaces.
    if (where.isValid()) w->setGeometry(where);
    else placeseparate(w, number);
    return;
  }
  QPointer<QDockWidget>& d = docks_[number];
  if (!d) {
    d = new QDockWidget(host_);
    // restoreDockWidget finds a saved place by this name, so it has to be set before that call and
    // stay the same for a figure number.
    d->setObjectName(QStringLiteral("figure%1").arg(number));
    d->setAllowedAreas(Qt::AllDockWidgetAreas);
    // Closing the dock closes its figure.
    d->setAttribute(Qt::WA_DeleteOnClose);
    // False when the host knows no earlier place for the name. The dock then joins the first one
    // that is not floating as a tab, or opens on the right if there is none.
    if (!host_->restoreDockWidget(d)) {
      QDockWidget* first = nullptr;
      for (auto& [n, other] : docks_)
        if (other && other != d && !other->isFloating()) {
          first = other;
          break;
        }
      // Alone on the right, the dock gets 700 pixels in a host 1800 wide, and no less than 480 in
      // a narrow one.
      host_->addDockWidget(Qt::RightDockWidgetArea, d);
      if (first) host_->tabifyDockWidget(first, d);
      // The first figure takes what the controls leave of the window.
      else host_->resizeDocks({d}, {std::max(480, host_->width() - 1100)}, Qt::Horizontal);
    }
  }
  // A QMainWindow is a top-level window by its flags; they must be cleared for it to sit inside
  // the dock.
  w->setWindowFlags(Qt::Widget);
  d->setWidget(w);
  // A figure closed on its own takes its dock along (later: a figure
  // replaced in place gets its successor first). The dock is held as a
  // QObject: when the dock itself goes, its figure is destroyed inside the
  // dock's destructor, where it is no longer a QDockWidget.
  const QPointer<QObject> dock = static_cast<QObject*>(d.data());
  // The timer of zero runs when control is back in the event loop. By then draw has put a
  // successor into the dock if there is one, and a dock that holds a widget stays.
  QObject::connect(w, &QObject::destroyed, d, [dock] {
    if (!dock) return;
    QTimer::singleShot(0, dock.data(), [dock] {
      auto* dk = qobject_cast<QDockWidget*>(dock.data());
      if (dk && !dk->widget()) dk->deleteLater();
    });
  });
  d->show();
  d->raise();  // the newest figure is the tab shown
}

// Numbered windows clear of the host's controls: right of the host where
// there is room, else above its controls, a little further down for each
// number.
void PlotWindows::placeseparate(PlotWindow* w, int number) {
  QScreen* sc = host_ ? host_->screen() : QGuiApplication::primaryScreen();
  if (!sc) return;
  const QRect avail = sc->availableGeometry();
  // Figure 1 gets 0, figure 2 gets 24, figure 7 gets 144, and figure 8 starts again at 0, so the
  // windows do not wander off the screen.
  const int step = 24 * ((number + 6) % 7);
  QSize size(720, 560);
  QRect r;
  if (!host_ || !host_->isVisible()) {
    r = QRect(avail.topLeft() + QPoint(step, step), size);
  } else {
    const QRect main = host_->frameGeometry();
    const QWidget* panel = host_->centralWidget();
    // The controls: the lowest 100 pixels of the panel and what lies below it.
    const int controlstop = panel ? panel->mapToGlobal(QPoint(0, panel->height() - 100)).y() : main.top();
    // With less than 400 pixels free beside the host the figure would be too narrow, so it goes
    // above the controls.
    if (avail.right() - main.right() >= 400) {
      r = QRect(main.right() + 1, avail.top() + step, std::min(size.width(), avail.right() - main.right()),
                std::min(size.height(), avail.height() - step));
    } else {
      // Room for the window's frame too (its title bar is not in the size).
      const int room = std::max(120, controlstop - avail.top() - step - 40);
      // With the controls starting 500 pixels below the top and a step of 24, 436 remain of the
      // 560 wanted; 120 is the least, even if that covers controls.
      r = QRect(avail.left() + step, avail.top() + step, std::min(size.width(), avail.width() - step),
                std::min(size.height(), room));
    }
  }
  w->resize(r.size());
  // move() places the outer frame, title bar included, where setGeometry would place the inside
  // and could push the title off the screen.
  w->move(r.topLeft());
}

PlotWindow* PlotWindows::draw(const Figure& fig) {
  // A reference to a guarded pointer, so it turns null by itself at the deletes below, and fresh
  // can be read from it.
  QPointer<PlotWindow>& slot = windows_[fig.number];
  if (slot && separate_ && !slot->isVisible()) delete slot.data();  // closed by the user, not yet deleted
  QRect where;
  // A figure with clear set is drawn into its existing window; otherwise the window is replaced.
  if (slot && !fig.clear) {
    // Closed and opened anew; the new window takes the old one's place.
    if (separate_) where = slot->geometry();
    // The dock survives this, as its own check waits for the event loop and adopt fills it again
    // before that.
    delete slot.data();
  }
  const bool fresh = !slot;
  if (fresh) slot = new PlotWindow(dialogs_);
  slot->setFigure(fig);
  if (fresh) adopt(slot, fig.number, where);
  // Also brings back a dock that was hidden, and renames it, since a kept window may now show
  // another figure.
  if (QDockWidget* d = dock(fig.number)) {
    d->setWindowTitle(docktitle(fig));
    d->show();
    d->raise();
  }
  // The selection common to the windows replaces whatever mark setFigure carried over from the old
  // plot.
  slot->highlight(highlight_);
  slot->show();
  return slot;
}

// Tells whether a figure counts as open: a window closed but not yet deleted is hidden and gives
// null, as does one whose dock is hidden. isHidden is about the widget itself, so figures still
// count while the host is not visible.
PlotWindow* PlotWindows::window(int number) const {
  auto it = windows_.find(number);
  if (it == windows_.end() || !it->second || it->second->isHidden()) return nullptr;
  if (!separate_) {
    QDockWidget* d = dock(number);
    if (!d || d->isHidden()) return nullptr;
  }
  return it->second.data();
}

// Uses find, so asking does not create an empty entry.
QDockWidget* PlotWindows::dock(int number) const {
  auto it = docks_.find(number);
  return it == docks_.end() ? nullptr : it->second.data();
}

void PlotWindows::close(int number) {
  auto it = windows_.find(number);
  if (it != windows_.end()) {
    // The window goes before its dock, which would otherwise delete it as its child.
    delete it->second.data();
    windows_.erase(it);
  }
  auto d = docks_.find(number);
  if (d != docks_.end()) {
    delete d->second.data();
    docks_.erase(d);
  }
}

void PlotWindows::notice(int number, const QString& text) {
  if (PlotWindow* w = window(number)) w->showNotice(text);
}

// Entries stay in the map after their window has gone, so window() decides which are listed.
std::vector<int> PlotWindows::numbers() const {
  std::vector<int> v;
  for (const auto& [n, w] : windows_)
    if (window(n)) v.push_back(n);
  return v;
}

void PlotWindows::closeAll() {
  for (auto& [n, w] : windows_) delete w.data();
  windows_.clear();
  for (auto& [n, d] : docks_) delete d.data();
  docks_.clear();
}

void PlotWindows::setSeparate(bool on) {
  if (!host_ || on == separate_) return;
  // Copies, because closeAll deletes the windows that own the figures and notices.
  std::vector<std::pair<Figure, QString>> open;
  for (int n : numbers()) open.emplace_back(windows_[n]->figure(), windows_[n]->notice());
  closeAll();
  // Has to change between closing and drawing: adopt reads it to choose between dock and window.
  separate_ = on;
  for (auto& [fig, notice] : open) {
    PlotWindow* w = draw(fig);
    // Such a window's figure holds just number and name, so draw makes an empty plot that the
    // notice then replaces.
    if (!notice.isEmpty()) w->showNotice(notice);
  }
}

void PlotWindows::highlight(double id) {
  // Kept for windows opened later, which draw marks from it.
  highlight_ = id;
  for (auto& [n, w] : windows_)
    if (w) w->highlight(id);
}

}  // namespace zorv::gui
