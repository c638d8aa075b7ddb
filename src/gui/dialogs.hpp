// Every modal question the desktop program asks goes through Dialogs, so that
// tests can answer them. QtDialogs asks with Qt's own dialogs.
#pragma once

#include <QString>

class QWidget;

namespace zorv::gui {

struct Dialogs {
  virtual ~Dialogs() = default;
  // A file to read; empty when cancelled.
  virtual QString openFile(const QString& filter) = 0;
  // A file to write; empty when cancelled.
  virtual QString saveFile(const QString& filter, const QString& title) = 0;
  virtual void message(const QString& title, const QString& text) = 0;
};

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  QString openFile(const QString& filter) override;
  // A name typed without a suffix gets the suffix of the chosen filter.
  QString saveFile(const QString& filter, const QString& title) override;
  void message(const QString& title, const QString& text) override;

 private:
  QWidget* parent_;
};

}  // namespace zorv::gui
