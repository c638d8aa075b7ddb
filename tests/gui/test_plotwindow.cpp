// The renderer, the numbered plot windows and figure export.
#include <qcustomplot.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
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
