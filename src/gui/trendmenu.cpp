#include "gui/trendmenu.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "analysis/settings.hpp"
#include "gui/mainwindow.hpp"
#include "records/read.hpp"
#include "shell/station.hpp"
#include "trend/report.hpp"

namespace zorv::gui {

namespace {

QString num(double v, int digits = 4) { return std::isfinite(v) ? QString::number(v, 'g', digits) : QStringLiteral("-"); }
QString yr(int y) { return y == records::kNoYear ? QStringLiteral("-") : QString::number(y); }

}  // namespace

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
  connect(station, &QComboBox::currentIndexChanged, this, [this] { fillcovariates(); });
  fillcovariates();
}

void NsDialog::fillcovariates() {
  covariate->clear();
  covariate->addItem(QStringLiteral("year"));
  const int i = station->currentIndex();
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
  for (double T : c.T)
    if (!(T > 1) || !std::isfinite(T)) return std::nullopt;
  if (c.T.empty()) return std::nullopt;
  return c;
}

TrendTable::TrendTable(QWidget* parent) : QDialog(parent) {
  table = new QTableWidget(this);
  auto* box = new QVBoxLayout(this);
  box->addWidget(table);
  resize(900, 420);
}

void TrendTable::show(const std::vector<trend::TrendResult>& rs, const QString& title) {
  setWindowTitle(QStringLiteral("Trend Tests: ") + title);
  const QStringList head{"Station", "n", "Years", "S", "Var S", "z", "p", "tau", "Sen slope/yr", "Lower", "Upper",
                         "Pettitt K", "Change after", "Pettitt p", "Trend (5%)"};
  table->clear();
  table->setColumnCount(static_cast<int>(head.size()));
  table->setHorizontalHeaderLabels(head);
  table->setRowCount(static_cast<int>(rs.size()));
  table->setSortingEnabled(false);
  for (int r = 0; r < static_cast<int>(rs.size()); ++r) {
    const trend::TrendResult& t = rs[static_cast<size_t>(r)];
    const bool tested = std::isfinite(t.mk.p);
    const QStringList cells{QString::fromStdString(t.station), QString::number(t.n),
                            yr(t.first_year) + "-" + yr(t.last_year), num(t.mk.S, 8), num(t.mk.var, 8),
                            num(t.mk.z), num(t.mk.p), num(t.mk.tau), num(t.sen.slope), num(t.sen.lower),
                            num(t.sen.upper), num(t.pettitt.K, 8), yr(t.pettitt.year), num(t.pettitt.p),
                            tested ? (t.significant() ? QStringLiteral("yes") : QStringLiteral("no"))
                                   : QStringLiteral("-")};
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      if (!t.notes.empty()) item->setToolTip(QString::fromStdString(t.notes.front()));
      table->setItem(r, c, item);
    }
  }
  table->resizeColumnsToContents();
  QDialog::show();
  raise();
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
  if (!f.isEmpty()) recordfile = f;
}

bool TrendMenu::load(records::Collection& c) {
  const std::string file = recordfile.isEmpty() ? window_.settings().filename : recordfile.toStdString();
  if (file.empty()) {
    window_.append({"", " ****Please choose a record file first (Trends, Open Record File)**** "});
    return false;
  }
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
  for (auto& l : trend::trendlines(rs, rs.size() > 1 ? &field : nullptr)) lines.push_back(std::move(l));
  window_.append(lines);
  window_.draw(trend::slopefigure(rs, c.name));
  if (!table_) table_ = new TrendTable(&window_);
  table_->show(rs, QString::fromStdString(c.name));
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
  trend::NsModel m = ch.model;
  if (m.stationary()) m.covariate = "year";
  try {
    const trend::NsReport r = trend::nsanalysis(*st, m, ch.T);
    std::vector<std::string> lines{""};
    for (auto& l : trend::nslines(r)) lines.push_back(std::move(l));
    window_.append(lines);
    window_.draw(trend::levelfigure(r));
  } catch (const std::invalid_argument& e) {
    window_.append({"", std::string(" ****Non-stationary GEV: ") + e.what() + "**** "});
  }
}

}  // namespace zorv::gui
