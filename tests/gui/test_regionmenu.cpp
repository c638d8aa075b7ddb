// The Region menu driven through the main window (offscreen): the analysis
// appended with its progress dialog, Cancel, and the L-moment diagram.
#include <QAction>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/mainwindow.hpp"
#include "gui/regional.hpp"
#include "plots/lmomdiagram.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

using Answers = OpenAnswers;

// Converts the report to QStrings on each call, so a check made after more output sees the lines
// added since.
QStringList lines(const MainWindow& w) {
  QStringList out;
  for (const auto& l : w.report().lines()) out << QString::fromStdString(l);
  return out;
}

// Looks for a substring within single lines, so a phrase split over two report lines is not found.
bool has(const MainWindow& w, const QString& text) {
  for (const QString& l : lines(w))
    if (l.contains(text)) return true;
  return false;
}

}  // namespace

// Each test builds its own MainWindow, finds the RegionMenu child in it, triggers an action and
// reads the outcome from the report, the menu's state or the figure. Runs go on in the background,
// so the tests wait for a result instead of reading it straight after the trigger.
class TestRegionMenu : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once before the other slots; the handler that was installed before is kept
  // in testlog.
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

  void menuIsThere() {
    MainWindow w(std::make_unique<Answers>());
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    QVERIFY(menus.contains(QStringLiteral("&Region")));
    auto* r = w.findChild<RegionMenu*>();
    QVERIFY(r);
    QCOMPARE(r->analysisAction()->text(), QStringLiteral("Regional &Analysis"));
    QCOMPARE(r->diagramAction()->text(), QStringLiteral("L-moment &Diagram"));
    // Every item of the menu, and of its submenu, has a mnemonic, none twice.
    QMenu* menu = w.menu("Region");
    for (QMenu* m : {menu, menu->actions().last()->menu()}) {
      QVERIFY(m);
      // A fresh set for each menu: a letter may recur between the menu and its submenu, but not
      // within one of them.
      QSet<QChar> keys;
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0 && amp + 1 < a->text().size(), qPrintable(a->text()));
        // Lower case makes the comparison blind to case: "Regional &Analysis" has its ampersand at
        // index 9, so the key is "A" at index 10, stored as "a".
        const QChar key = a->text()[amp + 1].toLower();
        QVERIFY2(!keys.contains(key), qPrintable(a->text()));
        keys << key;
      }
    }
    // The threads setting: all cores unless another count is ticked.
    QCOMPARE(r->threads, 0);
    QAction* one = nullptr;
    for (QAction* a : w.findChildren<QAction*>())
      if (a->text() == QStringLiteral("&1") && a->isCheckable()) one = a;
    QVERIFY(one);
    one->trigger();
    QCOMPARE(r->threads, 1);
    // Without a file: a notice, nothing run.
    r->analysisAction()->trigger();
    QVERIFY(has(w, QStringLiteral("Please choose an input file first")));
    QVERIFY(!r->running());
  }

  void analysisAppendsTheReport() {
    auto answers = std::make_unique<Answers>();
    // The path must be queued before the move below, which hands the answers to the window and
    // leaves this pointer null.
    answers->opens << QString::fromLatin1(ZORV_TEST_DATA "/us_mi_southwest.dat");
    MainWindow w(std::move(answers));
    w.fileButton()->click();
    QVERIFY(settle(w));  // the load runs on the window's worker
    auto* r = w.findChild<RegionMenu*>();
    r->nsim = 300;
    // Counted after the load has settled, so that the lines of the load are not taken for lines of
    // the analysis.
    const size_t before = w.report().size();
    r->analysisAction()->trigger();
    // A short run may already be over here, so the progress dialog and the disabled action are
    // checked only while it is running.
    QVERIFY(r->running() || has(w, QStringLiteral("Accuracy")));
    if (r->running()) {
      QVERIFY(r->progress());
      QVERIFY(!r->analysisAction()->isEnabled());
    }
    // The wait keeps the event loop turning and ends as soon as both conditions hold, at most 20
    // seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(!r->running() && has(w, QStringLiteral("Accuracy")), 20000);
    QVERIFY(w.report().size() > before + 40);
    QVERIFY(has(w, QStringLiteral("Regional L-moment analysis of")));
    QVERIFY(has(w, QStringLiteral("H1 (L-CV)")));
    QVERIFY(r->analysisAction()->isEnabled());
    QVERIFY(!r->progress());
    // the return periods of the window are those of the table
    QVERIFY(has(w, QStringLiteral("T = 200")));
  }

  void cancelStopsTheRun() {
    auto answers = std::make_unique<Answers>();
    answers->opens << QString::fromLatin1(ZORV_TEST_DATA "/us_mi_southwest.dat");
    MainWindow w(std::move(answers));
    w.fileButton()->click();
    QVERIFY(settle(w));  // the load runs on the window's worker
    auto* r = w.findChild<RegionMenu*>();
    // Many simulations on a single thread keep the run busy long enough to be cancelled midway.
    r->nsim = 1000000;
    r->threads = 1;
    r->analysisAction()->trigger();
    QVERIFY(r->running());
    QVERIFY(r->progress());
    r->progress()->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!r->running() && has(w, QStringLiteral("Regional analysis cancelled")), 20000);
    // The completed analysis prints this word, so its absence shows that no results followed the
    // cancellation.
    QVERIFY(!has(w, QStringLiteral("Accuracy")));
  }

  void closingDuringARunWaitsForIt() {
    auto answers = std::make_unique<Answers>();
    answers->opens << QString::fromLatin1(ZORV_TEST_DATA "/us_mi_southwest.dat");
    // Held by pointer so that the window can be destroyed in mid-run; r dangles after the reset
    // and must not be used.
    auto w = std::make_unique<MainWindow>(std::move(answers));
    w->fileButton()->click();
    QVERIFY(settle(*w));
    auto* r = w->findChild<RegionMenu*>();
    r->nsim = 1000000;
    r->analysisAction()->trigger();
    QVERIFY(r->running());
    w.reset();  // no crash, no hang: the run is cancelled and joined
  }

  void diagramShowsTheSites() {
    auto answers = std::make_unique<Answers>();
    answers->opens << QString::fromLatin1(ZORV_TEST_DATA "/us_mi_southwest.dat");
    MainWindow w(std::move(answers));
    w.fileButton()->click();
    QVERIFY(settle(w));  // the load runs on the window's worker
    w.findChild<RegionMenu*>()->diagramAction()->trigger();
    PlotWindow* p = w.plots().window(lmomdiagramwindow);
    QVERIFY(p);
    const Figure& f = p->figure();
    QCOMPARE(f.xlabel, std::string("L-skewness t3"));
    size_t points = 0;
    bool glo = false;
    for (const auto& s : f.series) {
      // Discordant sites form a series of their own, so both are summed to reach the 42 sites of
      // the file.
      if (s.legend == "Sites" || s.legend == "Discordant sites") points += s.x.size();
      glo = glo || s.legend == "GLO";
    }
    QCOMPARE(points, size_t(42));
    QVERIFY(glo);
  }
};

QTEST_MAIN(TestRegionMenu)
#include "test_regionmenu.moc"
