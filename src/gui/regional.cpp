#include "gui/regional.hpp"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <thread>

#include "gui/mainwindow.hpp"
#include "records/table.hpp"
#include "regional/region.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

// Loads the window's current file, or says in the report why not.
bool loadtable(MainWindow& w, StationTable& table) {
  const std::string& file = w.settings().filename;
  if (file.empty()) {
    w.append({"", " ****Please choose an input file first**** "});
    return false;
  }
  try {
    table = records::load_table(file);
  } catch (const LoadError& e) {
    w.append({"", std::string(" ****") + e.what() + "**** "});
    return false;
  }
  return true;
}

}  // namespace

RegionMenu::RegionMenu(MainWindow& window) : QObject(&window), window_(window) {
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Region"));
  analysis_ = menu->addAction(QStringLiteral("Regional Analysis"));
  diagram_ = menu->addAction(QStringLiteral("L-moment Diagram"));
  QMenu* th = menu->addMenu(QStringLiteral("Simulation Threads"));
  threadgroup_ = new QActionGroup(this);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned n : {0u, 1u, 2u, 4u, 8u, 16u, 32u}) {
    if (n > cores) break;
    QAction* a = th->addAction(n == 0 ? QStringLiteral("All Cores (%1)").arg(cores) : QString::number(n));
    a->setCheckable(true);
    a->setChecked(n == 0);
    a->setData(n);
    threadgroup_->addAction(a);
  }
  connect(threadgroup_, &QActionGroup::triggered, this, [this](QAction* a) { threads = a->data().toInt(); });
  connect(analysis_, &QAction::triggered, this, &RegionMenu::runAnalysis);
  connect(diagram_, &QAction::triggered, this, &RegionMenu::drawDiagram);
}

RegionMenu::~RegionMenu() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void RegionMenu::drawDiagram() {
  StationTable table;
  if (!loadtable(window_, table)) return;
  window_.draw(lmomdiagram(regional::diagramdata(regional::siteregion(table))));
}

void RegionMenu::runAnalysis() {
  if (running()) return;
  auto table = std::make_shared<StationTable>();
  if (!loadtable(window_, *table)) return;
  regional::RegionOptions o;
  o.nsim = nsim;
  o.threads = threads;
  o.T = window_.settings().retprd;
  if (const std::string why = regional::checkoptions(o); !why.empty()) {
    window_.append({"", " ****Regional analysis: " + why + "**** "});
    return;
  }
  analysis_->setEnabled(false);
  cancel_ = false;
  done_ = 0;
  progress_ = new QProgressDialog(QStringLiteral("Simulating regions of %1 ...")
                                      .arg(QFileInfo(QString::fromStdString(window_.settings().filename)).fileName()),
                                  QStringLiteral("Cancel"), 0, 1000, &window_);
  progress_->setWindowTitle(QStringLiteral("Regional Analysis"));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(0);
  progress_->setValue(0);
  connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, [this] {
    if (!progress_) return;
    if (progress_->wasCanceled()) cancel_ = true;
    progress_->setValue(static_cast<int>(done_ * 1000));
  });
  poll_->start(50);

  o.progress = [this](double f) {
    done_ = f;
    return !cancel_.load();
  };
  worker_ = std::thread([this, table, o] {
    auto lines = std::make_shared<std::vector<std::string>>();
    try {
      *lines = regional::regionreport(regional::analyseregion(*table, o));
    } catch (const regional::Cancelled&) {
      *lines = {"", " ****Regional analysis cancelled**** "};
    } catch (const std::exception& e) {
      *lines = {"", std::string(" ****Regional analysis failed: ") + e.what() + "**** "};
    }
    QMetaObject::invokeMethod(
        this, [this, lines] {
          finish();
          window_.append(*lines);
        },
        Qt::QueuedConnection);
  });
}

void RegionMenu::finish() {
  if (worker_.joinable()) worker_.join();
  if (poll_) {
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
  }
  if (progress_) {
    progress_->reset();
    progress_->deleteLater();
  }
  progress_ = nullptr;
  analysis_->setEnabled(true);
}

}  // namespace zorv::gui
