#include "gui/plotwindow.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QMenuBar>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <qcustomplot.h>

#include "shell/wholefile.hpp"
#ifdef ZORV_HAVE_SVG
#include <QSvgGenerator>
#endif

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;  // points to pixels at the default resolution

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
  return Qt::SolidLine;
}

// A width in points as a pen width in pixels (a bad width gives a hairline).
double penwidth(double points) {
  return std::isfinite(points) && points > 0 ? std::min(points, 100.0) * px : 1.0;
}

QPen pen(const Color& c, double width, LineStyle s) {
  QPen p(qcolor(c), penwidth(width), penstyle(s));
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
  f.setPointSizeF(std::isfinite(points) && points > 0 ? std::min(points, 200.0) : 12.0);
  return f;
}

bool finite(double v) { return std::isfinite(v); }

// Limits: automatic from the data where the figure leaves them NaN.
void setlimits(QCPAxis* axis, double lo, double hi) {
  QCPRange r = axis->range();
  if (finite(lo)) r.lower = lo;
  if (finite(hi)) r.upper = hi;
  if (!(r.lower < r.upper)) {  // a single value or crossed limits: widen around it
    double mid = finite(r.lower) ? r.lower : 0;
    double half = mid != 0 ? std::abs(mid) / 2 : 1;
    r = QCPRange(mid - half, mid + half);
  }
  if (QCPRange::validRange(r)) axis->setRange(r);
}

// Where a text item sits relative to the axis rectangle, as fractions of its size.
struct Outside {
  double below = 0;      // largest depth below the bottom, as a fraction of the height
  double belowtext = 0;  // half the height of that text, pixels
  double left = -1;      // largest reach left of the left edge, fraction of the width
  double lefttext = 0;   // pixels the text reaches further left of its anchor
  bool any = false;
};

struct LegendBox {
  std::vector<std::pair<double, double>> points;  // all data points, as fractions of the ranges
};

// The corner of the axis rectangle whose legend-sized box covers the fewest points.
Qt::Alignment bestcorner(const LegendBox& data, double wfrac, double hfrac) {
  // Upper right first, as an unplaced legend would go.
  const std::array<Qt::Alignment, 4> corners{Qt::AlignTop | Qt::AlignRight, Qt::AlignTop | Qt::AlignLeft,
                                             Qt::AlignBottom | Qt::AlignLeft,
                                             Qt::AlignBottom | Qt::AlignRight};
  Qt::Alignment best = corners[0];
  size_t fewest = SIZE_MAX;
  for (auto c : corners) {
    double x0 = (c & Qt::AlignLeft) ? 0 : 1 - wfrac, x1 = x0 + wfrac;
    double y0 = (c & Qt::AlignBottom) ? 0 : 1 - hfrac, y1 = y0 + hfrac;
    size_t n = 0;
    for (auto [x, y] : data.points)
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) ++n;
    if (n < fewest) {
      fewest = n;
      best = c;
    }
  }
  return best;
}

}  // namespace

void render(QCustomPlot& plot, const Figure& fig) {
  const QFont font = plotfont(fig, fig.fontsize);
  plot.setFont(font);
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
    a->grid()->setVisible(false);
    a->setTickLengthIn(5);
    a->setTickLengthOut(0);
    a->setNumberFormat(QStringLiteral("g"));  // plain numbers: 800000, not 8*10^5
    a->setNumberPrecision(8);
  }
  plot.xAxis2->setTickLabels(false);
  plot.yAxis2->setTickLabels(false);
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
    plot.plotLayout()->insertRow(0);
    // A long title (a long region name) is set smaller, down to 8 points, to
    // fit the plot's width; past that it runs over the edges instead of
    // widening the window.
    const QString text = QString::fromStdString(fig.title);
    const int room = std::max(plot.width(), 720) - 20;
    QFont tfont = font;
    const int wide = QFontMetrics(tfont).horizontalAdvance(text);
    if (wide > room && tfont.pointSizeF() > 8)
      tfont.setPointSizeF(std::max(8.0, tfont.pointSizeF() * room / wide));
    auto* title = new QCPTextElement(&plot, text, tfont);
    const QMargins m = title->margins();
    title->setMinimumSize(10, QFontMetrics(font).height() + m.top() + m.bottom());
    plot.plotLayout()->addElement(0, 0, title);
  }

  for (const Series& s : fig.series) {
    auto* c = new QCPCurve(x, y);
    size_t n = std::min(s.x.size(), s.y.size());
    QVector<double> keys(static_cast<qsizetype>(n)), values(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) {
      // Infinite points are gaps like NaN ones.
      keys[static_cast<qsizetype>(i)] = finite(s.x[i]) ? s.x[i] : NaN;
      values[static_cast<qsizetype>(i)] = finite(s.y[i]) ? s.y[i] : NaN;
    }
    c->setData(keys, values);
    c->setPen(pen(s.color, s.width, s.line));
    c->setLineStyle(s.line == LineStyle::None ? QCPCurve::lsNone : QCPCurve::lsLine);
    if (s.marker != Marker::None) {
      QPen edge(qcolor(s.color), penwidth(s.width));
      QBrush face = s.face ? QBrush(qcolor(*s.face)) : QBrush(Qt::NoBrush);
      double size = finite(s.markersize) && s.markersize > 0 ? std::min(s.markersize, 200.0) : 6.0;
      c->setScatterStyle(QCPScatterStyle(shape(s.marker), edge, face, size * px));
    }
    c->setName(QString::fromStdString(s.legend));
    if (s.legend.empty()) c->removeFromLegend();
  }

  plot.rescaleAxes();
  setlimits(x, fig.xmin, fig.xmax);
  setlimits(y, fig.ymin, fig.ymax);
  plot.xAxis2->setRange(x->range());
  plot.yAxis2->setRange(y->range());

  for (const Segment& g : fig.segments) {
    if (!finite(g.x1) || !finite(g.y1) || !finite(g.x2) || !finite(g.y2)) continue;
    auto* line = new QCPItemLine(&plot);
    line->start->setCoords(g.x1, g.y1);
    line->end->setCoords(g.x2, g.y2);
    line->setPen(pen(g.color, g.width, g.line));
  }

  // Texts outside the axis rectangle (tick labels under the axis) are drawn
  // unclipped in a margin wide enough for them.
  const QCPRange xr = x->range(), yr = y->range();
  Outside out;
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
    bool inside = xr.contains(l.x) && yr.contains(l.y);
    t->setClipToAxisRect(inside);
    if (inside) continue;
    out.any = true;
    QFontMetricsF m(f);
    if (l.y < yr.lower) {
      double depth = (yr.lower - l.y) / yr.size();
      if (depth >= out.below) {
        out.below = depth;
        out.belowtext = std::max(out.belowtext, m.height() / 2);
      }
    }
    double w = m.horizontalAdvance(t->text());
    double reach = h == Qt::AlignLeft ? 0 : h == Qt::AlignRight ? w : w / 2;
    double leftfrac = (xr.lower - l.x) / xr.size();
    if (leftfrac * 1000 + reach > out.left * 1000 + out.lefttext) {
      out.left = leftfrac;
      out.lefttext = reach;
    }
  }

  const bool showlegend = fig.legend && !fig.legendentries().empty();
  plot.legend->setVisible(showlegend);
  plot.legend->setFont(font);
  plot.legend->setBorderPen(QPen(Qt::black, 1));
  rect->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

  LegendBox data;
  if (showlegend && fig.legendplace == LegendPlace::Best) {
    for (const Series& s : fig.series) {
      size_t n = std::min(s.x.size(), s.y.size());
      for (size_t i = 0; i < n; ++i)
        if (finite(s.x[i]) && finite(s.y[i]))
          data.points.emplace_back((s.x[i] - xr.lower) / xr.size(), (s.y[i] - yr.lower) / yr.size());
    }
  }

  // Margins and the best legend corner depend on the size of the window: set
  // them before every replot.
  QCustomPlot* p = &plot;
  const bool best = showlegend && fig.legendplace == LegendPlace::Best;
  QObject::connect(p, &QCustomPlot::beforeReplot, p, [p, out, best, data = std::move(data)]() {
    QCPAxisRect* r = p->axisRect();
    QRect now = r->rect();
    double H = p->height(), W = p->width();
    double top = now.isValid() && now.height() > 0 ? now.top() : 40;
    double right = now.isValid() && now.width() > 0 ? W - now.right() : 20;
    QMargins mm(0, 0, 16, 0);  // room on the right, where the box has no tick labels
    if (out.any) {
      // margin = depth * (plot height - top - margin) + text: solved for the margin.
      double f = out.below;
      double bottom = f > 0 ? (f * (H - top) + out.belowtext + 6) / (1 + f) : 0;
      double fl = out.left;
      double left = (fl * (W - right) + out.lefttext + 6) / (1 + std::max(fl, 0.0));
      mm.setLeft(static_cast<int>(std::clamp(left, 0.0, W / 3)));
      mm.setBottom(static_cast<int>(std::clamp(bottom, 0.0, H / 2)));
    }
    r->setMinimumMargins(mm);
    if (best) {
      QSize size = p->legend->minimumOuterSizeHint();
      double rw = now.width() > 0 ? now.width() : W * 0.8, rh = now.height() > 0 ? now.height() : H * 0.8;
      double inset = 12;
      r->insetLayout()->setInsetAlignment(
          0, bestcorner(data, (size.width() + inset) / rw, (size.height() + inset) / rh));
    }
  });
  plot.replot();
}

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
  QCustomPlot plot;
  plot.resize(720, 560);
  render(plot, fig);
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
    svg.setViewBox(QRect(QPoint(0, 0), plot.size()));
    svg.setResolution(96);
    svg.setTitle(plot.window()->windowTitle());
    QCPPainter painter;
    drawn = painter.begin(&svg);
    if (drawn) {
      painter.setMode(QCPPainter::pmVectorized);
      painter.setMode(QCPPainter::pmNoCaching);
      plot.toPainter(&painter, plot.width(), plot.height());
      painter.end();
    } else if (reason) {
      *reason = QStringLiteral("cannot draw the SVG picture");
    }
  }
#endif
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) return exportplot(plot, path, fig.landscape, reason);
  if (!drawn) return false;
  const WriteResult w = writewhole(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!w.ok && reason) *reason = QString::fromStdString(w.reason);
  return w.ok;
}

bool exportplot(QCustomPlot& plot, const QString& path, bool landscape, QString* reason) {
  auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    QImageWriter writer(path, suffix == QLatin1String("png") ? "png" : "jpeg");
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
    const int w = std::max(plot.width(), 1), h = std::max(plot.height(), 1);
    const double scale = std::min(double(page.width()) / w, double(page.height()) / h);
    painter.translate((page.width() - scale * w) / 2, (page.height() - scale * h) / 2);
    painter.scale(scale, scale);
    plot.toPainter(&painter, w, h);
    painter.end();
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
  setAttribute(Qt::WA_DeleteOnClose);
  QMenu* menu = menuBar()->addMenu(QStringLiteral("Export"));
  menu->addAction(QStringLiteral("Export"), this, &PlotWindow::exportFigure);
  resize(720, 560);
}

void PlotWindow::setFigure(const Figure& fig) {
  fig_ = fig;
  auto* fresh = new QCustomPlot(this);
  setCentralWidget(fresh);  // deletes the previous plot
  plot_ = fresh;
  setWindowTitle(QString::fromStdString(fig.name));
  gui::render(*plot_, fig_);
}

void PlotWindow::exportFigure() {
  QString path = dialogs_.saveFile(exportfilter(), QStringLiteral("Export figure"));
  if (path.isEmpty()) return;
  QString reason;
  if (!exportplot(*plot_, path, fig_.landscape, &reason))
    dialogs_.message(QStringLiteral("Export"), QStringLiteral("Could not export the figure to %1: %2").arg(path, reason));
}

PlotWindows::~PlotWindows() {
  for (auto& [n, w] : windows_) delete w.data();
}

PlotWindow* PlotWindows::draw(const Figure& fig) {
  QPointer<PlotWindow>& slot = windows_[fig.number];
  if (slot && !slot->isVisible()) delete slot.data();  // closed by the user, not yet deleted
  if (slot && !fig.clear) {
    // Closed and opened anew; the new window takes the old one's place.
    QRect where = slot->geometry();
    delete slot.data();
    slot = new PlotWindow(dialogs_);
    slot->setGeometry(where);
  }
  if (!slot) slot = new PlotWindow(dialogs_);
  slot->setFigure(fig);
  slot->show();
  return slot;
}

PlotWindow* PlotWindows::window(int number) const {
  auto it = windows_.find(number);
  if (it == windows_.end() || !it->second || !it->second->isVisible()) return nullptr;
  return it->second.data();
}

void PlotWindows::closeAll() {
  for (auto& [n, w] : windows_) delete w.data();
  windows_.clear();
}

}  // namespace zorv::gui
