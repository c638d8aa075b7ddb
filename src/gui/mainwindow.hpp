// The main window: its controls, the report list, and the action handler
// zorv082003 that turns every gesture into one dispatched command.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <memory>
#include <vector>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "gui/dialogs.hpp"
#include "gui/plotwindow.hpp"
#include "shell/report.hpp"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorv::gui {

// The menu items "Compare Sites", "Compare Distributions" and "Fit Test" are
// offered only when this is true.
inline constexpr bool comparisons_enabled = true;

// "Welcome To ZORV.  Today is Wed Mar.05,2003, Time is 3:45:17 PM"
QString welcomeline(const QDateTime& now);

// Gesture flags of zorv082003.
namespace flags {
inline constexpr double other = 0, inputfile = 1, method = 1.5, sites = 2, dists = 3, fittest = 4;
}

class MainWindow : public QMainWindow, public Frontend {
  Q_OBJECT
 public:
  explicit MainWindow(std::unique_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Report lines: appended to the list, the last one selected and shown.
  void append(const std::vector<std::string>& lines) override;
  void draw(const Figure& fig) override;
  // The station chooser (modal) over the identifiers of the table.
  std::vector<int> qvsite(const Vec& site) override;
  // The distribution chooser (modal) with the check-box labels of the first
  // 13 distributions.
  std::vector<bool> choicefig() override;

  // The action handler: one gesture, identified by its flag.
  void zorv082003(double flag);
  // Saves the report list ("Write to File").
  void savecopy();

  const ReportList& report() const { return report_; }
  const Settings& settings() const { return ud_; }
  PlotWindows& plots() { return *plots_; }

  // The controls, for whoever drives the window (the tests).
  QComboBox* methodBox() const { return method_; }
  QComboBox* distBox() const { return dist_; }
  QComboBox* biasBox() const { return bias_; }
  QComboBox* stationBox() const { return station_; }
  QLineEdit* aEdit() const { return avalue_; }
  QLineEdit* bEdit() const { return bvalue_; }
  QLineEdit* retprdEdit() const { return retprd_; }
  QPushButton* fileButton() const { return datafile_; }
  QPushButton* closeButton() const { return close_; }
  QListWidget* reportList() const { return list_; }
  QAction* writeAction() const { return write_; }
  QAction* sitesAction() const { return sites_; }
  QAction* distsAction() const { return dists_; }
  QAction* fitTestAction() const { return fittest_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build();
  // Every control back to its first state, a new report list, no plot windows.
  void reset();
  void invalidfile();
  void place();
  void setdistitems(int count);
  void updatemenus();
  void run(double flag);
  bool readable(const std::string& filename) const;
  void notice(const std::string& text);

  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<PlotWindows> plots_;
  ReportList report_;
  Settings ud_;
  bool busy_ = false;
  std::vector<double> pending_;

  QWidget* panel_ = nullptr;
  QComboBox *method_ = nullptr, *dist_ = nullptr, *bias_ = nullptr, *station_ = nullptr;
  QLineEdit *avalue_ = nullptr, *bvalue_ = nullptr, *retprd_ = nullptr;
  QPushButton *datafile_ = nullptr, *close_ = nullptr;
  QListWidget* list_ = nullptr;
  QAction *write_ = nullptr, *sites_ = nullptr, *dists_ = nullptr, *fittest_ = nullptr;
  QAction* robust_ = nullptr;  // Session: Robust maximum likelihood

  struct Placed {
    QWidget* w;
    QRectF pt;  // left, bottom, width, height in points from the lower left corner
    bool right; // kept at its distance from the right edge
  };
  std::vector<Placed> placed_;
};

}  // namespace zorv::gui
