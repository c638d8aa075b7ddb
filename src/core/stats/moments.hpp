// Product moments and moment ratios of station records, regional averages.
#pragma once

#include <string_view>

#include "types.hpp"

namespace zorv {

struct Moments {
  Matrix mom;     // ns x 4: mean, m2, m3, m4
  Matrix mratio;  // ns x 3: Cv, Cs, Ck
};

struct RegionalMoments {
  Vec momr;     // 4: dimensionless regional moments, momr[0] == 1
  Vec mratior;  // 3: regional Cv, Cs, Ck
};

// mtype "bb" (biased) or "ub" (unbiased), any letter case; else CommandError.
Moments cmom(const Vec& nobs, const Matrix& obs, std::string_view mtype);
RegionalMoments avrgmom(const Vec& nobs, const Matrix& mom, const Matrix& mratio);
// Every station's record divided by its own mean, stacked station after station.
Vec poolobs(const Matrix& obs, const Vec& nobs);

}  // namespace zorv
