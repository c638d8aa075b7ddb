// The station and distribution choosers, alone and through the main window's
// "Compare" menu with their answers injected.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <fstream>

#include "distributions/family.hpp"
#include "gui/dialogs.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

// Stands in for the user. Station answers are used up one per call, in order, while ticked is
// given again at each call until a test changes it. The lists offered are recorded so that a test
// can check what the window asked.
struct Answers : Dialogs {
  QStringList opens;
  std::vector<std::vector<int>> stations;
  std::vector<bool> ticked;
  QList<QStringList> stationids, distlabels;
  QString openFile(const QString&) override { return opens.isEmpty() ? QString() : opens.takeFirst(); }
  QString saveFile(const QString&, const QString&) override { return {}; }
  void message(const QString&, const QString&) override {}
  std::vector<int> chooseStations(const QStringList& ids) override {
    stationids << ids;
    // With no answer left the chooser gives an empty list, the same as a cancelled dialog.
    if (stations.empty()) return {};
    auto v = stations.front();
    stations.erase(stations.begin());
    return v;
  }
  std::vector<bool> chooseDistributions(const QStringList& labels) override {
    distlabels << labels;
    return ticked;
  }
};

// Takes hidden rows too, so it suits the list of chosen stations but not a filtered one.
QStringList texts(const QListWidget* l) {
  QStringList v;
  for (int k = 0; k < l->count(); ++k) v << l->item(k)->text();
  return v;
}

// The click goes to the viewport because visualItemRect is in its coordinates and it receives the
// mouse events of the list. Rows count from 0.
void clickrow(QListWidget* l, int row) {
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
}

QStringList reportlines(const MainWindow& w) {
  QStringList out;
  for (const auto& l : w.report().lines()) out << QString::fromStdString(l);
  return out;
}

}  // namespace

// The first tests work on the dialog objects directly, then QtDialogs is run with its real modal
// wait, and the last one drives the whole window with the answers of Answers in place of dialogs.
class TestChoosers : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Written once before the tests, in a folder that is removed together with this object.
  QString datafile;

 private slots:
  void initTestCase() {
    testlog = qInstallMessageHandler(quietplatform);
    QVERIFY(dir.isValid());
    datafile = dir.filePath("chooser.dat");
    writeregion(datafile, "Chooser Region");
  }

  void stationChooserLayout() {
    // Sizes in points become pixels at 96 per 72: 287.5 points give 383.3, so 383 pixels.
    StationChooser d({"1001", "1005", "1010"});
    // 287.5 points wide, not resizable.
    QCOMPARE(d.size(), QSize(383, 300));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(d.isModal());
    QCOMPARE(texts(d.stations()), (QStringList{"1001", "1005", "1010"}));
    // The heading is itself row 0 of the list, so its count is one more than the number of
    // stations chosen.
    QCOMPARE(texts(d.chosen()), QStringList{"Chosen Stations:"});
    QStringList labels;
    for (auto* l : d.findChildren<QLabel*>()) labels << l->text();
    QCOMPARE(labels, QStringList{"Choose Stations To Compare"});
    QCOMPARE(d.okButton()->text(), QString("OK"));
    QCOMPARE(d.cancelButton()->text(), QString("Cancel"));
    // Buttons of 50 x 20 points, 5 points above the bottom: Cancel at 32.5, OK
    // at 157.5.
    QCOMPARE(d.cancelButton()->geometry(), QRect(43, 266, 67, 27));
    // 157.5 points are 210 pixels. In the same way 32.5 gives 43, and 50 x 20 gives 67 x 27. The
    // top at 266 plus 27 leaves 7 pixels below, the 5 points rounded.
    QCOMPARE(d.okButton()->geometry().x(), 210);
    // Everything inside the dialog, nothing on top of anything else.
    QList<QWidget*> parts{d.filterBox(), d.stations(), d.chosen(), d.selectAllButton(), d.clearButton(),
                          d.cancelButton(), d.okButton()};
    // Compares each widget with each other one, so a part added to the dialog is covered only once
    // it is in this list.
    for (QWidget* a : parts) {
      QVERIFY(d.rect().contains(a->geometry()));
      for (QWidget* b : parts)
        if (a != b) QVERIFY2(!a->geometry().intersects(b->geometry()), qPrintable(a->metaObject()->className()));
    }
  }

  // A large region: the filter narrows the list, "Select all" takes what it
  // shows, "Clear" empties the choice; the lists scroll.
  void stationChooserFilterSelectAllAndClear() {
    QStringList ids;
    // Runs from 10200000 to 10330600 in steps of 100, so a prefix of five digits stands for ten
    // stations.
    for (int k = 0; k < 1307; ++k) ids << QString::number(10200000 + 100 * k);
    StationChooser d(ids);
    d.show();
    QVERIFY(d.stations()->verticalScrollBar()->maximum() > 0);
    QTest::keyClicks(d.filterBox(), "10305");
    QStringList shown;
    // The filter hides rows and does not remove them, so count still covers the whole region and
    // visibility has to be asked row by row.
    for (int k = 0; k < d.stations()->count(); ++k)
      if (!d.stations()->item(k)->isHidden()) shown << d.stations()->item(k)->text();
    QCOMPARE(shown.size(), 10);  // 10305000 .. 10305900
    QCOMPARE(shown.front(), QString("10305000"));
    d.selectAllButton()->click();
    QCOMPARE(texts(d.chosen()), QStringList{"Chosen Stations:"} + shown);
    d.clearButton()->click();
    QCOMPARE(texts(d.chosen()), QStringList{"Chosen Stations:"});
    // Emptying the filter shows the hidden rows again, and the next "Select all" then takes the
    // whole region.
    d.filterBox()->clear();
    d.selectAllButton()->click();
    QCOMPARE(d.chosen()->count(), 1 + 1307);
    d.okButton()->click();
    QCOMPARE(d.result().size(), size_t(1307));
    // Results are station numbers from 1, not list rows, and the heading is not among them.
    QCOMPARE(d.result().front(), 1);
    QCOMPARE(d.result().back(), 1307);
  }

  // Clicks are rows from 0 and results are station numbers from 1: clicks 2, 0, 2 choose stations
  // 3, 1, 3, which come back as 1, 3. The column names and types must match the QFETCH lines of
  // the test.
  void stationChooserCollectsOnceAscending_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<int>>("result");
    QTest::newRow("repeat kept once") << QStringList{"1001", "1005", "1010"} << QList<int>{2, 0, 2}
                                      << QStringList{"Chosen Stations:", "1001", "1010"} << QList<int>{1, 3};
    // The list shows character order; the result is in station order.
    QTest::newRow("character order") << QStringList{"999", "1001", "25"} << QList<int>{0, 1, 2}
                                     << QStringList{"Chosen Stations:", "1001", "25", "999"} << QList<int>{1, 2, 3};
    QTest::newRow("first choice appended") << QStringList{"7", "3"} << QList<int>{0}
                                           << QStringList{"Chosen Stations:", "7"} << QList<int>{1};
  }

  void stationChooserCollectsOnceAscending() {
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, result);
    StationChooser d(ids);
    d.show();
    // The dialog has been shown before this, since the clicks need rows that are laid out.
    for (int r : clicks) clickrow(d.stations(), r);
    QCOMPARE(texts(d.chosen()), shown);
    d.okButton()->click();
    const std::vector<int> got = d.result();
    QCOMPARE(QList<int>(got.begin(), got.end()), result);
  }

  void stationChooserCancelCloseOrNothingGivesNothing_data() {
    QTest::addColumn<QString>("how");
    // The row name is also the value that selects the way out of the dialog.
    for (const char* h : {"cancel", "close", "ok-empty"}) QTest::newRow(h) << QString(h);
  }

  void stationChooserCancelCloseOrNothingGivesNothing() {
    QFETCH(QString, how);
    StationChooser d({"1001", "1005"});
    d.show();
    // A station is chosen before cancelling or closing, so an empty result shows that the choice
    // was dropped and not merely that there was none.
    if (how != "ok-empty") clickrow(d.stations(), 1);
    if (how == "cancel") d.cancelButton()->click();
    else if (how == "close") d.close();
    else d.okButton()->click();
    QVERIFY(d.result().empty());
  }

  void distChooserBoxesAndProceed() {
    QStringList labels;
    // The position in the catalogue is the position of the box and, later, of its entry in the
    // vector of states.
    for (int k = 0; k < 13; ++k) labels << QString::fromUtf8(catalogue()[static_cast<size_t>(k)].checkbox);
    DistChooser d(labels);
    QCOMPARE(d.windowTitle(), QString("Compare Distributions"));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.boxes().size(), size_t(13));
    QCOMPARE(d.boxes()[0]->text(), QString("Generalized Extreme Value"));
    QCOMPARE(d.boxes()[12]->text(), QString("Log-Pearson Type-III"));
    QVERIFY(d.proceedButton()->font().bold());
    QCOMPARE(d.proceedButton()->text(), QString("Proceed"));
    bool labelled = false;
    // Other labels may exist; one with this text in bold is enough.
    for (auto* l : d.findChildren<QLabel*>()) labelled |= l->text() == "Choose Distributions" && l->font().bold();
    QVERIFY(labelled);
    // Boxes top to bottom in box order, none ticked.
    for (size_t k = 0; k < 13; ++k) {
      QVERIFY(!d.boxes()[k]->isChecked());
      if (k) QVERIFY(d.boxes()[k]->y() > d.boxes()[k - 1]->y());
    }
    d.show();
    d.boxes()[0]->click();
    d.boxes()[4]->click();
    d.proceedButton()->click();
    QVERIFY(!d.isVisible());
    std::vector<bool> want(13, false);
    want[0] = want[4] = true;
    // The states can still be read after "Proceed" has hidden the dialog. They hold one entry per
    // box, here true at 0 and 4.
    QCOMPARE(d.states(), want);
  }

  // The real dialogs wait modally; answered here from inside the wait.
  void qtDialogsWaitForTheAnswer() {
    QtDialogs q;
    // The timer must be set before the call that blocks. It fires inside the modal loop, when the
    // dialog is already the active modal widget.
    QTimer::singleShot(0, [] {
      auto* d = qobject_cast<StationChooser*>(QApplication::activeModalWidget());
      QVERIFY(d);
      clickrow(d->stations(), 1);
      d->okButton()->click();
    });
    // Row 1 is the second station, hence 2.
    QCOMPARE(q.chooseStations({"1001", "1005"}), std::vector<int>{2});

    // "Proceed" gives what is ticked; Cancel, Escape and closing give nothing.
    QTimer::singleShot(0, [] {
      auto* d = qobject_cast<DistChooser*>(QApplication::activeModalWidget());
      QVERIFY(d);
      d->boxes()[1]->click();
      d->proceedButton()->click();
    });
    QCOMPARE(q.chooseDistributions({"A", "B", "C"}), (std::vector<bool>{false, true, false}));
    // Escape is tried on the dialog and on a check box, where the key has to travel up to the
    // dialog.
    const std::vector<std::function<void(DistChooser*)>> cancels{
        [](DistChooser* d) { d->cancelButton()->click(); },
        [](DistChooser* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](DistChooser* d) { QTest::keyClick(d->boxes()[0], Qt::Key_Escape); },
        [](DistChooser* d) { d->close(); }};
    for (const auto& cancel : cancels) {
      // Capturing by reference holds because chooseDistributions does not return before this
      // handler has closed the dialog, still within the same turn of the loop.
      QTimer::singleShot(0, [&cancel] {
        auto* d = qobject_cast<DistChooser*>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->boxes()[1]->click();
        cancel(d);
      });
      // Box 1 was ticked first, so the tick must be lost. Cancelling gives an empty vector, not
      // three times false, and so differs from "Proceed" with nothing ticked.
      QVERIFY(q.chooseDistributions({"A", "B", "C"}).empty());
    }
  }

  // One long session in a single window: each step builds on the file, the selections and the
  // plots left by the one before. Every action is followed by settle, because the analyses run off
  // the GUI thread and their results are not there when the trigger returns.
  void compareMenuRunsTheChosenCommands() {
    auto a = std::make_unique<Answers>();
    // The window takes over the object, so this plain pointer is the way to change the answers
    // later. It is valid as long as w lives.
    Answers* answers = a.get();
    MainWindow w(std::move(a));
    w.show();
    answers->opens << datafile;
    w.fileButton()->click();
    QVERIFY(settle(w));
    QVERIFY(reportlines(w).contains("Station: 1001"));
    QVERIFY(w.sitesAction()->isEnabled());
    QVERIFY(w.distsAction()->isEnabled());
    QVERIFY(!w.fitTestAction()->isEnabled());  // ML is selected

    // Distributions: the chooser offers the 13 check-box labels; window 5.
    answers->ticked = std::vector<bool>(13, false);
    answers->ticked[4] = true;  // EV1
    w.distsAction()->trigger();
    QVERIFY(settle(w));
    QCOMPARE(answers->distlabels.size(), 1);
    QStringList labels;
    for (int k = 0; k < 13; ++k) labels << QString::fromUtf8(catalogue()[static_cast<size_t>(k)].checkbox);
    QCOMPARE(answers->distlabels[0], labels);
    QVERIFY(w.plots().window(5));
    QCOMPARE(QString::fromStdString(w.plots().window(5)->figure().title),
             QString("Distribution Comparison, Station  1001,  ML Method (Normal Paper)"));

    // Sites: the chooser shows the identifiers; window 6 with the chosen ones.
    answers->stations = {{1, 3}};
    w.sitesAction()->trigger();
    QVERIFY(settle(w));
    QCOMPARE(answers->stationids.last(), (QStringList{"1001", "1005", "1010"}));
    QVERIFY(w.plots().window(6));
    const auto legend = w.plots().window(6)->figure().legendentries();
    QCOMPARE(legend, (std::vector<std::string>{"Regional", "Site 1001", "Site 1010", "Obs. All"}));

    // Cancelled: nothing runs, nothing is added, the old plot stays.
    const int before = static_cast<int>(w.report().size());
    // The pointer is kept to show that the very same window is still there, not a new one with
    // equal content.
    PlotWindow* six = w.plots().window(6);
    // The single answer was used up by the previous trigger, so the chooser now returns nothing,
    // as if cancelled.
    w.sitesAction()->trigger();
    QVERIFY(settle(w));
    QCOMPARE(static_cast<int>(w.report().size()), before);
    QCOMPARE(w.plots().window(6), six);

    // Fit test under MOM only: a verdict line per chosen station.
    w.distBox()->setCurrentIndex(4);  // EV1
    // Changing the index from code does not send activated, which Qt keeps for a choice by the
    // user, so it is sent by hand.
    emit w.distBox()->activated(4);
    QVERIFY(settle(w));
    w.methodBox()->setCurrentIndex(1);
    emit w.methodBox()->activated(1);
    QVERIFY(settle(w));
    QVERIFY(w.fitTestAction()->isEnabled());
    // Given in descending order on purpose for the checks below: the report and the table must
    // list 1005 before 1010.
    answers->stations = {{3, 2}};
    const int start = static_cast<int>(w.report().size());
    w.fitTestAction()->trigger();
    QVERIFY(settle(w));
    // Keeps only the lines that the fit test added: two per station, the verdict being the second
    // of each pair, at 1 and 3.
    const QStringList added = reportlines(w).mid(start);
    QCOMPARE(added.size(), 4);
    QVERIFY(added[1].startsWith("  site: 1005 EV1    distribution "));
    QVERIFY(added[3].startsWith("  site: 1010 EV1    distribution "));
    QVERIFY(added[3].endsWith(" at 95% level"));
    // The verdicts as a table: one row per station tested, the same verdict
    // as the report line, accepted exactly when both p-values exceed 0.05.
    TableView* v = w.tableView("fit test");
    QVERIFY(v);
    const Table& vt = v->table();
    QCOMPARE(vt.rows.size(), size_t(2));
    for (size_t i = 0; i < 2; ++i) {
      const auto& r = vt.rows[i];
      QCOMPARE(r[0].text, std::string(i == 0 ? "1005" : "1010"));
      const QString line = added[1 + 2 * static_cast<int>(i)];
      // Case is ignored because the wording has to agree, not the capital letter.
      QVERIFY2(line.endsWith(QString::fromStdString(r[5].text), Qt::CaseInsensitive), qPrintable(line));
      for (int k : {2, 4}) QVERIFY(r[k].value >= 0 && r[k].value <= 1);
      // Compares two truth values, so it fails both for an acceptance with a p-value of 0.05 or
      // less and for a rejection with both above it.
      QCOMPARE(r[5].text == "Accepted at 95% level", r[2].value > 0.05 && r[4].value > 0.05);
    }

    // Moving on to another method must disable the fit test again, not just leave it as MOM set
    // it.
    w.methodBox()->setCurrentIndex(2);
    emit w.methodBox()->activated(2);
    QVERIFY(settle(w));
    QVERIFY(!w.fitTestAction()->isEnabled());
  }
};

QTEST_MAIN(TestChoosers)
#include "test_choosers.moc"
