// The record of one station by year: the systematic values as bars, the
// values left out of them drawn as what they are (historic and other exact
// values as points, intervals as ranges, censored values as open ranges),
// the codes written above the coded values, and the perception thresholds as
// shaded bands.
#pragma once

#include "plots/figure.hpp"
#include "records/record.hpp"

namespace zorv {

inline constexpr int kRecordFigure = 7;  // window number of the record

// The figure of a station with known years; an empty figure (no series) when
// the years are unknown.
Figure timeseries(const records::Station& s);

}  // namespace zorv
