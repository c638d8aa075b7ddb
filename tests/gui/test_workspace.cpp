// The window as a workbench: figures and tables docked in one workspace (or
// in windows of their own), the layout remembered, the table views, the
// station browser and the diagrams' stations, the failures named, the
// figures' axes and export.
#include <QDockWidget>
#include <QHeaderView>
#include <QImageReader>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "distributions/family.hpp"
#include "gui/regional.hpp"
#include "plots/common.hpp"
#include "shell/station.hpp"
#include "window.hpp"

namespace {

QString testdata(const char* name) { return QString::fromStdString(std::string(ZORV_TEST_DATA) + "/" + name); }

// The series of a figure whose points carry station identifiers.
const Series* stationseries(const Figure& f, double id) {
  for (const Series& s : f.series)
    for (double v : s.ids)
      if (v == id) return &s;
  return nullptr;
}

// A region of three stations with the same record up to a factor: every
// station has the same coefficient of variation.
std::string writehomogeneous(const QString& path) {
  std::ofstream f(path.toStdString());
  f << "Even Region\n3\n";
  for (int s = 0; s < 3; ++s) {
    f << 2001 + s << " 25\n";
    for (int i = 1; i <= 25; ++i) {
      const double u = std::fmod(i * 0.6180339887, 1.0) * 0.96 + 0.02;
      f << (s + 1) * (100 - 30 * std::log(-std::log(u))) << ' ';
    }
    f << '\n';
  }
  return path.toStdString();
}

// Position (1-based) of a family in the catalogue.
int distno(const char* code) {
  for (size_t i = 0; i < catalogue().size(); ++i)
    if (std::string(catalogue()[i].code) == code) return static_cast<int>(i) + 1;
  return 0;
}

QStringList tsvlines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

}  // namespace

class TestWorkspace : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { start(); }
  void init() { open(); }
  void cleanup() { w.reset(); }

  // Figures are docks of the main window, tabbed and titled with their
  // numbers; a floated dock keeps its place in the next session.
  void figuresAreDocksAndTheLayoutIsRemembered() {
    loaded();
    choose(w->methodBox(), 2);  // PWM: the ratio diagrams too
    for (int n : {2, 3, 4}) {
      QDockWidget* d = w->plots().dock(n);
      QVERIFY2(d, qPrintable(QString::number(n)));
      QCOMPARE(d->parentWidget(), w.get());
      QCOMPARE(w->plots().window(n)->window(), w.get());
      QVERIFY(d->windowTitle().startsWith(QStringLiteral("Figure %1: ").arg(n)));
    }
    QCOMPARE(w->plots().dock(4)->windowTitle(), QStringLiteral("Figure 4: Probability Plot"));
    QVERIFY(w->tabifiedDockWidgets(w->plots().dock(4)).contains(w->plots().dock(2)));
    w->plots().dock(4)->setFloating(true);
    w->plots().dock(4)->setGeometry(40, 50, 500, 400);
    answers->unsaved << Dialogs::Unsaved::Discard;
    QVERIFY(w->close());

    // The next window puts the figure where it was left.
    auto a = std::make_unique<Answers>();
    a->opens << datafile;
    answers = a.get();
    w = std::make_unique<MainWindow>(std::move(a));
    current = w.get();
    w->show();
    click(w->fileButton());
    QVERIFY(w->plots().dock(4));
    QVERIFY(w->plots().dock(4)->isFloating());
    QCOMPARE(w->plots().dock(4)->size(), QSize(500, 400));

    // Reset layout: every dock back in the window, the figures tabbed on the
    // right, the tables with them, the browser on the left; and so in the
    // next session.
    QDockWidget* quantiles = w->tableDock("quantiles");
    QVERIFY(quantiles);
    quantiles->setFloating(true);
    w->browserDock()->hide();
    QCOMPARE(w->resetLayoutAction()->text(), QStringLiteral("&Reset layout"));
    w->resetLayoutAction()->trigger();
    QVERIFY(!w->plots().dock(4)->isFloating() && !quantiles->isFloating());
    QCOMPARE(w->dockWidgetArea(w->plots().dock(4)), Qt::RightDockWidgetArea);
    QCOMPARE(w->dockWidgetArea(quantiles), Qt::RightDockWidgetArea);
    QCOMPARE(w->dockWidgetArea(w->browserDock()), Qt::LeftDockWidgetArea);
    QVERIFY(w->browserDock()->isVisible());
    for (int n : w->plots().numbers())
      if (n != 4) QVERIFY(w->tabifiedDockWidgets(w->plots().dock(4)).contains(w->plots().dock(n)));
    QVERIFY(!w->tabifiedDockWidgets(w->plots().dock(4)).contains(quantiles));
    answers->unsaved << Dialogs::Unsaved::Discard;
    QVERIFY(w->close());
    auto b = std::make_unique<Answers>();
    b->opens << datafile;
    answers = b.get();
    w = std::make_unique<MainWindow>(std::move(b));
    current = w.get();
    w->show();
    click(w->fileButton());
    QVERIFY(w->plots().dock(4) && !w->plots().dock(4)->isFloating());

    // Closing a dock closes its figure.
    w->plots().dock(4)->close();
    QTRY_VERIFY(!w->plots().window(4));
  }

  // "Figures in separate windows": numbered top-level windows that leave the
  // main window's controls uncovered; and back into docks.
  void separateWindowsLeaveTheControlsFree() {
    // Without a remembered choice a narrow screen (the test screen is 800
    // pixels wide) starts with separate windows.
    QSettings(QStringLiteral("ZORV"), QStringLiteral("workspace")).clear();
    QVERIFY(MainWindow(std::make_unique<Answers>()).separateAction()->isChecked());
    w->resize(800, 600);
    w->move(0, 0);
    w->separateAction()->setChecked(true);
    loaded();
    PlotWindow* p = w->plots().window(4);
    QVERIFY(p && p->isWindow());
    QVERIFY(!w->plots().dock(4));
    QWidget* panel = w->centralWidget();
    const QRect controls(panel->mapToGlobal(QPoint(0, panel->height() - 100)), QSize(panel->width(), 100));
    QVERIFY2(!p->frameGeometry().intersects(controls), qPrintable(QStringLiteral("%1,%2 %3x%4 controls %5,%6 %7x%8 main %9").arg(p->x()).arg(p->y()).arg(p->width()).arg(p->height()).arg(controls.x()).arg(controls.y()).arg(controls.width()).arg(controls.height()).arg(w->height())));
    w->separateAction()->setChecked(false);
    QVERIFY(w->plots().dock(4));
    QCOMPARE(w->plots().window(4)->window(), w.get());
    QVERIFY(w->plots().window(4)->plot());
  }

  // The quantile table: its numbers are the report's, it sorts by value and
  // copies as tab-separated lines in the order shown.
  void quantileTableSortsAndCopies() {
    loaded();
    TableView* t = w->tableView("quantiles");
    QVERIFY(t);
    QCOMPARE(w->tableDock("quantiles")->windowTitle(), QStringLiteral("Quantiles, station 1001, GEV, ML"));
    QCOMPARE(t->table().columns[2], std::string("Regional (index flood)"));
    QCOMPARE(t->table().rows.size(), size_t(5));
    // Row T = 100 as the report prints it.
    const QStringList report = lines(*w);
    const QStringList cells = tsvlines(t->copytext())[4].split('\t');
    QCOMPARE(cells[0], QStringLiteral("100"));
    bool found = false;
    for (const QString& l : report)
      if (l.startsWith(" 100.00 ")) found = l.split(' ', Qt::SkipEmptyParts).mid(2, 2) == cells.mid(2, 2);
    QVERIFY(found);

    // Descending by the at-site quantile: T = 200 first; two rows selected.
    t->view()->sortByColumn(3, Qt::DescendingOrder);
    QCOMPARE(tsvlines(t->copytext())[1].section('\t', 0, 0), QStringLiteral("200"));
    t->view()->selectRow(4);
    t->view()->selectionModel()->select(t->view()->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    t->view()->setFocus();
    t->copyAction()->trigger();
    const QStringList copied = tsvlines(QGuiApplication::clipboard()->text());
    QCOMPARE(copied.size(), 3);
    QCOMPARE(copied[0].split('\t').size(), 6);
    QCOMPARE(copied[1].section('\t', 0, 0), QStringLiteral("200"));
    QCOMPARE(copied[2].section('\t', 0, 0), QStringLiteral("10"));
  }

  // The fit table of the distribution comparison, and the regional site and
  // test tables, in the same view.
  void comparisonAndRegionalTables() {
    loaded();
    answers->ticked = std::vector<bool>(13, false);
    for (const char* c : {"gev", "ev1", "gam"}) answers->ticked[static_cast<size_t>(distno(c) - 1)] = true;
    after([&] { w->distsAction()->trigger(); });
    TableView* fits = w->tableView("fits");
    QVERIFY(fits);
    QCOMPARE(fits->table().rows.size(), size_t(3));
    int best = 0;
    for (const auto& r : fits->table().rows) best += r[8].text == "best";
    QCOMPARE(best, 1);

    auto* region = w->findChild<RegionMenu*>();
    region->nsim = 50;
    region->runAnalysis();
    QTRY_VERIFY_WITH_TIMEOUT(!region->running(), 30000);
    QTRY_VERIFY(w->tableView("regional sites"));
    const Table& sites = w->tableView("regional sites")->table();
    QCOMPARE(sites.rows.size(), size_t(3));
    QCOMPARE(sites.columns[5], std::string("D"));
    // Three sites: every D is 1.
    for (const auto& r : sites.rows) QCOMPARE(r[5].value, 1.0);
    const Table& tests = w->tableView("regional tests")->table();
    QCOMPARE(tests.rows.size(), size_t(8));
    QCOMPARE(tests.rows[0][0].text, std::string("H1 (L-CV)"));
    QVERIFY(lines(*w).join('\n').contains("Regional Analysis: the growth curve of the accepted distribution"));
    // The growth curve at the window's return periods (F = 1 - 1/T) inside its
    // bounds, and each site's quantiles its mean times the growth curve.
    TableView* gv = w->tableView("regional growth curve");
    QVERIFY(gv);
    const Table& gc = gv->table();
    QCOMPARE(gc.rows.size(), size_t(5));
    for (size_t f = 0; f < gc.rows.size(); ++f) {
      const auto& r = gc.rows[f];
      QCOMPARE(r[0].value, Vec({10, 20, 50, 100, 200})[f]);
      QVERIFY(std::abs(r[1].value - (1 - 1 / r[0].value)) < 1e-12);
      QVERIFY(r[5].value < r[2].value && r[2].value < r[6].value && r[3].value > 0);
      if (f) QVERIFY(r[2].value > gc.rows[f - 1][2].value);
    }
    const StationTable st = qload(datafile.toStdString());
    const Table& sq = w->tableView("regional site quantiles")->table();
    QCOMPARE(sq.rows.size(), size_t(st.ns()));
    for (size_t i = 0; i < sq.rows.size(); ++i) {
      const Vec x = st.record(static_cast<int>(i));
      double mean = 0;
      for (double v : x) mean += v / static_cast<double>(x.size());
      QCOMPARE(sq.rows[i][0].value, st.site[i]);
      for (size_t f = 0; f < 5; ++f)
        QVERIFY(std::abs(sq.rows[i][1 + 2 * f].value / (mean * gc.rows[f][2].value) - 1) < 1e-9);
    }
    // The station report now tells its Regional column apart.
    const QStringList next = after([&] { choose(w->stationBox(), 1); });
    QVERIFY(next.contains(" Regional column: index-flood fit of the chosen distribution; Regional Analysis: "
                          "growth curve of its accepted distribution"));
  }

  // The browser: every station, a filter, a click analyses the station and
  // the current station is selected there and marked in the diagrams.
  void browserFiltersAndAnalysesTheStationClicked() {
    loaded();
    TableView* b = w->browser();
    QCOMPARE(b->table().columns, (std::vector<std::string>{"Station", "Name", "Years", "N", "L-CV", "L-skew", "D",
                                                           "Discordant"}));
    QCOMPARE(b->table().rows.size(), size_t(3));
    QCOMPARE(b->table().rows[1][3].value, 30.0);
    QVERIFY(std::abs(b->table().rows[1][4].value) < 1);
    b->filterBox()->setText("0.");  // the statistics are not searched
    QCOMPARE(b->view()->model()->rowCount(), 0);
    b->filterBox()->setText("1010");
    QCOMPARE(b->view()->model()->rowCount(), 1);
    const QStringList added = after([&] {
      const QRect cell = b->view()->visualRect(b->view()->model()->index(0, 0));
      QTest::mouseClick(b->view()->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QVERIFY(added.contains("Station: 1010"));
    QCOMPARE(w->stationBox()->currentText(), QStringLiteral("1010"));
    b->filterBox()->clear();
    QCOMPARE(b->view()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(b->view()->selectionModel()->selectedRows()[0].data().toString(), QStringLiteral("1010"));
  }

  // A diagram's station tells itself on hover, is analysed on click and is
  // marked while it is the current station.
  void diagramPointsSelectTheirStation() {
    loaded();
    choose(w->methodBox(), 2);
    PlotWindow* two = w->plots().window(2);
    QVERIFY(two && two->plot());
    QCustomPlot* plot = two->plot();
    plot->resize(600, 450);
    plot->replot();
    const Series* s = stationseries(two->figure(), 1005);
    QVERIFY(s);
    size_t k = 0;
    while (s->ids[k] != 1005) ++k;
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(s->x[k])), static_cast<int>(plot->yAxis->coordToPixel(s->y[k])));
    QCOMPARE(stationat(*plot, at), 1005.0);
    QVERIFY(std::isnan(stationat(*plot, at + QPoint(40, 40))));
    const QStringList added = after([&] { QTest::mouseClick(plot, Qt::LeftButton, {}, at); });
    QVERIFY(added.contains("Station: 1005"));
    QCOMPARE(w->plots().highlighted(), 1005.0);
    // The mark sits on the point.
    QCPCurve* mark = nullptr;
    for (int i = 0; i < w->plots().window(2)->plot()->plottableCount(); ++i)
      if (w->plots().window(2)->plot()->plottable(i)->property("stationmark").toBool())
        mark = qobject_cast<QCPCurve*>(w->plots().window(2)->plot()->plottable(i));
    QVERIFY(mark);
    QCOMPARE(mark->data()->size(), 1);
    QCOMPARE(mark->data()->begin()->key, s->x[k]);
  }

  // One short record (25810: n = 6, L-Cs -4.21) no longer sets the axes of
  // the ratio diagrams: they follow the bulk and mark it at the edge.
  void ratioDiagramAxesFollowTheBulk() {
    answers->opens << testdata("uk_national_sample.dat");
    click(w->fileButton());
    choose(w->methodBox(), 2);
    const Figure& f = w->plots().window(2)->figure();  // L-CV against L-CS
    QVERIFY(f.ymin > -1);
    const Series* out = stationseries(f, 25810);
    QVERIFY(out);
    QCOMPARE(out->legend, std::string("1 outside the axes, shown at the edge"));
    QCOMPARE(out->y[0], f.ymin);
    QCOMPARE(w->plots().window(2)->plot()->yAxis->range().lower, f.ymin);
    // The others inside, by their own values.
    for (const Series& s : f.series)
      if (&s != out && !s.ids.empty())
        for (double y : s.y) QVERIFY(y >= f.ymin && y <= f.ymax);
    // The same in the regional diagram.
    w->findChild<RegionMenu*>()->drawDiagram();
    const Figure& seven = w->plots().window(lmomdiagramwindow)->figure();
    QVERIFY(seven.xmin > -1);
    QVERIFY(stationseries(seven, 25810));
    QVERIFY(stationseries(seven, 25810)->legend.find("outside the axes") != std::string::npos);
  }

  // The probability plot: the axis reaches the largest return period, the
  // flow's unit titles the y-axis, the legend lists only what is drawn.
  void probabilityPlotReadsWell() {
    answers->opens << testdata("uk_thames.dat");
    click(w->fileButton());
    type(w->retprdEdit(), "[10 100 10000]");
    const Figure& f = w->plots().window(4)->figure();
    QCOMPARE(f.ylabel, std::string("Quantile (m3/s)"));
    // The last tick and the axis end sit at T = 10000.
    const QCustomPlot* plot = w->plots().window(4)->plot();
    QVERIFY(plot->xAxis->range().upper >= f.segments.back().x1);
    QVERIFY(f.xmax > f.segments[f.segments.size() - 4].x1);
    // The regional fit of GEV by ML with the Newton iteration alone fails: no
    // regional curve, no legend entry, and the reason on the report line.
    const QStringList added = after([&] { w->robustAction()->setChecked(false); });
    QVERIFY(added.join('\n').contains(" ***Regional parameters not valid: "));
    QStringList legend;
    for (int i = 0; i < w->plots().window(4)->plot()->legend->itemCount(); ++i)
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(w->plots().window(4)->plot()->legend->item(i)))
        legend << item->plottable()->name();
    QVERIFY(!legend.contains("Regional"));
    QVERIFY(legend.contains("Observed"));
  }

  // Named failures: the station a comparison leaves out, in the report and
  // the figure; a fit outside its support in the legend; a cancelled chooser.
  void failuresAreNamed() {
    const QString zero = dir.filePath("zero.dat");
    writezero(zero);
    answers->opens << zero;
    click(w->fileButton());
    for (QAction* a : w->findChildren<QAction*>()) {
      const QSignalBlocker quiet(a);
      if (a->text() == "Adjust for &zero flows") a->setChecked(false);
    }
    after([&] { w->robustAction()->setChecked(false); });
    answers->stations = {1, 2};
    const QStringList sites = after([&] { w->sitesAction()->trigger(); });
    QVERIFY(sites.contains(" ***Station 1001 left out: invalid parameters*** "));
    QVERIFY(QString::fromStdString(w->plots().window(6)->figure().title).contains("Not drawn: 1001 (the fit failed)"));

    // GEV by PWM at national station 2001 ends below its largest flow (upper
    // bound u + alpha/k = 271.4).
    answers->opens << testdata("uk_national_sample.dat");
    click(w->fileButton());
    choose(w->methodBox(), 2);
    choose(w->stationBox(), 0);
    answers->ticked = std::vector<bool>(13, false);
    answers->ticked[static_cast<size_t>(distno("gev") - 1)] = true;
    after([&] { w->distsAction()->trigger(); });
    const auto legend = w->plots().window(5)->figure().legendentries();
    QVERIFY(std::find(legend.begin(), legend.end(), "GEV (bounded below the data)") != legend.end());

    // Cancel (or Escape) in the chooser runs nothing.
    answers->canceldists = true;
    w->plots().close(5);
    const QStringList cancelled = after([&] { w->distsAction()->trigger(); });
    QVERIFY(cancelled.contains(" ***Command stopped: Compare Distributions cancelled*** "));
    QVERIFY(!w->plots().window(5));
  }

  // The window's notices: plotting positions outside (0, 1), a heterogeneous
  // region (not for a homogeneous one).
  void noticesOfTheCommandLineAndHeterogeneity() {
    loaded();
    const QStringList bad = after([&] { type(w->aEdit(), "-1"); });
    QVERIFY(bad.join('\n').contains("lie outside (0, 1) for this station (n = 24"));

    answers->opens << testdata("uk_thames.dat");
    const QStringList thames = after([&] { w->fileButton()->click(); });
    QVERIFY(thames.join('\n').contains(" ***Warning: the region looks heterogeneous (Wiltshire p = "));
    const QString even = dir.filePath("even.dat");
    writehomogeneous(even);
    answers->opens << even;
    const QStringList homogeneous = after([&] { w->fileButton()->click(); });
    QVERIFY(homogeneous.contains("Station: 2001"));
    QVERIFY(!homogeneous.join('\n').contains("heterogeneous"));
  }

  // After a refused gesture the controls show what the last report used.
  void controlsAgreeWithTheLastReport() {
    loaded();
    choose(w->distBox(), 2);
    const QString dist = w->distBox()->currentText();
    w->distBox()->setCurrentIndex(5);  // changed, then a typing error
    const QStringList refused = after([&] { type(w->aEdit(), "0f"); });
    QVERIFY(refused.join('\n').contains("is not one number; nothing analysed"));
    QCOMPARE(w->aEdit()->text(), QStringLiteral("0"));
    QCOMPARE(w->distBox()->currentText(), dist);
    QCOMPARE(w->settings().distno, 3);
  }

  // Export: the name proposed from file, station and figure; the size and
  // resolution asked for; PDF; a failed write keeps the old file.
  void exportWithSizeResolutionAndPdf() {
    loaded();
    PlotWindow* p = w->plots().window(4);
    p->exportFigure();  // cancelled
    QCOMPARE(answers->proposed.last(), QStringLiteral("region7_1001_probability-plot.png"));
    answers->exportas = {dir.filePath("plot.png"), 640, 480, 192};
    p->exportFigure();
    QImageReader png(dir.filePath("plot.png"));
    QCOMPARE(png.size(), QSize(1280, 960));
    QCOMPARE(std::lround(png.read().dotsPerMeterX() * 0.0254), 192L);
    answers->exportas = {dir.filePath("plot.pdf"), 640, 480, 96};
    p->exportFigure();
    QFile pdf(dir.filePath("plot.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    answers->exportas = {dir.filePath("missing/plot.png"), 640, 480, 96};
    p->exportFigure();
    QVERIFY(answers->messages.last().contains("Could not export"));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing/plot.png")));
  }
};

QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
