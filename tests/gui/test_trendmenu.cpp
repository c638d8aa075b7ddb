// The Trends menu driven through the main window (offscreen): the trend table,
// report lines and slope chart; the non-stationary fit and its levels figure.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QtTest>

#include "gui/mainwindow.hpp"
#include "gui/plotwindow.hpp"
#include "gui/trendmenu.hpp"
#include "plots/trendplot.hpp"
#include "records/read.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

bool has(const MainWindow& w, const QString& text) {
  for (const auto& l : w.report().lines())
    if (QString::fromStdString(l).contains(text)) return true;
  return false;
}

QString rec(const char* name) { return QStringLiteral(ZORV_TEST_DATA "/records/") + name; }

}  // namespace

class TestTrendMenu : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

  void trendTestsFillTableReportAndChart() {
    MainWindow w(std::make_unique<OpenAnswers>());
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    QVERIFY(menus.contains(QStringLiteral("Trends")));
    auto* t = w.findChild<TrendMenu*>();
    QVERIFY(t);
    // Without a file: a notice, nothing run.
    t->trendAction()->trigger();
    QVERIFY(has(w, QStringLiteral("Please choose a record file first")));
    t->recordfile = rec("uk_thames_amax.csv");
    t->trendAction()->trigger();
    QVERIFY(has(w, QStringLiteral("Trend tests: Mann-Kendall")));
    QVERIFY(has(w, QStringLiteral("field significance p =")));
    QVERIFY(t->tableWindow());
    QCOMPARE(t->tableWindow()->table->rowCount(), 42);
    QCOMPARE(t->tableWindow()->table->item(0, 0)->text(), QStringLiteral("39001"));
    QCOMPARE(t->tableWindow()->table->item(0, 3)->text(), QStringLiteral("1006"));
    QVERIFY(w.plots().window(slopechartwindow));
    // A file that does not read: its message, no crash.
    t->recordfile = rec("no_such.csv");
    t->trendAction()->trigger();
    QVERIFY(has(w, QStringLiteral("no_such.csv")));
  }

  void nonstationaryFitAndLevels() {
    MainWindow w(std::make_unique<OpenAnswers>());
    auto* t = w.findChild<TrendMenu*>();
    t->recordfile = rec("portw_tmx1.csv");
    // The dialog offers the station's covariates.
    const records::Collection c = records::read_records(t->recordfile.toStdString());
    NsDialog d(c);
    QCOMPARE(d.covariate->count(), 2);
    QCOMPARE(d.covariate->itemText(1), QStringLiteral("AOindex"));
    d.covariate->setCurrentIndex(1);
    const auto ch = d.choice();
    QVERIFY(ch);
    QCOMPARE(QString::fromStdString(ch->model.name()), QStringLiteral("gev(mu~AOindex)"));
    t->runNonstationary(*ch);
    QVERIFY(has(w, QStringLiteral("gev(mu~AOindex) by maximum likelihood")));
    QVERIFY(has(w, QStringLiteral("not a T-year event")));
    QVERIFY(w.plots().window(levelplotwindow));
    d.periods->setText(QStringLiteral("0.5"));
    QVERIFY(!d.choice());
  }
};

QTEST_MAIN(TestTrendMenu)
#include "test_trendmenu.moc"
