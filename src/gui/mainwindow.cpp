// The main window's controls, menus and layout. The gestures are handled in
// actions.cpp.
#include "gui/mainwindow.hpp"
#include "gui/b17cmenu.hpp"
#include "gui/regional.hpp"
#include "gui/trendmenu.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QAbstractItemView>
#include <QStatusBar>
#include <QDockWidget>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <array>
#include <cmath>

#include "distributions/family.hpp"
#include "gui/cidialog.hpp"

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;          // points to pixels at the default resolution
constexpr double widthpt = 600, heightpt = 400.5;
const int panelw = static_cast<int>(std::lround(widthpt * px));   // 800
const int panelh = static_cast<int>(std::lround(heightpt * px));  // 534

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
  f.setBold(true);
  return f;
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
  plots_ = std::make_unique<PlotWindows>(*dialogs_, this);
  plots_->onstation = [this](double id) {
    for (size_t i = 0; i < siteids_.size(); ++i)
      if (siteids_[i] == id) return analysestation(static_cast<int>(i) + 1);
  };
  plots_->stem = [this] {
    QString stem = QFileInfo(QString::fromStdString(ud_.filename)).completeBaseName();
    if (!station_id_.isEmpty()) stem += (stem.isEmpty() ? QString() : QStringLiteral("_")) + station_id_;
    return stem;
  };
  runner_ = std::make_unique<Runner>(*this, this);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
  setDockNestingEnabled(true);
  build();
  start();
  restorelayout();
}

// The worker is joined before the plot windows and the dialogs go.
MainWindow::~MainWindow() { runner_.reset(); }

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
    placed_.push_back({l, pt, right, 0});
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
  // A popup lists its items in a scrolling list under the box, never a list
  // as tall as the screen, and widens to its longest item up to `widest` points.
  auto popup = [&](QRectF pt, double points, double widest) {
    auto* c = new QComboBox(panel_);
    c->setFont(uifont(points));
    c->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    c->setMaxVisibleItems(20);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    white(c);
    placed_.push_back({c, pt, false, widest});
    return c;
  };
  auto edit = [&](QRectF pt) {
    auto* e = new QLineEdit(panel_);
    e->setAlignment(Qt::AlignCenter);
    white(e);
    placed_.push_back({e, pt, false, 0});
    return e;
  };
  const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
  const QFont bold10 = boldfont(10);

  // Positions: left, bottom, width, height in points from the lower left
  // corner. A popup may widen up to its right-hand neighbour.
  method_ = popup({107.25, 43.5, 130.5, 8.25}, 9, 250.5 - 107.25 - 1);
  dist_ = popup({251.25, 35.25, 147.75, 15}, 9, 0.73 * widthpt - 251.25 - 2);
  QLabel* methodlabel = label("&Method", {139.5, 51.75, 42, 12}, bold10, centred);
  QLabel* distlabel = label("&Distribution", {250.5, 51, 61.5, 12}, bold10, centred);
  const QFont credit = uifont(8);
  const std::array<const char*, 3> credits{"ZORV 0.1", "Flood frequency analysis",
                                           "of annual maximum flows"};
  const std::array<double, 3> creditbottom{0.1, 0.065, 0.035};
  for (size_t i = 0; i < 3; ++i)
    label(credits[i], {0.73 * widthpt, creditbottom[i] * heightpt, 0.3 * widthpt, 0.05 * heightpt}, credit,
          Qt::AlignLeft | Qt::AlignTop, true);
  label("Plotting Position", {117.75, 16.5, 118.5, 15}, bold10, centred);
  QLabel* alabel = label("&a", {108.75, 4.5, 21, 16.5}, bold10, centred);
  QLabel* blabel = label("&b", {172.5, 3.75, 21, 16.5}, bold10, centred);
  avalue_ = edit({126.75, 5.25, 42.75, 13.5});
  bvalue_ = edit({189, 6.75, 38.25, 13.5});
  bias_ = popup({5.25, 2.25, 75, 15}, defaultpt, 100);
  QLabel* biaslabel = label("M&oments", {0.75, 16.5, 58.5, 15}, bold10, centred);

  datafile_ = new QPushButton(QStringLiteral("&Input File"), panel_);
  datafile_->setFont(boldfont(9));
  datafile_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 4px; }"));
  placed_.push_back({datafile_, {9.75, 34.5, 80.25, 16.5}, false, 0});

  QLabel* stationlabel = label("Station &No.", {251.25, 17.25, 62.25, 13.5}, bold10, centred);
  station_ = popup({251.25, 4.5, 53.25, 15}, defaultpt, 321.75 - 251.25 - 1);
  QLabel* retprdlabel = label("&Return Period", {321.75, 15, 76.5, 16.5}, bold10, centred);
  retprd_ = edit({340.5, 3.75, 80.75, 13.5});
  methodlabel->setBuddy(method_);
  distlabel->setBuddy(dist_);
  alabel->setBuddy(avalue_);
  blabel->setBuddy(bvalue_);
  biaslabel->setBuddy(bias_);
  stationlabel->setBuddy(station_);
  retprdlabel->setBuddy(retprd_);

  list_ = new QListWidget(panel_);
  QFont courier(QStringLiteral("Courier"));
  courier.setPointSizeF(10);
  list_->setFont(courier);
  list_->setUniformItemSizes(true);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  white(list_);

  close_ = new QPushButton(QStringLiteral("C&lose"), panel_);
  placed_.push_back({close_, {0.815 * widthpt, 0, 0.15 * widthpt, 0.05 * heightpt}, true, 0});

  for (int m = 1; m <= 3; ++m) method_->addItem(QString::fromUtf8(method(m).popup));
  bias_->addItems({QStringLiteral("Biased"), QStringLiteral("Unbiased")});

  // Left to right, top to bottom: the report list above the controls.
  const std::array<QWidget*, 10> order{list_, datafile_, method_, dist_, bias_, avalue_, bvalue_, station_, retprd_, close_};
  for (size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

  buildmenus();
  tooltips();

  // Gestures. activated() fires for the user's choices only, not for the
  // window's own changes of the popups.
  connect(method_, &QComboBox::activated, this, [this] { zorv082003(flags::method); });
  for (QComboBox* c : {dist_, bias_, station_})
    connect(c, &QComboBox::activated, this, [this] { zorv082003(flags::other); });
  for (QLineEdit* e : {avalue_, bvalue_, retprd_})
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (!e->isModified()) return;
      e->setModified(false);
      zorv082003(flags::other);
    });
  connect(datafile_, &QPushButton::clicked, this, [this] { zorv082003(flags::inputfile); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  statusBar()->setSizeGripEnabled(true);
  resize(panelw, panelh + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  // Room for the station browser and the figures beside the controls, as far
  // as the screen allows; a saved layout replaces this.
  if (QScreen* s = screen()) {
    QRect avail = s->availableGeometry();
    resize(std::min(avail.width(), panelw + 940), std::max(height(), std::min(avail.height() - 40, 820)));
    move(avail.topLeft());
  }
  place();
}

QMenu* MainWindow::menu(const QString& title) {
  auto plain = [](QString t) { return t.remove(QLatin1Char('&')); };
  for (QAction* a : menuBar()->actions())
    if (a->menu() && plain(a->text()) == plain(title)) return a->menu();
  return menuBar()->addMenu(title);
}

QAction* MainWindow::addcommand(QMenu* into, const QString& text, double flag) {
  QAction* a = into->addAction(text);
  connect(a, &QAction::triggered, this, [this, flag] { zorv082003(flag); });
  return a;
}

void MainWindow::buildmenus() {
  // Items added elsewhere go through menu("...") and addcommand(); a checkable
  // setting is a QAction of menu("&Session") read where the settings are.
  session_ = menu(QStringLiteral("&Session"));
  write_ = session_->addAction(QStringLiteral("&Write to File"));
  write_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(write_, &QAction::triggered, this, [this] { gesture([this] { savecopy(); }); });
  robust_ = session_->addAction(QStringLiteral("&Robust maximum likelihood"));
  robust_->setCheckable(true);
  robust_->setChecked(true);
  zeros_ = session_->addAction(QStringLiteral("Adjust for &zero flows"));
  zeros_->setCheckable(true);
  zeros_->setChecked(true);
  zeros_->setToolTip(QStringLiteral("Fit the non-zero flows and scale by the share of non-zero years "
                                    "(conditional probability adjustment); unchecked, zeros are fitted as values"));
  history_ = session_->addAction(QStringLiteral("Use &historical and censored values"));
  history_->setCheckable(true);
  history_->setChecked(true);
  history_->setToolTip(QStringLiteral("Maximum likelihood on a record file: fit its historical floods, censored "
                                      "values and perception thresholds with the systematic values"));
  connect(history_, &QAction::toggled, this, [this] {
    gesture([this] {
      if (!ud_.filename.empty()) zorv082003(flags::other);
    });
  });
  connect(zeros_, &QAction::toggled, this, [this] {
    gesture([this] {
      if (!ud_.filename.empty()) zorv082003(flags::other);
    });
  });
  // The intervals of the station report; a loaded file is analysed again with them.
  connect(session_->addAction(QStringLiteral("&Confidence Intervals...")), &QAction::triggered, this, [this] {
    gesture([this] {
      if (editci(this, ud_.ci) && !ud_.filename.empty()) zorv082003(flags::other);
    });
  });

  compare_ = menu(QStringLiteral("&Compare"));
  sites_ = addcommand(compare_, QStringLiteral("Compare &Sites"), flags::sites);
  dists_ = addcommand(compare_, QStringLiteral("Compare &Distributions"), flags::dists);
  fittest_ = addcommand(compare_, QStringLiteral("&Fit Test"), flags::fittest);
  new RegionMenu(*this);  // "Region": regional analysis and L-moment diagram
  new TrendMenu(*this);   // "Trends": trend tests and the non-stationary GEV
  new B17cMenu(*this);    // "Session": Bulletin 17C...
  // Every setting re-runs the analysis like any other gesture.
  connect(robust_, &QAction::toggled, this, [this] {
    gesture([this] {
      if (!ud_.filename.empty()) zorv082003(flags::other);
    });
  });

  // The workspace: the station browser on the left, figures and tables
  // tabbed on the right, or the figures in windows of their own.
  browser_ = new TableView(true, this);
  browser_->filterBox()->setPlaceholderText(QStringLiteral("Filter stations (number, name, year)"));
  browserdock_ = adddock(browser_, QStringLiteral("stations"), QStringLiteral("Stations"), Qt::LeftDockWidgetArea);
  connect(browser_, &TableView::rowActivated, this, [this](int row) { analysestation(row + 1); });
  QMenu* window = menu(QStringLiteral("&Window"));
  separate_ = window->addAction(QStringLiteral("Figures in &separate windows"));
  separate_->setCheckable(true);
  connect(separate_, &QAction::toggled, this, [this](bool on) { plots_->setSeparate(on); });
  QAction* stations = browserdock_->toggleViewAction();
  stations->setText(QStringLiteral("S&tation browser"));
  window->addAction(stations);
  resetlayout_ = window->addAction(QStringLiteral("&Reset layout"));
  connect(resetlayout_, &QAction::triggered, this, &MainWindow::resetlayout);

  // Window-wide keys of the buttons.
  open_ = new QAction(QStringLiteral("Input File"), this);
  open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(open_, &QAction::triggered, datafile_, &QPushButton::click);
  quit_ = new QAction(QStringLiteral("Close"), this);
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit_, &QAction::triggered, this, &QWidget::close);
  addAction(open_);
  addAction(quit_);

  copy_ = new QAction(QStringLiteral("Copy"), list_);
  copy_->setShortcut(QKeySequence::Copy);
  copy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copy_, &QAction::triggered, this, [this] { copylines(); });
  list_->addAction(copy_);
  list_->setContextMenuPolicy(Qt::ActionsContextMenu);  // right click: Copy
}

void MainWindow::tooltips() {
  datafile_->setToolTip(QStringLiteral("Load a station data file (Ctrl+O)"));
  method_->setToolTip(QStringLiteral("How the distribution's parameters are estimated"));
  dist_->setToolTip(QStringLiteral("The distribution fitted to the annual maxima"));
  bias_->setToolTip(QStringLiteral(
      "Moment estimators: Biased uses the sample moments as they are; Unbiased corrects the\n"
      "variance, skewness and kurtosis for the record length"));
  const QString pp = QStringLiteral(
      "Plotting position p = (i + a) / (n + b) of the i-th smallest of n values.\n"
      "a = 0, b = 1 gives i / (n + 1) (Weibull); a = -0.44, b = 0.12 gives Gringorten.");
  avalue_->setToolTip(pp);
  bvalue_->setToolTip(pp);
  station_->setToolTip(QStringLiteral("The station analysed, by its identifier"));
  retprd_->setToolTip(QStringLiteral(
      "Return periods T in years for the quantile table: numbers separated by blanks or commas,\n"
      "brackets optional, e.g. [10 20 50 100 200]. The quantile of T is exceeded with probability 1/T a year."));
  list_->setToolTip(QString());
  close_->setToolTip(QStringLiteral("Close the program (Ctrl+Q), with its figures"));
  write_->setToolTip(QStringLiteral("Save the report list to a file"));
}

void MainWindow::place() {
  const double W = panel_->width(), H = panel_->height();
  for (const Placed& p : placed_) {
    double x = p.pt.x() * px + (p.right ? W - panelw : 0);
    double w = p.pt.width() * px, h = p.pt.height() * px;
    double top = H - (p.pt.y() + p.pt.height()) * px;
    if (qobject_cast<QComboBox*>(p.w)) {
      // A popup keeps its top edge and grows downwards to the height its font
      // needs, but stays inside the window; it widens to its longest item as
      // far as its neighbour allows.
      const QSize hint = p.w->sizeHint();
      h = std::max(h, static_cast<double>(hint.height()));
      w = std::clamp(static_cast<double>(hint.width()), w, std::max(w, p.widest * px));
      top = std::min(top, H - 1 - h);
      // The drop-down list may be wider than the box.
      static_cast<QComboBox*>(p.w)->view()->setMinimumWidth(hint.width());
    }
    // Nothing reaches over the window's edges.
    w = std::min(w, W - x);
    top = std::clamp(top, 0.0, std::max(0.0, H - h));
    const QRect r = QRectF(x, top, w, h).toAlignedRect() & QRect(0, 0, static_cast<int>(W), static_cast<int>(H));
    // Held at that size: a popup that adjusts to its contents resizes itself
    // to its bare size hint shortly after its items change (QComboBox's
    // deferred adjustSize()), which would undo the widths set here.
    p.w->setFixedSize(r.size());
    p.w->setGeometry(r);
  }
  // Pixels 25, 100, 760, 420 from the lower left; it takes whatever the window gains.
  list_->setGeometry(25, 14, std::max(100, static_cast<int>(W) - 40), std::max(100, static_cast<int>(H) - 114));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == panel_ && e->type() == QEvent::Resize) place();
  return QMainWindow::eventFilter(watched, e);
}

QDockWidget* MainWindow::adddock(QWidget* content, const QString& name, const QString& title,
                                 Qt::DockWidgetArea area) {
  auto* d = new QDockWidget(title, this);
  d->setObjectName(name);
  d->setWidget(content);
  if (!restoreDockWidget(d)) {
    addDockWidget(area, d);
    resizeDocks({d}, {260}, Qt::Horizontal);
  }
  return d;
}

void MainWindow::showtable(const Table& t) {
  QPointer<QDockWidget>& d = tables_[t.key];
  if (!d) {
    auto* view = new TableView(false);
    d = new QDockWidget(this);
    d->setObjectName(QStringLiteral("table-") + QString::fromStdString(t.key));
    d->setWidget(view);
    if (!restoreDockWidget(d)) {
      // Tables share one tab group under the figures.
      QDockWidget* first = nullptr;
      for (auto& [k, other] : tables_)
        if (other && other != d && !other->isFloating()) first = other;
      QDockWidget* figure = nullptr;
      for (int n : plots_->numbers())
        if (QDockWidget* f = plots_->dock(n); f && !f->isFloating()) figure = f;
      if (first) tabifyDockWidget(first, d);
      else if (figure) splitDockWidget(figure, d, Qt::Vertical);
      else addDockWidget(Qt::RightDockWidgetArea, d);
    }
  }
  d->setWindowTitle(QString::fromStdString(t.title));
  static_cast<TableView*>(d->widget())->setTable(t);
  d->show();
  d->raise();
}

TableView* MainWindow::tableView(const QString& key) const {
  QDockWidget* d = tableDock(key);
  return d ? static_cast<TableView*>(d->widget()) : nullptr;
}

QDockWidget* MainWindow::tableDock(const QString& key) const {
  auto it = tables_.find(key.toStdString());
  return it == tables_.end() ? nullptr : it->second.data();
}

namespace {
QSettings layoutstore() { return QSettings(QStringLiteral("ZORV"), QStringLiteral("workspace")); }
}  // namespace

void MainWindow::savelayout() {
  QSettings st = layoutstore();
  st.setValue(QStringLiteral("geometry"), saveGeometry());
  st.setValue(QStringLiteral("state"), saveState());
  st.setValue(QStringLiteral("separate"), separate_->isChecked());
}

// The docks of figures and tables not yet drawn take their places from the
// state when they are made (restoreDockWidget).
void MainWindow::restorelayout() {
  QSettings st = layoutstore();
  if (st.contains(QStringLiteral("geometry"))) restoreGeometry(st.value(QStringLiteral("geometry")).toByteArray());
  if (st.contains(QStringLiteral("state"))) restoreState(st.value(QStringLiteral("state")).toByteArray());
  // A screen without room for a figure beside the controls and the browser
  // starts with the figures in windows of their own.
  const bool narrow = screen() && screen()->availableGeometry().width() < 1400;
  separate_->setChecked(st.value(QStringLiteral("separate"), narrow).toBool());
}

void MainWindow::resetlayout() {
  {
    QSettings st = layoutstore();
    st.remove(QStringLiteral("state"));
  }
  auto dock = [this](QDockWidget* d, Qt::DockWidgetArea area) {
    d->setFloating(false);
    addDockWidget(area, d);
    d->show();
  };
  dock(browserdock_, Qt::LeftDockWidgetArea);
  resizeDocks({browserdock_}, {260}, Qt::Horizontal);
  QDockWidget* figure = nullptr;
  for (int n : plots_->numbers()) {
    QDockWidget* f = plots_->dock(n);
    if (!f) continue;
    dock(f, Qt::RightDockWidgetArea);
    if (figure) tabifyDockWidget(figure, f);
    else figure = f;
  }
  if (figure) resizeDocks({figure}, {std::max(480, width() - 1100)}, Qt::Horizontal);
  QDockWidget* table = nullptr;
  for (auto& [key, t] : tables_) {
    if (!t) continue;
    dock(t, Qt::RightDockWidgetArea);
    if (table) tabifyDockWidget(table, t);
    else if (figure) splitDockWidget(figure, t, Qt::Vertical);
    table = table ? table : t.data();
  }
}

void MainWindow::setdistitems(int count) {
  int keep = dist_->currentIndex();
  if (dist_->count() == count) return;
  QSignalBlocker quiet(dist_);
  dist_->clear();
  for (int i = 0; i < count && i < ndist; ++i) dist_->addItem(QString::fromUtf8(catalogue()[static_cast<size_t>(i)].label));
  dist_->setCurrentIndex(std::clamp(keep, 0, count - 1));
  place();
}

void MainWindow::updatemenus() {
  sites_->setEnabled(comparisons_enabled);
  dists_->setEnabled(comparisons_enabled);
  // The fit test has a procedure for the method of moments only.
  fittest_->setEnabled(comparisons_enabled && method_->currentIndex() + 1 == 2);
}

}  // namespace zorv::gui
