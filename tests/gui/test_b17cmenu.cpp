// Bulletin 17C... driven through the main window (offscreen): the options
// dialog, the report, the frequency table and the probability plot.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QtTest>

#include "gui/b17cmenu.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

bool has(const MainWindow& w, const QString& text) {
  for (const auto& l : w.report().lines())
    if (QString::fromStdString(l).contains(text)) return true;
  return false;
}

}  // namespace

class TestB17cMenu : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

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
    d.skew->setCurrentIndex(1);
    QVERIFY(d.regional->isEnabled());
    d.regional->setText(QStringLiteral("0.44"));
    QVERIFY(!d.read(o, file, id).empty());  // no MSE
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
    if (qEnvironmentVariableIsSet("ZORV_B17C_SHOT")) d.grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_dialog.png");
  }

  void analysisShowsReportTableAndPlot() {
    MainWindow w(std::make_unique<OpenAnswers>());
    auto* m = w.findChild<B17cMenu*>();
    QVERIFY(m);
    QCOMPARE(m->action()->text(), QStringLiteral("&Bulletin 17C..."));
    const std::string ex4 = ZORV_TEST_DATA "/records/b17c_ex4_arkansas.csv";
    m->analyse(ex4, "0709", b17c::Options{});
    QVERIFY(has(w, QStringLiteral("no station 0709")));
    QVERIFY(!m->table());
    m->analyse(ex4, "07099500", b17c::Options{});
    QVERIFY(has(w, QStringLiteral("840 years with information")));
    QVERIFY(m->table());
    QCOMPARE(m->table()->rowCount(), 15);
    QCOMPARE(m->table()->item(12, 2)->text(), QStringLiteral("39780"));
    if (qEnvironmentVariableIsSet("ZORV_B17C_SHOT")) {
      m->table()->grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_table.png");
      w.resize(1300, 900);
      w.show();
      QTest::qWait(300);
      w.grab().save(qEnvironmentVariable("ZORV_B17C_SHOT") + "_window.png");
    }
  }
};

QTEST_MAIN(TestB17cMenu)
#include "test_b17cmenu.moc"
