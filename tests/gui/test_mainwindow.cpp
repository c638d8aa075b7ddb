// The main window driven through its gestures, with the dialogs answered by
// the test.
#include <qcustomplot.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "analysis/session.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

namespace {

struct Answers : Dialogs {
  QStringList opens, saves;
  QStringList openfilters, savefilters, savetitles, messages, questions;
  QList<bool> confirms;             // answers to the yes/no questions, in turn (no when none left)
  QList<Unsaved> unsaved;           // answers to the question on closing (Cancel when none left)
  int unsavedasked = 0;
  std::vector<bool> ticked;
  std::vector<int> stations;
  std::vector<int> chooseStations(const QStringList&) override { return stations; }
  bool confirm(const QString&, const QString& text) override {
    questions << text;
    return confirms.isEmpty() ? false : confirms.takeFirst();
  }
  Unsaved askUnsaved() override {
    ++unsavedasked;
    return unsaved.isEmpty() ? Unsaved::Cancel : unsaved.takeFirst();
  }
  std::vector<bool> chooseDistributions(const QStringList& labels) override {
    return ticked.empty() ? std::vector<bool>(static_cast<size_t>(labels.size()), false) : ticked;
  }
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

// The window the gestures below wait for.
MainWindow* current = nullptr;

void choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
  QVERIFY(settle(*current));
}

void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
  else QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  QVERIFY(settle(*current));
}

void click(QAbstractButton* b) {
  b->click();
  QVERIFY(settle(*current));
}

QString plain(QString t) { return t.remove(QLatin1Char('&')); }

// A region whose first station has a zero flow among its annual maxima: most
// ML fits of it are invalid and the gamma fit ends with an error.
std::string writezero(const QString& path) {
  std::ofstream f(path.toStdString());
  f << "Zero Flow Region\n2\n1001 12\n120 98 143 110 87 160 131 102 95 150 118 0\n"
       "1005 10\n210 180 250 199 230 170 260 240 205 190\n";
  return path.toStdString();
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
    click(w->fileButton());
    QVERIFY(lines(*w).contains("Station: 1001"));
  }

  // The lines appended by one gesture, once it has been handled.
  template <class F>
  QStringList after(F gesture) {
    int before = w->reportList()->count();
    gesture();
    [&] { QVERIFY(settle(*w)); }();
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
    current = w.get();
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
    QCOMPARE(plain(w->fileButton()->text()), QStringLiteral("Input File"));
    QCOMPARE(plain(w->closeButton()->text()), QStringLiteral("Close"));
    QCOMPARE(w->reportList()->font().pointSizeF(), 10.0);
    QVERIFY(QFontInfo(w->reportList()->font()).fixedPitch());

    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << plain(a->text());
    QCOMPARE(menus, (QStringList{"Session", "Compare"}));
    QCOMPARE(plain(w->writeAction()->text()), QStringLiteral("Write to File"));
    QCOMPARE(plain(w->sitesAction()->text()), QStringLiteral("Compare Sites"));
    QCOMPARE(plain(w->distsAction()->text()), QStringLiteral("Compare Distributions"));
    QCOMPARE(plain(w->fitTestAction()->text()), QStringLiteral("Fit Test"));
    // menu() finds a menu by its title, or adds one.
    QCOMPARE(w->menu("Session"), w->writeAction()->parent());
    QMenu* extra = w->menu("&Region");
    QCOMPARE(w->menuBar()->actions().size(), 3);
    QCOMPARE(w->menu("Region"), extra);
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

  void gestureBeforeAnyFileOnlyAddsTheNotice_data() {
    QTest::addColumn<int>("gesture");
    for (int g = 0; g < 6; ++g) QTest::newRow(QByteArray::number(g)) << g;
  }
  void gestureBeforeAnyFileOnlyAddsTheNotice() {
    QFETCH(int, gesture);
    w->aEdit()->setText("5");  // kept: nothing but the notice changes
    switch (gesture) {
      case 0: choose(w->distBox(), 4); break;
      case 1: choose(w->methodBox(), 2); break;
      case 2: choose(w->biasBox(), 1); break;
      case 3: choose(w->stationBox(), 0); break;
      case 4: type(w->retprdEdit(), "2 5"); break;
      case 5: click(w->fileButton()); break;  // the chooser is cancelled
    }
    QStringList l = lines(*w);
    QCOMPARE(l.size(), 4);
    QVERIFY(startsfresh(l));
    QCOMPARE(l.mid(2), invalid);
    QCOMPARE(w->aEdit()->text(), QStringLiteral("5"));
    QCOMPARE(w->methodBox()->currentIndex(), gesture == 1 ? 2 : 0);
    QCOMPARE(w->distBox()->currentIndex(), gesture == 0 ? 4 : 0);
    QCOMPARE(w->retprdEdit()->text(), gesture == 4 ? QStringLiteral("2 5") : QStringLiteral("[10 20 50 100 200]"));
    QCOMPARE(w->reportList()->currentRow(), 3);  // the last line selected
  }

  void inputFileAppendsTheLoadLinesAndStationOne() {
    answers->opens << datafile;
    click(w->fileButton());
    QCOMPARE(answers->openfilters, QStringList{"Station data files (*.dat);;All files (*)"});
    QCOMPARE(w->windowTitle(), QStringLiteral("Flood Frequency Analysis - region7.dat - Station 1001"));
    QStringList l = lines(*w);
    QCOMPARE(l.mid(2, 6), (QStringList{"", QString(94, '+'), "", "Data File: region7.dat",
                                       "Region Name: Test Region 7 North", "Number of sites: 3"}));
    QVERIFY(l[8].startsWith("Wiltshire Chi-square Statistic "));
    QVERIFY(l[8].contains(", p-value = "));
    QVERIFY(l.indexOf("Station: 1001") > 8);
    QCOMPARE(w->reportList()->currentRow(), w->reportList()->count() - 1);
    QCOMPARE(w->reportList()->selectedItems().size(), 1);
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
    QCOMPARE(w->windowTitle(), QStringLiteral("Flood Frequency Analysis - region7.dat - Station 1005"));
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
    click(w->fileButton());
    QCOMPARE(answers->messages.size(), 1);
    QVERIFY(answers->messages[0].contains("bad.dat"));
    QCOMPARE(lines(*w), before);
    QCOMPARE(w->settings().filename, datafile.toStdString());
    QCOMPARE(items(w->stationBox()), (QStringList{"1001", "1005", "1010"}));
  }

  // Cancelling the file chooser, or a file that has gone, adds the notice and
  // keeps the report, the plots and the session.
  void cancelledOrVanishedFileKeepsTheReport() {
    loaded();
    choose(w->methodBox(), 1);
    QPointer<PlotWindow> two = w->plots().window(2);
    QVERIFY(two);
    QStringList before = lines(*w);
    click(w->fileButton());  // chooser cancelled
    QCOMPARE(lines(*w), before + invalid);
    QVERIFY(!two.isNull() && two->isVisible());
    QCOMPARE(items(w->stationBox()), (QStringList{"1001", "1005", "1010"}));
    QCOMPARE(w->methodBox()->currentIndex(), 1);
    QCOMPARE(w->settings().filename, datafile.toStdString());
    // The session goes on.
    QVERIFY(after([&] { choose(w->stationBox(), 2); }).contains("Station: 1010"));

    QString gone = dir.filePath("gone.dat");
    writeregion(gone, "Test Region 7 North", 7);
    answers->opens << gone;
    click(w->fileButton());
    QVERIFY(QFile::remove(gone));
    before = lines(*w);
    choose(w->distBox(), 1);
    QCOMPARE(lines(*w), before + invalid);
    QCOMPARE(w->settings().filename, gone.toStdString());
    QVERIFY(w->plots().window(4));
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
    QVERIFY(settle(*w));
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
    QVERIFY(settle(*w));
    QVERIFY(answers->messages.isEmpty());
    QVERIFY(answers->questions.isEmpty());
  }

  // A name typed without its suffix names the file with it: an existing one
  // is replaced only when the user says so.
  void writeToFileAsksBeforeReplacing() {
    loaded();
    const QString notes = dir.filePath("notes.zrv");
    {
      QFile f(notes);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep me\n");
    }
    for (bool yes : {false, true}) {
      answers->saves << dir.filePath("notes");
      answers->confirms << yes;
      w->writeAction()->trigger();
      QVERIFY(settle(*w));
      QCOMPARE(answers->questions.size(), yes ? 2 : 1);
      QVERIFY(answers->questions.last().contains("notes.zrv"));
      QFile f(notes);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray text = f.readAll();
      if (yes) QVERIFY(text.startsWith("Welcome To ZORV."));
      else QCOMPARE(text, QByteArray("keep me\n"));
    }
    QVERIFY(answers->messages.isEmpty());
  }

  void failedSaveTellsWhyAndKeepsTheList() {
    loaded();
    QStringList before = lines(*w);
    QVERIFY(QDir(dir.path()).mkpath("folder.zrv"));
    answers->saves << dir.filePath("folder.zrv");
    w->writeAction()->trigger();
    QVERIFY(settle(*w));
    QCOMPARE(answers->messages.size(), 1);
    QVERIFY(answers->messages[0].contains("folder.zrv"));
    QCOMPARE(lines(*w), before);
    QVERIFY(QFileInfo(dir.filePath("folder.zrv")).isDir());
  }

  void closingTheMainWindowLeavesThePlotsOpen() {
    loaded();
    PlotWindow* p = w->plots().window(4);
    QVERIFY(p->isVisible());
    answers->unsaved << Dialogs::Unsaved::Discard;
    click(w->closeButton());
    QVERIFY(!w->isVisible());
    QVERIFY(p->isVisible());
    QVERIFY(!p->parentWidget());
  }

  // Closing with a report never saved asks Save / Discard / Cancel; a saved
  // report, or one with nothing loaded, closes without a word.
  void closingAsksAboutAnUnsavedReport() {
    click(w->closeButton());
    QCOMPARE(answers->unsavedasked, 0);
    QVERIFY(!w->isVisible());
    w->show();

    loaded();
    w->close();  // the window's own close control
    QVERIFY(settle(*w));
    QCOMPARE(answers->unsavedasked, 1);
    QVERIFY(w->isVisible());  // Cancel

    // Save, with the file chooser cancelled: the window stays.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    answers->unsaved << Dialogs::Unsaved::Save;
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(settle(*w));
    QCOMPARE(answers->unsavedasked, 2);
    QVERIFY(w->isVisible());

    // Save to a file: written, then closed.
    answers->unsaved << Dialogs::Unsaved::Save;
    answers->saves << dir.filePath("closing");
    click(w->closeButton());
    QVERIFY(!w->isVisible());
    QVERIFY(QFileInfo(dir.filePath("closing.zrv")).size() > 0);

    // Saved and unchanged since: no question.
    w->show();
    click(w->closeButton());
    QCOMPARE(answers->unsavedasked, 3);
    QVERIFY(!w->isVisible());
  }

  // The analysis runs off the GUI thread: the event loop keeps running (a
  // timer fires) and gestures made meanwhile are handled in their order.
  void longAnalysisLeavesTheEventLoopRunning() {
    loaded();
    w->setProcedure([](double flag, const Settings& s, Frontend& fe) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      zorvall(flag, s, fe);
    });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    const int before = w->reportList()->count();
    for (int station : {2, 1, 0}) {
      w->stationBox()->setCurrentIndex(station);
      emit w->stationBox()->activated(station);
    }
    QVERIFY(w->busy());
    QTest::qWait(350);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
             Qt::BusyCursor);
    QVERIFY(w->statusBar()->currentMessage().startsWith("Analysing station"));
    QVERIFY(settle(*w));
    QStringList stations;
    for (const QString& l : lines(*w).mid(before))
      if (l.startsWith("Station: ")) stations << l;
    QCOMPARE(stations, (QStringList{"Station: 1010", "Station: 1005", "Station: 1001"}));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Flood Frequency Analysis - region7.dat - Station 1001"));
  }

  // A fit that fails leaves no plot that the report contradicts.
  void failedFitClearsTheProbabilityPlot() {
    loaded();
    QPointer<PlotWindow> p = w->plots().window(4);
    QVERIFY(p && p->plot());
    const QString zero = dir.filePath("zero.dat");
    writezero(zero);
    answers->opens << zero;
    QStringList added = after([&] { w->fileButton()->click(); });
    QVERIFY(added.contains(" ***invalid parameters*** "));  // GEV by ML at 1001
    QVERIFY(!p.isNull());
    QVERIFY(!p->plot());
    QVERIFY(p->notice().contains("No valid fit for station 1001"));
    QVERIFY(p->figure().series.empty());

    choose(w->stationBox(), 1);  // 1005 fits
    QVERIFY(w->plots().window(4)->plot());
    choose(w->stationBox(), 0);
    QVERIFY(!w->plots().window(4)->plot());
  }

  // A fit that ends with an error in the distribution comparison is reported
  // and left out; the others are drawn.
  void comparisonWithAFatalFitDrawsTheOthers() {
    const QString zero = dir.filePath("zero.dat");
    writezero(zero);
    answers->opens << zero;
    click(w->fileButton());
    answers->ticked = std::vector<bool>(13, true);
    const QStringList added = after([&] { w->distsAction()->trigger(); });
    QVERIFY(added.contains(" ***Gamma left out: No solution *** "));
    QVERIFY(added.contains(" ***invalid parameters*** "));
    QVERIFY(!added.join("\n").contains("Command stopped"));
    PlotWindow* five = w->plots().window(5);
    QVERIFY(five);
    const auto legend = five->figure().legendentries();
    QVERIFY(legend.size() >= 4);
    QVERIFY(std::find(legend.begin(), legend.end(), std::string("EV1")) != legend.end() ||
            std::find(legend.begin(), legend.end(), std::string("EV1   ")) != legend.end());
    for (const auto& e : legend) QVERIFY(e.find("GAM") == std::string::npos);

    // The site comparison by the gamma ML fit: the regional fit (the pooled
    // record holds the zero) ends with an error for every station; each is
    // reported and left out, and the command itself does not stop.
    choose(w->distBox(), 11);
    answers->stations = {1, 2};
    const QStringList sites = after([&] { w->sitesAction()->trigger(); });
    QVERIFY(sites.contains(" ***Station 1001 left out: No solution *** "));
    QVERIFY(sites.contains(" ***Station 1005 left out: No solution *** "));
    QVERIFY(!sites.join("\n").contains("Command stopped"));
    QVERIFY(!w->plots().window(6));
  }

  // Unreadable return periods stop the station report only.
  void returnPeriodsDoNotBlockTheComparisons() {
    loaded();
    type(w->retprdEdit(), "ten");
    QVERIFY(!w->plots().window(5));
    const QStringList added = after([&] { w->distsAction()->trigger(); });
    QVERIFY(!added.join("").contains("Return periods"));
    QVERIFY(w->plots().window(5));
  }

  // Several lines can be selected; Ctrl+C copies them in list order.
  void copyTheSelectedLines() {
    loaded();
    QListWidget* l = w->reportList();
    QCOMPARE(l->selectionMode(), QAbstractItemView::ExtendedSelection);
    l->clearSelection();
    for (int r : {5, 3, 4}) l->item(r)->setSelected(true);
    l->setFocus();
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             l->item(3)->text() + "\n" + l->item(4)->text() + "\n" + l->item(5)->text() + "\n");
  }

  void keyboardShortcutsMnemonicsAndTabOrder() {
    // Ctrl+O is "Input File", Ctrl+S "Write to File".
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    answers->opens << datafile;
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(settle(*w));
    QCOMPARE(answers->openfilters.size(), 1);
    QVERIFY(lines(*w).contains("Station: 1001"));
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(settle(*w));
    QCOMPARE(answers->savetitles, QStringList{"Save file as:"});
    QCOMPARE(w->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Every menu, item and button has a mnemonic, each letter used once per level.
    QStringList top;
    for (QAction* a : w->menuBar()->actions()) top << a->text();
    top << w->fileButton()->text() << w->closeButton()->text();
    for (QAction* a : w->menuBar()->actions()) {
      QStringList inner;
      for (QAction* i : a->menu()->actions()) inner << i->text();
      QSet<QChar> keys;
      for (const QString& t : inner) {
        QVERIFY2(t.contains('&'), qPrintable(t));
        keys.insert(t.at(t.indexOf('&') + 1).toLower());
      }
      QCOMPARE(keys.size(), inner.size());
    }
    QSet<QChar> keys;
    for (const QString& t : top) {
      QVERIFY2(t.contains('&'), qPrintable(t));
      keys.insert(t.at(t.indexOf('&') + 1).toLower());
    }
    QCOMPARE(keys.size(), top.size());

    // Tab: left to right, top to bottom.
    const QList<QWidget*> order{w->reportList(), w->fileButton(), w->methodBox(), w->distBox(), w->biasBox(),
                                w->aEdit(),      w->bEdit(),      w->stationBox(), w->retprdEdit(), w->closeButton()};
    for (int i = 0; i + 1 < order.size(); ++i) {
      QWidget* n = order[i]->nextInFocusChain();
      while (n != order[i + 1] && !(n->focusPolicy() & Qt::TabFocus && n->isVisible())) n = n->nextInFocusChain();
      QCOMPARE(n, order[i + 1]);
    }
  }

  // Nothing cut: popups as wide as their items (or their lists), no control
  // over another or over the window's edge, report lines at full length.
  void controlsAndLinesAreNotCut() {
    loaded();
    choose(w->methodBox(), 2);
    QWidget* panel = w->centralWidget();
    QList<QWidget*> controls;
    for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (c->isVisible()) controls << c;
    for (QWidget* a : controls) {
      QVERIFY2(panel->rect().contains(a->geometry()), qPrintable(a->metaObject()->className()));
      for (QWidget* b : controls)
        if (a != b && a != w->reportList() && b != w->reportList())
          QVERIFY2(!a->geometry().intersects(b->geometry()) || qobject_cast<QLabel*>(a) || qobject_cast<QLabel*>(b),
                   qPrintable(QString("%1 %2").arg(a->metaObject()->className(), b->metaObject()->className())));
    }
    for (QComboBox* c : {w->methodBox(), w->distBox(), w->stationBox(), w->biasBox()}) {
      const QFontMetrics m(c->font());
      int longest = 0;
      for (int i = 0; i < c->count(); ++i) longest = std::max(longest, m.horizontalAdvance(c->itemText(i)));
      QVERIFY2(c->view()->minimumWidth() >= longest, qPrintable(c->currentText()));
    }
    const QFontMetrics m(w->distBox()->font());
    QVERIFY(w->distBox()->width() > m.horizontalAdvance("Generalized Extreme Value (GEV)") + 20);
    QVERIFY(w->stationBox()->width() > QFontMetrics(w->stationBox()->font()).horizontalAdvance("10200000") + 20);

    QListWidget* l = w->reportList();
    QCOMPARE(l->textElideMode(), Qt::ElideNone);
    // A region name wider than the list.
    const QString wide = dir.filePath("wide.dat");
    writeregion(wide, "A region whose name is much longer than the report list is wide, as national files have them, "
                      "with a source and units");
    w->openFile(wide);
    QVERIFY(settle(*w));
    QTest::qWait(1);
    int longest = 0;
    for (int i = 0; i < l->count(); ++i) longest = std::max(longest, QFontMetrics(l->font()).horizontalAdvance(l->item(i)->text()));
    QVERIFY(l->item(l->count() - 1)->sizeHint().width() >= longest);
    QVERIFY(l->horizontalScrollBar()->maximum() > 0);
  }

  void controlsExplainThemselves() {
    for (QWidget* c : QList<QWidget*>{w->methodBox(), w->distBox(), w->biasBox(), w->stationBox(), w->aEdit(),
                                      w->bEdit(), w->retprdEdit(), w->fileButton(), w->closeButton()})
      QVERIFY2(!c->toolTip().isEmpty(), c->metaObject()->className());
    QVERIFY(w->aEdit()->toolTip().contains("(i + a) / (n + b)"));
    QVERIFY(w->biasBox()->toolTip().contains("Unbiased"));
    QVERIFY(w->retprdEdit()->toolTip().contains("years"));
  }

  void openFileLoadsWithoutAsking() {
    w->openFile(datafile);
    QVERIFY(settle(*w));
    QVERIFY(answers->openfilters.isEmpty());
    QVERIFY(lines(*w).contains("Station: 1001"));
    QCOMPARE(w->settings().filename, datafile.toStdString());
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
