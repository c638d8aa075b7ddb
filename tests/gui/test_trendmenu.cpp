// The Trends menu driven through the main window (offscreen): the trend table,
// report lines and slope chart; the non-stationary fit and its levels figure.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <cmath>
#include <QtTest>

#include "gui/mainwindow.hpp"
#include "gui/plotwindow.hpp"
#include "gui/trendmenu.hpp"
#include "plots/trendplot.hpp"
#include "records/read.hpp"
#include "trend/trendtests.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

bool has(const MainWindow& w, const QString& text) {
  for (const auto& l : w.report().lines())
    if (QString::fromStdString(l).contains(text)) return true;
  return false;
}

QStringList tsvlines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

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
    // One row per station; S counted pair by pair from the record itself.
    TableView* tv = w.tableView("trend");
    QVERIFY(tv);
    const Table& tab = tv->table();
    QCOMPARE(tab.rows.size(), size_t(42));
    QCOMPARE(tab.columns[3], std::string("MK S"));
    const records::Collection c = records::read_records(t->recordfile.toStdString());
    for (size_t i : {size_t(0), size_t(17), size_t(41)}) {
      const trend::Series s = trend::series(c.stations[i]);
      double S = 0;
      for (size_t a = 0; a < s.values.size(); ++a)
        for (size_t b = a + 1; b < s.values.size(); ++b) S += (s.values[b] > s.values[a]) - (s.values[b] < s.values[a]);
      QCOMPARE(tab.rows[i][0].text, c.stations[i].id);
      QCOMPARE(tab.rows[i][1].value, double(s.values.size()));
      QCOMPARE(tab.rows[i][3].value, S);
    }
    QCOMPARE(tab.rows[0][3].value, 1006.0);
    // Sorted by p, the copy starts with the smallest p.
    tv->view()->sortByColumn(5, Qt::AscendingOrder);
    double pmin = 2;
    for (const auto& r : tab.rows)
      if (std::isfinite(r[5].value)) pmin = std::min(pmin, r[5].value);
    const QStringList first = tsvlines(tv->copytext())[1].split('\t');
    QCOMPARE(first[5], QString::number(pmin, 'f', 4));
    // The Hamed-Rao columns appear when asked for.
    t->hamedrao = true;
    t->trendAction()->trigger();
    QCOMPARE(w.tableView("trend")->table().columns[6], std::string("z* (HR)"));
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
    // The levels table: T = 100 at each row's AO value against the published
    // fit (mu0 15.25384, mu1 1.151878, sigma 2.680961, xi -0.181282).
    TableView* lv = w.tableView("nonstationary levels");
    QVERIFY(lv);
    const Table& lt = lv->table();
    QCOMPARE(lt.columns[2], std::string("AOindex"));
    int checked = 0;
    for (const auto& r : lt.rows) {
      if (r[1].value != 100) continue;
      const double xi = -0.181282, y = -std::log(1 - 0.01);
      const double z = 15.25384 + 1.151878 * r[2].value + 2.680961 / xi * (std::pow(y, -xi) - 1);
      QVERIFY2(std::fabs(r[3].value - z) < 0.02, qPrintable(QString::number(r[3].value)));
      QVERIFY(r[5].value < r[3].value && r[3].value < r[6].value);
      ++checked;
    }
    QVERIFY(checked >= 2);
    d.periods->setText(QStringLiteral("0.5"));
    QVERIFY(!d.choice());
  }
};

QTEST_MAIN(TestTrendMenu)
#include "test_trendmenu.moc"
