// "Bulletin 17C..." of the main window: a dialog for the station, the skew
// and the low-outlier options; the report appended to the report list, the
// frequency table in a window of its own and the probability plot.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "b17c/analysis.hpp"

class QAction;
class QComboBox;
class QLineEdit;
class QTableWidget;

namespace zorv::gui {

class MainWindow;

// The options dialog; stations: the identifiers of the file.
class B17cDialog : public QDialog {
  Q_OBJECT
 public:
  B17cDialog(const std::vector<std::string>& stations, const b17c::Options& o, QWidget* parent = nullptr);
  // The options as entered; an empty string when they are complete, else what is wrong.
  std::string read(b17c::Options& o, std::string& station) const;

  QComboBox *station = nullptr, *skew = nullptr, *low = nullptr, *dist = nullptr;
  QLineEdit *regional = nullptr, *mse = nullptr, *threshold = nullptr;
};

class B17cMenu : public QObject {
  Q_OBJECT
 public:
  explicit B17cMenu(MainWindow& window);
  QAction* action() const { return action_; }
  // The table window of the last analysis, or null.
  QTableWidget* table() const;
  // Runs the analysis of one station of the window's file with these options.
  void analyse(const std::string& station, const b17c::Options& o);

 public slots:
  void ask();  // the dialog, then the analysis

 private:
  void showtable(const b17c::Result& r);
  MainWindow& window_;
  QAction* action_ = nullptr;
  QPointer<QTableWidget> table_;
  b17c::Options last_;
};

}  // namespace zorv::gui
