// The main window's gestures: the action handler zorv082003, the queue that
// keeps gestures in order while an analysis runs off the GUI thread, saving
// the report and the question on closing.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "analysis/compare.hpp"
#include "analysis/session.hpp"
#include "distributions/family.hpp"
#include "gui/cidialog.hpp"
#include "gui/mainwindow.hpp"
#include "shell/cnumber.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

const char* const defaultretprd = "[10 20 50 100 200]";
const char* const askfile = "Please choose an input file";
const char* const datafilter = "Station data files (*.dat);;All files (*)";
constexpr int busydelay = 250;  // ms before a running analysis shows the busy cursor

QString identifier(double v) {
  if (!std::isfinite(v) || std::abs(v) > 9e15) return QString::number(v);
  return QString::number(static_cast<long long>(std::llround(v)));
}

QString basename(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// What a load leaves for the window: its report lines and the station identifiers.
struct Loaded {
  std::vector<std::string> lines;
  QStringList ids;
};

}  // namespace

void MainWindow::start() {
  {
    QSignalBlocker b1(method_), b2(dist_), b3(bias_), b4(station_);
    method_->setCurrentIndex(0);
    setdistitems(13);
    dist_->setCurrentIndex(0);
    bias_->setCurrentIndex(0);
    station_->clear();
    station_->addItem(QStringLiteral("0"));
    station_->setCurrentIndex(0);
  }
  avalue_->setText(QStringLiteral("0"));
  bvalue_->setText(QStringLiteral("1"));
  retprd_->setText(QString::fromLatin1(defaultretprd));
  procedure_ = [](double flag, const Settings& s, Frontend& fe) { zorvall(flag, s, fe); };
  append({welcomeline(QDateTime::currentDateTime()).toStdString(), askfile});
  saved_ = report_.size();
  updatemenus();
  place();
}

MainWindow::Controls MainWindow::controls() const {
  Controls c{std::max(method_->currentIndex(), 0), std::max(dist_->currentIndex(), 0),
             std::max(bias_->currentIndex(), 0),   std::max(station_->currentIndex(), 0),
             avalue_->text(),                      bvalue_->text(),
             retprd_->text(),                      ud_};
  for (const auto& read : readers_) read(c.read);
  return c;
}

void MainWindow::addsetting(std::function<void(Settings&)> read) { readers_.push_back(std::move(read)); }

void MainWindow::zorv082003(double flag) {
  const Controls c = controls();
  gesture([this, flag, c] { act(flag, c, QString(), true); });
}

void MainWindow::openFile(const QString& path) {
  const Controls c = controls();
  const QString full = QFileInfo(path).absoluteFilePath();
  gesture([this, c, full] { act(flags::inputfile, c, full, false); });
}

void MainWindow::gesture(std::function<void()> task) {
  pending_.push_back(std::move(task));
  next();
}

bool MainWindow::busy() const { return inside_ || runner_->running() || !pending_.empty(); }

// Runs the waiting gestures in order until one starts an analysis; a gesture
// made while a dialog of another is open waits for it.
void MainWindow::next() {
  if (inside_) return;
  while (!pending_.empty() && !runner_->running()) {
    std::function<void()> task = std::move(pending_.front());
    pending_.pop_front();
    inside_ = true;
    task();
    inside_ = false;
  }
  if (!busy()) emit idle();
}

// The invalid-file handling: the report and the session are kept; the notice
// is the only trace.
void MainWindow::invalidfile() {
  kprint(*this, "\n ****INVALID INPUT FILE NAME**** \n");
  raise();
  activateWindow();
}

bool MainWindow::readable(const std::string& filename) const {
  if (filename.empty()) return false;
  std::ifstream f(filename);
  return f.is_open();
}

void MainWindow::notice(const std::string& text) { append({"", text}); }

void MainWindow::loaderror(const std::string& file, const std::string& why) {
  dialogs_->message(QStringLiteral("Input File"), QStringLiteral("%1 cannot be read as a station data file:\n%2")
                                                      .arg(basename(file), QString::fromStdString(why)));
}

void MainWindow::act(double flag, const Controls& c, const QString& chosen, bool askfile) {
  const int method = c.method + 1;
  int distno = c.dist + 1;
  if (method < 3 && distno > 13) {  // a Wakeby distribution left over from PWM
    distno = 1;
    QSignalBlocker quiet(dist_);
    dist_->setCurrentIndex(0);
  }
  const std::string atext = c.a.toStdString(), btext = c.b.toStdString(), rtext = c.retprd.toStdString();
  const Vec a = parselist(atext), b = parselist(btext), retprd = parselist(rtext);

  const bool load = flag == flags::inputfile;
  std::string path = ud_.filename;
  if (load) {
    path = (askfile ? dialogs_->openFile(QString::fromLatin1(datafilter)) : chosen).toStdString();
    if (!readable(path)) return invalidfile();
  }
  if (!readable(path)) return invalidfile();

  setdistitems(method == 3 ? 15 : 13);
  // Settings of other controls (menu items), as they were at the gesture.
  const std::string filename = ud_.filename;
  ud_ = c.read;
  ud_.filename = filename;
  ud_.method = method;
  ud_.distno = distno;
  ud_.bias = c.bias + 1;
  ud_.sn = c.station + 1;
  if (a.size() == 1) ud_.a = a[0];
  if (b.size() == 1) ud_.b = b[0];
  if (!retprd.empty()) ud_.retprd = retprd;
  ud_.robustml = robust_->isChecked();
  ud_.zeros = zeros_->isChecked() ? ZeroRule::Adjust : ZeroRule::Include;
  updatemenus();
  Settings s = ud_;
  s.filename = path;
  if (load) s.sn = 1;

  if (flag == flags::fittest && method != 2) return;  // no procedure under ML and PWM

  // Unreadable boxes stop the analysis; the return periods matter to the
  // single-station report only.
  std::vector<std::string> notices;
  if (flag != flags::fittest) {
    if (a.size() != 1) notices.push_back(" ****Plotting position a: \"" + atext + "\" is not one number; nothing analysed**** ");
    if (b.size() != 1) notices.push_back(" ****Plotting position b: \"" + btext + "\" is not one number; nothing analysed**** ");
    if (flag < flags::sites && retprd.empty())
      notices.push_back(" ****Return periods: \"" + rtext + "\" is not a list of numbers; nothing analysed**** ");
  }
  const bool analyse = notices.empty();
  if (!load && !analyse) {
    for (const auto& n : notices) notice(n);
    raise();
    activateWindow();
    return;
  }

  auto loaded = std::make_shared<Loaded>();
  Procedure procedure = procedure_;
  auto job = [this, load, analyse, flag, s, loaded, procedure](Frontend& fe) {
    const CiProgress progress(this);  // interval runs show progress, with Cancel
    if (load) {
      ReportList l;
      loadlines(s.filename, l);
      loaded->lines = l.lines();
      const StationTable t = qload(s.filename);
      for (double v : t.site) loaded->ids << identifier(v);
    }
    if (analyse) procedure(flag, s, fe);
  };

  QString what;
  if (load) what = QStringLiteral("Loading %1 ...").arg(basename(path));
  else if (flag == flags::sites) what = QStringLiteral("Comparing sites ...");
  else if (flag == flags::dists) what = QStringLiteral("Comparing distributions ...");
  else if (flag == flags::fittest) what = QStringLiteral("Testing the fit ...");
  else what = QStringLiteral("Analysing station %1 ...").arg(station_->itemText(c.station));

  drawn_.clear();
  const int ticket = ++job_;
  runner_->start(std::move(job), [this, flag, load, analyse, s, loaded, notices](JobResult r) {
    if (cursor_) QApplication::restoreOverrideCursor();
    cursor_ = false;
    statusBar()->clearMessage();
    if (r.error == JobResult::Error::Load) {
      loaderror(s.filename, r.reason);
    } else {
      if (load) {
        append(loaded->lines);
        ud_.filename = s.filename;
        ud_.sn = 1;
        QSignalBlocker quiet(station_);
        station_->clear();
        for (int i = 0; i < loaded->ids.size(); ++i) station_->addItem(loaded->ids[i], i + 1);
        station_->setCurrentIndex(0);
        place();
        // The figures of the file before are gone with it.
        for (int n : plots_->numbers())
          if (!drawn_.count(n) && n != 4) plots_->close(n);
      }
      for (const auto& n : notices) notice(n);
      append(r.lines);
      Vec dropped;
      for (double T : s.retprd)
        if (!(T > 1.1)) dropped.push_back(T);
      if (analyse && flag < flags::sites && !dropped.empty() && r.error == JobResult::Error::None)
        notice(" ****Return periods of 1.1 or less get no row; dropped: " + cnums(dropped) + "**** ");
      // A single-station action that drew no probability plot had no valid fit.
      if (flag < flags::sites && !drawn_.count(4) && plots_->window(4))
        plots_->notice(4, QStringLiteral("No valid fit for station %1: see the report.")
                              .arg(station_->itemText(std::max(s.sn - 1, 0))));
      if (r.error == JobResult::Error::Other)
        dialogs_->message(QStringLiteral("ZORV"),
                          QStringLiteral("The command ended with an error:\n%1").arg(QString::fromStdString(r.reason)));
      station_id_ = station_->itemText(std::max(ud_.sn - 1, 0));
      updatetitle();
    }
    raise();
    activateWindow();
    next();
  });
  // Work that lasts shows a busy cursor and says what it does.
  QTimer::singleShot(busydelay, this, [this, ticket, what] {
    if (ticket != job_ || !runner_->running() || cursor_ || QApplication::activeModalWidget()) return;
    cursor_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    statusBar()->showMessage(what);
  });
}

void MainWindow::updatetitle() {
  QString t = QStringLiteral("Flood Frequency Analysis");
  if (!ud_.filename.empty()) {
    t += QStringLiteral(" - ") + basename(ud_.filename);
    if (!station_id_.isEmpty()) t += QStringLiteral(" - Station ") + station_id_;
  }
  setWindowTitle(t);
}

void MainWindow::append(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  report_.append(lines);
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  const QFontMetrics fm(list_->font());
  int widest = longest_;
  for (const auto& l : lines) {
    texts << QString::fromStdString(l);
    widest = std::max(widest, fm.horizontalAdvance(texts.back()));
  }
  list_->addItems(texts);
  if (rowh_ == 0) rowh_ = std::max(list_->sizeHintForRow(0), fm.height());
  longest_ = widest;
  // Uniform rows take the size of the last row: it carries the width of the
  // longest line, so that nothing is cut and the list scrolls sideways.
  list_->item(list_->count() - 1)->setSizeHint(QSize(longest_ + 12, rowh_));
  list_->setCurrentRow(list_->count() - 1, QItemSelectionModel::ClearAndSelect);
  list_->scrollToBottom();
}

void MainWindow::draw(const Figure& fig) {
  drawn_.insert(fig.number);
  plots_->draw(fig);
}

namespace {
// The ordinary cursor while a chooser waits for the user in a running action.
struct Unbusy {
  explicit Unbusy(bool shown) : shown_(shown) {
    if (shown_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~Unbusy() {
    if (shown_) QApplication::restoreOverrideCursor();
  }
  bool shown_;
};
}  // namespace

std::vector<int> MainWindow::qvsite(const Vec& site) {
  QStringList ids;
  for (double v : site) ids << identifier(v);
  Unbusy arrow(cursor_);
  return dialogs_->chooseStations(ids);
}

std::vector<bool> MainWindow::choicefig() {
  QStringList labels;
  for (int k = 0; k < nchoice; ++k) labels << QString::fromUtf8(catalogue()[static_cast<size_t>(k)].checkbox);
  Unbusy arrow(cursor_);
  return dialogs_->chooseDistributions(labels);
}

void MainWindow::copylines() {
  QList<int> rows;
  for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  QStringList texts;
  for (int r : rows) texts << list_->item(r)->text();
  if (!texts.isEmpty()) QGuiApplication::clipboard()->setText(texts.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

bool MainWindow::savecopy() {
  const QString chosen = dialogs_->saveFile(QStringLiteral("*.zrv"), QStringLiteral("Save file as:"));
  if (chosen.isEmpty()) return false;
  // The name written, with the suffix it gains: that is the file to ask about.
  const QString name = QString::fromStdString(reportname(chosen.toStdString()));
  const QFileInfo target(name);
  if (target.exists() && !target.isDir() &&
      !dialogs_->confirm(QStringLiteral("Write to File"),
                         QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(target.fileName())))
    return false;
  SaveResult r = savereport(name.toStdString(), report_.lines());
  if (r.ok && !r.notice.empty()) dialogs_->message(QStringLiteral("Write to File"), QString::fromStdString(r.notice));
  if (!r.ok) {
    dialogs_->message(QStringLiteral("Write to File"),
                      QStringLiteral("The report was not saved to %1:\n%2")
                          .arg(QString::fromStdString(r.path.empty() ? name.toStdString() : r.path),
                               QString::fromStdString(r.reason)));
    return false;
  }
  saved_ = report_.size();
  statusBar()->showMessage(QStringLiteral("Report saved to %1").arg(QString::fromStdString(r.path)), 5000);
  return true;
}

// A report with work the user has not saved is not thrown away without a word.
bool MainWindow::mayclose() {
  if (ud_.filename.empty() || report_.size() <= saved_) return true;
  switch (dialogs_->askUnsaved()) {
    case Dialogs::Unsaved::Save: return savecopy();
    case Dialogs::Unsaved::Discard: return true;
    case Dialogs::Unsaved::Cancel: return false;
  }
  return false;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (closing_) {
    e->accept();
    return;
  }
  if (!busy()) {
    if (mayclose()) e->accept();
    else e->ignore();
    return;
  }
  // Asked in turn, after the gestures made before.
  e->ignore();
  gesture([this] {
    if (!mayclose()) return;
    closing_ = true;
    close();
    closing_ = false;
  });
}

}  // namespace zorv::gui
