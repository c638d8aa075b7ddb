// One view for every table model of the core (plots/table.hpp): sortable by
// any column (numbers by value), filterable by text, copied as tab-separated
// text (the selected rows, or all, in the order shown) for a spreadsheet.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include "plots/table.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace zorv::gui {

// The table as a Qt model: the display text, Qt::UserRole the sort key (the
// number, NaN last; or the text).
class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void setTable(Table t);
  const Table& table() const { return table_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  Table table_;
};

class TableView : public QWidget {
  Q_OBJECT
 public:
  // filter: with a filter box above the table.
  explicit TableView(bool filter = false, QWidget* parent = nullptr);
  void setTable(Table t);
  const Table& table() const { return model_->table(); }
  QTableView* view() const { return view_; }
  QLineEdit* filterBox() const { return filter_; }
  QAction* copyAction() const { return copy_; }
  // The source row shown at view row r.
  int sourceRow(int r) const;
  // What Copy puts on the clipboard.
  QString copytext() const;
  // Selects (and scrolls to) source row r, when the filter shows it.
  void selectSource(int r);

 signals:
  // A row was clicked or chosen with the keyboard: its source row.
  void rowActivated(int row);

 private:
  TableModel* model_;
  QSortFilterProxyModel* proxy_;
  QTableView* view_;
  QLabel* note_;
  QLineEdit* filter_ = nullptr;
  QAction* copy_;
};

}  // namespace zorv::gui
