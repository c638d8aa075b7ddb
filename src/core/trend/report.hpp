// The trend analyses of a record as results (data), as text lines and as
// figure models; the command line writes the same results as JSON and CSV.
#pragma once

#include <string>
#include <vector>

#include "plots/figure.hpp"
#include "records/record.hpp"
#include "trend/nsgev.hpp"
#include "trend/trendtests.hpp"

namespace zorv::trend {

// One table row of effective return levels.
struct NsRow {
  int year = records::kNoYear;
  Level level;  // level.c: the covariate value of the year
};

struct NsReport {
  std::string station, unit;
  NsModel model;
  NsData data;     // without the zero flows when they are adjusted for (data.zeros)
  NsComparison cmp;
  std::vector<double> T;
  std::vector<NsRow> rows;         // per T: the first year, the last year, then the years asked for
  std::vector<std::string> notes;
};

// The fit of model to the station's record and its effective return levels
// for each T at the first and last years and at years (for a covariate model,
// each year's covariate value; a year outside the record gets a note).
// Zero flows are a point mass of share p0 unless adjustzeros is false (then
// they are fitted as values). Throws std::invalid_argument for a covariate the
// station does not have.
NsReport nsanalysis(const records::Station& st, const NsModel& model, const Vec& T,
                    const std::vector<int>& years = {}, bool profile = true, bool adjustzeros = true);

// The trend table of the stations, with the field significance when given.
std::vector<std::string> trendlines(const std::vector<TrendResult>& r, const FieldSignificance* field);
std::vector<std::string> nslines(const NsReport& r);

// Sen's slope per decade with its interval at every station that has one.
Figure slopefigure(const std::vector<TrendResult>& r, const std::string& title);
// The record and each T's effective level over its years, with the delta band.
Figure levelfigure(const NsReport& r);

}  // namespace zorv::trend
