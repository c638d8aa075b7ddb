#include "gui/mainwindow.hpp"
#include "gui/regional.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "analysis/compare.hpp"
#include "analysis/session.hpp"
#include "distributions/family.hpp"
#include "gui/cidialog.hpp"
#include "shell/cnumber.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;          // points to pixels at the default resolution
constexpr double widthpt = 600, heightpt = 400.5;
const int panelw = static_cast<int>(std::lround(widthpt * px));   // 800
const int panelh = static_cast<int>(std::lround(heightpt * px));  // 534

const char* const defaultretprd = "[10 20 50 100 200]";
const char* const askfile = "Please choose an input file";

// Passes drawing and choosers through, keeps the report lines until the
// command has run, so that a command that fails to load leaves no trace.
class Held : public Frontend {
 public:
  explicit Held(Frontend& to) : to_(to) {}
  void append(const std::vector<std::string>& lines) override { lines_.append(lines); }
  void draw(const Figure& fig) override { to_.draw(fig); }
  std::vector<int> qvsite(const Vec& site) override { return to_.qvsite(site); }
  std::vector<bool> choicefig() override { return to_.choicefig(); }
  const std::vector<std::string>& lines() const { return lines_.lines(); }

 private:
  Frontend& to_;
  ReportList lines_;
};

// The controls' type: Helvetica or its metric twin (Liberation Sans through fontconfig;
// a style hint would override that substitution).
QFont uifont(double points) {
  QFont f(QStringLiteral("Helvetica"));
  f.setPointSizeF(points);
  return f;
}
// Controls without a stated size.
constexpr double defaultpt = 8;

QFont boldfont(double points) {
  QFont f = uifont(points);
  f.setPointSizeF(points);
  f.setBold(true);
  return f;
}

QString identifier(double v) {
  if (!std::isfinite(v) || std::abs(v) > 9e15) return QString::number(v);
  return QString::number(static_cast<long long>(std::llround(v)));
}

}  // namespace

QString welcomeline(const QDateTime& now) {
  static const std::array<const char*, 7> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = now.date();
  const QTime t = now.time();
  int hour = t.hour() % 12;
  if (hour == 0) hour = 12;
  return QStringLiteral("Welcome To ZORV.  Today is %1 %2.%3,%4, Time is %5:%6:%7 %8")
      .arg(QLatin1String(days[static_cast<size_t>(d.dayOfWeek() - 1)]))
      .arg(QLatin1String(months[static_cast<size_t>(d.month() - 1)]))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(hour)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

MainWindow::MainWindow(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(std::move(dialogs)) {
  if (!dialogs_) dialogs_ = std::make_unique<QtDialogs>();
  if (auto* qt = dynamic_cast<QtDialogs*>(dialogs_.get())) qt->setParent(this);
  plots_ = std::make_unique<PlotWindows>(*dialogs_);
  build();
  reset();
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
  setWindowTitle(QStringLiteral("Flood Frequency Analysis"));

  panel_ = new QWidget(this);
  panel_->setAutoFillBackground(true);
  QPalette grey = panel_->palette();
  grey.setColor(QPalette::Window, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
  panel_->setPalette(grey);
  panel_->setMinimumSize(panelw, panelh);
  panel_->setFont(uifont(defaultpt));
  panel_->installEventFilter(this);
  setCentralWidget(panel_);

  const QColor labelgrey(202, 202, 202);
  auto label = [&](const char* text, QRectF pt, QFont font, Qt::Alignment align, bool right = false) {
    auto* l = new QLabel(QString::fromUtf8(text), panel_);
    l->setFont(font);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, labelgrey);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    l->setAlignment(align);
    placed_.push_back({l, pt, right});
    return l;
  };
  auto white = [](QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    w->setPalette(p);
  };
  auto popup = [&](QRectF pt, double points) {
    auto* c = new QComboBox(panel_);
    c->setFont(uifont(points));
    white(c);
    placed_.push_back({c, pt, false});
    return c;
  };
  auto edit = [&](QRectF pt) {
    auto* e = new QLineEdit(panel_);
    e->setAlignment(Qt::AlignCenter);
    white(e);
    placed_.push_back({e, pt, false});
    return e;
  };
  const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
  const QFont bold10 = boldfont(10);

  // Positions: left, bottom, width, height in points from the lower left corner.
  method_ = popup({107.25, 43.5, 130.5, 8.25}, 9);
  dist_ = popup({251.25, 35.25, 147.75, 15}, 9);
  label("Method", {139.5, 51.75, 42, 12}, bold10, centred);
  label("Distribution", {250.5, 51, 61.5, 12}, bold10, centred);
  const QFont credit = uifont(8);
  const std::array<const char*, 3> credits{"ZORV 0.1", "Flood frequency analysis",
                                           "of annual maximum flows"};
  const std::array<double, 3> creditbottom{0.1, 0.065, 0.035};
  for (size_t i = 0; i < 3; ++i)
    label(credits[i], {0.73 * widthpt, creditbottom[i] * heightpt, 0.3 * widthpt, 0.05 * heightpt}, credit,
          Qt::AlignLeft | Qt::AlignTop, true);
  label("Plotting Position", {117.75, 16.5, 118.5, 15}, bold10, centred);
  label("a", {108.75, 4.5, 21, 16.5}, bold10, centred);
  label("b", {172.5, 3.75, 21, 16.5}, bold10, centred);
  avalue_ = edit({126.75, 5.25, 42.75, 13.5});
  bvalue_ = edit({189, 6.75, 38.25, 13.5});
  bias_ = popup({5.25, 2.25, 75, 15}, defaultpt);
  label("Moments", {0.75, 16.5, 58.5, 15}, bold10, centred);

  datafile_ = new QPushButton(QStringLiteral("Input File"), panel_);
  datafile_->setFont(boldfont(9));
  datafile_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 4px; }"));
  placed_.push_back({datafile_, {9.75, 34.5, 80.25, 16.5}, false});

  label("Station No.", {251.25, 17.25, 62.25, 13.5}, bold10, centred);
  station_ = popup({251.25, 4.5, 53.25, 15}, defaultpt);
  label("Return Period", {321.75, 15, 76.5, 16.5}, bold10, centred);
  retprd_ = edit({340.5, 3.75, 80.75, 13.5});

  list_ = new QListWidget(panel_);
  QFont courier(QStringLiteral("Courier"));
  courier.setPointSizeF(10);
  list_->setFont(courier);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  white(list_);

  close_ = new QPushButton(QStringLiteral("Close"), panel_);
  placed_.push_back({close_, {0.815 * widthpt, 0, 0.15 * widthpt, 0.05 * heightpt}, true});

  for (int m = 1; m <= 3; ++m) method_->addItem(QString::fromUtf8(method(m).popup));
  bias_->addItems({QStringLiteral("Biased"), QStringLiteral("Unbiased")});

  QMenu* session = menuBar()->addMenu(QStringLiteral("Session"));
  write_ = session->addAction(QStringLiteral("Write to File"));
  // The intervals of the station report; a loaded file is analysed again with them.
  connect(session->addAction(QStringLiteral("Confidence Intervals...")), &QAction::triggered, this, [this] {
    if (editci(this, ud_.ci) && !ud_.filename.empty()) run(flags::other);
  });
  QMenu* compare = menuBar()->addMenu(QStringLiteral("Compare"));
  sites_ = compare->addAction(QStringLiteral("Compare Sites"));
  dists_ = compare->addAction(QStringLiteral("Compare Distributions"));
  fittest_ = compare->addAction(QStringLiteral("Fit Test"));
  new RegionMenu(*this);  // "Region": regional analysis and L-moment diagram

  // Gestures. activated() fires for the user's choices only, not for the
  // window's own changes of the popups.
  connect(method_, &QComboBox::activated, this, [this] { run(flags::method); });
  for (QComboBox* c : {dist_, bias_, station_})
    connect(c, &QComboBox::activated, this, [this] { run(flags::other); });
  for (QLineEdit* e : {avalue_, bvalue_, retprd_})
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (!e->isModified()) return;
      e->setModified(false);
      run(flags::other);
    });
  connect(datafile_, &QPushButton::clicked, this, [this] { run(flags::inputfile); });
  connect(write_, &QAction::triggered, this, [this] { savecopy(); });
  connect(sites_, &QAction::triggered, this, [this] { run(flags::sites); });
  connect(dists_, &QAction::triggered, this, [this] { run(flags::dists); });
  connect(fittest_, &QAction::triggered, this, [this] { run(flags::fittest); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  resize(panelw, panelh + menuBar()->sizeHint().height());
  // Left 0, bottom 21 points above the foot of the screen.
  if (QScreen* s = screen()) {
    QRect avail = s->availableGeometry();
    int top = avail.bottom() + 1 - static_cast<int>(21 * px) - height() - 30;
    move(avail.left(), std::max(avail.top(), top));
  }
  place();
}

void MainWindow::place() {
  const double W = panel_->width(), H = panel_->height();
  for (const Placed& p : placed_) {
    double x = p.pt.x() * px + (p.right ? W - panelw : 0);
    double w = p.pt.width() * px, h = p.pt.height() * px;
    double top = H - (p.pt.y() + p.pt.height()) * px;
    // A popup keeps its top edge and grows downwards to the height its font needs.
    if (qobject_cast<QComboBox*>(p.w)) h = std::max(h, static_cast<double>(p.w->sizeHint().height()));
    p.w->setGeometry(QRectF(x, top, w, h).toRect());
  }
  // Pixels 25, 100, 760, 420 from the lower left; it takes whatever the window gains.
  list_->setGeometry(25, 14, std::max(100, static_cast<int>(W) - 40), std::max(100, static_cast<int>(H) - 114));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == panel_ && e->type() == QEvent::Resize) place();
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::setdistitems(int count) {
  int keep = dist_->currentIndex();
  if (dist_->count() == count) return;
  QSignalBlocker quiet(dist_);
  dist_->clear();
  for (int i = 0; i < count && i < ndist; ++i) dist_->addItem(QString::fromUtf8(catalogue()[static_cast<size_t>(i)].label));
  dist_->setCurrentIndex(std::clamp(keep, 0, count - 1));
}

void MainWindow::updatemenus() {
  sites_->setEnabled(comparisons_enabled);
  dists_->setEnabled(comparisons_enabled);
  // The fit test has a procedure for the method of moments only.
  fittest_->setEnabled(comparisons_enabled && method_->currentIndex() + 1 == 2);
}

void MainWindow::reset() {
  plots_->closeAll();
  {
    QSignalBlocker b1(method_), b2(dist_), b3(bias_), b4(station_);
    method_->setCurrentIndex(0);
    dist_->setCurrentIndex(0);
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
  const CiSettings ci = ud_.ci;  // the interval settings stay
  ud_ = Settings{};
  ud_.ci = ci;
  report_ = ReportList{};
  list_->clear();
  append({welcomeline(QDateTime::currentDateTime()).toStdString(), askfile});
  updatemenus();
}

void MainWindow::invalidfile() {
  reset();
  kprint(*this, "\n ****INVALID INPUT FILE NAME**** \n");
  update();
  raise();
  activateWindow();
}

bool MainWindow::readable(const std::string& filename) const {
  if (filename.empty()) return false;
  std::ifstream f(filename);
  return f.is_open();
}

void MainWindow::notice(const std::string& text) { append({"", text}); }

void MainWindow::append(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  report_.append(lines);
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& l : lines) texts << QString::fromStdString(l);
  list_->addItems(texts);
  list_->setCurrentRow(list_->count() - 1);
  list_->scrollToBottom();
}

void MainWindow::draw(const Figure& fig) { plots_->draw(fig); }

std::vector<int> MainWindow::qvsite(const Vec& site) {
  QStringList ids;
  for (double v : site) ids << identifier(v);
  return dialogs_->chooseStations(ids);
}

std::vector<bool> MainWindow::choicefig() {
  QStringList labels;
  for (int k = 0; k < nchoice; ++k) labels << QString::fromUtf8(catalogue()[static_cast<size_t>(k)].checkbox);
  return dialogs_->chooseDistributions(labels);
}

void MainWindow::run(double flag) {
  // One action at a time: a gesture made during an action (a line edit losing
  // its focus to a dialog) is handled after it.
  if (busy_) {
    pending_.push_back(flag);
    return;
  }
  busy_ = true;
  zorv082003(flag);
  while (!pending_.empty()) {
    double next = pending_.front();
    pending_.erase(pending_.begin());
    zorv082003(next);
  }
  busy_ = false;
}

void MainWindow::zorv082003(double flag) {
  const int method = std::max(method_->currentIndex(), 0) + 1;
  int distno = std::max(dist_->currentIndex(), 0) + 1;
  if (method < 3 && distno > 13) {  // a Wakeby distribution left over from PWM
    distno = 1;
    QSignalBlocker quiet(dist_);
    dist_->setCurrentIndex(0);
  }
  const std::string atext = avalue_->text().toStdString();
  const std::string btext = bvalue_->text().toStdString();
  const Vec a = parselist(atext), b = parselist(btext);
  const int bias = std::max(bias_->currentIndex(), 0) + 1;

  if (flag == flags::inputfile) {
    const std::string chosen = dialogs_->openFile(QStringLiteral("*.dat")).toStdString();
    if (!readable(chosen)) {
      invalidfile();
      return;
    }
    ReportList load;
    StationTable table;
    try {
      loadlines(chosen, load);
      table = qload(chosen);
    } catch (const LoadError& e) {
      dialogs_->message(QStringLiteral("Input File"),
                        QStringLiteral("%1 cannot be read as a station data file:\n%2")
                            .arg(QFileInfo(QString::fromStdString(chosen)).fileName(), QString::fromStdString(e.what())));
      raise();
      activateWindow();
      return;
    }
    append(load.lines());
    ud_.filename = chosen;
    QSignalBlocker quiet(station_);
    station_->clear();
    for (int i = 0; i < table.ns(); ++i) station_->addItem(identifier(table.site[static_cast<size_t>(i)]), i + 1);
    station_->setCurrentIndex(0);
  }

  if (!readable(ud_.filename)) {
    invalidfile();
    return;
  }

  const int sn = std::max(station_->currentIndex(), 0) + 1;
  const std::string rtext = retprd_->text().toStdString();
  const Vec retprd = parselist(rtext);
  setdistitems(method == 3 ? 15 : 13);

  ud_.method = method;
  ud_.distno = distno;
  ud_.bias = bias;
  ud_.sn = sn;
  if (a.size() == 1) ud_.a = a[0];
  if (b.size() == 1) ud_.b = b[0];
  if (!retprd.empty()) ud_.retprd = retprd;
  updatemenus();

  if (flag == flags::fittest && method != 2) return;  // no procedure under ML and PWM

  if (flag != flags::fittest) {
    bool ok = true;
    if (a.size() != 1) {
      notice(" ****Plotting position a: \"" + atext + "\" is not one number; nothing analysed**** ");
      ok = false;
    }
    if (b.size() != 1) {
      notice(" ****Plotting position b: \"" + btext + "\" is not one number; nothing analysed**** ");
      ok = false;
    }
    if (retprd.empty()) {
      notice(" ****Return periods: \"" + rtext + "\" is not a list of numbers; nothing analysed**** ");
      ok = false;
    }
    if (!ok) {
      raise();
      activateWindow();
      return;
    }
  }

  Held held(*this);
  try {
    const CiProgress progress(this);  // long interval runs show progress, with Cancel
    zorvall(flag, ud_, held);
    append(held.lines());
    Vec dropped;
    for (double T : ud_.retprd)
      if (!(T > 1.1)) dropped.push_back(T);
    if (flag < flags::sites && !dropped.empty())
      notice(" ****Return periods of 1.1 or less get no row; dropped: " + cnums(dropped) + "**** ");
  } catch (const LoadError& e) {
    dialogs_->message(QStringLiteral("Input File"),
                      QStringLiteral("%1 cannot be read as a station data file:\n%2")
                          .arg(QFileInfo(QString::fromStdString(ud_.filename)).fileName(), QString::fromStdString(e.what())));
  } catch (const std::exception& e) {
    append(held.lines());
    dialogs_->message(QStringLiteral("ZORV"), QStringLiteral("The command ended with an error:\n%1").arg(QString::fromStdString(e.what())));
  }

  raise();
  activateWindow();
}

void MainWindow::savecopy() {
  const QString chosen = dialogs_->saveFile(QStringLiteral("*.zrv"), QStringLiteral("Save file as:"));
  if (chosen.isEmpty()) return;
  SaveResult r = savereport(chosen.toStdString(), report_.lines());
  if (r.ok && !r.notice.empty()) dialogs_->message(QStringLiteral("Write to File"), QString::fromStdString(r.notice));
  if (!r.ok)
    dialogs_->message(QStringLiteral("Write to File"),
                      QStringLiteral("The report was not saved to %1:\n%2")
                          .arg(QString::fromStdString(r.path.empty() ? chosen.toStdString() : r.path),
                               QString::fromStdString(r.reason)));
}

}  // namespace zorv::gui
