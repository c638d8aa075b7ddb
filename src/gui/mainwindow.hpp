// The main window: its controls, the report list, and the action handler
// zorv082003 that turns every gesture into one dispatched command.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <deque>
#include <functional>
#include <map>
#include <QPointer>
#include <memory>
#include <set>
#include <vector>

#include "analysis/frontend.hpp"
#include "analysis/settings.hpp"
#include "gui/dialogs.hpp"
#include "gui/plotwindow.hpp"
#include "gui/runner.hpp"
#include "gui/tableview.hpp"
#include "shell/report.hpp"

class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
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

// The procedure an action runs on the worker: the dispatcher zorvall unless
// replaced (tests slow it down).
using Procedure = std::function<void(double flag, const Settings& s, Frontend& fe)>;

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
  // A table of the running analysis: shown in its dock (one per key, titled
  // with the table's title), tabbed beside the figures.
  void showtable(const Table& t) override;
  // The view of the table of that key, or null.
  TableView* tableView(const QString& key) const;
  QDockWidget* tableDock(const QString& key) const;
  // The station browser: every station of the file, filter, click to analyse.
  TableView* browser() const { return browser_; }
  QDockWidget* browserDock() const { return browserdock_; }
  // The regional analysis has run: its heterogeneity H1 (NaN: not defined).
  void regionanalysed(double h1);
  // Analyses station `position` (1-based) as choosing it in the popup does.
  void analysestation(int position);

  // The action handler: one gesture, identified by its flag. The controls
  // are read now; the analysis runs after those of earlier gestures, off the
  // GUI thread.
  void zorv082003(double flag);
  // Loads a file as "Input File" does, without asking for it.
  void openFile(const QString& path);
  // Saves the report list ("Write to File"); false when not saved.
  bool savecopy();
  // Runs task on the GUI thread after the gestures made before it.
  void gesture(std::function<void()> task);
  // True while an analysis runs or gestures wait for one.
  bool busy() const;

  // The menus, for items added elsewhere: the Session menu holds "Write to
  // File", Compare the comparisons. menu(title) returns the menu of that
  // title, made (before the Compare menu's right neighbours) when missing.
  QMenu* menu(const QString& title);
  // A menu item that runs the dispatcher with flag, after earlier gestures.
  QAction* addcommand(QMenu* into, const QString& text, double flag);
  // A setting held by a control of its own (a checkable menu item): read is
  // called at every gesture and sets its field of the settings the action
  // runs with, e.g.
  //   QAction* a = menu("&Session")->addAction("&Robust ..."); a->setCheckable(true);
  //   addsetting([a](Settings& s) { s.robust = a->isChecked(); });
  //   connect(a, &QAction::toggled, this, [this] { zorv082003(flags::other); });
  void addsetting(std::function<void(Settings&)> read);

  const ReportList& report() const { return report_; }
  const Settings& settings() const { return ud_; }
  PlotWindows& plots() { return *plots_; }
  void setProcedure(Procedure p) { procedure_ = std::move(p); }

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
  QAction* openAction() const { return open_; }
  QAction* quitAction() const { return quit_; }
  QAction* copyAction() const { return copy_; }
  QAction* robustAction() const { return robust_; }
  QAction* separateAction() const { return separate_; }
  QAction* resetLayoutAction() const { return resetlayout_; }
  // Window, Reset layout: the browser docked on the left, every figure and
  // table docked and tabbed on the right, tables under the figures; the
  // stored layout is forgotten.
  void resetlayout();

 signals:
  // Every queued gesture has been handled.
  void idle();
  // The window has been closed for good (after the unsaved-report question).
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // What the controls said when the gesture was made.
  struct Controls {
    int method, dist, bias, station;
    QString a, b, retprd;
    Settings read;  // the settings with those of addsetting() read
  };
  Controls controls() const;

  void build();
  void buildmenus();
  void tooltips();
  void start();
  void invalidfile();
  void place();
  void setdistitems(int count);
  void updatemenus();
  void updatetitle();
  void act(double flag, const Controls& c, const QString& chosen, bool askfile);
  void finished(double flag, JobResult r, const std::vector<std::string>& loadfirst, const QStringList& ids,
                bool analysed);
  void next();
  bool readable(const std::string& filename) const;
  void notice(const std::string& text);
  void copylines();
  bool mayclose();
  void loaderror(const std::string& file, const std::string& why);
  void savelayout();
  void restorelayout();
  void syncontrols();
  void afterstation(const Settings& s);
  QDockWidget* adddock(QWidget* content, const QString& name, const QString& title, Qt::DockWidgetArea area);

  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<PlotWindows> plots_;
  ReportList report_;
  size_t saved_ = 0;  // report lines when it was last saved (or first shown)
  Settings ud_;
  Procedure procedure_;
  std::vector<std::function<void(Settings&)>> readers_;
  std::unique_ptr<Runner> runner_;
  std::deque<std::function<void()>> pending_;
  bool inside_ = false;      // a gesture runs its GUI-thread part (a dialog may be open)
  bool closing_ = false;     // the close question has been answered
  std::set<int> drawn_;      // figure numbers drawn by the running action
  int longest_ = 0;          // pixel width of the longest report line
  int rowh_ = 0;             // height of a report row
  int job_ = 0;              // number of the last analysis started
  bool cursor_ = false;      // the busy cursor is shown
  QString station_id_;       // identifier of the station last analysed
  Vec siteids_, nobs_;       // of the loaded file
  double wiltp_ = NaN;       // Wiltshire p-value of the loaded file
  double h1_ = NaN;          // H1 of the last regional analysis of the file
  std::string unit_;         // flow unit named by the file's region line
  std::map<std::string, QPointer<QDockWidget>> tables_;
  TableView* browser_ = nullptr;
  QDockWidget* browserdock_ = nullptr;
  QAction* separate_ = nullptr;  // Window: Figures in separate windows
  QAction* resetlayout_ = nullptr;

  QWidget* panel_ = nullptr;
  QComboBox *method_ = nullptr, *dist_ = nullptr, *bias_ = nullptr, *station_ = nullptr;
  QLineEdit *avalue_ = nullptr, *bvalue_ = nullptr, *retprd_ = nullptr;
  QPushButton *datafile_ = nullptr, *close_ = nullptr;
  QListWidget* list_ = nullptr;
  QMenu *session_ = nullptr, *compare_ = nullptr;
  QAction *write_ = nullptr, *sites_ = nullptr, *dists_ = nullptr, *fittest_ = nullptr;
  QAction* robust_ = nullptr;  // Session: Robust maximum likelihood
  QAction* zeros_ = nullptr;   // Session: Adjust for zero flows
  QAction* history_ = nullptr; // Session: Use historical and censored values
  QAction *open_ = nullptr, *quit_ = nullptr, *copy_ = nullptr;

  struct Placed {
    QWidget* w;
    QRectF pt;       // left, bottom, width, height in points from the lower left corner
    bool right;      // kept at its distance from the right edge
    double widest;   // a popup may widen to this many points for its longest item
  };
  std::vector<Placed> placed_;
};

}  // namespace zorv::gui
