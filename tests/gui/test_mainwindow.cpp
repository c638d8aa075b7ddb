// The main window driven through its gestures, with the dialogs answered by
// the test.
#include <qcustomplot.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fstream>

#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

struct Answers : Dialogs {
  QStringList opens, saves;
  QStringList openfilters, savefilters, savetitles, messages;
  QString openFile(const QString& filter) override {
    openfilters << filter;
    return opens.isEmpty() ? QString() : opens.takeFirst();
  }
  QString saveFile(const QString& filter, const QString& title) override {
    savefilters << filter;
    savetitles << title;
    return saves.isEmpty() ? QString() : saves.takeFirst();
  }
  void message(const QString&, const QString& text) override { messages << text; }
};

QStringList lines(const MainWindow& w) {
  QStringList out;
  for (int i = 0; i < w.reportList()->count(); ++i) out << w.reportList()->item(i)->text();
  return out;
}

void choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
  else QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

bool startsfresh(const QStringList& l) {
  return l.size() >= 2 && l[0].startsWith("Welcome To ZORV.  Today is ") && l[1] == "Please choose an input file";
}

const QStringList invalid{"", " ****INVALID INPUT FILE NAME**** "};

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  QString datafile;
  Answers* answers = nullptr;
  std::unique_ptr<MainWindow> w;

  void loaded() {
    answers->opens << datafile;
    w->fileButton()->click();
    QVERIFY(lines(*w).contains("Station: 1001"));
  }

  // The lines appended by one gesture.
  template <class F>
  QStringList after(F gesture) {
    int before = w->reportList()->count();
    gesture();
    return lines(*w).mid(before);
  }

 private slots:
  void initTestCase() {
    testlog = qInstallMessageHandler(quietplatform);
    QVERIFY(dir.isValid());
    datafile = dir.filePath("region7.dat");
    writeregion(datafile, "Test Region 7 North", 7);
  }

  void init() {
    auto a = std::make_unique<Answers>();
    answers = a.get();
    w = std::make_unique<MainWindow>(std::move(a));
    w->show();
  }

  void cleanup() { w.reset(); }

  void welcomeLine_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("line");
    QString head = "Welcome To ZORV.  Today is ";
    QTest::newRow("afternoon") << QDateTime(QDate(2003, 3, 5), QTime(15, 45, 17))
                               << head + "Wed Mar.05,2003, Time is 3:45:17 PM";
    QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 29), QTime(0, 5, 9))
                              << head + "Sun Dec.29,2024, Time is 12:05:09 AM";
    QTest::newRow("noon") << QDateTime(QDate(2001, 1, 1), QTime(12, 0, 0)) << head + "Mon Jan.01,2001, Time is 12:00:00 PM";
    QTest::newRow("late") << QDateTime(QDate(2010, 7, 31), QTime(23, 59, 59))
                          << head + "Sat Jul.31,2010, Time is 11:59:59 PM";
  }
  void welcomeLine() {
    QFETCH(QDateTime, now);
    QFETCH(QString, line);
    QCOMPARE(welcomeline(now), line);
  }

  void startsWithItsDefaults() {
    QStringList l = lines(*w);
    QCOMPARE(l.size(), 2);
    QVERIFY(startsfresh(l));
    QCOMPARE(w->windowTitle(), QStringLiteral("Flood Frequency Analysis"));
    QCOMPARE(w->methodBox()->count(), 3);
    QCOMPARE(w->distBox()->count(), 13);
    QCOMPARE(w->distBox()->itemText(0), QStringLiteral("Generalized Extreme Value (GEV)"));
    QCOMPARE(w->distBox()->itemText(6), QStringLiteral("Weibul"));
    QCOMPARE(items(w->biasBox()), (QStringList{"Biased", "Unbiased"}));
    QCOMPARE(items(w->stationBox()), QStringList{"0"});
    QCOMPARE(w->aEdit()->text(), QStringLiteral("0"));
    QCOMPARE(w->bEdit()->text(), QStringLiteral("1"));
    QCOMPARE(w->retprdEdit()->text(), QStringLiteral("[10 20 50 100 200]"));
    QCOMPARE(w->fileButton()->text(), QStringLiteral("Input File"));
    QCOMPARE(w->closeButton()->text(), QStringLiteral("Close"));
    QCOMPARE(w->reportList()->font().pointSizeF(), 10.0);
    QVERIFY(QFontInfo(w->reportList()->font()).fixedPitch());

    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"Session", "Compare", "Region"}));
    QCOMPARE(w->writeAction()->text(), QStringLiteral("Write to File"));
    QCOMPARE(w->sitesAction()->text(), QStringLiteral("Compare Sites"));
    QCOMPARE(w->distsAction()->text(), QStringLiteral("Compare Distributions"));
    QCOMPARE(w->fitTestAction()->text(), QStringLiteral("Fit Test"));
  }

  void controlsKeepTheirPlacesAndTheListGrows() {
    QWidget* panel = w->centralWidget();
    QCOMPARE(panel->size(), QSize(800, 534));
    QCOMPARE(w->reportList()->geometry(), QRect(25, 14, 760, 420));
    // "Input File": left 9.75 pt, bottom 34.5 pt, 80.25 x 16.5 pt.
    QCOMPARE(w->fileButton()->geometry(), QRect(13, 534 - 68, 107, 22));
    auto frombottom = [panel](QWidget* c) { return panel->height() - c->geometry().bottom(); };
    int button = frombottom(w->fileButton()), edit = frombottom(w->retprdEdit());
    QPoint left = w->aEdit()->pos();

    w->resize(w->width() + 200, w->height() + 150);
    QCOMPARE(panel->size(), QSize(1000, 684));
    QCOMPARE(w->reportList()->geometry(), QRect(25, 14, 960, 570));
    QCOMPARE(frombottom(w->fileButton()), button);
    QCOMPARE(frombottom(w->retprdEdit()), edit);
    QCOMPARE(w->aEdit()->x(), left.x());
    QVERIFY(w->reportList()->geometry().bottom() < w->methodBox()->geometry().top());
  }

  void gestureBeforeAnyFileRebuildsTheWindow_data() {
    QTest::addColumn<int>("gesture");
    for (int g = 0; g < 6; ++g) QTest::newRow(QByteArray::number(g)) << g;
  }
  void gestureBeforeAnyFileRebuildsTheWindow() {
    QFETCH(int, gesture);
    w->aEdit()->setText("5");  // any change is lost with the old window
    switch (gesture) {
      case 0: choose(w->distBox(), 4); break;
      case 1: choose(w->methodBox(), 2); break;
      case 2: choose(w->biasBox(), 1); break;
      case 3: choose(w->stationBox(), 0); break;
      case 4: type(w->retprdEdit(), "2 5"); break;
      case 5: w->fileButton()->click(); break;  // the chooser is cancelled
    }
    QStringList l = lines(*w);
    QCOMPARE(l.size(), 4);
    QVERIFY(startsfresh(l));
    QCOMPARE(l.mid(2), invalid);
    QCOMPARE(w->aEdit()->text(), QStringLiteral("0"));
    QCOMPARE(w->methodBox()->currentIndex(), 0);
    QCOMPARE(w->distBox()->currentIndex(), 0);
    QCOMPARE(w->distBox()->count(), 13);
    QCOMPARE(w->retprdEdit()->text(), QStringLiteral("[10 20 50 100 200]"));
    QCOMPARE(w->reportList()->currentRow(), 3);  // the last line selected
  }

  void inputFileAppendsTheLoadLinesAndStationOne() {
    answers->opens << datafile;
    w->fileButton()->click();
    QCOMPARE(answers->openfilters, QStringList{"*.dat"});
    QStringList l = lines(*w);
    QCOMPARE(l.mid(2, 6), (QStringList{"", QString(94, '+'), "", "Data File: region7.dat",
                                       "Region Name: Test Region 7 North", "Number of sites: 3"}));
    QVERIFY(l[8].startsWith("Wiltshire Chi-square Statistic "));
    QVERIFY(l[8].contains(", p-value = "));
    QVERIFY(l.indexOf("Station: 1001") > 8);
    QCOMPARE(w->reportList()->currentRow(), w->reportList()->count() - 1);
    QCOMPARE(items(w->stationBox()), (QStringList{"1001", "1005", "1010"}));
    QCOMPARE(w->stationBox()->currentIndex(), 0);
    QCOMPARE(w->settings().filename, datafile.toStdString());
    QVERIFY(answers->messages.isEmpty());

    // ML: the probability plot only.
    PlotWindow* p = w->plots().window(4);
    QVERIFY(p);
    QCOMPARE(p->figure().number, 4);
    QCOMPARE(p->windowTitle(), QStringLiteral("Probability Plot"));
    auto legend = p->figure().legendentries();
    QVERIFY(legend.size() == 3 || legend.size() == 4);
    QCOMPARE(legend[0], std::string("Observed"));
    QCOMPARE(p->plot()->plottableCount(), static_cast<int>(p->figure().series.size()));
    QVERIFY(!w->plots().window(2));
    QVERIFY(!w->plots().window(3));
  }

  void stationPopupListsIdentifiersButSnIsAPosition() {
    loaded();
    QStringList added = after([&] { choose(w->stationBox(), 1); });
    QCOMPARE(w->settings().sn, 2);
    QVERIFY(added.contains("Station: 1005"));
    QVERIFY(!added.contains("Station: 1001"));
    QVERIFY(QString::fromStdString(w->plots().window(4)->figure().title).contains("1005"));
  }

  void methodSwitchesAndTheDistributionItems() {
    loaded();
    choose(w->distBox(), 4);  // EV1 under ML
    choose(w->methodBox(), 2);  // PWM: 15 items, the choice kept
    QCOMPARE(w->distBox()->count(), 15);
    QCOMPARE(w->distBox()->currentIndex(), 4);
    QCOMPARE(w->distBox()->itemText(13), QStringLiteral("Four Parameter Wakeby (WK4)"));
    QCOMPARE(w->settings().method, 3);
    QCOMPARE(w->plots().window(2)->windowTitle(), QStringLiteral("L-CV vs L_CS MRD"));
    QCOMPARE(w->plots().window(2)->figure().legendentries(), (std::vector<std::string>{"SITES", "MEAN "}));
    QCOMPARE(w->plots().window(3)->figure().legendentries().size(), size_t(6));

    choose(w->distBox(), 13);  // WK4
    QCOMPARE(w->settings().distno, 14);
    QStringList added = after([&] { choose(w->methodBox(), 1); });  // MOM: back to GEV, 13 items
    QCOMPARE(w->distBox()->count(), 13);
    QCOMPARE(w->distBox()->currentIndex(), 0);
    QCOMPARE(w->settings().distno, 1);
    QCOMPARE(w->settings().method, 2);
    QVERIFY(added.contains("Station: 1001"));
    QVERIFY(QString::fromStdString(w->plots().window(4)->figure().title).contains("GEV"));
    QCOMPARE(w->plots().window(2)->windowTitle(), QStringLiteral("CS vs CK MRD"));
    QCOMPARE(w->plots().window(2)->figure().legendentries().size(), size_t(7));
    QCOMPARE(w->plots().window(3)->windowTitle(), QStringLiteral("Beta1 (CS^2) vs Beta2 (CK) MRD"));
  }

  void diagramWindowsAreReusedAndTheProbabilityPlotReplaced() {
    loaded();
    choose(w->methodBox(), 1);
    QPointer<PlotWindow> w2 = w->plots().window(2), w4 = w->plots().window(4);
    QVERIFY(w2 && w4);
    choose(w->methodBox(), 2);
    QVERIFY(!w2.isNull());
    QCOMPARE(w->plots().window(2), w2.data());
    QVERIFY(w4.isNull());
    QVERIFY(w->plots().window(4));
    // Another selector keeps the diagrams as they are.
    QPointer<PlotWindow> w3 = w->plots().window(3);
    QString before = w3->windowTitle();
    choose(w->biasBox(), 1);
    QCOMPARE(w3->windowTitle(), before);
  }

  void returnPeriodTextsThatMeanTheSame() {
    loaded();
    QStringList first;
    for (QString text : {"[2 5 10]", "2, 5, 10", "2 5 10"}) {
      QStringList added = after([&] { type(w->retprdEdit(), text); });
      QCOMPARE(w->settings().retprd, (Vec{2, 5, 10}));
      QVERIFY(added.contains("Station: 1001"));
      if (first.isEmpty()) first = added;
      else QCOMPARE(added, first);
    }
  }

  void unreadableEditBoxesGiveANotice_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("a word") << 0 << "abc" << "Plotting position a";
    QTest::newRow("two values for a") << 0 << "1 2" << "Plotting position a";
    QTest::newRow("b empty") << 1 << "" << "Plotting position b";
    QTest::newRow("return periods") << 2 << "ten" << "Return periods";
    QTest::newRow("unclosed bracket") << 2 << "[10 20" << "Return periods";
  }
  void unreadableEditBoxesGiveANotice() {
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, says);
    loaded();
    QLineEdit* edit = box == 0 ? w->aEdit() : box == 1 ? w->bEdit() : w->retprdEdit();
    QPointer<PlotWindow> plot = w->plots().window(4);
    QStringList added = after([&] { type(edit, text); });
    QCOMPARE(added.size(), 2);
    QCOMPARE(added[0], QString());
    QVERIFY2(added[1].contains(says), qPrintable(added[1]));
    QVERIFY(added[1].contains("\"" + text + "\""));
    QVERIFY(!plot.isNull());  // no analysis ran

    // A readable text runs the analysis again.
    added = after([&] { type(edit, box == 2 ? "[10 100]" : box == 0 ? "-0.44" : "0.12"); });
    QVERIFY(added.contains("Station: 1001"));
  }

  void malformedFileKeepsEverything() {
    loaded();
    QString bad = dir.filePath("bad.dat");
    {
      std::ofstream f(bad.toStdString());
      f << "Short Region\n2\n1001 3 120 98\n";
    }
    QStringList before = lines(*w);
    answers->opens << bad;
    w->fileButton()->click();
    QCOMPARE(answers->messages.size(), 1);
    QVERIFY(answers->messages[0].contains("bad.dat"));
    QCOMPARE(lines(*w), before);
    QCOMPARE(w->settings().filename, datafile.toStdString());
    QCOMPARE(items(w->stationBox()), (QStringList{"1001", "1005", "1010"}));
  }

  void cancelledOrVanishedFileRebuildsTheWindow() {
    loaded();
    choose(w->methodBox(), 1);
    QVERIFY(w->plots().window(2));
    w->fileButton()->click();  // chooser cancelled
    QCOMPARE(lines(*w).mid(2), invalid);
    QVERIFY(!w->plots().window(2) && !w->plots().window(3) && !w->plots().window(4));
    QCOMPARE(items(w->stationBox()), QStringList{"0"});

    QString gone = dir.filePath("gone.dat");
    writeregion(gone, "Test Region 7 North", 7);
    answers->opens << gone;
    w->fileButton()->click();
    QVERIFY(QFile::remove(gone));
    choose(w->distBox(), 1);
    QCOMPARE(lines(*w).size(), 4);
    QCOMPARE(lines(*w).mid(2), invalid);
    QVERIFY(w->settings().filename.empty());
  }

  void comparisonItemsFollowTheSwitch() {
    loaded();
    for (int m : {0, 1, 2}) {
      choose(w->methodBox(), m);
      QCOMPARE(w->sitesAction()->isEnabled(), comparisons_enabled);
      QCOMPARE(w->distsAction()->isEnabled(), comparisons_enabled);
      QCOMPARE(w->fitTestAction()->isEnabled(), comparisons_enabled && m == 1);
    }
    // "Fit Test" under ML or PWM runs nothing, even when asked directly.
    for (int m : {0, 2}) {
      choose(w->methodBox(), m);
      QCOMPARE(after([&] { w->zorv082003(flags::fittest); }), QStringList());
    }
  }

  void writeToFileSavesTheLines() {
    loaded();
    answers->saves << dir.filePath("report");
    w->writeAction()->trigger();
    QCOMPARE(answers->savefilters, QStringList{"*.zrv"});
    QCOMPARE(answers->savetitles, QStringList{"Save file as:"});
    QFile f(dir.filePath("report.zrv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const auto& l : w->report().lines()) expected += QByteArray::fromStdString(l) + '\n';
    QCOMPARE(f.readAll(), expected);
    QVERIFY(answers->messages.isEmpty());

    // Cancelled: nothing written, nothing said.
    w->writeAction()->trigger();
    QVERIFY(answers->messages.isEmpty());
  }

  void failedSaveTellsWhyAndKeepsTheList() {
    loaded();
    QStringList before = lines(*w);
    QVERIFY(QDir(dir.path()).mkpath("folder.zrv"));
    answers->saves << dir.filePath("folder.zrv");
    w->writeAction()->trigger();
    QCOMPARE(answers->messages.size(), 1);
    QVERIFY(answers->messages[0].contains("folder.zrv"));
    QCOMPARE(lines(*w), before);
    QVERIFY(QFileInfo(dir.filePath("folder.zrv")).isDir());
  }

  void closingTheMainWindowLeavesThePlotsOpen() {
    loaded();
    PlotWindow* p = w->plots().window(4);
    QVERIFY(p->isVisible());
    w->closeButton()->click();
    QVERIFY(!w->isVisible());
    QVERIFY(p->isVisible());
    QVERIFY(!p->parentWidget());
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
