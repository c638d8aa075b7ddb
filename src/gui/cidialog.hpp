// "Session" / "Confidence Intervals...": the interval settings of the
// station report (method, level, resamples, seed), and the progress window
// of a long interval run, with Cancel.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "analysis/settings.hpp"
#include "uncertainty/progress.hpp"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QSpinBox;

namespace zorv::gui {

class CiDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CiDialog(const CiSettings& current, QWidget* parent = nullptr);

  // The settings as the controls show them (the seed box unchanged when its
  // text is not a whole number).
  CiSettings settings() const;

  QComboBox* methodBox() const { return method_; }
  QDoubleSpinBox* levelBox() const { return level_; }
  QSpinBox* resamplesBox() const { return B_; }
  QLineEdit* seedEdit() const { return seed_; }
  // The refusal or warning about the resamples (hidden when there is none)
  // and OK, disabled while the resamples are refused.
  QLabel* noteLabel() const { return note_; }
  QPushButton* okButton() const { return ok_; }

  void accept() override;

 private:
  CiSettings start_;
  QComboBox* method_ = nullptr;
  QDoubleSpinBox* level_ = nullptr;
  QSpinBox* B_ = nullptr;
  QLineEdit* seed_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Asks with a CiDialog; true and ci changed when confirmed with OK.
bool editci(QWidget* parent, CiSettings& ci);

// While it lives, interval runs on the thread that made it show a progress
// window after half a second and stop on its Cancel. On the GUI thread the
// poll also keeps the window responsive; on a worker thread it posts the
// progress to the GUI thread and reads the Cancel from there.
class CiProgress {
 public:
  explicit CiProgress(QWidget* parent);
  ~CiProgress();
  CiProgress(const CiProgress&) = delete;
  CiProgress& operator=(const CiProgress&) = delete;

  struct State;

 private:
  bool poll(int done, int total);
  std::shared_ptr<State> state_;
  ProgressScope scope_;
};

}  // namespace zorv::gui
