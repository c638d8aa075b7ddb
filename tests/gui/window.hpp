// The main window's test fixture: the dialogs answered by the test, the
// helpers that drive the window and wait for its worker.
#pragma once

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
#include <QSettings>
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
#include <future>
#include <thread>

#include "analysis/session.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv;
using namespace zorv::gui;

inline namespace windowtest {

struct Answers : Dialogs {
  QStringList opens, saves;
  QStringList openfilters, savefilters, savetitles, messages, questions;
  QList<bool> confirms;             // answers to the yes/no questions, in turn (no when none left)
  QList<Unsaved> unsaved;           // answers to the question on closing (Cancel when none left)
  int unsavedasked = 0;
  std::vector<bool> ticked;
  bool canceldists = false;         // the distribution chooser is cancelled
  std::vector<int> stations;
  QStringList proposed;             // export names proposed to the user
  Export exportas;                  // the export answer (no path: cancelled)
  std::vector<int> chooseStations(const QStringList&) override { return stations; }
  bool confirm(const QString&, const QString& text) override {
    questions << text;
    return confirms.isEmpty() ? false : confirms.takeFirst();
  }
  Unsaved askUnsaved() override {
    ++unsavedasked;
    return unsaved.isEmpty() ? Unsaved::Cancel : unsaved.takeFirst();
  }
  bool askExport(Export& e, const QString&) override {
    proposed << e.path;
    if (exportas.path.isEmpty()) return false;
    e = exportas;
    return true;
  }
  std::vector<bool> chooseDistributions(const QStringList& labels) override {
    if (canceldists) return {};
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

// Holds the analyses of a procedure that waits on `held` until open() (at the
// latest when the gate goes, so that a failed check leaves no worker waiting).
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> held = opened.get_future().share();
  bool isopen = false;
  void open() {
    if (!isopen) opened.set_value();
    isopen = true;
  }
  ~Gate() { open(); }
};

}  // namespace windowtest

// The window, its answers and a region file, made afresh for every test.
struct WindowFixture {
  QTemporaryDir dir;
  QString datafile;
  Answers* answers = nullptr;
  std::unique_ptr<MainWindow> w;

  void start() {
    testlog = qInstallMessageHandler(quietplatform);
    QVERIFY(dir.isValid());
    datafile = dir.filePath("region7.dat");
    writeregion(datafile, "Test Region 7 North", 7);
  }

  // A window with no remembered layout (one left by an earlier test is cleared).
  void open() {
    QSettings st(QStringLiteral("ZORV"), QStringLiteral("workspace"));
    st.clear();
    st.setValue(QStringLiteral("separate"), false);  // docked, whatever the test screen's size
    auto a = std::make_unique<Answers>();
    answers = a.get();
    w = std::make_unique<MainWindow>(std::move(a));
    current = w.get();
    w->show();
  }

  void loaded() {
    answers->opens << datafile;
    click(w->fileButton());
    QVERIFY(lines(*w).contains("Station: 1001"));
  }

  // Zero flows fitted as values from the next analysis on (Session menu, unticked quietly).
  void zerosAsValues() {
    for (QAction* a : w->findChildren<QAction*>()) {
      const QSignalBlocker quiet(a);
      if (a->text() == "Adjust for &zero flows") a->setChecked(false);
    }
  }

  // The lines appended by one gesture, once it has been handled.
  template <class F>
  QStringList after(F gesture) {
    int before = w->reportList()->count();
    gesture();
    [&] { QVERIFY(settle(*w)); }();
    return lines(*w).mid(before);
  }
};
