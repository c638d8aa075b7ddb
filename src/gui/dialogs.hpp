// Every modal question the desktop program asks goes through Dialogs, so that
// tests can answer them. QtDialogs asks with Qt's own dialogs.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace zorv::gui {

struct Dialogs {
  virtual ~Dialogs() = default;
  // A file to read; empty when cancelled.
  virtual QString openFile(const QString& filter) = 0;
  // A file to write; empty when cancelled.
  virtual QString saveFile(const QString& filter, const QString& title) = 0;
  virtual void message(const QString& title, const QString& text) = 0;
  // A yes/no question (replace a file?). Unless answered, no.
  virtual bool confirm(const QString& title, const QString& text) {
    (void)title;
    (void)text;
    return false;
  }
  // Closing with a report that was never saved. Unless answered, Cancel.
  enum class Unsaved { Save, Discard, Cancel };
  virtual Unsaved askUnsaved() { return Unsaved::Cancel; }
  // The station chooser over the identifiers ids: the positions (1-based)
  // chosen and confirmed with "OK", ascending without repeats; empty when
  // cancelled or closed. Unless answered, nothing is chosen.
  virtual std::vector<int> chooseStations(const QStringList& ids) {
    (void)ids;
    return {};
  }
  // The distribution chooser, one box per label: the ticked states on
  // "Proceed"; empty when cancelled (Cancel, Escape, closing the window).
  // Unless answered, nothing is ticked.
  virtual std::vector<bool> chooseDistributions(const QStringList& labels) {
    return std::vector<bool>(static_cast<size_t>(labels.size()), false);
  }
  // The export question: the file (proposed in path), the size in pixels and
  // the resolution. False when cancelled. Unless answered otherwise, the file
  // of saveFile at the size given.
  struct Export {
    QString path;
    int width = 720, height = 560;
    double dpi = 96;
  };
  virtual bool askExport(Export& e, const QString& filter) {
    e.path = saveFile(filter, QStringLiteral("Export figure"));
    return !e.path.isEmpty();
  }
};

// The modal station chooser: the stations on the left, narrowed by a filter
// box; choosing one adds it to the list on the right. "Select all" adds every
// station the filter shows, "Clear" empties the choice.
class StationChooser : public QDialog {
  Q_OBJECT
 public:
  explicit StationChooser(const QStringList& ids, QWidget* parent = nullptr);

  QListWidget* stations() const { return list1_; }
  QListWidget* chosen() const { return list2_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLineEdit* filterBox() const { return filter_; }
  QPushButton* selectAllButton() const { return all_; }
  QPushButton* clearButton() const { return clear_; }
  // The chosen positions when the answer was "OK", else none.
  std::vector<int> result() const;

 public slots:
  // The list handler: adds the station of row v (0-based) of the left list.
  void qvcall(int v);

 private:
  void refill();
  QListWidget *list1_ = nullptr, *list2_ = nullptr;
  QPushButton *ok_ = nullptr, *cancel_ = nullptr, *all_ = nullptr, *clear_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QString answer_;
  std::vector<int> data_;  // the chosen positions, ascending
};

// The modal distribution chooser "Compare Distributions": one check box per
// label, "Proceed" and "Cancel"; Escape or closing it cancels.
class DistChooser : public QDialog {
  Q_OBJECT
 public:
  explicit DistChooser(const QStringList& labels, QWidget* parent = nullptr);

  const std::vector<QCheckBox*>& boxes() const { return boxes_; }
  QPushButton* proceedButton() const { return proceed_; }
  QPushButton* cancelButton() const { return cancel_; }
  std::vector<bool> states() const;

 private:
  std::vector<QCheckBox*> boxes_;
  QPushButton* proceed_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  QString openFile(const QString& filter) override;
  // A name typed without a suffix gets the suffix of the chosen filter.
  QString saveFile(const QString& filter, const QString& title) override;
  void message(const QString& title, const QString& text) override;
  bool confirm(const QString& title, const QString& text) override;
  Unsaved askUnsaved() override;
  std::vector<int> chooseStations(const QStringList& ids) override;
  std::vector<bool> chooseDistributions(const QStringList& labels) override;
  bool askExport(Export& e, const QString& filter) override;

 private:
  QWidget* parent_;
};

}  // namespace zorv::gui
