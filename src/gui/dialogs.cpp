#include "gui/dialogs.hpp"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <array>

namespace zorv::gui {

namespace {

constexpr double px = 96.0 / 72.0;  // points to pixels at the default resolution
// One character unit: the width of an "x" and the line height of the
// default control font.
constexpr double charw = 5, charh = 13;

// x, y, width, height from the lower left corner of a window h pixels high.
QRect below(double x, double y, double w, double hh, double h) { return QRectF(x, h - y - hh, w, hh).toRect(); }
QRect inchars(double x, double y, double w, double hh, double h) {
  return below(x * charw, y * charh, w * charw, hh * charh, h);
}
QRect inpoints(double x, double y, double w, double hh, double h) {
  return below(x * px, y * px, w * px, hh * px, h);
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

const char* const heading = "Chosen Stations:";

}  // namespace

StationChooser::StationChooser(const QStringList& ids, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Stations"));
  setModal(true);
  setFont(sized(defaultpt, false));
  const double offset = 5, button = 50;
  const double wpt = 2.5 * std::max(1.0, 2 * (button + offset) + 5), hpt = 170;  // 287.5 x 170
  const double h = hpt * px;
  setFixedSize(QSizeF(wpt * px, h).toSize());

  // The control background; black text unless that background is dark.
  QPalette pal = palette();
  const QColor bg = pal.color(QPalette::Button);
  const QColor fg = bg.redF() + bg.greenF() + bg.blueF() < 1 ? Qt::white : Qt::black;
  pal.setColor(QPalette::Window, bg);
  pal.setColor(QPalette::WindowText, fg);
  setPalette(pal);
  setAutoFillBackground(true);

  auto whitelist = [&](QRect where) {
    auto* l = new QListWidget(this);
    QPalette p = l->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    l->setPalette(p);
    l->setGeometry(where);
    return l;
  };
  list1_ = whitelist(inchars(4, 4, 25, 10, h));
  list1_->setObjectName(QStringLiteral("listbox1"));
  for (int k = 0; k < ids.size(); ++k) {
    auto* item = new QListWidgetItem(ids[k], list1_);
    item->setData(Qt::UserRole, k + 1);
  }
  list2_ = whitelist(inchars(35, 4, 25, 10, h));
  list2_->setObjectName(QStringLiteral("listbox2"));
  list2_->addItem(QString::fromLatin1(heading));

  auto* text = new QLabel(QStringLiteral("Choose Stations To Compare"), this);
  text->setFont(sized(10, true));
  text->setGeometry(inchars(8, 15, 55, 2, h));

  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(inpoints(wpt - button - offset - 200, 5, button, 20, h));  // x 32.5
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(inpoints(wpt - 2 * button - 2 * offset - 20, 5, button, 20, h));  // x 157.5
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);

  // Every choice of an item, by mouse or keyboard, runs the handler.
  connect(list1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) { qvcall(list1_->row(it)); });
  connect(list1_, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) { qvcall(list1_->row(it)); });
  connect(ok_, &QPushButton::clicked, this, [this] {
    answer_ = QStringLiteral("OK");
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    answer_ = QStringLiteral("Cancel");
    reject();
  });

  if (QScreen* sc = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect avail = sc->availableGeometry();
    move(avail.center() - rect().center());
  }
}

void StationChooser::qvcall(int v) {
  if (v < 0 || v >= list1_->count()) return;
  const QString station = list1_->item(v)->text();
  if (list2_->count() == 1) {
    list2_->addItem(station);
  } else {
    // The heading, then the other items and this one in character order, once each.
    QStringList items;
    for (int k = 1; k < list2_->count(); ++k) items << list2_->item(k)->text();
    items << station;
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    list2_->clear();
    list2_->addItem(QString::fromLatin1(heading));
    list2_->addItems(items);
  }
  data_.push_back(list1_->item(v)->data(Qt::UserRole).toInt());
  std::sort(data_.begin(), data_.end());
  data_.erase(std::unique(data_.begin(), data_.end()), data_.end());
}

std::vector<int> StationChooser::result() const {
  return answer_ == QLatin1String("OK") ? data_ : std::vector<int>{};
}

DistChooser::DistChooser(const QStringList& labels, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Compare Distributions"));
  setModal(true);
  setFont(sized(defaultpt, false));
  const double h = 35.4615384615385 * charh;
  setFixedSize(QSizeF(42.8 * charw, h).toSize());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgbF(0.831373f, 0.815686f, 0.784314f));
  setPalette(pal);
  setAutoFillBackground(true);
  const QFont plain = sized(10, false), bold = sized(10, true);

  proceed_ = new QPushButton(QStringLiteral("Proceed"), this);
  proceed_->setFont(bold);
  proceed_->setGeometry(inchars(8.0, 0.692307692307692, 22.0, 2.23076923076923, h));
  connect(proceed_, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QLabel(QStringLiteral("Choose Distributions"), this);
  text->setFont(bold);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text->setGeometry(inchars(2.4, 32.9230769230769, 61.0, 1.38461538461538, h));

  // Box k at the height of its row; the third box is wider and a little lower.
  static const std::array<double, 13> ys{30.6923076923077, 28.4615384615385, 26.3846153846154, 24.1538461538462,
                                         21.9230769230769, 19.6923076923077, 17.4615384615385, 15.2307692307692,
                                         13.0, 10.7692307692308, 8.53846153846154, 6.30769230769231,
                                         4.07692307692308};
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

QString QtDialogs::saveFile(const QString& filter, const QString& title) {
  QString chosen;
  QString name = QFileDialog::getSaveFileName(parent_, title, QString(), filter, &chosen);
  if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  // First "*.ext" of the chosen filter (or of the whole filter list).
  static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
  auto m = pattern.match(chosen.isEmpty() ? filter : chosen);
  if (m.hasMatch()) name += QLatin1Char('.') + m.captured(1);
  return name;
}

void QtDialogs::message(const QString& title, const QString& text) {
  QMessageBox::warning(parent_, title, text);
}

}  // namespace zorv::gui

namespace zorv::gui {

std::vector<int> QtDialogs::chooseStations(const QStringList& ids) {
  StationChooser d(ids, parent_);
  d.exec();
  return d.result();
}

std::vector<bool> QtDialogs::chooseDistributions(const QStringList& labels) {
  // Closing the window proceeds as "Proceed" does: the states are read either way.
  DistChooser d(labels, parent_);
  d.exec();
  return d.states();
}

}  // namespace zorv::gui
