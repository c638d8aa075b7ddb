// Bulletin 17C... driven through the main window (offscreen): the options
// dialog, the report, the frequency table and the probability plot.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QDockWidget>
#include <QTableView>
#include <cmath>
#include <map>
#include <QtTest>

#include "gui/b17cmenu.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

QStringList tsvlines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// Looks for a fragment of a line, so a test need not know the numbers or padding around it.
bool has(const MainWindow& w, const QString& text) {
  for (const auto& l : w.report().lines())
    if (QString::fromStdString(l).contains(text)) return true;
  return false;
}

}  // namespace

// Each test that analyses builds its own window, finds the menu object in it and calls analyse
// directly, without the file dialog. The report and the tables are read straight after the call,
// with no settle, so these tests rely on analyse having finished when it returns.
class TestB17cMenu : public QObject {
  Q_OBJECT
 private slots:
  // The handler replaced here is kept so that quietplatform can pass on what it does not drop.
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

  // read returns an empty string when the entries are accepted and the reason when they are not.
  // The same o, file and id are filled again by each call.
  void dialogReadsAndRefusesOptions() {
    B17cDialog bad(QStringLiteral("/nonexistent.csv"), b17c::Options{});
    b17c::Options o;
    std::string file, id;
    QVERIFY(!bad.read(o, file, id).empty());
    QVERIFY(!bad.fileerror->text().isEmpty());
    const QString ex4 = QString::fromLatin1(ZORV_TEST_DATA "/records/b17c_ex4_arkansas.csv");
    B17cDialog d(ex4, b17c::Options{});
    QVERIFY(d.read(o, file, id).empty());
    QCOMPARE(id, std::string("07099500"));
    QVERIFY(o.skew == b17c::SkewMode::Station && o.lowoutlier == b17c::LowOutlier::Auto);
    QVERIFY(!d.regional->isEnabled());
    // Index 1 brings the regional skew into play. Its box is disabled before that and enabled by
    // the change itself.
    d.skew->setCurrentIndex(1);
    QVERIFY(d.regional->isEnabled());
    d.regional->setText(QStringLiteral("0.44"));
    QVERIFY(!d.read(o, file, id).empty());  // no MSE
    // With the MSE filled in, the threshold is the only entry left to refuse, so the message must
    // be about the flow.
    d.mse->setText(QStringLiteral("0.078"));
    d.low->setCurrentIndex(2);
    d.threshold->setText(QStringLiteral("-5"));
    QVERIFY(QString::fromStdString(d.read(o, file, id)).contains(QStringLiteral("positive flow")));
    d.threshold->setText(QStringLiteral("782"));
    d.guard->setChecked(true);
    QVERIFY(d.read(o, file, id).empty());
    QVERIFY(o.skewguard);
    QCOMPARE(o.regionalskew, 0.44);
    QCOMPARE(o.threshold, 782.0);
    // Pictures are saved only when the variable is set; its value is the start of their path.
    if (qEnvironmentVariableIsSet("ZORV_B17C_SHOT")) d.grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_dialog.png");
  }

  void analysisShowsReportTableAndPlot() {
    MainWindow w(std::make_unique<OpenAnswers>());
    auto* m = w.findChild<B17cMenu*>();
    QVERIFY(m);
    QCOMPARE(m->action()->text(), QStringLiteral("&Bulletin 17C..."));
    const std::string ex4 = ZORV_TEST_DATA "/records/b17c_ex4_arkansas.csv";
    // 0709 is the beginning of the real identifier 07099500, so this also shows that a partial
    // identifier is not accepted. The failure leaves a report line and no table.
    m->analyse(ex4, "0709", b17c::Options{});
    QVERIFY(has(w, QStringLiteral("no station 0709")));
    QVERIFY(!w.tableView("b17c frequency"));
    m->analyse(ex4, "07099500", b17c::Options{});
    QVERIFY(has(w, QStringLiteral("840 years with information")));
    TableView* t = w.tableView("b17c frequency");
    QVERIFY(t);
    QCOMPARE(t->table().rows.size(), size_t(15));
    // Q(0.01) and its limits: the published 39,800 and the peer's 29470, 56500 (within 2%).
    const QStringList q01 = tsvlines(t->copytext())[13].split('\t');
    QCOMPARE(q01[0], QStringLiteral("0.010"));
    // 39780 is the published 39,800 before rounding to three figures.
    QCOMPARE(q01[2].toDouble(), 39780.0);
    // Limits are compared as ratios: 2% of 29470 lets through about 28881 to 30059.
    QVERIFY(std::fabs(q01[3].toDouble() / 29470 - 1) < 0.02);
    QVERIFY(std::fabs(q01[4].toDouble() / 56500 - 1) < 0.02);
    QCOMPARE(w.tableDock("b17c frequency")->windowTitle(),
             QStringLiteral("Bulletin 17C frequency table, station 07099500"));
    if (qEnvironmentVariableIsSet("ZORV_B17C_SHOT")) {
      t->grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_table.png");
      w.resize(1300, 900);
      w.show();
      // The event loop has to run for a while so that the shown window is laid out and painted
      // before it is grabbed.
      QTest::qWait(300);
      w.grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_window.png");
    }
  }

  // Orestimba with the published threshold L = 782: the published quantiles,
  // the test's p-values of the note, and the 30 flows below the threshold.
  void orestimbaTablesCopyTheirRows() {
    MainWindow w(std::make_unique<OpenAnswers>());
    auto* m = w.findChild<B17cMenu*>();
    b17c::Options o;
    o.lowoutlier = b17c::LowOutlier::Fixed;
    o.threshold = 782;
    m->analyse(ZORV_TEST_DATA "/records/b17c_ex2_orestimba.csv", "11274500", o);
    TableView* t = w.tableView("b17c frequency");
    QVERIFY(t);
    const QStringList lines = tsvlines(t->copytext());
    // The column numbers used below (2 the estimate, 3 and 4 its limits) rest on this header.
    QCOMPARE(lines[0], QStringLiteral("AEP\tT (yr)\tEstimate\tLower (5%)\tUpper (95%)"));
    const std::map<QString, double> published{{"0.500", 1339}, {"0.200", 4026}, {"0.100", 6328}, {"0.040", 9426},
                                              {"0.020", 11690}, {"0.010", 13820}, {"0.005", 15800}, {"0.002", 18150}};
    int found = 0;
    for (const QString& l : lines) {
      const QStringList c = l.split('\t');
      const auto it = published.find(c[0]);
      // The header and the probabilities without a published value are passed over. The count
      // after the loop makes sure that this did not skip one of the eight.
      if (it == published.end()) continue;
      ++found;
      QVERIFY2(std::fabs(c[2].toDouble() / it->second - 1) < 0.001, qPrintable(l));
      QVERIFY2(c[3].toDouble() < c[2].toDouble() && c[2].toDouble() < c[4].toDouble(), qPrintable(l));
    }
    QCOMPARE(found, 8);
    // Sorted by the estimate, largest first: the rarest AEP on top.
    t->view()->sortByColumn(2, Qt::DescendingOrder);
    // The copied text follows the order of the view, not that in which the rows were made.
    QCOMPARE(tsvlines(t->copytext())[1].section('\t', 0, 0), QStringLiteral("0.002"));

    TableView* g = w.tableView("b17c mgbt");
    QVERIFY(g);
    std::map<int, double> p;
    int low = 0;
    for (const auto& row : g->table().rows) {
      p[static_cast<int>(row[0].value)] = row[3].value;
      low += row[4].text == "yes";
    }
    QCOMPARE(low, 30);
    // A k absent from the table reads as 0 from the map, which gives a deviation of 1 and fails.
    for (const auto& [k, ref] : std::map<int, double>{{30, 0.0004781}, {31, 0.03322}, {37, 0.01429}, {38, 0.0048691}})
      QVERIFY2(std::fabs(p[k] / ref - 1) < 1e-3, qPrintable(QString::number(k)));
  }
};

QTEST_MAIN(TestB17cMenu)
#include "test_b17cmenu.moc"
