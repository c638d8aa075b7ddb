// The renderer, the numbered plot windows and figure export.
#include <qcustomplot.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <cmath>

#include "analysis/station.hpp"
#include "gui/plotwindow.hpp"
#include "plots/plots.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

struct Answers : Dialogs {
  QStringList saves;
  QStringList filters, titles, messages;
  QString openFile(const QString&) override { return {}; }
  QString saveFile(const QString& filter, const QString& title) override {
    filters << filter;
    titles << title;
    return saves.isEmpty() ? QString() : saves.takeFirst();
  }
  void message(const QString&, const QString& text) override { messages << text; }
};

Series line(Vec x, Vec y, std::string legend, LineStyle style = LineStyle::Solid) {
  Series s;
  s.x = std::move(x);
  s.y = std::move(y);
  s.legend = std::move(legend);
  s.line = style;
  return s;
}

// A small probability-plot-like figure: points, two lines, one unnamed line,
// fixed limits, a segment and texts above and below the axis.
Figure sample() {
  Figure f;
  f.number = 4;
  f.name = "Probability Plot";
  f.title = "Station  1001,  GEV    Distribution, MOM Method";
  f.ylabel = "Quantile";
  Series obs = line({1, 2, 3}, {1.2, 1.9, 3.3}, "Observed", LineStyle::None);
  obs.marker = Marker::Circle;
  obs.face = colors::blue;
  f.series.push_back(obs);
  f.series.push_back(line({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, "Theoret."));
  f.series.push_back(line({0, 1, 2, 3, 4}, {0.5, NaN, 2.5, 3.5, 4.5}, "Regional", LineStyle::Dashed));
  f.series.push_back(line({0, 4}, {1, 5}, ""));
  f.xmin = 0;
  f.xmax = 4;
  f.ymin = 0;
  f.ymax = 5;
  f.segments.push_back({1, 0, 1, 5, LineStyle::Dotted, colors::black, 0.5});
  f.labels.push_back({2, -0.2, "50", Align::Center, 11});
  f.labels.push_back({-0.2, -0.5, "T (yr)", Align::Left, 12});
  f.labels.push_back({2, 2.5, "inside", Align::Left, 12});
  f.hgrid = true;
  f.xticks = false;
  f.landscape = true;
  return f;
}

// A plot that is not shown lays itself out in its viewport: give it the size.
void sized(QCustomPlot& plot, QSize size) {
  plot.resize(size);
  plot.setViewport(QRect(QPoint(0, 0), size));
}

// The pixel rectangle a text item covers once drawn.
QRectF extent(QCPItemText* t) {
  const QFontMetricsF m(t->font());
  const QSizeF size(m.horizontalAdvance(t->text()), m.height());
  QPointF at = t->position->pixelPosition();
  const Qt::Alignment a = t->positionAlignment();
  double x = a & Qt::AlignRight ? at.x() - size.width() : a & Qt::AlignHCenter ? at.x() - size.width() / 2 : at.x();
  return QRectF(QPointF(x, at.y() - size.height() / 2), size);
}

// A probability-paper frame whose upper ticks crowd together, as a GEV with
// k = 0.47 gives them: rows of per-cent and return-period labels under the axis.
Figure crowded() {
  Figure f;
  f.number = 4;
  f.title = "Station  10200000,  GEV    Distribution, MOM Method";
  f.ylabel = "Quantile";
  f.series.push_back(line({0, 10}, {0, 10}, "Theoret."));
  f.xmin = 0;
  f.xmax = 10;
  f.ymin = 0;
  f.ymax = 10;
  f.xticks = false;
  const std::vector<std::pair<double, const char*>> ticks{{1, "1"},     {4, "50"},    {9.3, "90"},  {9.5, "95"},
                                                          {9.62, "98"}, {9.7, "99"},  {9.76, "99.5"}, {9.8, "99.8"}};
  f.labels.push_back({-0.5, -0.4, "P (%)"});
  f.labels.push_back({-0.5, -1.0, "T (yr)"});
  for (auto [x, text] : ticks) {
    f.segments.push_back({x, 0, x, 10, LineStyle::Dotted, colors::black});
    f.labels.push_back({x, -0.4, text, Align::Center, 11});
    f.labels.push_back({x, -1.0, text, Align::Center, 11});
  }
  return f;
}

QByteArray head(const QString& path, int n) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(n);
}

}  // namespace

class TestPlotWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

  void rendersEverySeriesAndItsLegend() {
    QCustomPlot plot;
    plot.resize(700, 500);
    Figure f = sample();
    render(plot, f);

    QCOMPARE(plot.plottableCount(), 4);
    QVERIFY(plot.legend->visible());
    QCOMPARE(plot.legend->itemCount(), 3);  // the unnamed line stays out of the legend
    QCOMPARE(plot.plottable(0)->name(), QStringLiteral("Observed"));
    QCOMPARE(plot.plottable(2)->name(), QStringLiteral("Regional"));
    QCOMPARE(plot.xAxis->range().lower, 0.0);
    QCOMPARE(plot.xAxis->range().upper, 4.0);
    QCOMPARE(plot.yAxis->range().upper, 5.0);
    QVERIFY(!plot.xAxis->ticks());
    QVERIFY(!plot.xAxis->tickLabels());
    QVERIFY(plot.yAxis->grid()->visible());
    QVERIFY(!plot.xAxis->grid()->visible());
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Quantile"));
    QCOMPARE(plot.yAxis->basePen().widthF(), 1.5 * 96 / 72);

    // Marker, face and style carried over.
    auto* obs = qobject_cast<QCPCurve*>(plot.plottable(0));
    QVERIFY(obs);
    QCOMPARE(obs->lineStyle(), QCPCurve::lsNone);
    QCOMPARE(obs->scatterStyle().shape(), QCPScatterStyle::ssCircle);
    QCOMPARE(obs->scatterStyle().brush().color(), QColor(Qt::blue));
    auto* reg = qobject_cast<QCPCurve*>(plot.plottable(2));
    QCOMPARE(reg->pen().style(), Qt::DashLine);
    QVERIFY(std::isnan(reg->data()->at(1)->value));  // the gap stays a gap

    // Title, fonts.
    auto* title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
    QVERIFY(title);
    QCOMPARE(title->text(), QString::fromStdString(f.title));
    QCOMPARE(title->font().pointSizeF(), 12.0);
  }

  void textsBelowTheAxisAreDrawnInItsMargin() {
    QCustomPlot plot;
    plot.resize(700, 500);
    render(plot, sample());
    plot.replot();
    plot.replot();

    QCOMPARE(plot.itemCount(), 4);  // the segment and three texts
    int unclipped = 0;
    for (int i = 0; i < plot.itemCount(); ++i) {
      auto* t = qobject_cast<QCPItemText*>(plot.item(i));
      if (!t) continue;
      if (t->text() == QLatin1String("inside")) QVERIFY(t->clipToAxisRect());
      else {
        QVERIFY(!t->clipToAxisRect());
        ++unclipped;
        // The whole text lies inside the widget, under the axis rectangle.
        QPointF at = t->position->pixelPosition();
        QVERIFY2(at.y() > plot.axisRect()->bottom(), qPrintable(t->text()));
        QVERIFY2(at.y() + 8 < plot.height(), qPrintable(t->text()));
        QVERIFY2(at.x() >= 0, qPrintable(t->text()));
      }
    }
    QCOMPARE(unclipped, 2);
  }

  void badValuesDoNotBreakTheRenderer() {
    Figure f;
    f.series.push_back(line({NaN, Inf}, {NaN, -Inf}, "nothing"));
    f.series.push_back(line({1, 2, 3}, {5}, "short y"));
    f.series.back().width = -3;
    f.series.back().markersize = NaN;
    f.series.back().marker = Marker::Plus;
    f.xmin = 3;
    f.xmax = 3;  // a collapsed range
    f.ymin = NaN;
    f.labels.push_back({NaN, 1, "lost", Align::Right, NaN});
    f.segments.push_back({0, NaN, 1, 1});
    QCustomPlot plot;
    plot.resize(300, 200);
    render(plot, f);
    QCOMPARE(plot.plottableCount(), 2);
    QVERIFY(plot.xAxis->range().lower < plot.xAxis->range().upper);
    QCOMPARE(plot.itemCount(), 0);
  }

  void bestLegendAvoidsTheData() {
    Figure f;
    f.legendplace = LegendPlace::Best;
    Series crowd = line({}, {}, "SITES", LineStyle::None);
    crowd.marker = Marker::Square;
    for (int i = 0; i < 50; ++i) {  // a cloud in the upper right, one point far down left
      crowd.x.push_back(8 + 2 * (i % 10) / 10.0);
      crowd.y.push_back(8 + 2 * (i / 10) / 5.0);
    }
    crowd.x.push_back(0);
    crowd.y.push_back(0);
    f.series.push_back(crowd);
    f.xmin = f.ymin = 0;
    f.xmax = f.ymax = 10;
    QCustomPlot plot;
    plot.resize(600, 400);
    render(plot, f);
    plot.replot();
    Qt::Alignment a = plot.axisRect()->insetLayout()->insetAlignment(0);
    QVERIFY(a != (Qt::AlignTop | Qt::AlignRight));
  }

  // Under the axis nothing runs together or off the plot, whatever its size:
  // a column that would touch its neighbour is left out (its grid line stays),
  // the captions sit left of the axis, the rows are a line apart.
  void crowdedTickLabelsAreLeftOutNotOverlapped_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("window") << QSize(720, 560);
    QTest::newRow("large") << QSize(1500, 950);
    QTest::newRow("small") << QSize(420, 300);
  }
  void crowdedTickLabelsAreLeftOutNotOverlapped() {
    QFETCH(QSize, size);
    QCustomPlot plot;
    sized(plot, size);
    const Figure f = crowded();
    render(plot, f);
    plot.replot();
    QList<QRectF> shown;
    QList<QCPItemText*> captions;
    int hidden = 0, lines = 0;
    for (int i = 0; i < plot.itemCount(); ++i) {
      if (qobject_cast<QCPItemLine*>(plot.item(i))) ++lines;
      auto* t = qobject_cast<QCPItemText*>(plot.item(i));
      if (!t) continue;
      if (!t->visible()) {
        ++hidden;
        continue;
      }
      const QRectF r = extent(t);
      QVERIFY2(QRectF(plot.rect()).contains(r), qPrintable(t->text()));
      QVERIFY2(r.top() > plot.axisRect()->rect().bottom(), qPrintable(t->text()));
      for (const QRectF& o : shown) QVERIFY2(!r.intersects(o), qPrintable(t->text()));
      shown << r;
      if (t->text().startsWith("P (") || t->text().startsWith("T (")) captions << t;
    }
    QCOMPARE(lines, static_cast<int>(f.segments.size()));
    QCOMPARE(captions.size(), 2);  // the captions are never left out
    for (QCPItemText* c : captions) QVERIFY(extent(c).right() < plot.axisRect()->rect().left());
    QVERIFY(hidden >= 4);            // 98 ... 99.8 cannot all be written
    QVERIFY(hidden % 2 == 0);        // a column goes whole: both rows
    QVERIFY(shown.size() >= 6);      // 1, 50 and 90 always fit
  }

  // A legend that would cover data in every corner stands beside the axes.
  void legendThatWouldCoverDataStandsOutside() {
    Figure f;
    f.legendplace = LegendPlace::UpperLeft;
    for (int k = 0; k < 14; ++k) {
      Series s = line({}, {}, "Curve " + std::to_string(k));
      for (int i = 0; i <= 50; ++i) {
        s.x.push_back(i / 5.0);
        s.y.push_back(k * 10.0 / 13);  // horizontal lines filling the height
      }
      f.series.push_back(s);
    }
    f.xmin = f.ymin = 0;
    f.xmax = f.ymax = 10;
    QCustomPlot plot;
    sized(plot, QSize(720, 560));
    render(plot, f);
    plot.replot();
    plot.replot();
    QVERIFY(plot.legend->visible());
    QCOMPARE(plot.legend->itemCount(), 14);
    QVERIFY(!plot.legend->outerRect().intersects(plot.axisRect()->rect()));
    QVERIFY(QRect(QPoint(0, 0), plot.size()).contains(plot.legend->outerRect()));

    // Where a corner is free the legend stays in it, inside the axes.
    QCustomPlot free;
    sized(free, QSize(720, 560));
    render(free, sample());
    free.replot();
    QVERIFY(free.axisRect()->rect().contains(free.legend->outerRect()));
  }

  // A region name too long for one line is broken, not cut at both ends.
  void longTitleIsWrappedToThePlotWidth() {
    Figure f = sample();
    f.title = "USA Texas Hill Country / Edwards Plateau (USGS 08151500 Llano R at Llano, 08167000 Guadalupe R at "
              "Comfort, 08190000 Nueces R at Laguna) annual peak discharge cfs";
    for (int width : {720, 500}) {
      QCustomPlot plot;
      sized(plot, QSize(width, 560));
      render(plot, f);
      plot.replot();
      auto* title = qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
      QVERIFY(title);
      QVERIFY(title->font().pointSizeF() >= 8);
      const QStringList lines = title->text().split('\n');
      QVERIFY(lines.size() >= 2);
      QCOMPARE(lines.join(' '), QString::fromStdString(f.title));
      for (const QString& l : lines) QVERIFY2(QFontMetrics(title->font()).horizontalAdvance(l) <= width, qPrintable(l));
      QVERIFY(title->outerRect().height() >= lines.size() * QFontMetrics(title->font()).height());
    }
  }

  // A window that has no valid figure to show says so, and exports nothing.
  void noticeReplacesThePlot() {
    Answers dialogs;
    PlotWindows windows(dialogs);
    PlotWindow* w = windows.draw(sample());
    QVERIFY(w->plot());
    windows.notice(4, "No valid fit for station 1001: see the report.");
    QCOMPARE(windows.window(4), w);
    QVERIFY(!w->plot());
    QVERIFY(w->figure().series.empty());
    QCOMPARE(w->notice(), QStringLiteral("No valid fit for station 1001: see the report."));
    w->exportFigure();
    QVERIFY(dialogs.filters.isEmpty());  // nothing asked
    QCOMPARE(dialogs.messages.size(), 1);
    // The next figure takes its place again.
    windows.draw(sample());
    QVERIFY(windows.window(4)->plot());
    QVERIFY(windows.window(4)->notice().isEmpty());
    QCOMPARE(windows.numbers(), std::vector<int>{4});
    windows.close(4);
    QVERIFY(windows.numbers().empty());
  }

  // While the export dialog is up the next analysis can replace the window
  // (its figure drawn anew deletes it) or turn it into a notice: the export
  // then ends without touching what is gone (found by the random window
  // driver under AddressSanitizer: a use after free).
  void exportOfAWindowReplacedMeanwhile() {
    struct Replacing : Answers {
      std::function<void()> meanwhile;
      QString saveFile(const QString& filter, const QString& title) override {
        if (meanwhile) meanwhile();
        return Answers::saveFile(filter, title);
      }
    };
    QTemporaryDir dir;
    for (int way = 0; way < 2; ++way) {
      Replacing dialogs;
      PlotWindows windows(dialogs);
      QPointer<PlotWindow> w = windows.draw(sample());
      if (way == 0) w->close();  // closed by the user: the next figure replaces the window
      dialogs.saves << dir.filePath(QStringLiteral("plot%1.png").arg(way));
      dialogs.meanwhile = [&] {
        if (way == 0) windows.draw(sample());
        else windows.notice(4, "No valid fit for station 1001: see the report.");
      };
      w->exportFigure();
      if (way == 0) QVERIFY(!w);  // gone while its dialog was up
      else QCOMPARE(dialogs.messages.size(), 1);  // the notice has no figure to export
      QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("plot%1.png").arg(way))));
    }
  }

  void numberedWindowsAreReusedOrReplaced() {
    Answers dialogs;
    PlotWindows windows(dialogs);
    Figure mrd;
    mrd.number = 2;
    mrd.clear = true;
    mrd.name = "CS vs CK MRD";
    mrd.series.push_back(line({1}, {2}, "SITES"));
    Figure prob = sample();

    QPointer<PlotWindow> w2 = windows.draw(mrd);
    QPointer<PlotWindow> w4 = windows.draw(prob);
    QCOMPARE(w2->windowTitle(), QStringLiteral("CS vs CK MRD"));
    QCOMPARE(w4->windowTitle(), QStringLiteral("Probability Plot"));
    QVERIFY(w2->isVisible());
    QVERIFY(!w2->parentWidget());  // top-level: outlives the main window

    mrd.name = "L-CV vs L_CS MRD";
    mrd.series.push_back(line({1}, {3}, "MEAN "));
    QCOMPARE(windows.draw(mrd), w2.data());  // cleared and redrawn in place
    QCOMPARE(w2->windowTitle(), QStringLiteral("L-CV vs L_CS MRD"));
    QCOMPARE(w2->plot()->plottableCount(), 2);
    QCOMPARE(w2->figure().legendentries().size(), size_t(2));

    windows.draw(prob);
    QVERIFY(w4.isNull());  // closed and opened anew
    QVERIFY(windows.window(4));

    windows.window(4)->close();  // the user closes it
    QVERIFY(!windows.window(4));
    windows.closeAll();
    QVERIFY(w2.isNull());
  }

  void exportWritesEveryFormat() {
    QTemporaryDir dir;
    QCustomPlot plot;
    plot.resize(640, 480);
    render(plot, sample());
    struct Case {
      const char* name;
      QByteArray magic;
    };
    std::vector<Case> cases{{"f.png", "\x89PNG"}, {"f.pdf", "%PDF"}, {"f.jpg", "\xff\xd8"}, {"f.JPEG", "\xff\xd8"}};
#ifdef ZORV_HAVE_SVG
    cases.push_back({"f.svg", "<?xml"});
#endif
    for (const Case& c : cases) {
      QString path = dir.filePath(QString::fromLatin1(c.name));
      QString reason;
      QVERIFY2(exportplot(plot, path, true, &reason), qPrintable(reason));
      QCOMPARE(head(path, c.magic.size()), c.magic);
    }
    QString reason;
    QVERIFY(!exportplot(plot, dir.filePath("f.xyz"), false, &reason));
    QVERIFY(reason.contains("xyz"));
    QVERIFY(!exportplot(plot, dir.path(), false, &reason));  // no suffix: no format
    QVERIFY(!exportplot(plot, dir.filePath("missing/f.png"), false, &reason));
    QVERIFY(!reason.isEmpty());
  }

  void pdfPageFollowsTheOrientation() {
    QTemporaryDir dir;
    QCustomPlot plot;
    plot.resize(640, 480);
    render(plot, sample());
    auto mediabox = [](const QString& path) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      QByteArray all = f.readAll();
      QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
      auto m = box.match(QString::fromLatin1(all));
      return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    };
    QVERIFY(exportplot(plot, dir.filePath("wide.pdf"), true, nullptr));
    QVERIFY(exportplot(plot, dir.filePath("tall.pdf"), false, nullptr));
    QSizeF wide = mediabox(dir.filePath("wide.pdf")), tall = mediabox(dir.filePath("tall.pdf"));
    QVERIFY(wide.width() > wide.height());
    QVERIFY(tall.width() < tall.height());
  }

  void exportMenuAsksThroughTheDialogs() {
    QTemporaryDir dir;
    Answers dialogs;
    PlotWindows windows(dialogs);
    PlotWindow* w = windows.draw(sample());
    QMenuBar* bar = w->menuBar();
    QCOMPARE(bar->actions().size(), 1);
    QCOMPARE(bar->actions()[0]->text(), QStringLiteral("Export"));
    QAction* item = bar->actions()[0]->menu()->actions().value(0);
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Export"));

    item->trigger();  // cancelled
    QCOMPARE(dialogs.filters.size(), 1);
    for (const char* fmt : {"*.png", "*.pdf", "*.jpg"}) QVERIFY(dialogs.filters[0].contains(fmt));
#ifdef ZORV_HAVE_SVG
    QVERIFY(dialogs.filters[0].contains("*.svg"));
#endif
    QVERIFY(dialogs.messages.isEmpty());

    dialogs.saves << dir.filePath("plot.png") << dir.path() + "/nowhere/plot.png";
    item->trigger();
    QVERIFY(QFile::exists(dir.filePath("plot.png")));
    item->trigger();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages[0].contains("nowhere"));
  }

  void rendersTheProbabilityPlotModel() {
    // The model the single-station analysis draws, rendered whole.
    const Vec& grid = plotgrid();
    const Vec& ticks = probticks();
    auto gumbel = [](double p) { return 100 - 30 * std::log(-std::log(p)); };
    Vec qst2, qreg, qticks, qst1, qobs;
    CVec st;
    for (double p : grid) {
      qst2.push_back(gumbel(p));
      qreg.push_back(gumbel(p) * 1.05);
      st.push_back(5);
    }
    for (double p : ticks) qticks.push_back(gumbel(p));
    for (int i = 1; i <= 10; ++i) {
      qst1.push_back(gumbel(i / 11.0));
      qobs.push_back(gumbel(i / 11.0) + (i % 3) - 1);
    }
    Figure f = probplot(1001, "GEV   ", qst1, qobs, qreg, qst2, st, ticks, qticks, "MOM");
    Answers dialogs;
    PlotWindows windows(dialogs);
    PlotWindow* w = windows.draw(f);
    QCOMPARE(w->plot()->plottableCount(), static_cast<int>(f.series.size()));
    QCOMPARE(w->plot()->legend->itemCount(), static_cast<int>(f.legendentries().size()));
    QCOMPARE(w->plot()->itemCount(), static_cast<int>(f.segments.size() + f.labels.size()));
  }
};

QTEST_MAIN(TestPlotWindow)
#include "test_plotwindow.moc"
