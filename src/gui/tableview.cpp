/*
 * Shows a Table in a sortable, optionally filtered view. The model holds the table in its own
 * order and a proxy does the sorting and filtering, so row numbers exist in two forms. Callers
 * deal only in rows of the table: signals, selection and copying convert between these and the
 * rows on screen.
 */
#include "gui/tableview.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv::gui {

void TableModel::setTable(Table t) {
  beginResetModel();
  table_ = std::move(t);
  endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.rows.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.columns.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto& row = table_.rows[static_cast<size_t>(index.row())];
  // A row may have fewer cells than there are columns; the rest shows blank.
  if (static_cast<size_t>(index.column()) >= row.size()) return {};
  const Cell& c = row[static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(celltext(c));
    // The sort key, apart from what is displayed. Text with a finite value sorts by that value,
    // text without one sorts as text.
    case Qt::UserRole:
      if (!c.text.empty() && !std::isfinite(c.value)) return QString::fromStdString(c.text);
      // NaN sorts after every number.
      return std::isfinite(c.value) ? c.value : std::numeric_limits<double>::max();
    case Qt::TextAlignmentRole:
      return c.text.empty() ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  // The proxy asks for the header by source row, so a row keeps its number when the view is sorted
  // or filtered.
  if (o == Qt::Vertical) return section + 1;
  if (section < 0 || static_cast<size_t>(section) >= table_.columns.size()) return {};
  return QString::fromStdString(table_.columns[static_cast<size_t>(section)]);
}

TableView::TableView(bool filter, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  if (filter) {
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
  }
  model_ = new TableModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(Qt::UserRole);
  // Column -1 makes the filter match text in any column.
  proxy_->setFilterKeyColumn(-1);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  view_ = new QTableView(this);
  view_->setModel(proxy_);
  view_->setSortingEnabled(true);
  view_->sortByColumn(-1, Qt::AscendingOrder);  // the table's own order until a header is clicked
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  view_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(view_, 1);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->hide();
  layout->addWidget(note_);

  copy_ = new QAction(QStringLiteral("&Copy"), view_);
  copy_->setShortcut(QKeySequence::Copy);
  // Keeps the shortcut to this view, so that Copy still works for other widgets in the window, the
  // filter line included.
  copy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copy_, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(copytext()); });
  view_->addAction(copy_);
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  if (filter_) connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
  auto activated = [this](const QModelIndex& i) {
    if (i.isValid()) emit rowActivated(proxy_->mapToSource(i).row());
  };
  connect(view_, &QTableView::clicked, this, activated);
  connect(view_, &QTableView::activated, this, activated);
}

void TableView::setTable(Table t) {
  // Taken before the table is moved into the model.
  const QString note = QString::fromStdString(t.note);
  model_->setTable(std::move(t));
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  view_->resizeColumnsToContents();
}

int TableView::sourceRow(int r) const { return proxy_->mapToSource(proxy_->index(r, 0)).row(); }

// Copies the selected rows or, when none is selected, every row that passes the filter.
QString TableView::copytext() const {
  std::vector<int> rows;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // The selection comes in no fixed order. Sorting screen rows before they are mapped keeps the
  // order seen: screen rows 0, 1, 2 showing table rows 5, 2, 9 are copied as 5, 2, 9.
  std::sort(rows.begin(), rows.end());
  if (rows.empty())
    for (int r = 0; r < proxy_->rowCount(); ++r) rows.push_back(r);
  for (int& r : rows) r = sourceRow(r);
  if (rows.empty()) return QString::fromStdString(tsv(table(), {-1}));  // the header alone
  return QString::fromStdString(tsv(table(), rows));
}

// Takes a row of the table. One that the filter hides, or that does not exist, has no place on
// screen; the selection is then cleared so that no other row stays marked.
void TableView::selectSource(int r) {
  const QModelIndex i = proxy_->mapFromSource(model_->index(r, 0));
  if (!i.isValid()) {
    view_->clearSelection();
    return;
  }
  view_->selectRow(i.row());
  view_->scrollTo(i);
}

}  // namespace zorv::gui
