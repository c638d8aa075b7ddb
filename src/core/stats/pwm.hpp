// Probability weighted moments, L-moments and their regional averages.
#pragma once

#include <string_view>

#include "shell/report.hpp"
#include "types.hpp"

namespace zorv {

struct Pwm {
  Matrix malpha;  // ns x 5: alpha_0..alpha_4
  Matrix mbeta;   // ns x 5: beta_0..beta_4
  Matrix lmom;    // ns x 4: l1..l4
  Matrix tau;     // ns x 3: t, t3, t4
};

struct RegionalPwm {
  Vec malphar;  // 5
  Vec mbetar;   // 5
  Vec lmomr;    // 4, lmomr[0] == 1
  Vec taur;     // 3
};

// mtype "ub" (unbiased) or "pp" (plotting position), any letter case; else
// CommandError. Announces the estimator through kprint (text without line end).
Pwm pwmom(const Vec& nobs, const Matrix& obs, ReportSink& out, std::string_view mtype = "UB",
          double a = 0, double b = 1);
// (j, i) = binomial coefficient a_j over b_i.
Matrix kcomb(const Vec& a, const Vec& b);
RegionalPwm avrgpwm(const Vec& nobs, const Pwm& pwm);

}  // namespace zorv
