// Helpers shared by the distribution tests: a sink that keeps what the fits
// print, real records from tests/data, and the independent
// numerics (quadrature, finite differences) the fits are held against.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <boost/math/quadrature/exp_sinh.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "distributions/gev.hpp"  // momentse
#include "distributions/profile.hpp"
#include "shell/report.hpp"
#include "shell/station.hpp"
#include "stats/moments.hpp"
#include "stats/pwm.hpp"

namespace zorv {

// Keeps every append: calls one entry per append, lines all of them in order.
struct Recorder : ReportSink {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> lines;
  void append(const std::vector<std::string>& l) override {
    calls.push_back(l);
    lines.insert(lines.end(), l.begin(), l.end());
  }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// The first stage (the Newton iterations) alone while in scope: the tests of
// the iterations themselves.
struct FirstStageOnly {
  FirstStageOnly() { ml::setrobust(false); }
  ~FirstStageOnly() { ml::setrobust(true); }
  FirstStageOnly(const FirstStageOnly&) = delete;
  FirstStageOnly& operator=(const FirstStageOnly&) = delete;
};

inline const std::string nearZeroNote = "***NOTE: K value approaches zero. Results may be inaccurate***";

inline bool allnan(const Vec& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return std::isnan(v); });
}

inline bool allfinite(const Vec& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); });
}

inline StationTable region(const std::string& file) { return qload(std::string(ZORV_TEST_DATA) + "/" + file); }

// A station of a real record by its 1-based position and identifier.
struct KnownStation {
  const char* file;
  int station;  // position, 1-based
  double id;
};

// The unbiased product moments and the record of one station.
struct StationInputs {
  Vec mom, mratio, obs;
};

inline StationInputs stationInputs(const StationTable& t, const Moments& m, int i) {
  return {row(m.mom, i), row(m.mratio, i), t.record(i)};
}

// Those of a known station, whose identifier is checked first.
inline void loadKnown(const KnownStation& c, StationInputs& s) {
  const StationTable t = region(c.file);
  ASSERT_EQ(t.site[c.station - 1], c.id);
  s = stationInputs(t, cmom(t.nobs, t.obs, "ub"), c.station - 1);
}

// E[g(t)] for t exponentially distributed; far in the tail g may overflow
// where the density is already zero.
inline double expectExp(const std::function<double(double)>& g) {
  auto h = [&](double t) {
    const double e = std::exp(-t);
    return e == 0 ? 0.0 : g(t) * e;
  };
  boost::math::quadrature::tanh_sinh<double> ts;
  boost::math::quadrature::exp_sinh<double> es;
  return ts.integrate(h, 0.0, 1.0) + es.integrate(h, 1.0, std::numeric_limits<double>::infinity());
}

// The root k in (lo, hi) of cs = sign(k) N/D^1.5, D = g2 - g1^2,
// N = -g3 + 3 g1 g2 - 2 g1^3, for the moments g(r, k) evaluated in 100
// decimal digits (where the cancellation near k = 0 leaves 60 of them).
template <class G>
double highroot(G g, double cs, double lo, double hi) {
  using Dec = boost::multiprecision::cpp_dec_float_100;
  auto f = [&](const Dec& k) {
    const Dec g1 = g(1, k), g2 = g(2, k), g3 = g(3, k);
    const Dec D = g2 - g1 * g1, N = -g3 + 3 * g1 * g2 - 2 * g1 * g1 * g1;
    return (k < 0 ? -1 : 1) * N / pow(D, Dec(1.5)) - Dec(cs);
  };
  std::uintmax_t iters = 300;
  const auto r = boost::math::tools::toms748_solve(f, Dec(lo), Dec(hi), boost::math::tools::eps_tolerance<Dec>(80), iters);
  return static_cast<double>((r.first + r.second) / 2);
}

// Integral of g over (0, 1); the open ends, where quantiles are unbounded,
// contribute nothing.
inline double integrate01(const std::function<double(double)>& g, double tol) {
  boost::math::quadrature::tanh_sinh<double> ts;
  return ts.integrate([&](double u) { return (u <= 0 || u >= 1) ? 0.0 : g(u); }, 0.0, 1.0, tol);
}

// l1, l2 and t3 of a fitted distribution against the sample's.
inline void expectLMoments(double l1, double l2, double l3, const Vec& lmom, const Vec& tau) {
  EXPECT_NEAR(l1, lmom[0], 1e-7 * lmom[0]);
  EXPECT_NEAR(l2, lmom[1], 1e-7 * lmom[0]);
  EXPECT_NEAR(l3 / l2, tau[1], 1e-6);
}

// Every station of the files, with the sample statistics the fits take ("ub").
struct RecordStation {
  std::string name;
  Vec x;
  Vec lmom, tau, malpha, mom, mratio;
};

inline std::vector<RecordStation> loadStations(std::initializer_list<const char*> files) {
  std::vector<RecordStation> all;
  for (const char* file : files) {
    const StationTable t = region(file);
    Recorder quiet;
    const Pwm pw = pwmom(t.nobs, t.obs, quiet, "ub");
    const Moments mo = cmom(t.nobs, t.obs, "ub");
    for (int i = 0; i < t.ns(); ++i)
      all.push_back({std::string(file) + " station " + std::to_string(i + 1), t.record(i), row(pw.lmom, i),
                     row(pw.tau, i), row(pw.malpha, i), row(mo.mom, i), row(mo.mratio, i)});
  }
  return all;
}

// Runs f(t, w, i) for every station i of the files with its probability
// weighted moments w of each plotting type, under a trace of file, type and
// station; stops at the first fatal failure.
template <class F>
void forEachPwmStation(const std::vector<const char*>& files, const std::vector<const char*>& mtypes, F f) {
  for (const char* file : files) {
    const StationTable t = region(file);
    Recorder quiet;
    for (const char* mtype : mtypes) {
      const Pwm w = pwmom(t.nobs, t.obs, quiet, mtype);
      for (int i = 0; i < t.ns(); ++i) {
        SCOPED_TRACE(testing::Message() << file << " " << mtype << " station " << i + 1);
        f(t, w, i);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The same with the product moments m of each moment type.
template <class F>
void forEachMomentStation(const std::vector<const char*>& files, const std::vector<const char*>& mtypes, F f) {
  for (const char* file : files) {
    const StationTable t = region(file);
    for (const char* mtype : mtypes) {
      const Moments m = cmom(t.nobs, t.obs, mtype);
      for (int i = 0; i < t.ns(); ++i) {
        SCOPED_TRACE(testing::Message() << file << " " << mtype << " station " << i + 1);
        f(t, m, i);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The same with the unbiased product moments only, under a trace of file and
// station.
template <class F>
void forEachStation(const std::vector<const char*>& files, F f) {
  for (const char* file : files) {
    const StationTable t = region(file);
    const Moments m = cmom(t.nobs, t.obs, "ub");
    for (int i = 0; i < t.ns(); ++i) {
      SCOPED_TRACE(testing::Message() << file << " station " << i + 1);
      f(t, m, i);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// p is a maximum of the likelihood L: the score (steps scaled by scale)
// vanishes, no neighbour on the grid of 1e-3 scale does better, and stp is the
// inverse of the observed information with its rows in the given order of
// the parameters.
inline void expectLikelihoodMaximum(const std::function<double(const Vec&)>& L, const Vec& p, const Matrix& stp,
                                    const std::array<double, 3>& scale, double n,
                                    const std::array<int, 3>& order = {0, 1, 2}) {
  const double L0 = L(p);
  ASSERT_TRUE(std::isfinite(L0));
  Eigen::Matrix3d H;  // Hessian of -L, in the order of stp
  for (int j = 0; j < 3; ++j) {
    const int pj = order[j];
    const double h = 1e-4 * scale[pj];
    Vec up = p, dn = p;
    up[pj] += h;
    dn[pj] -= h;
    EXPECT_NEAR((L(up) - L(dn)) / (2 * h) * scale[pj], 0, 1e-5 * n) << pj;
    for (int l = 0; l < 3; ++l) {
      const int pl = order[l];
      const double g = 1e-4 * scale[pl];
      auto at = [&](double sj, double sl) {
        Vec q = p;
        q[pj] += sj * h;
        q[pl] += sl * g;
        return L(q);
      };
      H(j, l) = -(at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * g);
    }
  }
  for (int d0 = -1; d0 <= 1; ++d0)
    for (int d1 = -1; d1 <= 1; ++d1)
      for (int d2 = -1; d2 <= 1; ++d2) {
        const Vec q{p[0] + 1e-3 * d0 * scale[0], p[1] + 1e-3 * d1 * scale[1], p[2] + 1e-3 * d2 * scale[2]};
        EXPECT_LE(L(q), L0 + 1e-9) << d0 << d1 << d2;
      }
  ASSERT_EQ(stp.rows(), 3);
  ASSERT_EQ(stp.cols(), 3);
  const Eigen::Matrix3d cov = H.inverse();
  for (int j = 0; j < 3; ++j)
    for (int l = 0; l < 3; ++l)
      EXPECT_NEAR(stp(j, l), cov(j, l), 1e-3 * std::sqrt(std::abs(cov(j, j) * cov(l, l)))) << j << l;
}

// n times the expected information, E[s s'] of the score s(t) over an
// exponentially distributed t.
inline Eigen::Matrix3d expectedInformation(const std::function<Eigen::Vector3d(double)>& score, double n) {
  Eigen::Matrix3d info;
  for (int j = 0; j < 3; ++j)
    for (int l = j; l < 3; ++l)
      info(j, l) = info(l, j) = n * expectExp([&](double t) {
                     const Eigen::Vector3d s = score(t);
                     return s(j) * s(l);
                   });
  return info;
}

// A model's log-likelihood jet at p against central differences (steps h) of
// its log-likelihood (the gradient) and of the jet's gradient (the Hessian).
inline void expectjetmatchesdifferences(const ml::Model& m, const ml::P3& p, const ml::P3& h) {
  const ml::Jet j = m.jet(p);
  EXPECT_NEAR(j.v, m.loglik(p), 1e-12 * std::abs(j.v));
  auto at = [&](int i, double s) {
    ml::P3 q = p;
    q(i) += s * h(i);
    return q;
  };
  for (int i = 0; i < 3; ++i) {
    const double g = (m.loglik(at(i, 1)) - m.loglik(at(i, -1))) / (2 * h(i));
    EXPECT_NEAR(j.g(i), g, 1e-5 * (std::abs(g) + 1)) << i;
    const ml::Jet up = m.jet(at(i, 1)), down = m.jet(at(i, -1));
    for (int k = 0; k < 3; ++k) {
      const double hk = (up.g(k) - down.g(k)) / (2 * h(i));
      EXPECT_NEAR(j.h(i, k), hk, 1e-5 * (std::abs(hk) + 1)) << i << k;
    }
  }
}

// Gradient of x(para) by central differences with steps h.
inline Eigen::Vector3d gradient(const std::function<double(const std::array<double, 3>&)>& x,
                                const std::array<double, 3>& para, const std::array<double, 3>& h) {
  Eigen::Vector3d grad;
  for (int j = 0; j < 3; ++j) {
    std::array<double, 3> p = para, q = para;
    p[j] += h[j];
    q[j] -= h[j];
    grad(j) = (x(p) - x(q)) / (2 * h[j]);
  }
  return grad;
}

// Skewness γ1, the ratios γ2..γ4 and the frequency factors K of a shape.
struct ShapeRatios {
  double g1, g2, g3, g4;
  Vec K;
};

// The moment-method standard errors of momentse, with K' = (dK/dshape) /
// (dγ1/dshape) by central differences of step h.
inline CVec momentMethodSe(const std::function<ShapeRatios(double)>& ratios, double shape, double h, double m2,
                           double n) {
  const ShapeRatios r = ratios(shape), up = ratios(shape + h), dn = ratios(shape - h);
  Vec dK;
  for (size_t i = 0; i < r.K.size(); ++i) dK.push_back((up.K[i] - dn.K[i]) / (up.g1 - dn.g1));
  return momentse(r.K, dK, r.g1, r.g2, r.g3, r.g4, m2, n);
}

}  // namespace zorv
