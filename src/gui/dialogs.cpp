/*
 * Builds and runs the program's modal dialogs and hands their answers back as plain values. Each
 * choose or ask method of QtDialogs makes its dialog on the stack, blocks in exec() and reads the
 * answer before the dialog goes. The station chooser keeps its choice as 1-based positions in
 * data_; clicks and buttons change that list and then call refill(), which restores its order and
 * redraws the right-hand list. Cancelling comes back as an empty value, false or Unsaved::Cancel,
 * so callers need no separate status.
 */
#include "gui/dialogs.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;  // points to pixels at the default resolution
// One character unit: the width of an "x" and the line height of the
// default control font.
constexpr double charw = 5, charh = 13;

// x, y, width, height from the lower left corner of a window h pixels high.
QRect below(double x, double y, double w, double hh, double h) { return QRectF(x, h - y - hh, w, hh).toRect(); }
// The same in character units. The Proceed button (2.4, 0.69, 18.0, 2.23) becomes x 12, y 9, 90 by
// 29 pixels; in a window 461 high its top edge lies at 461 - 9 - 29 = 423.
QRect inchars(double x, double y, double w, double hh, double h) {
  return below(x * charw, y * charh, w * charw, hh * charh, h);
}

// The controls' type of the main window: Helvetica or its metric twin.
QFont sized(double points, bool bold) {
  QFont f(QStringLiteral("Helvetica"));
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Controls without a stated size, as in the main window.
constexpr double defaultpt = 8;

// Row 0 of the right-hand list, put there by the constructor and again by each refill(), so the
// rows of that list are not indexes into data_.
const char* const heading = "Chosen Stations:";

}  // namespace

StationChooser::StationChooser(const QStringList& ids, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Stations"));
  setModal(true);
  setFont(sized(defaultpt, false));
  // 287.5 points wide; taller than the plain chooser by the filter box and
  // the buttons under the lists. Both lists scroll, whatever the region's size.
  const int w = static_cast<int>(std::lround(287.5 * px)), h = 300;
  // 383 by 300 pixels. The children are placed by fixed coordinates without a layout, so a change
  // of size means moving them too.
  setFixedSize(w, h);

  // The control background; black text unless that background is dark.
  QPalette pal = palette();
  const QColor bg = pal.color(QPalette::Button);
  // The three channels run from 0 to 1: a grey of 0.3 sums to 0.9 and gets white text, one of 0.4
  // sums to 1.2 and gets black.
  const QColor fg = bg.redF() + bg.greenF() + bg.blueF() < 1 ? Qt::white : Qt::black;
  pal.setColor(QPalette::Window, bg);
  pal.setColor(QPalette::WindowText, fg);
  setPalette(pal);
  setAutoFillBackground(true);

  // Sets text and background together, so that a dark desktop theme cannot leave light text on the
  // white list.
  auto whitelist = [&](QRect where) {
    auto* l = new QListWidget(this);
    QPalette p = l->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    l->setPalette(p);
    l->setGeometry(where);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return l;
  };
  auto* text = new QLabel(QStringLiteral("Choose Stations To Compare"), this);
  text->setFont(sized(10, true));
  text->setGeometry(20, 8, w - 40, 26);

  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QStringLiteral("Filter"));
  filter_->setToolTip(QStringLiteral("Shows the stations whose identifier contains this text"));
  filter_->setClearButtonEnabled(true);
  filter_->setGeometry(20, 40, 125, 24);

  list1_ = whitelist(QRect(20, 68, 125, 140));
  list1_->setObjectName(QStringLiteral("listbox1"));
  for (int k = 0; k < ids.size(); ++k) {
    auto* item = new QListWidgetItem(ids[k], list1_);
    // The 1-based position in ids travels with the item; it is what data_ and result() hold.
    // refill() goes back from position k to row k - 1, so the items of this list must stay in the
    // order of ids: no sorting, inserting or removing.
    item->setData(Qt::UserRole, k + 1);
  }
  list2_ = whitelist(QRect(175, 40, 125, 168));
  list2_->setObjectName(QStringLiteral("listbox2"));
  list2_->addItem(QString::fromLatin1(heading));

  all_ = new QPushButton(QStringLiteral("Select &all"), this);
  all_->setToolTip(QStringLiteral("Adds every station the filter shows"));
  all_->setGeometry(20, 214, 60, 26);
  clear_ = new QPushButton(QStringLiteral("C&lear"), this);
  clear_->setToolTip(QStringLiteral("Empties the list of chosen stations"));
  clear_->setGeometry(85, 214, 60, 26);

  const int bw = static_cast<int>(std::lround(50 * px)), bh = static_cast<int>(std::lround(20 * px));
  // Measured up from the lower edge: 5 points make 7 pixels and the button is 27 high, so its top
  // is at 300 - 7 - 27 = 266.
  const int by = h - static_cast<int>(std::lround(5 * px)) - bh;
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(static_cast<int>(std::lround(32.5 * px)), by, bw, bh);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(static_cast<int>(std::lround(157.5 * px)), by, bw, bh);
  // Dialog buttons are auto-default in Qt, and Return in the filter box would then press one of
  // them. With this off for all four, Return there does not end the dialog.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  all_->setAutoDefault(false);
  clear_->setAutoDefault(false);
  // Tab would otherwise follow the order of creation and reach the right-hand list before "Select
  // all" and "Clear".
  setTabOrder(filter_, list1_);
  setTabOrder(list1_, all_);
  setTabOrder(all_, clear_);
  setTabOrder(clear_, list2_);
  setTabOrder(list2_, cancel_);
  setTabOrder(cancel_, ok_);

  // Every choice of an item, by mouse or keyboard, runs the handler.
  connect(list1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { qvcall(list1_->row(it)); });
  // A double click can raise both signals for the same item; the second position added is dropped
  // as a repeat in refill().
  connect(list1_, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) { qvcall(list1_->row(it)); });
  // Rows are hidden, not removed, so row numbers still match positions. A station already chosen
  // stays chosen when the filter hides it.
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& t) {
    for (int k = 0; k < list1_->count(); ++k)
      list1_->item(k)->setHidden(!t.isEmpty() && !list1_->item(k)->text().contains(t, Qt::CaseInsensitive));
  });
  // Adds to the earlier choice instead of replacing it; repeats go in refill().
  connect(all_, &QPushButton::clicked, this, [this] {
    for (int k = 0; k < list1_->count(); ++k)
      if (!list1_->item(k)->isHidden()) data_.push_back(list1_->item(k)->data(Qt::UserRole).toInt());
    refill();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    data_.clear();
    refill();
  });
  // answer_ is set only by the two buttons. After Escape or closing the window it is still empty,
  // and result() then gives no stations.
  connect(ok_, &QPushButton::clicked, this, [this] {
    answer_ = QStringLiteral("OK");
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    answer_ = QStringLiteral("Cancel");
    reject();
  });

  // Centres on the available area of the parent's screen, not on the parent window. The size has
  // to be fixed by now, since rect() enters the sum.
  if (QScreen* sc = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect avail = sc->availableGeometry();
    move(avail.center() - rect().center());
  }
}

// A row outside the list, such as -1 for no item, is ignored. Row v adds position v + 1.
void StationChooser::qvcall(int v) {
  if (v < 0 || v >= list1_->count()) return;
  data_.push_back(list1_->item(v)->data(Qt::UserRole).toInt());
  refill();
}

// Call this after every change of data_: it restores the ascending order without repeats that
// result() hands out. Choosing rows 2, 0 and 2 again adds 3, 1 and 3 and leaves {1, 3}.
void StationChooser::refill() {
  std::sort(data_.begin(), data_.end());
  data_.erase(std::unique(data_.begin(), data_.end()), data_.end());
  // The heading, then the chosen identifiers in character order, once each.
  QStringList items;
  for (int k : data_) items << list1_->item(k - 1)->text();
  // Compared as text, so "10" stands before "9" and the order can differ from that of data_. Two
  // stations with the same identifier show as one line here, while data_ keeps both positions.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  list2_->clear();
  list2_->addItem(QString::fromLatin1(heading));
  list2_->addItems(items);
}

std::vector<int> StationChooser::result() const {
  return answer_ == QLatin1String("OK") ? data_ : std::vector<int>{};
}

DistChooser::DistChooser(const QStringList& labels, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Compare Distributions"));
  setModal(true);
  setFont(sized(defaultpt, false));
  const double h = 35.4615384615385 * charh;
  // 214 by 461 pixels; h also serves inchars() below to turn heights from the lower edge into Qt's
  // from the top.
  setFixedSize(QSizeF(42.8 * charw, h).toSize());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgbF(0.831373f, 0.815686f, 0.784314f));
  setPalette(pal);
  setAutoFillBackground(true);
  const QFont plain = sized(10, false), bold = sized(10, true);

  proceed_ = new QPushButton(QStringLiteral("Proceed"), this);
  proceed_->setFont(bold);
  proceed_->setGeometry(inchars(2.4, 0.692307692307692, 18.0, 2.23076923076923, h));
  proceed_->setAutoDefault(false);
  connect(proceed_, &QPushButton::clicked, this, &QDialog::accept);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setFont(bold);
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(inchars(22.4, 0.692307692307692, 18.0, 2.23076923076923, h));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* text = new QLabel(QStringLiteral("Choose Distributions"), this);
  text->setFont(bold);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text->setGeometry(inchars(2.4, 32.9230769230769, 61.0, 1.38461538461538, h));

  // Box k at the height of its row; the third box is wider and a little lower.
  static const std::array<double, 13> ys{30.6923076923077, 28.4615384615385, 26.3846153846154, 24.1538461538462,
                                         21.9230769230769, 19.6923076923077, 17.4615384615385, 15.2307692307692,
                                         13.0, 10.7692307692308, 8.53846153846154, 6.30769230769231,
                                         4.07692307692308};
  // Boxes are stored in the order of the labels, which lets states() answer by label index.
  for (int k = 0; k < labels.size(); ++k) {
    auto* box = new QCheckBox(labels[k], this);
    box->setFont(plain);
    const size_t r = static_cast<size_t>(std::min<qsizetype>(k, 12));
    const double y = k < 13 ? ys[r] : ys[12] - 2.23 * (k - 12);
    box->setGeometry(k == 2 ? inchars(2.4, y, 47.8, 1.69230769230769, h) : inchars(2.4, y, 37.6, 1.84615384615385, h));
    boxes_.push_back(box);
  }

  if (QScreen* sc = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect avail = sc->availableGeometry();
    // 254 pixels from the left and 78 above the lower edge of the available area. QRect::bottom()
    // is one less than top plus height, hence the + 1: with 1080 rows from 0, the top is at 1080 -
    // 78 - 461 = 541.
    move(avail.left() + static_cast<int>(50.8 * charw), avail.bottom() + 1 - static_cast<int>(6.0 * charh) - height());
  }
}

std::vector<bool> DistChooser::states() const {
  std::vector<bool> v;
  for (const QCheckBox* b : boxes_) v.push_back(b->isChecked());
  return v;
}

QString QtDialogs::openFile(const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
}

// The dialog does not ask about replacing a file: the name it returns may
// still gain a suffix, and the caller asks about the name it will write.
QString QtDialogs::saveFile(const QString& filter, const QString& title) {
  QString chosen;
  QString name = QFileDialog::getSaveFileName(parent_, title, QString(), filter, &chosen,
                                              QFileDialog::DontConfirmOverwrite);
  // A cancelled dialog must leave here, or the empty name would gain a suffix and look like an
  // answer. Whatever follows the last dot counts as a suffix, so "run.2" is returned as typed.
  if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  // First "*.ext" of the chosen filter (or of the whole filter list).
  static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
  // With "Text (*.txt *.dat)" the name "report" becomes "report.txt". A filter such as "*.*" does
  // not match and leaves the name as it is.
  auto m = pattern.match(chosen.isEmpty() ? filter : chosen);
  if (m.hasMatch()) name += QLatin1Char('.') + m.captured(1);
  return name;
}

void QtDialogs::message(const QString& title, const QString& text) {
  QMessageBox::warning(parent_, title, text);
}

bool QtDialogs::confirm(const QString& title, const QString& text) {
  // No is the default button, so Return does not confirm by accident; anything but Yes counts as
  // no.
  return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

Dialogs::Unsaved QtDialogs::askUnsaved() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Flood Frequency Analysis"),
                  QStringLiteral("The report has not been saved."), QMessageBox::NoButton, parent_);
  box.setInformativeText(QStringLiteral("Save it before closing?"));
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
    case QMessageBox::Save: return Unsaved::Save;
    case QMessageBox::Discard: return Unsaved::Discard;
    // Closing the box by other means than Save or Discard lands here too, so the report is not
    // dropped.
    default: return Unsaved::Cancel;
  }
}

}  // namespace zorv::gui

namespace zorv::gui {

std::vector<int> QtDialogs::chooseStations(const QStringList& ids) {
  StationChooser d(ids, parent_);
  // The result code of exec() is not needed: result() is empty unless OK was pressed.
  d.exec();
  return d.result();
}

std::vector<bool> QtDialogs::chooseDistributions(const QStringList& labels) {
  DistChooser d(labels, parent_);
  // An empty vector means cancelled. "Proceed" with nothing ticked gives one false per label
  // instead, so callers can tell the two apart.
  if (d.exec() != QDialog::Accepted) return {};
  return d.states();
}

// e supplies the starting values and is written only after OK with a path that is not blank; on
// false it is unchanged.
bool QtDialogs::askExport(Export& e, const QString& filter) {
  QDialog d(parent_);
  d.setWindowTitle(QStringLiteral("Export figure"));
  auto* form = new QFormLayout(&d);
  auto* path = new QLineEdit(e.path, &d);
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), &d);
  auto* row = new QHBoxLayout;
  row->addWidget(path, 1);
  row->addWidget(browse);
  form->addRow(QStringLiteral("&File:"), row);
  auto spin = [&](int lo, int hi, int v, const QString& suffix) {
    auto* b = new QSpinBox(&d);
    // The range comes before the value, which is then clamped to it: a width of 50 is shown, and
    // returned after OK, as 100.
    b->setRange(lo, hi);
    b->setValue(v);
    b->setSuffix(suffix);
    return b;
  };
  QSpinBox* w = spin(100, 10000, e.width, QStringLiteral(" px"));
  QSpinBox* h = spin(100, 10000, e.height, QStringLiteral(" px"));
  // The box holds whole numbers, so a fraction in e.dpi is cut off: 96.5 comes back as 96.
  QSpinBox* dpi = spin(36, 1200, static_cast<int>(e.dpi), QStringLiteral(" dpi"));
  form->addRow(QStringLiteral("&Width:"), w);
  form->addRow(QStringLiteral("&Height:"), h);
  form->addRow(QStringLiteral("&Resolution:"), dpi);
  form->addRow(new QLabel(QStringLiteral("The suffix chooses the format: .png, .pdf, .svg, .jpg"), &d));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // Capturing by reference is sound because exec() below keeps these locals alive while the button
  // can be pressed.
  QObject::connect(browse, &QPushButton::clicked, &d, [&] {
    const QString chosen = QFileDialog::getSaveFileName(&d, QStringLiteral("Export figure"), path->text(), filter,
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  if (d.exec() != QDialog::Accepted || path->text().trimmed().isEmpty()) return false;
  e.path = path->text().trimmed();
  // Unlike saveFile(), the suffix added does not depend on the filter: "fig" becomes "fig.png",
  // "fig.svg" stays. This comes after the overwrite question was switched off above, so the final
  // name has not been checked against existing files here.
  if (QFileInfo(e.path).suffix().isEmpty()) e.path += QStringLiteral(".png");
  e.width = w->value();
  e.height = h->value();
  e.dpi = dpi->value();
  return true;
}

}  // namespace zorv::gui
