// A random driver for the window: for a given time it picks gestures at
// random (every menu item of every window, the combo boxes, the text boxes,
// the buttons, closing plot windows) and answers every modal dialog that
// comes up with random but meaningful input (files to open from the given
// folders, names to save in a scratch folder, random buttons of message
// boxes, random choices in the choosers and the interval dialog). Built to run
// under the sanitizers; a finding ends the program with the sanitizer's report.
//
//   random_driver SECONDS SEED FOLDER...
//
// Every step is logged on stderr ("step N: ...") so that a finding can be
// replayed with the same seed and files.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <random>

#include "gui/cidialog.hpp"
#include "gui/dialogs.hpp"
#include "gui/mainwindow.hpp"

using namespace zorv::gui;

namespace {

class Driver : public QObject {
 public:
  Driver(MainWindow& w, QStringList files, QString scratch, unsigned seed, int seconds)
      : w_(w), files_(std::move(files)), scratch_(std::move(scratch)), rng_(seed), deadline_(seconds * 1000) {
    timer_.setInterval(15);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    timer_.start();
  }

  long steps() const { return n_; }

 private:
  int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  void log(const QString& what) {
    std::fprintf(stderr, "step %ld: %s\n", n_, what.toLocal8Bit().constData());
    std::fflush(stderr);
  }

  void step() {
    if (finished_) return;
    // A modal dialog is answered whenever it is up, also inside the modal
    // loop that a gesture (or an answer) started.
    // The answer and the gesture run from a timer of their own: a timer
    // does not fire again while its own handler is inside a modal loop.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (answering_) return;
      ++n_;
      answering_ = true;
      QPointer<QWidget> m(modal);
      QTimer::singleShot(0, this, [this, m] {
        answering_ = false;
        if (m && m == QApplication::activeModalWidget()) answer(m);
      });
      return;
    }
    if (inside_) return;  // the window is still inside a gesture
    ++n_;
    if (deadline_.hasExpired()) {
      finish();
      return;
    }
    // Mostly wait for the analyses; sometimes make a gesture while they run.
    if (w_.busy() && !chance(0.05)) return;
    inside_ = true;
    QTimer::singleShot(0, this, [this] {
      gesture();
      inside_ = false;
    });
  }

  // Every enabled item of every menu of the visible top-level windows, the
  // Quit item and the window's close excepted (the run ends by itself).
  QList<QAction*> menuitems() {
    QList<QAction*> out;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        if (a->menu()) walk(a->menu());
        else if (!a->isSeparator() && a->isEnabled() && a != w_.quitAction()) out << a;
      }
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* mw = qobject_cast<QMainWindow*>(top);
      if (!mw || !mw->isVisible()) continue;
      for (QAction* a : mw->menuBar()->actions())
        if (a->menu()) walk(a->menu());
    }
    return out;
  }

  QString randomtext() {
    static const char* texts[] = {"0",     "-0.44", "0.12",  "0.4",        "1",      "abc", "",
                                  "2 5 10 100", "1.5 2 1000 1e6", "10, 20", "1e308", "-1", "nan",
                                  "0.5",   "3",     "200 100 50",   "1e-300", "100000000"};
    return QString::fromLatin1(texts[pick(static_cast<int>(std::size(texts)))]);
  }

  void gesture() {
    const int kind = pick(100);
    if (kind < 30) {
      const QList<QAction*> items = menuitems();
      if (items.isEmpty()) return;
      QAction* a = items[pick(static_cast<int>(items.size()))];
      log("menu item \"" + a->text() + "\"");
      a->trigger();
    } else if (kind < 60) {
      const auto boxes = w_.findChildren<QComboBox*>();
      QList<QComboBox*> usable;
      for (QComboBox* b : boxes)
        if (b->isEnabled() && b->isVisible() && b->count() > 0) usable << b;
      if (usable.isEmpty()) return;
      QComboBox* b = usable[pick(static_cast<int>(usable.size()))];
      const int i = pick(b->count());
      log(QStringLiteral("combo %1 -> %2 \"%3\"").arg(b->objectName(), QString::number(i), b->itemText(i)));
      b->setCurrentIndex(i);
      emit b->activated(i);
    } else if (kind < 75) {
      QList<QLineEdit*> edits;
      for (QLineEdit* e : w_.findChildren<QLineEdit*>())
        if (e->isEnabled() && e->isVisible() && !qobject_cast<QComboBox*>(e->parent())) edits << e;
      if (edits.isEmpty()) return;
      QLineEdit* e = edits[pick(static_cast<int>(edits.size()))];
      const QString t = randomtext();
      log("text \"" + t + "\" in " + e->objectName());
      e->selectAll();
      e->insert(t);
      QTest::keyClick(e, Qt::Key_Return);
    } else if (kind < 85) {
      QList<QAbstractButton*> buttons;
      for (QAbstractButton* b : w_.findChildren<QAbstractButton*>())
        if (b->isEnabled() && b->isVisible() && b != w_.closeButton()) buttons << b;
      if (buttons.isEmpty()) return;
      QAbstractButton* b = buttons[pick(static_cast<int>(buttons.size()))];
      log("button \"" + b->text() + "\"");
      b->click();
    } else if (kind < 90) {
      QList<QWidget*> plots;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w_ && top->isVisible() && qobject_cast<QMainWindow*>(top)) plots << top;
      if (plots.isEmpty()) return;
      QWidget* p = plots[pick(static_cast<int>(plots.size()))];
      log("close window \"" + p->windowTitle() + "\"");
      p->close();
    } else if (kind < 95) {
      auto* list = w_.reportList();
      if (list->count() == 0) return;
      log("select report lines and copy");
      list->setCurrentRow(pick(list->count()));
      if (w_.copyAction()->isEnabled()) w_.copyAction()->trigger();
    } else {
      // A file opened directly, as "Open With" does.
      const QString f = files_[pick(static_cast<int>(files_.size()))];
      log("open " + f);
      w_.openFile(f);
    }
  }

  void answer(QWidget* modal) {
    if (auto* fd = qobject_cast<QFileDialog*>(modal)) return answerfile(fd);
    if (auto* mb = qobject_cast<QMessageBox*>(modal)) {
      const auto buttons = mb->buttons();
      if (buttons.isEmpty()) return mb->reject();
      QAbstractButton* b = buttons[pick(static_cast<int>(buttons.size()))];
      log("message box \"" + mb->text().left(60) + "\": " + b->text());
      b->click();
      return;
    }
    if (auto* pd = qobject_cast<QProgressDialog*>(modal)) {
      if (chance(0.02)) {
        log("progress: cancel");
        pd->cancel();
      }
      return;
    }
    if (auto* sc = qobject_cast<StationChooser*>(modal)) {
      const int moves = pick(6);
      for (int k = 0; k < moves; ++k) {
        const int what = pick(5);
        if (what == 0) sc->selectAllButton()->click();
        else if (what == 1) sc->clearButton()->click();
        else if (what == 2) sc->filterBox()->setText(QString::number(pick(10)));
        else if (sc->stations()->count() > 0) sc->qvcall(pick(sc->stations()->count()));
      }
      const bool ok = chance(0.8);
      log(QStringLiteral("station chooser: %1 chosen, %2").arg(sc->chosen()->count()).arg(ok ? "OK" : "Cancel"));
      (ok ? sc->okButton() : sc->cancelButton())->click();
      return;
    }
    if (auto* dc = qobject_cast<DistChooser*>(modal)) {
      for (QCheckBox* c : dc->boxes()) c->setChecked(chance(0.3));
      log("distribution chooser: proceed");
      if (chance(0.8)) dc->proceedButton()->click();
      else dc->close();
      return;
    }
    if (auto* ci = qobject_cast<CiDialog*>(modal)) {
      ci->methodBox()->setCurrentIndex(pick(ci->methodBox()->count()));
      ci->levelBox()->setValue(ci->levelBox()->minimum() +
                               (ci->levelBox()->maximum() - ci->levelBox()->minimum()) * pick(101) / 100.0);
      static const int bs[] = {1, 2, 9, 10, 19, 20, 99, 100, 200, 999, 1000, 2000};
      ci->resamplesBox()->setValue(bs[pick(static_cast<int>(std::size(bs)))]);
      ci->seedEdit()->setText(chance(0.2) ? randomtext() : QString::number(pick(100000)));
      const bool ok = chance(0.7);
      log(QStringLiteral("interval dialog: method %1 level %2 B %3 seed \"%4\" %5")
              .arg(ci->methodBox()->currentText())
              .arg(ci->levelBox()->value())
              .arg(ci->resamplesBox()->value())
              .arg(ci->seedEdit()->text(), ok ? "OK" : "Cancel"));
      if (ok) {
        // OK through the dialog's own button, so that its checks run.
        if (auto* box = ci->findChild<QDialogButtonBox*>()) {
          if (QPushButton* b = box->button(QDialogButtonBox::Ok)) {
            b->click();
            return;
          }
        }
        ci->accept();
      } else {
        ci->reject();
      }
      return;
    }
    if (auto* d = qobject_cast<QDialog*>(modal)) {
      QList<QAbstractButton*> buttons;
      for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
        if (b->isEnabled() && b->isVisible()) buttons << b;
      if (!buttons.isEmpty() && chance(0.7)) {
        QAbstractButton* b = buttons[pick(static_cast<int>(buttons.size()))];
        log(QStringLiteral("dialog %1: button \"%2\"").arg(d->metaObject()->className(), b->text()));
        b->click();
      } else {
        log(QStringLiteral("dialog %1: close").arg(d->metaObject()->className()));
        d->reject();
      }
      return;
    }
    log(QStringLiteral("modal %1: close").arg(modal->metaObject()->className()));
    modal->close();
  }

  void answerfile(QFileDialog* fd) {
    if (chance(0.1)) {
      log("file dialog: cancel");
      fd->reject();
      return;
    }
    QString path;
    if (fd->acceptMode() == QFileDialog::AcceptOpen) {
      path = chance(0.05) ? scratch_ + "/missing.dat" : files_[pick(static_cast<int>(files_.size()))];
    } else {
      static const char* names[] = {"report.zrv", "report", "plot.png", "plot.svg", "plot.pdf",
                                    "plot.jpg",   "plot.bmp", "out.txt", "nodir/x.zrv", "plot.xyz"};
      path = scratch_ + "/" + QString::fromLatin1(names[pick(static_cast<int>(std::size(names)))]);
    }
    log("file dialog: " + path);
    // Typed into the name box and confirmed with Return, as a user would.
    if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      edit->setText(path);
      QTest::keyClick(edit, Qt::Key_Return);
    } else {
      fd->selectFile(path);
      static_cast<QDialog*>(fd)->accept();  // QFileDialog hides it; its own checks still run
    }
    // A dialog that refused the name (it validates it) is cancelled.
    QPointer<QFileDialog> d(fd);
    QTimer::singleShot(500, this, [this, d] {
      if (d && d->isVisible() && d == QApplication::activeModalWidget()) {
        log("file dialog: refused, cancel");
        d->reject();
      }
    });
  }

  void finish() {
    finished_ = true;
    timer_.stop();
    log(QStringLiteral("done after %1 steps; quitting").arg(n_));
    // Quit as a user would: the unsaved question answered with Discard.
    QTimer::singleShot(0, &w_, [this] {
      auto* t = new QTimer(this);
      connect(t, &QTimer::timeout, this, [] {
        if (auto* mb = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          for (QAbstractButton* b : mb->buttons())
            if (mb->buttonRole(b) == QMessageBox::DestructiveRole) return b->click();
          mb->reject();
        }
      });
      t->start(20);
      w_.quitAction()->trigger();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) top->close();
      QTimer::singleShot(30000, qApp, [] { QApplication::exit(0); });
    });
  }

  MainWindow& w_;
  QStringList files_;
  QString scratch_;
  std::mt19937 rng_;
  QDeadlineTimer deadline_;
  QTimer timer_;
  long n_ = 0;
  bool inside_ = false, answering_ = false, finished_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: random_driver SECONDS SEED FOLDER...\n");
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  const auto seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  QApplication app(argc, argv);
  QStringList files;
  for (int i = 3; i < argc; ++i) {
    QDir d(QString::fromLocal8Bit(argv[i]));
    for (const QString& f : d.entryList({"*.dat"}, QDir::Files, QDir::Name)) files << d.filePath(f);
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "random_driver: no .dat files in the folders given\n");
    return 2;
  }
  QTemporaryDir scratch;
  auto w = std::make_unique<MainWindow>(std::make_unique<QtDialogs>());
  w->show();
  Driver driver(*w, files, scratch.path(), seed, seconds);
  const int rc = QApplication::exec();
  std::fprintf(stderr, "random_driver: %ld steps, seed %u, exit %d\n", driver.steps(), seed, rc);
  w.reset();
  return rc;
}
