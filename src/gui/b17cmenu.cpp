/*
 * Puts a Bulletin 17C analysis behind a menu action: a dialog collects the record file, station
 * and options, and the outcome goes to the main window's report, tables and figures. The dialog's
 * read turns its widgets into options and returns an empty string when they can be used, or else
 * the reason. It runs once when OK is pressed, to hold the dialog open on bad input, and again
 * after the dialog closes, to fetch the values. The menu object keeps the last file and options,
 * so the next dialog starts from them.
 */
#include "gui/b17cmenu.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <cmath>

#include "b17c/report.hpp"
#include "b17c/tables.hpp"
#include "gui/mainwindow.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

// A finite number, or NaN for empty or unreadable text.
double number(const QLineEdit* e) {
  // Text such as "inf" or "nan" converts without error, so ok alone is not enough. The conversion
  // follows the C locale whatever the system's: "0.3" gives 0.3, "0,3" gives NaN.
  bool ok = false;
  const double v = e->text().trimmed().toDouble(&ok);
  return ok && std::isfinite(v) ? v : NAN;
}

}  // namespace

B17cDialog::B17cDialog(const QString& path, const b17c::Options& o, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Bulletin 17C"));
  auto* form = new QFormLayout(this);
  file = new QLineEdit(path, this);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  auto* row = new QHBoxLayout;
  row->addWidget(file);
  row->addWidget(browse);
  form->addRow(QStringLiteral("Record file"), row);
  fileerror = new QLabel(this);
  fileerror->setWordWrap(true);
  form->addRow(fileerror);
  station = new QComboBox(this);
  form->addRow(QStringLiteral("Station"), station);
  // Setting the text from code does not emit editingFinished, which is why the browse handler
  // calls readfile itself.
  connect(file, &QLineEdit::editingFinished, this, &B17cDialog::readfile);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString p = QFileDialog::getOpenFileName(this, QStringLiteral("Record file"), file->text(),
                                                   QStringLiteral("Records (*.csv *.rdb *.txt *.dat);;All files (*)"));
    if (p.isEmpty()) return;
    file->setText(p);
    readfile();
  });
  // Fills the station list for the starting path. It touches only file, station and fileerror, so
  // those three must exist by now.
  readfile();
  dist = new QComboBox(this);
  dist->addItems({QStringLiteral("Log-Pearson III"), QStringLiteral("Pearson III (flows)")});
  dist->setCurrentIndex(o.space == b17c::Space::Real ? 1 : 0);
  form->addRow(QStringLiteral("Distribution"), dist);
  skew = new QComboBox(this);
  skew->addItems({QStringLiteral("Station skew"), QStringLiteral("Weighted with regional skew"), QStringLiteral("Regional skew only")});
  // The index is cast to and from the enum, here and in read, so the items must stay in the order
  // of the SkewMode values. The low-outlier items below depend on LowOutlier in the same way.
  skew->setCurrentIndex(static_cast<int>(o.skew));
  form->addRow(QStringLiteral("Skew"), skew);
  // NaN stands for "not given" and shows as an empty box, which number reads back as NaN.
  regional = new QLineEdit(std::isnan(o.regionalskew) ? QString() : QString::number(o.regionalskew), this);
  mse = new QLineEdit(std::isnan(o.regionalmse) ? QString() : QString::number(o.regionalmse), this);
  form->addRow(QStringLiteral("Regional skew"), regional);
  form->addRow(QStringLiteral("Its mean square error"), mse);
  guard = new QCheckBox(QStringLiteral("Negative-skew guard (upper bound not below the largest flow)"), this);
  guard->setChecked(o.skewguard);
  form->addRow(guard);
  low = new QComboBox(this);
  low->addItems({QStringLiteral("Multiple Grubbs-Beck test"), QStringLiteral("None"), QStringLiteral("Threshold")});
  low->setCurrentIndex(static_cast<int>(o.lowoutlier));
  form->addRow(QStringLiteral("Low outliers"), low);
  threshold = new QLineEdit(std::isnan(o.threshold) ? QString() : QString::number(o.threshold), this);
  form->addRow(QStringLiteral("Low-outlier threshold"), threshold);
  auto enable = [this] {
    regional->setEnabled(skew->currentIndex() != 0);
    mse->setEnabled(skew->currentIndex() != 0);
    threshold->setEnabled(low->currentIndex() == 2);
  };
  connect(skew, &QComboBox::currentIndexChanged, this, enable);
  connect(low, &QComboBox::currentIndexChanged, this, enable);
  // The indices were set before the connections were made, so the boxes' first state has to be
  // worked out by hand.
  enable();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    b17c::Options o;
    std::string f, id;
    // The values read here are thrown away; only the reason counts. With one, the dialog stays
    // open and keeps what was typed.
    const std::string why = read(o, f, id);
    if (why.empty()) accept();
    else QMessageBox::warning(this, windowTitle(), QString::fromStdString(why));
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Rebuilds the station list from the file box. A file that cannot be read leaves the list empty
// and its reason in fileerror, which read later returns as its own.
void B17cDialog::readfile() {
  station->clear();
  fileerror->clear();
  if (file->text().isEmpty()) return;
  try {
    for (const auto& s : records::read_records(file->text().toStdString()).stations)
      station->addItem(QString::fromStdString(s.id));
  } catch (const LoadError& e) {
    fileerror->setText(QString::fromStdString(e.what()));
  }
}

// Fills path and id before any check, so both are set even when a reason is returned; o is
// complete only on an empty return.
std::string B17cDialog::read(b17c::Options& o, std::string& path, std::string& id) const {
  path = file->text().toStdString();
  id = station->currentText().toStdString();
  if (path.empty()) return "choose a record file";
  if (id.empty()) return fileerror->text().isEmpty() ? "the file has no station" : fileerror->text().toStdString();
  o.space = dist->currentIndex() == 1 ? b17c::Space::Real : b17c::Space::Log10;
  o.skew = static_cast<b17c::SkewMode>(skew->currentIndex());
  // Text left in a disabled box is ignored: under station skew both regional values become NaN
  // whatever the boxes hold.
  o.regionalskew = o.skew == b17c::SkewMode::Station ? NAN : number(regional);
  o.regionalmse = o.skew == b17c::SkewMode::Station ? NAN : number(mse);
  o.skewguard = guard->isChecked();
  o.lowoutlier = static_cast<b17c::LowOutlier>(low->currentIndex());
  o.threshold = o.lowoutlier == b17c::LowOutlier::Fixed ? number(threshold) : NAN;
  try {
    // Unreadable numbers arrive here as NaN; the exception's text becomes the reason shown to the
    // user.
    b17c::checkoptions(o);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

// The window is the QObject parent, so it deletes this object and the reference to it stays valid
// until then.
B17cMenu::B17cMenu(MainWindow& window) : QObject(&window), window_(window) {
  action_ = window.menu(QStringLiteral("&Session"))->addAction(QStringLiteral("&Bulletin 17C..."));
  connect(action_, &QAction::triggered, this, &B17cMenu::ask);
}

void B17cMenu::ask() {
  const QString start = lastfile_.isEmpty() ? QString::fromStdString(window_.settings().filename) : lastfile_;
  B17cDialog d(start, last_, &window_);
  if (d.exec() != QDialog::Accepted) return;
  b17c::Options o;
  std::string file, id;
  if (!d.read(o, file, id).empty()) return;
  analyse(file, id, o);
}

void B17cMenu::analyse(const std::string& file, const std::string& station, const b17c::Options& o) {
  // Remembered before the file is read, so a failed run also comes back in the next dialog.
  last_ = o;
  lastfile_ = QString::fromStdString(file);
  records::Collection c;
  try {
    c = records::read_records(file);
  } catch (const LoadError& e) {
    window_.append({"", std::string(" ****") + e.what() + "**** "});
    return;
  }
  // Points into c, which must outlive the analysis below.
  const records::Station* s = nullptr;
  for (const auto& st : c.stations)
    if (st.id == station) s = &st;
  if (!s) {
    window_.append({"", " ****Bulletin 17C: no station " + station + "**** "});
    return;
  }
  b17c::Result r;
  try {
    r = b17c::analyse(*s, o);
  } catch (const std::invalid_argument& e) {
    window_.append({"", std::string(" ****Bulletin 17C: ") + e.what() + "**** "});
    return;
  }
  std::vector<std::string> lines{""};
  for (auto& l : b17c::reportlines(r)) lines.push_back(std::move(l));
  window_.append(lines);
  // A result that is not ok still has its report lines appended above, but gets no tables or plot.
  if (!r.ok) return;
  window_.showtable(b17c::frequencytable(r));
  window_.showtable(b17c::mgbttable(r));
  window_.draw(b17c::probabilityplot(r));
}

}  // namespace zorv::gui
