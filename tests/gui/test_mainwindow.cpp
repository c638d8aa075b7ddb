// The main window driven through its gestures: its controls, layout and
// station reports, with the dialogs answered by the test.
#include "window.hpp"

// Drives a live main window through its controls and checks what the report list, the selectors,
// the settings and the numbered plot windows hold afterwards. QtTest calls initTestCase() once,
// then init() and cleanup() around each test and each data row, so no test inherits another's
// window. Tests that need data call loaded() first; after() runs a gesture and returns the report
// lines it added. File choices and messages pass through answers, so an answer must be queued
// before the gesture that asks for it. QObject has to stay the first base, as moc requires.
class TestMainWindow : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { start(); }
  void init() { open(); }
  // QtTest calls this after a failed check too, so the next init() never finds an old window.
  void cleanup() { w.reset(); }

  // The rows sit on the edges of the 12-hour clock. The moment is passed in, so the result does
  // not depend on when the test runs.
  void welcomeLine_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("line");
    QString head = "Welcome To ZORV.  Today is ";
    // 15 - 12 gives hour 3, written without a leading zero, while the day, minutes and seconds
    // keep two digits.
    QTest::newRow("afternoon") << QDateTime(QDate(2003, 3, 5), QTime(15, 45, 17))
                               << head + "Wed Mar.05,2003, Time is 3:45:17 PM";
    // Hour 0 has to read 12 AM, not 0.
    QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 29), QTime(0, 5, 9))
                              << head + "Sun Dec.29,2024, Time is 12:05:09 AM";
    // Hour 12 stays 12 but turns to PM; subtracting 12 from every afternoon hour would print 0.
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
    // Before a file is loaded the station popup holds the single placeholder "0", not an empty
    // list.
    QCOMPARE(items(w->stationBox()), QStringList{"0"});
    QCOMPARE(w->aEdit()->text(), QStringLiteral("0"));
    QCOMPARE(w->bEdit()->text(), QStringLiteral("1"));
    QCOMPARE(w->retprdEdit()->text(), QStringLiteral("[10 20 50 100 200]"));
    QCOMPARE(plain(w->fileButton()->text()), QStringLiteral("Input File"));
    QCOMPARE(plain(w->closeButton()->text()), QStringLiteral("Close"));
    QCOMPARE(w->reportList()->font().pointSizeF(), 10.0);
    // QFontInfo tells which font was really found, where QFont only repeats the request. The
    // report's columns line up only in a fixed pitch.
    QVERIFY(QFontInfo(w->reportList()->font()).fixedPitch());

    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << plain(a->text());
    QCOMPARE(menus, (QStringList{"Session", "Compare", "Region", "Window"}));
    QCOMPARE(plain(w->writeAction()->text()), QStringLiteral("Write to File"));
    QCOMPARE(plain(w->sitesAction()->text()), QStringLiteral("Compare Sites"));
    QCOMPARE(plain(w->distsAction()->text()), QStringLiteral("Compare Distributions"));
    QCOMPARE(plain(w->fitTestAction()->text()), QStringLiteral("Fit Test"));
    // menu() finds a menu by its title, or adds one.
    QCOMPARE(w->menu("Session"), w->writeAction()->parent());
    // The title keeps its mnemonic ampersand, yet the lookup succeeds without it.
    QCOMPARE(w->menu("Region")->title(), QStringLiteral("&Region"));
    QCOMPARE(w->menuBar()->actions().size(), 4);
    // An unknown title adds a fifth menu. Asking again without the ampersand must return the same
    // pointer, not add a sixth.
    QMenu* extra = w->menu("&Tools");
    QCOMPARE(w->menuBar()->actions().size(), 5);
    QCOMPARE(w->menu("Tools"), extra);
  }

  void controlsKeepTheirPlacesAndTheListGrows() {
    QWidget* panel = w->centralWidget();
    // The panel alone, at its own size.
    w->browserDock()->hide();
    // Gives the event loop time to take the hidden dock out of the layout before sizes are
    // measured.
    QTest::qWait(20);
    // Window size minus panel size is what surrounds the panel; adding 800 x 534 to that leaves
    // the panel exactly this size.
    w->resize(w->size() - panel->size() + QSize(800, 534));
    QTRY_COMPARE(panel->size(), QSize(800, 534));
    QCOMPARE(panel->size(), QSize(800, 534));
    // Leaves margins of 25 left, 14 top, 800 - 25 - 760 = 15 right and 534 - 14 - 420 = 100 below
    // for the controls.
    QCOMPARE(w->reportList()->geometry(), QRect(25, 14, 760, 420));
    // "Input File": left 9.75 pt, bottom 34.5 pt, 80.25 x 16.5 pt.
    QCOMPARE(w->fileButton()->geometry(), QRect(13, 534 - 68, 107, 22));
    // QRect::bottom() is top + height - 1, so this is one more than the visible gap: 534 - 487 =
    // 47 for the file button. It serves only to compare a control with itself before and after the
    // resize.
    auto frombottom = [panel](QWidget* c) { return panel->height() - c->geometry().bottom(); };
    int button = frombottom(w->fileButton()), edit = frombottom(w->retprdEdit());
    QPoint left = w->aEdit()->pos();

    w->resize(w->width() + 200, w->height() + 150);
    QCOMPARE(panel->size(), QSize(1000, 684));
    // The list takes the whole growth, 760 + 200 and 420 + 150, so its four margins stay as they
    // were.
    QCOMPARE(w->reportList()->geometry(), QRect(25, 14, 960, 570));
    QCOMPARE(frombottom(w->fileButton()), button);
    QCOMPARE(frombottom(w->retprdEdit()), edit);
    QCOMPARE(w->aEdit()->x(), left.x());
    QVERIFY(w->reportList()->geometry().bottom() < w->methodBox()->geometry().top());
  }

  // One row per gesture, so that each starts from a fresh window and the line count below holds.
  void gestureBeforeAnyFileOnlyAddsTheNotice_data() {
    QTest::addColumn<int>("gesture");
    for (int g = 0; g < 6; ++g) QTest::newRow(QByteArray::number(g)) << g;
  }
  void gestureBeforeAnyFileOnlyAddsTheNotice() {
    QFETCH(int, gesture);
    // setText() does not emit editingFinished(), so this fills the box without being a gesture
    // itself.
    w->aEdit()->setText("5");  // kept: nothing but the notice changes
    switch (gesture) {
      case 0: choose(w->distBox(), 4); break;
      case 1: choose(w->methodBox(), 2); break;
      case 2: choose(w->biasBox(), 1); break;
      case 3: choose(w->stationBox(), 0); break;
      case 4: type(w->retprdEdit(), "2 5"); break;
      case 5: click(w->fileButton()); break;  // the chooser is cancelled
    }
    // Two starting lines plus the two of the notice make four.
    QStringList l = lines(*w);
    QCOMPARE(l.size(), 4);
    QVERIFY(startsfresh(l));
    QCOMPARE(l.mid(2), invalid);
    QCOMPARE(w->aEdit()->text(), QStringLiteral("5"));
    // The selectors keep the user's choice even though nothing could be analysed.
    QCOMPARE(w->methodBox()->currentIndex(), gesture == 1 ? 2 : 0);
    QCOMPARE(w->distBox()->currentIndex(), gesture == 0 ? 4 : 0);
    QCOMPARE(w->retprdEdit()->text(), gesture == 4 ? QStringLiteral("2 5") : QStringLiteral("[10 20 50 100 200]"));
    QCOMPARE(w->reportList()->currentRow(), 3);  // the last line selected
  }

  void inputFileAppendsTheLoadLinesAndStationOne() {
    // The click asks for the file name at once, so the answer has to be waiting.
    answers->opens << datafile;
    click(w->fileButton());
    QCOMPARE(answers->openfilters, QStringList{"Station data files (*.dat);;Record files (*.csv *.rdb *.txt *.list);;All files (*)"});
    QCOMPARE(w->windowTitle(), QStringLiteral("Flood Frequency Analysis - region7.dat - Station 1001"));
    QStringList l = lines(*w);
    // Indexes 0 and 1 are the starting lines; loading appends after them and clears nothing.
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
    // A failed QVERIFY returns from the test, which keeps the lines below from using a null
    // pointer.
    QVERIFY(p);
    QCOMPARE(p->figure().number, 4);
    QCOMPARE(p->windowTitle(), QStringLiteral("Probability Plot"));
    auto legend = p->figure().legendentries();
    QVERIFY(legend.size() == 3 || legend.size() == 4);
    QCOMPARE(legend[0], std::string("Observed"));
    // Counts every series, including those without a legend entry.
    QCOMPARE(p->plot()->plottableCount(), static_cast<int>(p->figure().series.size()));
    QVERIFY(!w->plots().window(2));
    QVERIFY(!w->plots().window(3));
  }

  void stationPopupListsIdentifiersButSnIsAPosition() {
    loaded();
    QStringList added = after([&] { choose(w->stationBox(), 1); });
    // sn counts from one: popup index 1, showing 1005, is station 2.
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
    // Like sn, method is the popup index plus one.
    QCOMPARE(w->settings().method, 3);
    QCOMPARE(w->plots().window(2)->windowTitle(), QStringLiteral("L-CV vs L_CS MRD"));
    QCOMPARE(w->plots().window(2)->figure().legendentries(), (std::vector<std::string>{"SITES", "MEAN "}));
    QCOMPARE(w->plots().window(3)->figure().legendentries().size(), size_t(6));

    choose(w->distBox(), 13);  // WK4
    QCOMPARE(w->settings().distno, 14);
    // Index 13 does not exist in the 13-item list (0 to 12), so the choice falls back to index 0,
    // distno 1. Index 4 above was in both lists and survived its switch.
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
    // A QPointer turns null when its window is deleted, which tells a window redrawn in place from
    // one replaced by a new object.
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
      // The first spelling sets the reference; the others must add exactly the same lines, not
      // merely the same station.
      if (first.isEmpty()) first = added;
      else QCOMPARE(added, first);
    }
  }

  // box 0 is a, 1 is b, 2 the return periods; says is the name the notice must give the box.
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
    // An analysis replaces the probability plot window, so this pointer surviving shows that none
    // ran.
    QPointer<PlotWindow> plot = w->plots().window(4);
    QStringList added = after([&] { type(edit, text); });
    // A blank line and the notice, nothing else.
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
      // The inner block closes the stream, so the text is on disk before the window reads it.
      std::ofstream f(bad.toStdString());
      // The text ends early: a 2 on the second line but one record after it, whose 3 is followed
      // by only two numbers.
      f << "Short Region\n2\n1001 3 120 98\n";
    }
    QStringList before = lines(*w);
    answers->opens << bad;
    click(w->fileButton());
    // The failure goes to a message, not to the report list, which must stay unchanged.
    QCOMPARE(answers->messages.size(), 1);
    QVERIFY(answers->messages[0].contains("bad.dat"));
    QCOMPARE(lines(*w), before);
    QCOMPARE(w->settings().filename, datafile.toStdString());
    QCOMPARE(items(w->stationBox()), (QStringList{"1001", "1005", "1010"}));
  }

  void comparisonItemsFollowTheSwitch() {
    loaded();
    for (int m : {0, 1, 2}) {
      choose(w->methodBox(), m);
      // Expected states are derived from comparisons_enabled, so the test holds whichever way that
      // switch is set.
      QCOMPARE(w->sitesAction()->isEnabled(), comparisons_enabled);
      QCOMPARE(w->distsAction()->isEnabled(), comparisons_enabled);
      QCOMPARE(w->fitTestAction()->isEnabled(), comparisons_enabled && m == 1);
    }
    // "Fit Test" under ML or PWM runs nothing, even when asked directly.
    for (int m : {0, 2}) {
      choose(w->methodBox(), m);
      // This call bypasses the disabled menu item, so the window itself has to decline the
      // request.
      QCOMPARE(after([&] { w->zorv082003(flags::fittest); }), QStringList());
    }
  }

  // Nothing cut: popups as wide as their items (or their lists), no control
  // over another or over the window's edge, report lines at full length.
  void controlsAndLinesAreNotCut() {
    loaded();
    // PWM has the longest distribution list, 15 items.
    choose(w->methodBox(), 2);
    // A popup that adjusts to its contents resizes itself to its size hint a
    // moment after its items change; the layout must hold against that.
    for (QComboBox* c : w->centralWidget()->findChildren<QComboBox*>()) c->adjustSize();
    QWidget* panel = w->centralWidget();
    QList<QWidget*> controls;
    for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (c->isVisible()) controls << c;
    for (QWidget* a : controls) {
      QVERIFY2(panel->rect().contains(a->geometry()), qPrintable(a->metaObject()->className()));
      // Labels may overlap a neighbour and the report list is left out of the pairs, but both must
      // still lie inside the panel.
      for (QWidget* b : controls)
        if (a != b && a != w->reportList() && b != w->reportList())
          QVERIFY2(!a->geometry().intersects(b->geometry()) || qobject_cast<QLabel*>(a) || qobject_cast<QLabel*>(b),
                   qPrintable(QString("%1 %2").arg(a->metaObject()->className(), b->metaObject()->className())));
    }
    for (QComboBox* c : {w->methodBox(), w->distBox(), w->stationBox(), w->biasBox()}) {
      const QFontMetrics m(c->font());
      int longest = 0;
      for (int i = 0; i < c->count(); ++i) longest = std::max(longest, m.horizontalAdvance(c->itemText(i)));
      // The opened list may be wider than its closed box, so its view is measured separately.
      QVERIFY2(c->view()->minimumWidth() >= longest, qPrintable(c->currentText()));
    }
    const QFontMetrics m(w->distBox()->font());
    QVERIFY(w->distBox()->width() > m.horizontalAdvance("Generalized Extreme Value (GEV)") + 20);
    // The loaded stations have four digits; the box must have room for eight-digit identifiers as
    // well.
    QVERIFY(w->stationBox()->width() > QFontMetrics(w->stationBox()->font()).horizontalAdvance("10200000") + 20);

    QListWidget* l = w->reportList();
    QCOMPARE(l->textElideMode(), Qt::ElideNone);
    // A region name wider than the list.
    const QString wide = dir.filePath("wide.dat");
    writeregion(wide, "A region whose name is much longer than the report list is wide, as national files have them, "
                      "with a source and units");
    // openFile() takes the path directly, so no chooser answer is needed; settle() must succeed
    // before the lines are measured.
    w->openFile(wide);
    QVERIFY(settle(*w));
    int longest = 0;
    for (int i = 0; i < l->count(); ++i) longest = std::max(longest, QFontMetrics(l->font()).horizontalAdvance(l->item(i)->text()));
    // The last line's own text can be short, so its hint has to come from the longest line in the
    // list.
    QVERIFY(l->item(l->count() - 1)->sizeHint().width() >= longest);
    QTRY_VERIFY(l->horizontalScrollBar()->maximum() > 0);  // once the list's deferred layout has run
  }

  void controlsExplainThemselves() {
    for (QWidget* c : QList<QWidget*>{w->methodBox(), w->distBox(), w->biasBox(), w->stationBox(), w->aEdit(),
                                      w->bEdit(), w->retprdEdit(), w->fileButton(), w->closeButton()})
      QVERIFY2(!c->toolTip().isEmpty(), c->metaObject()->className());
    // With the default a = 0 and b = 1, the first of 10 values is plotted at 1 / 11.
    QVERIFY(w->aEdit()->toolTip().contains("(i + a) / (n + b)"));
    QVERIFY(w->biasBox()->toolTip().contains("Unbiased"));
    QVERIFY(w->retprdEdit()->toolTip().contains("years"));
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
