// Logistic: estimators, quantiles, standard errors and distribution function.
// Parameter order [m, a]; see logistic.hpp for the formulas.
#include "distributions/logistic.hpp"

#include <cmath>
#include <complex>

#include "distributions/numeric.hpp"

namespace zorv {

namespace {

using num::at;
using std::abs;
using std::exp;
using std::log;
using std::pow;

constexpr double pi = 3.141592653589793;

// Newton passes of logfitl. On the 2704 station records of the shared data
// sets (national sets included) a successful fit settles in at most 19
// passes. From a start where the likelihood is not concave (very skewed
// records), Newton can run off with m and a doubling at every pass until the
// determinant underflows to 0 and the step is NaN (about 270 passes, 56
// records); the bound stops what does neither.
constexpr int maxpass = 300;

Vec quantile(const Vec& f, const Vec& para) {
  const double m = at(para, 0), a = at(para, 1);
  Vec x(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double T = 1 / (1 - f[i]);
    x[i] = m + a * log((1 - 1 / T) / (1 / T));
  }
  return x;
}

// st2 = (a^2/n)(c0 + c2 K^2), K = (sqrt(3)/pi) ln(T - 1).
CVec logse(const Vec& f, const Vec& spara, double n, double c0, double c2) {
  const double alpha1 = at(spara, 1);
  Vec st2(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double T = 1 / (1 - f[i]);
    const double K = 0.5513288954217921 * log(T - 1);
    st2[i] = (pow(alpha1, 2) / n) * (c0 + c2 * pow(K, 2));
  }
  return sqrtse(st2);
}

}  // namespace

Vec logfit(const Vec& lmom, const Vec& /*tau*/, const Vec& /*malpha*/, int kk, ReportSink& out) {
  const double m = at(lmom, 0), a = at(lmom, 1);
  const double pa = validity(a), pm = validity(m);
  Vec para{pm, pa};
  printfit(out, "logfit", para, kk);
  return para;
}

Vec logfitm(const Vec& mom, const Vec& /*mratio*/, int kk, ReportSink& out) {
  // A negative variance (never from a record) gives an imaginary scale.
  const std::complex<double> alpha = std::sqrt(std::complex<double>(3 * at(mom, 1), 0.0)) / pi;
  const double eta = at(mom, 0);
  const double pe = validity(eta), pa = validity(alpha);
  Vec para{pe, pa};
  printfit(out, "logfitm", para, kk);
  return para;
}

MlFit logfitl(const Vec& mom, const Vec& mratio, const Vec& obs, int kk, ReportSink& out) {
  const Vec start = logfitm(mom, mratio, 0, out);
  double m = start[0], a = start[1];
  const double n = static_cast<double>(obs.size());
  double dm = 1, da = 1, pla = 1, plm = 1;
  bool failed = false;
  for (int pass = 0; abs(da) > 1e-6 || abs(dm) > 1e-6 || abs(pla) > 1e-6 || abs(plm) > 1e-6; ++pass) {
    if (pass == maxpass) {
      failed = true;
      break;
    }
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (const double x : obs) {
      const double y = 1 + exp(-(x - m) / a);
      const double d = x - m;
      s1 += d;
      s2 += d / y;
      s3 += 1 / y;
      s4 += pow(d, 2) / y;
      s5 += pow(d, 2) / pow(y, 2);
      s6 += 1 / pow(y, 2);
      s7 += d / pow(y, 2);
    }
    plm = -n / a + (2 / a) * s3;
    pla = -n / a - s1 / pow(a, 2) + (2 / pow(a, 2)) * s2;
    const double p11 = -(2 / pow(a, 2)) * s3 + (2 / pow(a, 2)) * s6;
    const double p22 = n / pow(a, 2) + (2 / pow(a, 3)) * s1 - (4 / pow(a, 3)) * s2 - (2 / pow(a, 4)) * s4 +
                       (2 / pow(a, 4)) * s5;
    const double p21 = n / pow(a, 2) - (2 / pow(a, 2)) * s3 - (2 / pow(a, 3)) * s2 + (2 / pow(a, 3)) * s7;
    const double p12 = p21;
    const double det = p11 * p22 - p21 * p12;
    dm = (-p22 / det) * plm + (p12 / det) * pla;
    da = (-p11 / det) * pla + (p21 / det) * plm;
    a = a + da;
    m = m + dm;
  }
  MlFit r;  // stp = 0
  const double pa = validity(a), pm = validity(m);
  r.para = {pm, pa};
  // Failed: the pass bound was reached, a parameter is not finite, or the
  // scale is not positive (the equations also hold at -a, where the density
  // is not one).
  if (failed || !std::isfinite(pm) || !std::isfinite(pa) || !(pa > 0)) r.para = {NaN, NaN};
  printfit(out, "logfitl", r.para, kk);
  return r;
}

Quantiles logq(const Vec& f, const Vec& rpara, const Vec& spara) { return {quantile(f, rpara), quantile(f, spara)}; }

CVec logstd(const Vec& f, const Vec& spara, double n) { return logse(f, spara, n, 3, 2.3361); }

CVec logstdm(const Vec& f, const Vec& spara, const Vec& /*mom*/, const Vec& /*mratio*/, double n) {
  return logse(f, spara, n, 3.2899, 2.6319);
}

CVec logstdl(const Vec& f, const Vec& spara, double n, const Matrix& /*stp*/) {
  return logse(f, spara, n, 3, 2.3007);
}

Vec logpp(const Vec& r, const Vec& x) {
  const double m = at(r, 0), a = at(r, 1);
  Vec p(x.size());
  for (size_t i = 0; i < x.size(); ++i) p[i] = pow(1 + exp(-(x[i] - m) / a), -1);
  return p;
}

}  // namespace zorv
