// "Bulletin 17C..." of the main window: a dialog for the station, the skew
// and the low-outlier options; the report appended to the report list, the
// frequency table and the low-outlier test in table docks, and the probability plot.
#pragma once

#include <QDialog>
#include <QObject>
#include <string>
#include <vector>

#include "b17c/analysis.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zorv::gui {

class MainWindow;

// The options dialog: the record file (the window's file to begin with),
// its station, the distribution, skew and low-outlier options.
class B17cDialog : public QDialog {
  Q_OBJECT
 public:
  B17cDialog(const QString& file, const b17c::Options& o, QWidget* parent = nullptr);
  // The options as entered; an empty string when they are complete, else what is wrong.
  std::string read(b17c::Options& o, std::string& file, std::string& station) const;
  // Lists the stations of the file in the station box; says why when it cannot be read.
  void readfile();

  QLineEdit* file = nullptr;
  QLabel* fileerror = nullptr;
  QComboBox *station = nullptr, *skew = nullptr, *low = nullptr, *dist = nullptr;
  QLineEdit *regional = nullptr, *mse = nullptr, *threshold = nullptr;
  QCheckBox* guard = nullptr;
};

class B17cMenu : public QObject {
  Q_OBJECT
 public:
  explicit B17cMenu(MainWindow& window);
  QAction* action() const { return action_; }
  // Runs the analysis of one station of a record file with these options.
  void analyse(const std::string& file, const std::string& station, const b17c::Options& o);

 public slots:
  void ask();  // the dialog, then the analysis

 private:
  MainWindow& window_;
  QAction* action_ = nullptr;
  b17c::Options last_;
  QString lastfile_;
};

}  // namespace zorv::gui
