/*
 * Adds the trend menu to the main window and runs its two analyses on a record file. Each run
 * reads the file afresh through load(), so edits on disk show at the next run, and hands its
 * lines, figure and table to the window for display. The non-stationary dialog only gathers a
 * choice: askNonstationary() passes it to runNonstationary(), which can also be called directly
 * with a choice made elsewhere. Between runs the menu remembers just the chosen file name and the
 * Hamed-Rao switch.
 */
#include "gui/trendmenu.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <cmath>

#include "analysis/settings.hpp"
#include "gui/mainwindow.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"
#include "trend/report.hpp"
#include "trend/tables.hpp"

namespace zorv::gui {

// Holds c by reference, so the collection must outlive the dialog.
NsDialog::NsDialog(const records::Collection& c, QWidget* parent) : QDialog(parent), c_(c) {
  setWindowTitle(QStringLiteral("Non-stationary GEV"));
  auto* form = new QFormLayout;
  station = new QComboBox(this);
  for (const auto& s : c.stations) station->addItem(QString::fromStdString(s.id));
  covariate = new QComboBox(this);
  location = new QCheckBox(QStringLiteral("Location linear in the covariate"), this);
  scale = new QCheckBox(QStringLiteral("Log-scale linear in the covariate"), this);
  location->setChecked(true);
  periods = new QLineEdit(QStringLiteral("2 10 100"), this);
  form->addRow(QStringLiteral("Station"), station);
  form->addRow(QStringLiteral("Covariate"), covariate);
  form->addRow(location);
  form->addRow(scale);
  form->addRow(QStringLiteral("Return periods"), periods);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(buttons);
  // Connected after the stations are in the box, so filling it does not trigger the slot; the
  // direct call below lists the covariates of the first station.
  connect(station, &QComboBox::currentIndexChanged, this, [this] { fillcovariates(); });
  fillcovariates();
}

// Rebuilds the list from scratch, so a change of station also puts the covariate back to "year".
void NsDialog::fillcovariates() {
  covariate->clear();
  covariate->addItem(QStringLiteral("year"));
  const int i = station->currentIndex();
  // The index is -1 without stations; "year" then stays the only entry. Otherwise the box has the
  // order of c_.stations and one index serves both.
  if (i < 0 || i >= static_cast<int>(c_.stations.size())) return;
  for (const auto& n : c_.stations[static_cast<size_t>(i)].covariate_names) covariate->addItem(QString::fromStdString(n));
}

std::optional<NsChoice> NsDialog::choice() const {
  NsChoice c;
  c.station = station->currentText().toStdString();
  c.model.location = location->isChecked();
  c.model.scale = scale->isChecked();
  c.model.covariate = covariate->currentText().toStdString();
  c.T = parselist(periods->text().toStdString());
  // Written as !(T > 1) so that NaN fails too. "2 10 100" passes, "1 10" gives no choice.
  for (double T : c.T)
    if (!(T > 1) || !std::isfinite(T)) return std::nullopt;
  if (c.T.empty()) return std::nullopt;
  return c;
}

TrendMenu::TrendMenu(MainWindow& window) : QObject(&window), window_(window) {
  QMenu* menu = window.menu(QStringLiteral("Trends"));
  open_ = menu->addAction(QStringLiteral("Open Record File..."));
  trend_ = menu->addAction(QStringLiteral("Trend Tests"));
  hr_ = menu->addAction(QStringLiteral("Hamed-Rao Correction"));
  hr_->setCheckable(true);
  ns_ = menu->addAction(QStringLiteral("Non-stationary GEV..."));
  connect(open_, &QAction::triggered, this, &TrendMenu::chooseFile);
  connect(trend_, &QAction::triggered, this, &TrendMenu::runTrends);
  connect(hr_, &QAction::toggled, this, [this](bool on) { hamedrao = on; });
  connect(ns_, &QAction::triggered, this, &TrendMenu::askNonstationary);
}

void TrendMenu::chooseFile() {
  const QString f = QFileDialog::getOpenFileName(&window_, QStringLiteral("Record File"), QString(),
                                                 QStringLiteral("Records (*.csv *.rdb *.txt *.dat);;All files (*)"));
  // Cancel returns an empty name, and the file chosen earlier stays.
  if (!f.isEmpty()) recordfile = f;
}

bool TrendMenu::load(records::Collection& c) {
  // A file chosen in this menu goes before the window's data file.
  const std::string file = recordfile.isEmpty() ? window_.settings().filename : recordfile.toStdString();
  if (file.empty()) {
    window_.append({"", " ****Please choose a record file first (Trends, Open Record File)**** "});
    return false;
  }
  // On a LoadError c keeps what it held, and the message goes to the report.
  try {
    c = records::read_records(file);
  } catch (const LoadError& e) {
    window_.append({"", std::string(" ****") + e.what() + "**** "});
    return false;
  }
  return true;
}

void TrendMenu::runTrends() {
  records::Collection c;
  if (!load(c)) return;
  std::vector<trend::TrendResult> rs;
  std::vector<trend::Series> region;
  for (const auto& s : c.stations) {
    rs.push_back(trend::trendtest(s, hamedrao));
    region.push_back(trend::series(s));
  }
  const trend::FieldSignificance field = trend::fieldsignificance(region);
  std::vector<std::string> lines{""};
  // Field significance speaks of a region, so with a single station the lines get none.
  for (auto& l : trend::trendlines(rs, rs.size() > 1 ? &field : nullptr)) lines.push_back(std::move(l));
  window_.append(lines);
  window_.draw(trend::slopefigure(rs, c.name));
  window_.showtable(trend::trendtable(rs, c.name));
}

void TrendMenu::askNonstationary() {
  records::Collection c;
  if (!load(c)) return;
  NsDialog d(c, &window_);
  if (d.exec() != QDialog::Accepted) return;
  const auto ch = d.choice();
  if (!ch) {
    window_.append({"", " ****Non-stationary GEV: the return periods must be numbers above 1**** "});
    return;
  }
  runNonstationary(*ch);
}

// Reads the file again and looks the station up by its id, since the choice holds no pointer into
// a collection. Should an id occur twice, the last one is taken.
void TrendMenu::runNonstationary(const NsChoice& ch) {
  records::Collection c;
  if (!load(c)) return;
  const records::Station* st = nullptr;
  for (const auto& s : c.stations)
    if (s.id == ch.station) st = &s;
  if (!st) {
    window_.append({"", " ****Non-stationary GEV: no station " + ch.station + "**** "});
    return;
  }
  // Without a trend there is nothing for a covariate to drive, so the name goes back to "year"
  // whatever was chosen.
  trend::NsModel m = ch.model;
  if (m.stationary()) m.covariate = "year";
  try {
    const trend::NsReport r =
        trend::nsanalysis(*st, m, ch.T, {}, true, window_.settings().zeros == ZeroRule::Adjust);
    std::vector<std::string> lines{""};
    for (auto& l : trend::nslines(r)) lines.push_back(std::move(l));
    window_.append(lines);
    window_.draw(trend::levelfigure(r));
    // The lines and the figure are shown in either case, the table only when it has rows.
    if (!r.rows.empty()) window_.showtable(trend::leveltable(r));
  } catch (const std::invalid_argument& e) {
    window_.append({"", std::string(" ****Non-stationary GEV: ") + e.what() + "**** "});
  }
}

}  // namespace zorv::gui
