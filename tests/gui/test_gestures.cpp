// The main window's habits around its gestures: the worker and the order of
// gestures, lost-work questions, failed fits, the keyboard and the clipboard.
#include "window.hpp"

class TestGestures : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { start(); }
  void init() { open(); }
  void cleanup() { w.reset(); }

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

  // Closing the main window ends the program: its figures go with it, docked
  // or in windows of their own, once the unsaved-report question is answered.
  void closingTheMainWindowEndsTheProgram() {
    for (bool separate : {false, true}) {
      open();
      loaded();
      w->separateAction()->setChecked(separate);
      QPointer<PlotWindow> p = w->plots().window(4);
      QVERIFY(p && p->isVisible());
      QCOMPARE(p->window() == p.data(), separate);
      QSignalSpy closed(w.get(), &MainWindow::closed);
      click(w->closeButton());  // Cancel: nothing closes
      QVERIFY(w->isVisible() && p && p->isVisible());
      QCOMPARE(closed.count(), 0);
      answers->unsaved << Dialogs::Unsaved::Discard;
      click(w->closeButton());
      QVERIFY(!w->isVisible());
      QVERIFY(p.isNull());
      QCOMPARE(closed.count(), 1);
    }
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
    Gate gate;
    w->setProcedure([held = gate.held](double flag, const Settings& s, Frontend& fe) {
      held.wait();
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
    // The first analysis is held until the gate opens, however slow the machine.
    auto cursor = [] { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor; };
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cursor(), Qt::BusyCursor, 10000);
    QVERIFY(w->statusBar()->currentMessage().startsWith("Analysing station"));
    QVERIFY(w->busy());
    gate.open();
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
    const QString zero = dir.filePath("zero.dat");
    writezero(zero);
    answers->opens << zero;
    zerosAsValues();  // the adjustment would leave its zero out
    // The Newton iteration alone fails at 1001 (the profile search finds k =
    // 0.78). The setting re-runs the analysis, as any gesture does.
    QStringList rerun = after([&] { w->robustAction()->setChecked(false); });
    QVERIFY(rerun.contains("Station: 1001"));
    QPointer<PlotWindow> p = w->plots().window(4);
    QVERIFY(p && p->plot());
    QStringList added = after([&] { w->fileButton()->click(); });
    // GEV by ML at 1001, with the reason.
    QVERIFY(added.contains(" ***invalid parameters: the Newton iteration found no valid fit (robust maximum likelihood is off)*** "));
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
    zerosAsValues();  // the gamma fit of a zero flow has no solution
    click(w->fileButton());
    answers->ticked = std::vector<bool>(13, true);
    const QStringList added = after([&] { w->distsAction()->trigger(); });
    QVERIFY(added.contains(" ***Gamma left out: No solution *** "));
    QVERIFY(added.join("\n").contains(" left out: invalid parameters*** "));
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

    // The window's own menus, their items and its buttons have mnemonics, each
    // letter used once per level.
    QList<QAction*> own;
    for (QAction* a : w->menuBar()->actions())
      if (a->menu() == w->menu("Session") || a->menu() == w->menu("Compare")) own << a;
    QStringList top;
    for (QAction* a : own) top << a->text();
    top << w->fileButton()->text() << w->closeButton()->text();
    for (QAction* a : own) {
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

  // Many gestures in quick succession while analyses run: every one is
  // handled, nothing stops with an error, and the window ends in a state its
  // report agrees with.
  void aBurstOfGesturesIsHandled() {
    loaded();
    const QString zero = dir.filePath("zero.dat");
    writezero(zero);
    w->setProcedure([](double flag, const Settings& s, Frontend& fe) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      zorvall(flag, s, fe);
    });
    answers->ticked = std::vector<bool>(13, true);
    answers->stations = {1, 2};
    std::srand(7);
    int reports = 0;
    for (int g = 0; g < 150; ++g) {
      const int what = std::rand() % 9;
      QComboBox* box = what < 2 ? w->stationBox() : what == 2 ? w->methodBox() : what == 3 ? w->distBox() : w->biasBox();
      if (what <= 4) {
        const int i = std::rand() % box->count();
        box->setCurrentIndex(i);
        emit box->activated(i);
        ++reports;
      } else if (what == 5) {
        answers->opens << (std::rand() % 3 == 0 ? QString() : std::rand() % 2 ? datafile : zero);
        w->fileButton()->click();
      } else if (what == 6) {
        w->distsAction()->trigger();
      } else if (what == 7) {
        w->sitesAction()->trigger();
      } else {
        w->writeAction()->trigger();  // cancelled
      }
      if (g % 10 == 0) QTest::qWait(1);
    }
    QVERIFY(settle(*w, 120000));
    const QStringList l = lines(*w);
    QVERIFY(l[0].startsWith("Welcome To ZORV."));
    QVERIFY(l.filter("Station: ").size() >= reports / 2);
    QVERIFY(l.filter("Command stopped").isEmpty());
    QVERIFY(answers->messages.isEmpty());
    // The last load decides the station list and the title.
    const QString last = l.filter("Data File: ").last().mid(11);
    QVERIFY(w->windowTitle().contains(last));
    QCOMPARE(w->stationBox()->count(), last == "zero.dat" ? 2 : 3);
  }

  // A setting added by addsetting() is read when the gesture is made, not
  // when its turn comes.
  void addedSettingsAreReadAtTheGesture() {
    loaded();
    double value = 5;
    w->addsetting([&value](Settings& s) { s.retprd = {value}; });
    std::vector<Vec> seen;
    w->setProcedure([&seen](double, const Settings& s, Frontend&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen.push_back(s.retprd);
    });
    w->retprdEdit()->setText("x");  // unreadable: the comparisons run with the setting's periods
    w->distsAction()->trigger();
    value = 9;
    w->distsAction()->trigger();
    QVERIFY(settle(*w));
    QCOMPARE(seen, (std::vector<Vec>{{5}, {9}}));
  }

  void openFileLoadsWithoutAsking() {
    w->openFile(datafile);
    QVERIFY(settle(*w));
    QVERIFY(answers->openfilters.isEmpty());
    QVERIFY(lines(*w).contains("Station: 1001"));
    QCOMPARE(w->settings().filename, datafile.toStdString());
  }
};

QTEST_MAIN(TestGestures)
#include "test_gestures.moc"
