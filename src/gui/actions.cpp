// The main window's gestures: the action handler zorv082003, the queue that
// keeps gestures in order while an analysis runs off the GUI thread, saving
// the report and the question on closing.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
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
#include "records/table.hpp"
#include "gui/cidialog.hpp"
#include "gui/mainwindow.hpp"
#include "gui/regional.hpp"
#include "hypothesis/chisquare.hpp"
#include "hypothesis/wiltshire.hpp"
#include "shell/cnumber.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

const char* const defaultretprd = "[10 20 50 100 200]";
const char* const askfile = "Please choose an input file";
const char* const datafilter =
    "Station data files (*.dat);;Record files (*.csv *.rdb *.txt *.list);;All files (*)";
constexpr int busydelay = 250;  // ms before a running analysis shows the busy cursor

QString identifier(double v) {
  if (!std::isfinite(v) || std::abs(v) > 9e15) return QString::number(v);
  return QString::number(static_cast<long long>(std::llround(v)));
}

// The station chooser's entries: the identifier, and for a record file the
// name, the years and the record length.
QStringList stationlabels(const StationTable& t) {
  QStringList labels;
  for (int i = 0; i < t.ns(); ++i) {
    const records::Station* r = records::record_of(t, i);
    QString l = r ? QString::fromStdString(t.id(i)) : identifier(t.site[static_cast<size_t>(i)]);
    if (r) {
      if (!r->name.empty()) l += QLatin1Char(' ') + QString::fromStdString(r->name);
      const std::vector<int> years = records::years_of(t, i);
      l += QStringLiteral(" (");
      if (!years.empty()) l += QStringLiteral("%1-%2, ").arg(years.front()).arg(years.back());
      l += QStringLiteral("n = %1)").arg(static_cast<long long>(t.nobs[static_cast<size_t>(i)]));
    }
    labels << l;
  }
  return labels;
}

// The chooser's list as wide as its longest entry (a record's name and years).
void widenpopup(QComboBox& box) {
  if (QAbstractItemView* v = box.view()) v->setMinimumWidth(v->sizeHintForColumn(0) + 24);
}

QString basename(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// What a load leaves for the window: its report lines and the station identifiers.
struct Loaded {
  std::vector<std::string> lines;
  QStringList ids;
  Vec site, nobs;
  double wiltp = NaN;
  Table stations;
  std::string unit;
};

// The flow unit a region line names ("... AMAX m3/s"), or none.
std::string flowunit(const std::string& region) {
  for (const char* u : {"m3/s", "m³/s", "m^3/s", "cumecs", "ft3/s", "cfs", "l/s"}) {
    const size_t at = region.find(u);
    if (at == std::string::npos) continue;
    const size_t end = at + std::string_view(u).size();
    auto letter = [&](size_t k) { return k < region.size() && std::isalnum(static_cast<unsigned char>(region[k])); };
    if ((at == 0 || !letter(at - 1)) && !letter(end)) return u;
  }
  return {};
}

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
  const Settings before = ud_;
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
  ud_.history = history_->isChecked();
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
    // The controls go back to what the last report used.
    ud_ = before;
    syncontrols();
    updatemenus();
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
      const StationTable t = records::load_table(s.filename);
      loaded->ids = stationlabels(t);
      loaded->site = t.site;
      loaded->nobs = t.nobs;
      if (t.ns() > 1) loaded->wiltp = 1 - chi2cdf(wiltshir2(t).s, t.ns() - 1);
      loaded->stations = stationstable(t);
      // The unit the record gives.
      for (int i = 0; i < t.ns() && loaded->unit.empty(); ++i)
        if (const records::Station* r = records::record_of(t, i)) loaded->unit = r->unit;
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
  // The unit of a file being loaded holds for the figures it draws at once.
  const std::string oldunit = unit_;
  if (load) {
    std::ifstream f(path);
    std::string first;
    std::getline(f, first);
    unit_ = flowunit(first);
  }
  runner_->start(std::move(job), [this, flag, load, analyse, s, loaded, notices, oldunit](JobResult r) {
    if (cursor_) QApplication::restoreOverrideCursor();
    cursor_ = false;
    statusBar()->clearMessage();
    if (r.error == JobResult::Error::Load) {
      unit_ = oldunit;
      loaderror(s.filename, r.reason);
    } else {
      if (load) {
        append(loaded->lines);
        ud_.filename = s.filename;
        ud_.sn = 1;
        QSignalBlocker quiet(station_);
        station_->clear();
        for (int i = 0; i < loaded->ids.size(); ++i) station_->addItem(loaded->ids[i], i + 1);
        widenpopup(*station_);
        station_->setCurrentIndex(0);
        place();
        siteids_ = loaded->site;
        nobs_ = loaded->nobs;
        wiltp_ = loaded->wiltp;
        if (!loaded->unit.empty()) unit_ = loaded->unit;
        h1_ = NaN;
        browser_->setTable(loaded->stations);
        browserdock_->setWindowTitle(QStringLiteral("Stations of %1 (%2)").arg(basename(s.filename)).arg(loaded->ids.size()));
        // The figures of the file before are gone with it.
        for (int n : plots_->numbers())
          if (!drawn_.count(n) && n != 4) plots_->close(n);
      }
      for (const auto& n : notices) notice(n);
      append(r.lines);
      if (analyse && flag < flags::sites && r.error == JobResult::Error::None) afterstation(s);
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
      station_id_ = station_->itemText(std::max(ud_.sn - 1, 0)).section(QLatin1Char(' '), 0, 0);  // the identifier
      updatetitle();
    }
    // Docked figures are part of the window: nothing to raise above them.
    if (plots_->separate()) {
      raise();
      activateWindow();
    }
    if (pending_.empty()) syncontrols();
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

// The notes the command line gives on the same settings, and the warnings
// that belong beside a station's regional quantiles.
void MainWindow::afterstation(const Settings& s) {
  const size_t i = static_cast<size_t>(std::max(s.sn - 1, 0));
  if (i < nobs_.size()) {
    const double n = nobs_[i], p1 = (1 + s.a) / (n + s.b), pn = (n + s.a) / (n + s.b);
    if (!(p1 > 0 && p1 < 1 && pn > 0 && pn < 1))
      notice(" ****Plotting positions (i + a)/(n + b) with a = " + cnum(s.a) + ", b = " + cnum(s.b) +
             " lie outside (0, 1) for this station (n = " + cnum(n) + ": " + cnum(p1) + " to " + cnum(pn) +
             "); the results that use them mean nothing**** ");
  }
  std::vector<std::string> why;
  if (wiltp_ < 0.05) why.push_back(kformat("Wiltshire p = %.3f", {wiltp_}));
  if (h1_ > 2) why.push_back(kformat("H1 = %.2f", {h1_}));
  if (!why.empty()) {
    std::string w = why[0];
    if (why.size() > 1) w += ", " + why[1];
    append({" ***Warning: the region looks heterogeneous (" + w +
            "): its Regional quantiles may not hold for this station*** "});
  }
  if (std::isfinite(h1_))
    append({" Regional column: index-flood fit of the chosen distribution; Regional Analysis: growth curve of "
            "its accepted distribution"});
  for (size_t k = 0; k < siteids_.size(); ++k)
    if (k == i) {
      plots_->highlight(siteids_[k]);
      browser_->selectSource(static_cast<int>(k));
    }
}

void MainWindow::analysestation(int position) {
  if (position < 1 || position > station_->count()) return;
  QSignalBlocker quiet(station_);
  station_->setCurrentIndex(position - 1);
  zorv082003(flags::other);
}

void MainWindow::regionanalysed(double h1) { h1_ = h1; }

// The controls show the settings the last report was made with.
void MainWindow::syncontrols() {
  QSignalBlocker b1(method_), b2(dist_), b3(bias_), b4(station_);
  method_->setCurrentIndex(std::clamp(ud_.method - 1, 0, method_->count() - 1));
  setdistitems(ud_.method == 3 ? 15 : 13);
  dist_->setCurrentIndex(std::clamp(ud_.distno - 1, 0, dist_->count() - 1));
  bias_->setCurrentIndex(std::clamp(ud_.bias - 1, 0, bias_->count() - 1));
  if (!ud_.filename.empty()) station_->setCurrentIndex(std::clamp(ud_.sn - 1, 0, station_->count() - 1));
  auto same = [](QLineEdit* e, const Vec& v) {
    if (parselist(e->text().toStdString()) != v) e->setText(QString::fromStdString(cnums(v)));
  };
  same(avalue_, {ud_.a});
  same(bvalue_, {ud_.b});
  if (parselist(retprd_->text().toStdString()) != ud_.retprd) {
    QString t = QStringLiteral("[");
    for (size_t k = 0; k < ud_.retprd.size(); ++k) t += (k ? QStringLiteral(" ") : QString()) + QString::fromStdString(cnum(ud_.retprd[k]));
    retprd_->setText(t + QStringLiteral("]"));
  }
  for (auto [a, on] : {std::pair{robust_, ud_.robustml}, std::pair{zeros_, ud_.zeros == ZeroRule::Adjust}}) {
    const QSignalBlocker quiet(a);
    a->setChecked(on);
  }
  place();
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
  // Flows in the unit the file gives.
  if (!unit_.empty() && fig.ylabel == "Quantile") {
    Figure f = fig;
    f.ylabel += " (" + unit_ + ")";
    plots_->draw(f);
    return;
  }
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
  if (static_cast<int>(site.size()) == station_->count())  // the loaded file's labels
    for (int k = 0; k < station_->count(); ++k) ids[k] = station_->itemText(k);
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
    savelayout();
    plots_->closeAll();
    e->accept();
    emit closed();
    return;
  }
  if (!busy()) {
    if (mayclose()) {
      // The figures go with the window, and the program ends.
      savelayout();
      plots_->closeAll();
      e->accept();
      emit closed();
    } else {
      e->ignore();
    }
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
