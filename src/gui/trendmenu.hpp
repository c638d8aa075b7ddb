// The "Trends" menu of the main window: the trend tests of every station of a
// record file (a table dock, the report lines and the slope chart) and the
// non-stationary GEV of one station (its report and the effective levels).
#pragma once

#include <QDialog>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "trend/nsgev.hpp"
#include "trend/trendtests.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace zorv::gui {

class MainWindow;

// What the non-stationary dialog asks for.
struct NsChoice {
  std::string station;
  trend::NsModel model;
  Vec T{2, 10, 100};
};

// Station, location and scale trends, the covariate and the return periods.
class NsDialog : public QDialog {
  Q_OBJECT
 public:
  NsDialog(const records::Collection& c, QWidget* parent = nullptr);
  // The choice, or none when the periods cannot be read.
  std::optional<NsChoice> choice() const;
  QComboBox *station = nullptr, *covariate = nullptr;
  QCheckBox *location = nullptr, *scale = nullptr;
  QLineEdit* periods = nullptr;

 private:
  void fillcovariates();
  const records::Collection& c_;
};

class TrendMenu : public QObject {
  Q_OBJECT
 public:
  explicit TrendMenu(MainWindow& window);

  QAction* openAction() const { return open_; }
  QAction* trendAction() const { return trend_; }
  QAction* nsAction() const { return ns_; }

  // The record file of the analyses; empty: the window's data file.
  QString recordfile;
  bool hamedrao = false;

 public slots:
  void chooseFile();
  void runTrends();
  // Asks with the dialog, then runs the choice.
  void askNonstationary();
  void runNonstationary(const NsChoice& c);

 private:
  bool load(records::Collection& c);
  MainWindow& window_;
  QAction *open_ = nullptr, *trend_ = nullptr, *ns_ = nullptr, *hr_ = nullptr;
};

}  // namespace zorv::gui
