// "Session" / "Confidence Intervals...": the dialog alone, and through the
// main window, whose next report gains the interval columns.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include <QProgressDialog>

#include "distributions/family.hpp"
#include "gui/cidialog.hpp"
#include "uncertainty/intervals.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

using Answers = OpenAnswers;

// Drops the mnemonic marks, so "&Session" compares equal to "Session". The text is taken by value
// because remove() edits it in place.
QString plain(QString t) { return t.remove(QLatin1Char('&')); }

// Looks one level deep, with both names given without "&". Bar entries that have no menu are
// skipped, and null means that no item matched.
QAction* findaction(QMainWindow& w, const QString& menu, const QString& item) {
  for (QAction* m : w.menuBar()->actions())
    if (plain(m->text()) == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (plain(a->text()) == item) return a;
  return nullptr;
}

// Answers the next interval dialog, whenever it opens.
void answerci(int method, int B) {
  // Arm this before triggering the menu item, so that the timer is already polling when the dialog
  // opens. It makes one attempt only: a method and count that the dialog refuses would leave it
  // open with nobody left to answer.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, method, B] {
    auto* d = qobject_cast<CiDialog*>(QApplication::activeModalWidget());
    // Until a CiDialog is the active modal widget, a tick does nothing and the next one comes 5 ms
    // later.
    if (!d) return;
    d->methodBox()->setCurrentIndex(method);
    d->resamplesBox()->setValue(B);
    d->accept();
    // The timer is still emitting timeout here, so its deletion waits for the event loop.
    timer->deleteLater();
  });
  timer->start(5);
}

}  // namespace

// QtTest runs the private slots as tests, initTestCase() first. Each test builds its own dialog or
// window, so none depends on what another left behind.
class TestCiDialog : public QObject {
  Q_OBJECT
 private slots:
  // testlog keeps the handler that was installed before quietplatform.
  void initTestCase() { testlog = qInstallMessageHandler(quietplatform); }

  void controlsGiveTheSettings() {
    CiSettings start;
    CiDialog d(start);
    QCOMPARE(d.methodBox()->currentIndex(), 0);
    QCOMPARE(d.levelBox()->value(), 90.0);
    QVERIFY(!d.resamplesBox()->isEnabled());
    d.methodBox()->setCurrentIndex(1);
    QVERIFY(d.resamplesBox()->isEnabled());
    d.levelBox()->setValue(95);
    d.resamplesBox()->setValue(500);
    d.seedEdit()->setText(QStringLiteral("42"));
    CiSettings s = d.settings();
    QCOMPARE(s.method, 1);
    // The box holds a percentage and the settings a fraction: 95 becomes 0.95.
    QCOMPARE(s.level, 0.95);
    QCOMPARE(s.B, 500);
    QCOMPARE(s.seed, std::uint64_t(42));
    d.seedEdit()->setText(QStringLiteral("forty-two"));  // not a number: the seed stays
    // The fallback is the seed the dialog was built with, not the 42 read just before.
    QCOMPARE(d.settings().seed, start.seed);
  }

  // The rule of the command line: OK is refused below the resamples the
  // level needs, and a note says why; below 1000 the note warns.
  void tooFewResamplesAreRefused() {
    CiSettings start;
    start.method = 1;
    CiDialog d(start);
    d.resamplesBox()->setValue(1);
    QVERIFY(!d.okButton()->isEnabled());
    QCOMPARE(d.noteLabel()->text(), QString::fromStdString(resamplesrefusal(1, 0.9)));
    d.accept();
    // A dialog's result starts as Rejected, so an accept() that went through would show here as
    // Accepted.
    QCOMPARE(d.result(), int(QDialog::Rejected));  // Return on a refused count does nothing
    d.resamplesBox()->setValue(19);
    QVERIFY(d.okButton()->isEnabled());
    QCOMPARE(d.noteLabel()->text(), QString::fromStdString(resampleswarning(19)));
    // 19 resamples passed at 90% with a warning; the same 19 are refused at 95%.
    d.levelBox()->setValue(95);  // the level raises the least count
    QVERIFY(!d.okButton()->isEnabled());
    d.resamplesBox()->setValue(1000);
    QVERIFY(d.okButton()->isEnabled());
    // The dialog is never shown, so isVisible() would be false whatever the note's state;
    // isHidden() tells whether the note itself was hidden.
    QVERIFY(d.noteLabel()->isHidden());
    d.resamplesBox()->setValue(1);
    d.methodBox()->setCurrentIndex(2);  // profile likelihood: no resamples to count
    QVERIFY(d.okButton()->isEnabled());
  }

  void cancelStopsALongRun() {
    QWidget parent;
    // Named so that it lives through bootstrap(); a temporary would be destroyed before the run
    // began.
    const CiProgress progress(&parent);
    bool shown = false;
    // Set up beforehand because bootstrap() holds this thread until it returns; the timer fires
    // only if events are processed during the run.
    QTimer::singleShot(100, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w)) {
          shown = true;
          d->cancel();
        }
    });
    CiOptions o;
    // The largest count keeps the run going past the 100 ms at which the timer looks for the
    // progress window.
    o.B = maxresamples;
    const QuantileIntervals r = bootstrap({family("gev"), 1, 1, 0, 1}, {100, 30, -0.1}, 50, {0.99}, o);
    QVERIFY(shown);
    QVERIFY(r.cancelled);
    QCOMPARE(QString::fromStdString(r.note), QStringLiteral("cancelled"));
  }

  void menuItemTurnsTheIntervalsOn() {
    QTemporaryDir dir;
    const std::string file = writeregion(dir.filePath(QStringLiteral("r.dat")), "Region");
    auto a = std::make_unique<Answers>();
    // The window takes ownership of the answers; this pointer serves to queue more of them while w
    // lives.
    Answers* answers = a.get();
    MainWindow w(std::move(a));
    answers->opens << QString::fromStdString(file);
    w.fileButton()->click();
    QVERIFY(settle(w));
    QAction* item = findaction(w, QStringLiteral("Session"), QStringLiteral("Confidence Intervals..."));
    QVERIFY(item);
    // Only lines added after this point are searched, so the report from loading the file cannot
    // satisfy the checks.
    const size_t before = w.report().size();
    answerci(1, 100);
    item->trigger();
    QVERIFY(settle(w));
    QCOMPARE(w.settings().ci.method, 1);
    QCOMPARE(w.settings().ci.B, 100);
    bool columns = false, note = false;
    for (size_t k = before; k < w.report().size(); ++k) {
      // answerci() leaves the level alone, so the heading carries the default 90%.
      columns = columns || w.report().lines()[k].find("90% lower") != std::string::npos;
      note = note || w.report().lines()[k].find("Parametric bootstrap") != std::string::npos;
    }
    QVERIFY(columns);
    QVERIFY(note);
  }

  // The analysis runs on the window's worker: its progress window's Cancel
  // stops the intervals, and the report says so.
  void cancelInTheWindow() {
    QTemporaryDir dir;
    const std::string file = writeregion(dir.filePath(QStringLiteral("r.dat")), "Region");
    auto a = std::make_unique<Answers>();
    Answers* answers = a.get();
    MainWindow w(std::move(a));
    answers->opens << QString::fromStdString(file);
    w.fileButton()->click();
    QVERIFY(settle(w));
    answerci(1, maxresamples);
    findaction(w, QStringLiteral("Session"), QStringLiteral("Confidence Intervals..."))->trigger();
    bool shown = false;
    QDeadlineTimer deadline(20000);
    while (!shown && !deadline.hasExpired()) {
      // Waiting runs the event loop, which lets the progress window appear; the deadline ends the
      // search after 20 seconds if it never does.
      QTest::qWait(20);
      for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(t)) {  // shown or still waiting its minimum duration
          shown = true;
          d->cancel();
        }
    }
    QVERIFY(shown);
    // The report is read only once the window has settled after the cancel.
    QVERIFY(settle(w, 60000));
    const auto& lines = w.report().lines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("No confidence intervals: cancelled") != std::string::npos;
    }));
  }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestCiDialog)
#include "test_cidialog.moc"
