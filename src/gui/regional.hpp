// The "Region" menu of the main window: the regional L-moment analysis run on
// a worker thread with a progress dialog and Cancel, its report appended to
// the report list, and the L-moment ratio diagram.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <thread>

class QAction;
class QActionGroup;
class QTimer;

#include "plots/table.hpp"
#include "regional/region.hpp"

namespace zorv::gui {

class MainWindow;

// The station browser's table: number, name and years where the record has
// them, record length, at-site L-CV and L-skewness, discordancy D and its flag.
Table stationstable(const StationTable& t);
// The regional analysis's site table (L-moment ratios, D) and its tests
// (H of V1..V3, Z of each candidate).
Table regionsites(const regional::RegionResult& r);
Table regiontests(const regional::RegionResult& r);
// The growth curve of the accepted distribution at the report's return
// periods with its simulated accuracy, and each site's quantiles.
Table regioncurve(const regional::RegionResult& r);
Table regionquantiles(const regional::RegionResult& r);

class RegionMenu : public QObject {
  Q_OBJECT
 public:
  // Adds the menu to the window's menu bar; the window owns the menu.
  explicit RegionMenu(MainWindow& window);
  ~RegionMenu() override;

  QAction* analysisAction() const { return analysis_; }
  QAction* diagramAction() const { return diagram_; }
  // The progress dialog of the run in progress, or null.
  QProgressDialog* progress() const { return progress_; }
  bool running() const { return worker_.joinable(); }

  // Simulated regions and threads (0: all cores) of the next run.
  int nsim = 1000;
  int threads = 0;

 public slots:
  void runAnalysis();
  void drawDiagram();

 private:
  void finish();
  MainWindow& window_;
  QAction *analysis_ = nullptr, *diagram_ = nullptr;
  QActionGroup* threadgroup_ = nullptr;
  QPointer<QProgressDialog> progress_;
  QTimer* poll_ = nullptr;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<double> done_{0};
};

}  // namespace zorv::gui
