// Wakeby: exact PWMs give back the parameters, the outcome of a negative
// discriminant, the quantile function, and the PWMs of fits to real records.
#include <gtest/gtest.h>

#include <boost/math/quadrature/tanh_sinh.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "distributions/wakeby.hpp"
#include "shell/station.hpp"
#include "stats/pwm.hpp"

namespace zorv {
namespace {

struct Recorder : ReportSink {
  std::vector<std::vector<std::string>> calls;  // one entry per kprint that appended
  void append(const std::vector<std::string>& lines) override { calls.push_back(lines); }
  bool has(const std::string& line) const {
    for (const auto& c : calls)
      if (std::find(c.begin(), c.end(), line) != c.end()) return true;
    return false;
  }
};

// An independent Wakeby, written in u = 1 - F.
struct Wakeby {
  double m, a, b, c, d;
  double x(double u) const { return m + a * (1 - std::pow(u, b)) - c * (1 - std::pow(u, -d)); }
  // Mr = E[x u^r] = integral of x(u) u^r over (0, 1), in closed form.
  double pwm(int r) const {
    const double s = r + 1;
    return m / s + a * b / (s * (s + b)) + c * d / (s * (s - d));
  }
  Vec malpha() const { return {pwm(0), pwm(1), pwm(2), pwm(3), pwm(4)}; }
  Vec para() const { return {m, a, b, c, d}; }
};

void expectpara(const Vec& got, const Vec& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "element " << i << " = " << got[i];
    else
      EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::abs(want[i]))) << "element " << i;
  }
}

bool allfinite(const Vec& p) {
  for (double v : p)
    if (!std::isfinite(v)) return false;
  return true;
}

// ---------------------------------------------------------------- fits

TEST(WakebyFit, ExactPwmsGiveBackTheParameters) {
  struct Case {
    const char* what;
    FitFn fit;
    Wakeby w;
  };
  const Case cases[] = {
      {"wk5 heavy upper tail", wk5fit, {2, 10, 5, 1, 0.2}},
      {"wk5 small shapes", wk5fit, {1, 3, 2, 0.5, 0.1}},
      {"wk5 b below 1", wk5fit, {5, 4, 0.5, 2, 0.4}},
      // Bounded above: d < 0 with c = gamma/d <= 0 (gamma >= 0).
      {"wk5 bounded above (d < 0)", wk5fit, {2, 10, 5, -1, -0.2}},
      {"wk4 heavy upper tail", wk4fit, {0, 10, 5, 1, 0.2}},
      {"wk4 small shapes", wk4fit, {0, 3, 2, 0.5, 0.1}},
      {"wk4 bounded above (d < 0)", wk4fit, {0, 10, 5, -1, -0.2}},
      // The root -d is the larger in magnitude: b is the larger root by value.
      {"wk4 d above b", wk4fit, {0, 4, 0.5, 2, 0.8}},
      {"wk5 d above b", wk5fit, {5, 4, 0.5, 2, 0.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder out;
    const Vec p = c.fit({}, {}, c.w.malpha(), 0, out);
    expectpara(p, c.w.para(), 1e-8);
    EXPECT_TRUE(out.calls.empty());
  }
}

TEST(WakebyFit, Wk4LeavesTheLocationAtZeroAndNeverReadsM4) {
  Recorder out;
  const Wakeby w{0, 10, 5, 1, 0.2};
  Vec m4 = w.malpha();
  const Vec p = wk4fit({}, {}, m4, 0, out);
  ASSERT_TRUE(allfinite(p));
  EXPECT_EQ(p[0], 0.0);
  m4.resize(4);
  EXPECT_EQ(wk4fit({}, {}, m4, 0, out), p);
  m4.push_back(NaN);
  EXPECT_EQ(wk4fit({}, {}, m4, 0, out), p);
}

// A negative discriminant: conjugate roots, b2 taken as the larger root, the
// parameters continued in complex arithmetic and passed through the validity
// rule one by one (real part where the imaginary part is below 1e-4).
TEST(WakebyFit, NegativeDiscriminantKeepsRealPartsOrGivesNaN) {
  struct Case {
    const char* what;
    FitFn fit;
    Vec malpha, para;
  };
  const Case cases[] = {
      // Real parts [0, -0.2, -3, 0.2, 3]: d >= 1, no fit.
      {"wk4, every imaginary part negative", wk4fit, {-0.6, -0.6, 0.8, 0.3}, {0, NaN, NaN, NaN, NaN}},
      {"wk4, shapes NaN, scales real", wk4fit, {-2.0, 0.3, 1.2, 1.0}, {0, -1.265625, NaN, 1.265625, NaN}},
      {"wk5, shapes NaN", wk5fit, {-1.2, 0.9, 1.8, 0.9, -0.6},
       {-7.711284046692617, 2.3487232041581163, NaN, -2.3487232041581163, NaN}},
      {"wk5, only the location real", wk5fit, {1.3, -0.1, -1.7, -1.1, 1.2}, {3.7152139874739074, NaN, NaN, NaN, NaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder out;
    expectpara(c.fit({}, {}, c.malpha, 0, out), c.para, 1e-9);
  }
}

// PWMs of a Wakeby with d >= 1 (infinite mean) or a quantile function that
// falls somewhere (here near F = 1: gamma = c d < 0 with b + d > 0) give no
// fit, and say why under the at-site line.
TEST(WakebyFit, NoDistributionIsAFailedFit) {
  struct Case {
    FitFn fit;
    Wakeby w;
    const char* why;
  };
  const std::string infinite = " ***no Wakeby fit: d >= 1 gives an infinite mean, so the PWMs it was fitted to "
                               "cannot exist*** ";
  const std::string falling = " ***no Wakeby fit: the fitted quantile function is not increasing*** ";
  const Case cases[] = {
      {wk5fit, {2, 10, 5, 1, -0.2}, "falling"},
      {wk4fit, {0, 10, 5, 1, -0.2}, "falling"},
      {wk5fit, {2, 10, 5, -1, 0.3}, "falling"},  // gamma < 0, alpha > 0
  };
  for (const Case& c : cases) {
    Recorder out;
    const Vec p = c.fit({}, {}, c.w.malpha(), 1, out);
    const bool wk4 = c.fit == wk4fit;
    if (wk4) {
      EXPECT_EQ(p[0], 0.0);
    }
    for (size_t i = wk4 ? 1 : 0; i < 5; ++i) EXPECT_TRUE(std::isnan(p[i])) << i;
    EXPECT_TRUE(out.has(falling));
  }
  // d >= 1: the PWMs of such a distribution do not exist; the complex fit of
  // these ones ends with real parts of d = 3.
  Recorder out;
  const Vec p = wk4fit({}, {}, {-0.6, -0.6, 0.8, 0.3}, 1, out);
  EXPECT_TRUE(std::isnan(p[4]));
  EXPECT_TRUE(out.has(infinite));
}

TEST(WakebyFit, DegenerateInputsGiveNonFiniteParameters) {
  Recorder out;
  const Vec constant = {5, 2.5, 5.0 / 3, 1.25, 1};  // PWMs of a record of equal values
  const Vec zeros(5, 0.0);
  for (FitFn fit : {wk4fit, wk5fit}) {
    for (const Vec& malpha : {constant, zeros, Vec{}, Vec{1, 0.5}}) {
      const Vec p = fit({}, {}, malpha, 0, out);
      ASSERT_EQ(p.size(), 5u);
      EXPECT_FALSE(allfinite(p));
    }
  }
  EXPECT_EQ(wk4fit({}, {}, {}, 0, out)[0], 0.0);
  // wk5fit needs M4: without it every parameter is NaN.
  Vec m4 = Wakeby{2, 10, 5, 1, 0.2}.malpha();
  m4.resize(4);
  for (double v : wk5fit({}, {}, m4, 0, out)) EXPECT_TRUE(std::isnan(v));
}

// ---------------------------------------------------------------- print flag

TEST(WakebyPrint, PrintFlagSelectsTheReportLines) {
  const Vec m4 = Wakeby{0, 10, 5, 1, 0.2}.malpha();
  {
    Recorder out;
    wk4fit({}, {}, m4, 0, out);
    EXPECT_TRUE(out.calls.empty());
  }
  {
    Recorder out;
    wk4fit({}, {}, m4, 1, out);
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0],
              (std::vector<std::string>{"", "                  Wakeby (4) Distribution, PWM Method ", ""}));
    EXPECT_EQ(out.calls[1],
              (std::vector<std::string>{" Parameter      a           b           c           d ", ""}));
    EXPECT_EQ(out.calls[2], std::vector<std::string>{" At-Site     10.000000     5.000000     1.000000     0.200000"});
  }
  {
    Recorder out;
    wk5fit({}, {}, Wakeby{2, 10, 5, 1, 0.2}.malpha(), 2, out);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0],
              std::vector<std::string>{" Regional       2.000000    10.000000     5.000000     1.000000     0.200000"});
  }
}

// ---------------------------------------------------------------- quantiles, standard errors

TEST(WakebyQuantile, FormulaRegionalFirstAndWk4IsWk5) {
  const Vec rpara = {2, 10, 5, 1, 0.2}, spara = {0, 3, 2, 0.5, -0.1};
  const Vec f = {0.5, 0.9, 0.99};
  const Quantiles q5 = wk5q(f, rpara, spara);
  ASSERT_EQ(q5.qrs.size(), 3u);
  ASSERT_EQ(q5.qs.size(), 3u);
  // 2 + 10 (1 - 2^-5) - (1 - 2^0.2)
  EXPECT_NEAR(q5.qrs[0], 11.836198354997035, 1e-12);
  // 3 (1 - 0.1^2) - 0.5 (1 - 0.1^0.1)
  EXPECT_NEAR(q5.qs[1], 2.97 - 0.5 * (1 - 0.7943282347242815), 1e-12);
  const Quantiles q4 = wk4q(f, rpara, spara);
  EXPECT_EQ(q4.qrs, q5.qrs);
  EXPECT_EQ(q4.qs, q5.qs);
  // The leading 0 of a wk4 vector is the location: x(F) -> 0 as F -> 0.
  EXPECT_NEAR(wk4q({1e-12}, spara, spara).qs[0], 0, 1e-10);
}

TEST(WakebyQuantile, WithoutTheUpperTermItIsGeneralizedPareto) {
  const Vec para = {1, 4, 0.5, 0, 0};
  for (double F : {0.1, 0.5, 0.9, 0.999}) {
    EXPECT_NEAR(wk5q({F}, para, para).qs[0], 1 + 4 * (1 - std::sqrt(1 - F)), 1e-12) << F;
  }
  EXPECT_TRUE(std::isnan(wk5q({0.5}, {NaN, 1, 1, 1, 1}, {}).qrs[0]));
  EXPECT_TRUE(std::isnan(wk5q({0.5}, {}, {}).qs[0]));
}

TEST(WakebyStd, ZerosOfTheShapeOfF) {
  const Vec f = {0.5, 0.9, 0.99, 0.995};
  for (StdFn sd : {wk4std, wk5std}) {
    const CVec st = sd(f, {2, 10, 5, 1, 0.2}, 30);
    ASSERT_EQ(st.size(), f.size());
    for (auto v : st) EXPECT_EQ(v, std::complex<double>(0, 0));
    EXPECT_TRUE(sd({}, {}, 0).empty());
  }
}

// ---------------------------------------------------------------- real records

struct Station {
  std::string name;
  Vec malpha;
};

std::vector<Station> loadstations() {
  std::vector<Station> s;
  Recorder quiet;
  for (const auto& e : std::filesystem::directory_iterator(ZORV_TEST_DATA)) {
    if (e.path().extension() != ".dat") continue;
    const StationTable t = qload(e.path().string());
    for (const char* mtype : {"ub", "pp"}) {
      const Pwm pw = pwmom(t.nobs, t.obs, quiet, mtype);
      for (int i = 0; i < t.ns(); ++i)
        s.push_back({e.path().filename().string() + " " + mtype + " station " + std::to_string(i + 1),
                     row(pw.malpha, i)});
    }
  }
  return s;
}

const std::vector<Station>& stations() {
  static const std::vector<Station> s = loadstations();
  return s;
}

// Mr of the fitted quantile function by quadrature over u = 1 - F.
double pwmbyquadrature(const Wakeby& w, int r) {
  boost::math::quadrature::tanh_sinh<double> ts;
  return ts.integrate([&](double u) { return w.x(u) * std::pow(u, r); }, 0.0, 1.0, 1e-13);
}

// Every fit that comes out finite matches the sample PWMs it was given: all
// five for wk5, M0 to M3 for wk4. Checked by quadrature where the PWM
// integrals converge comfortably (b > -0.9, d < 0.9).
TEST(WakebyRecords, FitsReproduceTheSamplePwms) {
  ASSERT_GT(stations().size(), 500u);
  struct Fam {
    const char* name;
    FitFn fit;
    int nmatch;
  };
  for (const Fam fam : {Fam{"wk5", wk5fit, 5}, Fam{"wk4", wk4fit, 4}}) {
    int checked = 0;
    for (const Station& s : stations()) {
      Recorder out;
      const Vec p = fam.fit({}, {}, s.malpha, 0, out);
      ASSERT_EQ(p.size(), 5u);
      if (!allfinite(p) || !(p[2] > -0.9 && p[4] < 0.9)) continue;
      ++checked;
      const Wakeby w{p[0], p[1], p[2], p[3], p[4]};
      for (int r = 0; r < fam.nmatch; ++r)
        EXPECT_NEAR(pwmbyquadrature(w, r), s.malpha[r], 1e-7 * s.malpha[0]) << fam.name << " " << s.name << " M" << r;
    }
    // Most records give a usable fit; the check must not pass vacuously.
    EXPECT_GT(checked, static_cast<int>(stations().size()) / 4) << fam.name;
  }
}

}  // namespace
}  // namespace zorv
