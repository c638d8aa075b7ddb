/*
 * Turns the result of a regional L-moment analysis into tables and runs that analysis from a menu.
 * Triggering it loads the current file and checks the options on the GUI thread, then starts a
 * worker that does the simulation. While it runs, two atomics are the link between the threads:
 * done_ carries the fraction out, cancel_ carries the stop request in. The worker posts its report
 * lines and result back as a queued call, which joins the thread, takes down the dialog and only
 * then fills the report and the tables.
 */
#include "gui/regional.hpp"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

#include "gui/mainwindow.hpp"
#include "records/table.hpp"
#include "plots/common.hpp"
#include "regional/region.hpp"
#include "shell/cnumber.hpp"
#include "shell/report.hpp"
#include "shell/station.hpp"

namespace zorv::gui {

namespace {

// Loads the window's current file, or says in the report why not.
bool loadtable(MainWindow& w, StationTable& table) {
  const std::string& file = w.settings().filename;
  if (file.empty()) {
    w.append({"", " ****Please choose an input file first**** "});
    return false;
  }
  try {
    // Only LoadError becomes a report line; another kind of exception passes through to the
    // caller. The caller's table is assigned only when loading succeeds.
    table = records::load_table(file);
  } catch (const LoadError& e) {
    w.append({"", std::string(" ****") + e.what() + "**** "});
    return false;
  }
  return true;
}

std::string idtext(double v) { return cnum(v); }

}  // namespace

// Gives every station of t one row, in the order of t, whether or not the regional computation
// kept it. A station that was left out has NaN for its statistics and the reason in the last
// column.
Table stationstable(const StationTable& t) {
  const regional::RegionResult r = regional::siteregion(t);
  Table out;
  out.key = "stations";
  out.title = "Stations";
  out.columns = {"Station", "Name", "Years", "N", "L-CV", "L-skew", "D", "Discordant"};
  for (int i = 0; i < t.ns(); ++i) {
    const double id = t.site[static_cast<size_t>(i)];
    std::string name, years;
    // The number serves as label until a record supplies its own identifier. The cell keeps the
    // numeric id as its value either way, so the column sorts by number: 9 comes before 10.
    std::string label = idtext(id);
    if (const records::Station* rec = records::record_of(t, i)) {
      label = t.id(i);
      name = rec->name;
      const std::vector<int> y = records::years_of(t, i);
      // First and last entry only, so a gap between them does not show.
      if (!y.empty()) years = std::to_string(y.front()) + "-" + std::to_string(y.back());
    }
    std::vector<Cell> row{textcell(label, id), textcell(name), textcell(years), numcell(t.nobs[static_cast<size_t>(i)], 0)};
    // r.sites can lack some stations, so position i in t says nothing about the position there;
    // the search goes by id, and k equal to the size means not found.
    size_t k = 0;
    while (k < r.sites.size() && r.sites[k].id != id) ++k;
    if (k < r.sites.size()) {
      // The discordancy results may be shorter than the site list; a site beyond their end gets no
      // flag and NaN for D.
      const bool odd = k < r.discordant.size() && r.discordant[k];
      row.push_back(numcell(r.sites[k].t, 3));
      row.push_back(numcell(r.sites[k].t3, 3));
      row.push_back(numcell(k < r.D.size() ? r.D[k] : NaN, 2));
      // The second argument is the sort value of the flag: 0 for an ordinary site, 1 for a
      // discordant one, 2 for one left out, so sorting this column groups the three.
      row.push_back(textcell(odd ? "yes" : "", odd ? 1 : 0));
    } else {
      // The bare text stands when no exclusion carries this id; with several, the last one wins.
      std::string why = "left out";
      for (const auto& e : r.excluded)
        if (e.id == id) why = "left out: " + e.reason;
      row.push_back(numcell(NaN));
      row.push_back(numcell(NaN));
      row.push_back(numcell(NaN));
      row.push_back(textcell(why, 2));
    }
    out.rows.push_back(std::move(row));
  }
  out.note = "D: discordancy of (L-CV, L-skew, L-kurtosis), critical value " + kformat("%.2f", {r.Dcrit}) +
             ". Click a station to analyse it.";
  return out;
}

// Lists the analysed sites first, in the order of r.sites, and appends the excluded ones, unlike
// stationstable(), which keeps the order of the file's table.
Table regionsites(const regional::RegionResult& r) {
  Table out;
  out.key = "regional sites";
  out.title = "Regional Analysis: sites of " + r.region;
  out.columns = {"Station", "N", "L-CV", "L-skew", "L-kurtosis", "D", "Discordant"};
  for (size_t k = 0; k < r.sites.size(); ++k) {
    const auto& site = r.sites[k];
    const bool odd = k < r.discordant.size() && r.discordant[k];
    out.rows.push_back({textcell(idtext(site.id), site.id), numcell(site.n, 0), numcell(site.t, 4), numcell(site.t3, 4),
                        numcell(site.t4, 4), numcell(k < r.D.size() ? r.D[k] : NaN), textcell(odd ? "yes" : "", odd ? 1 : 0)});
  }
  for (const auto& e : r.excluded)
    out.rows.push_back({textcell(idtext(e.id), e.id), numcell(NaN, 0), numcell(NaN), numcell(NaN), numcell(NaN), numcell(NaN),
                        textcell("left out: " + e.reason, 2)});
  out.note = "Critical D " + kformat("%.2f", {r.Dcrit}) + "; regional average L-CV " + kformat("%.4f", {r.test.avg.t}) +
             ", L-skew " + kformat("%.4f", {r.test.avg.t3}) + ", L-kurtosis " + kformat("%.4f", {r.test.avg.t4});
  return out;
}

Table regiontests(const regional::RegionResult& r) {
  Table out;
  out.key = "regional tests";
  out.title = "Regional Analysis: heterogeneity and goodness of fit";
  out.columns = {"Test", "Value", "Verdict"};
  static const char* const hs[3] = {"H1 (L-CV)", "H2 (L-CV, L-skew)", "H3 (L-skew, L-kurtosis)"};
  for (size_t j = 0; j < 3; ++j)
    out.rows.push_back({textcell(hs[j]), numcell(r.test.het.H[j]), textcell(regional::verdict(r.test.het.H[j]))});
  for (const auto& g : r.test.gof) {
    std::string v = g.accepted ? "accepted (|Z| <= 1.64)" : "rejected";
    // The verdict on Z and the choice of curve are independent: a distribution the user gave is
    // marked here even when its own line says "rejected".
    if (g.dist == r.dist) v += r.given ? ", the chosen growth curve" : ", the growth curve";
    out.rows.push_back({textcell(std::string("Z ") + regional::name(g.dist)), numcell(g.Z), textcell(v)});
  }
  out.note = r.test.reason.empty() ? kformat("%d simulated regions", {double(r.test.nsim)}) : r.test.reason;
  return out;
}

Table regioncurve(const regional::RegionResult& r) {
  // The distribution's enum value is the index into r.curves, so the result must hold a curve at
  // that position.
  const regional::Fitted& c = r.curves[static_cast<size_t>(r.dist)];
  Table out;
  out.key = "regional growth curve";
  out.title = std::string("Regional Analysis: growth curve (") + regional::name(r.dist) + ") and its accuracy";
  out.columns = {"T (yr)", "F", "Growth", "RMSE", "Bias", "90% lower", "90% upper"};
  const regional::Accuracy* acc = r.accuracy ? &*r.accuracy : nullptr;
  // T and F are parallel lists; the loop ends with the shorter one.
  for (size_t f = 0; f < r.T.size() && f < r.F.size(); ++f) {
    std::vector<Cell> row{numcell(r.T[f], -1), numcell(r.F[f], 4),
                          numcell(acc ? acc->growth[f] : regional::quantile(c, r.F[f]), 4)};
    // Without a simulation the growth is computed from the fitted curve and the four accuracy
    // columns stay NaN, so the table keeps its shape.
    const regional::Bounds b = acc ? acc->curve[f] : regional::Bounds{NaN, NaN, NaN, NaN};
    for (double v : {b.rmse, b.bias, b.lower, b.upper}) row.push_back(numcell(v, 4));
    out.rows.push_back(std::move(row));
  }
  out.note = acc ? kformat("RMSE and bias relative, from %d simulated regions; bounds of the growth curve q(F)",
                           {double(acc->nsim)})
                 : "No accuracy simulation: " + r.accuracyreason;
  return out;
}

Table regionquantiles(const regional::RegionResult& r) {
  Table out;
  out.key = "regional site quantiles";
  out.title = "Regional Analysis: site quantiles Q = l1 q(F)";
  out.columns = {"Station"};
  const regional::Accuracy* acc = r.accuracy ? &*r.accuracy : nullptr;
  for (double T : r.T) {
    out.columns.push_back("Q T=" + plotting::shortnum(T));
    out.columns.push_back("RMSE T=" + plotting::shortnum(T));
  }
  if (!acc) return out;
  for (size_t i = 0; i < r.sites.size() && i < acc->sites.size(); ++i) {
    std::vector<Cell> row{textcell(idtext(r.sites[i].id), r.sites[i].id)};
    // The header has a pair of columns per r.T and the row a pair of cells per acc->F, so both
    // lists must have the same length and order for the values to stand under their return period.
    for (size_t f = 0; f < acc->F.size(); ++f) {
      row.push_back(numcell(r.sites[i].l1 * acc->growth[f], 3));
      row.push_back(numcell(acc->sites[i][f].rmse, 3));
    }
    out.rows.push_back(std::move(row));
  }
  out.note = "RMSE relative";
  return out;
}

RegionMenu::RegionMenu(MainWindow& window) : QObject(&window), window_(window) {
  QMenu* menu = window.menu(QStringLiteral("Re&gion"));  // Alt+R is the return periods
  analysis_ = menu->addAction(QStringLiteral("Regional &Analysis"));
  diagram_ = menu->addAction(QStringLiteral("L-moment &Diagram"));
  QMenu* th = menu->addMenu(QStringLiteral("Simulation &Threads"));
  threadgroup_ = new QActionGroup(this);
  // hardware_concurrency() may return 0 when the count is unknown; at least 1 keeps the first two
  // entries on offer.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned n : {0u, 1u, 2u, 4u, 8u, 16u, 32u}) {
    // The counts ascend, so the first one above the core count ends the list: 6 cores offer all,
    // 1, 2 and 4.
    if (n > cores) break;
    QAction* a = th->addAction(n == 0 ? QStringLiteral("&All Cores (%1)").arg(cores)
                                      : n == 16 ? QStringLiteral("1&6") : QStringLiteral("&%1").arg(n));
    a->setCheckable(true);
    // The checked entry has to agree with the initial value of threads, which is 0.
    a->setChecked(n == 0);
    a->setData(n);
    threadgroup_->addAction(a);
  }
  connect(threadgroup_, &QActionGroup::triggered, this, [this](QAction* a) { threads = a->data().toInt(); });
  connect(analysis_, &QAction::triggered, this, &RegionMenu::runAnalysis);
  connect(diagram_, &QAction::triggered, this, &RegionMenu::drawDiagram);
}

// The cancel request goes first, so that the join waits only until the simulation notices it.
// Destroying a thread that is still joinable would end the program.
RegionMenu::~RegionMenu() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

// Runs wholly on the GUI thread, as it needs the site statistics but no simulated regions.
void RegionMenu::drawDiagram() {
  StationTable table;
  if (!loadtable(window_, table)) return;
  window_.draw(lmomdiagram(regional::diagramdata(regional::siteregion(table))));
}

void RegionMenu::runAnalysis() {
  // running() stays true after the worker's code has ended, until finish() has joined it, so a
  // second run cannot overwrite a joinable thread.
  if (running()) return;
  // Shared, because the worker goes on using the table after this method has returned.
  auto table = std::make_shared<StationTable>();
  if (!loadtable(window_, *table)) return;
  regional::RegionOptions o;
  o.nsim = nsim;
  o.threads = threads;
  o.T = window_.settings().retprd;
  if (const std::string why = regional::checkoptions(o); !why.empty()) {
    window_.append({"", " ****Regional analysis: " + why + "**** "});
    return;
  }
  analysis_->setEnabled(false);
  // Both atomics still hold the state of the previous run and must be reset before the new worker
  // starts.
  cancel_ = false;
  done_ = 0;
  progress_ = new QProgressDialog(QStringLiteral("Simulating regions of %1 ...")
                                      .arg(QFileInfo(QString::fromStdString(window_.settings().filename)).fileName()),
                                  QStringLiteral("Cancel"), 0, 1000, &window_);
  progress_->setWindowTitle(QStringLiteral("Regional Analysis"));
  progress_->setWindowModality(Qt::WindowModal);
  // Shows the dialog at once instead of after Qt's default delay.
  progress_->setMinimumDuration(0);
  progress_->setValue(0);
  connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
  // The worker may not touch widgets, so this timer carries its progress to the dialog, scaled to
  // 0..1000: a fraction of 0.256 becomes 256.
  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, [this] {
    if (!progress_) return;
    if (progress_->wasCanceled()) cancel_ = true;
    progress_->setValue(static_cast<int>(done_ * 1000));
  });
  poll_->start(50);

  // Called during the simulation, off the GUI thread, and therefore limited to the atomics.
  // Returning false asks the analysis to stop.
  o.progress = [this](double f) {
    done_ = f;
    return !cancel_.load();
  };
  worker_ = std::thread([this, table, o] {
    auto lines = std::make_shared<std::vector<std::string>>();
    auto result = std::make_shared<std::optional<regional::RegionResult>>();
    try {
      *result = regional::analyseregion(*table, o);
      *lines = regional::regionreport(**result);
      // Told apart from the station report's "Regional" column.
      lines->insert(lines->begin() + (lines->empty() ? 0 : 1),
                    " Regional Analysis: the growth curve of the accepted distribution (the station report's "
                    "\"Regional\" column is the index-flood fit of the chosen distribution)");
    } catch (const regional::Cancelled&) {
      *lines = {"", " ****Regional analysis cancelled**** "};
    } catch (const std::exception& e) {
      *lines = {"", std::string(" ****Regional analysis failed: ") + e.what() + "**** "};
    }
    // With this object as context the call runs on the GUI thread, and Qt drops it if the object
    // is destroyed first. Cancelled and failed runs come this way too, with an empty result, so
    // that finish() runs for them as well.
    QMetaObject::invokeMethod(
        this, [this, lines, result] {
          finish();
          window_.append(*lines);
          if (*result) {
            window_.regionanalysed((*result)->test.het.H[0]);
            window_.showtable(regionsites(**result));
            window_.showtable(regiontests(**result));
            window_.showtable(regioncurve(**result));
            if ((*result)->accuracy) window_.showtable(regionquantiles(**result));
          }
        },
        Qt::QueuedConnection);
  });
}

// The worker posts the call to this method as its last act, so the join is brief. Timer and dialog
// are freed with deleteLater() because setValue() on a modal dialog processes events: this method
// can run inside the timer's own handler.
void RegionMenu::finish() {
  if (worker_.joinable()) worker_.join();
  if (poll_) {
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
  }
  if (progress_) {
    progress_->reset();
    progress_->deleteLater();
  }
  progress_ = nullptr;
  analysis_->setEnabled(true);
}

}  // namespace zorv::gui
