// Standard errors near a zero shape, where D = g2 - g1^2 and the sixth moment
// of the formulas cancel in double precision: continuous through k = 0, and
// equal on both sides of the threshold where the evaluation changes arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "distributions/gev.hpp"
#include "distributions/glg.hpp"
#include "distributions/precise.hpp"
#include "support.hpp"

namespace zorv {
namespace {

const Vec F{0.5, 0.9, 0.99, 0.995};

// SE at each F of the member at shape k (scale 80, location 250, the
// moments of a record of variance 6400 and n = 40).
CVec se(const std::string& which, double k) {
  const Vec para{250, 80, k}, mom{300, 6400, 0, 0};
  if (which == "gevstdm") return gevstdm(F, para, mom, {}, 40);
  if (which == "glgstdm") return glgstdm(F, para, mom, {}, 40);
  return gevstdl(F, para, 40, Matrix::Zero(1, 1));
}

TEST(SmallShape, StandardErrorsAreContinuousThroughZero) {
  for (const char* which : {"gevstdm", "glgstdm", "gevstdl"}) {
    SCOPED_TRACE(which);
    const CVec at0 = se(which, 0);
    for (double k : {-1e-3, -6.17e-4, -1e-5, -1e-9, 1e-9, 1e-5, 1e-3}) {
      const CVec s = se(which, k);
      for (size_t i = 0; i < F.size(); ++i) {
        ASSERT_EQ(s[i].imag(), 0) << k;
        ASSERT_GT(s[i].real(), 0) << k;
        // Smooth: the change from k = 0 is of the order of k.
        EXPECT_NEAR(s[i].real(), at0[i].real(), 20 * std::max(std::abs(k), 1e-7) * at0[i].real()) << k << " " << F[i];
      }
    }
  }
}

// On both sides of the threshold the double and the 50-digit evaluations
// agree: there the double one still holds 5 digits (its psi series and the
// cancellation together).
TEST(SmallShape, BothEvaluationsAgreeAtTheThreshold) {
  for (const char* which : {"gevstdm", "glgstdm", "gevstdl"})
    for (double side : {-1.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << which << " " << side);
      const CVec below = se(which, side * (precisebelow - 1e-12)), above = se(which, side * (precisebelow + 1e-12));
      for (size_t i = 0; i < F.size(); ++i) EXPECT_NEAR(below[i].real(), above[i].real(), 1e-5 * above[i].real());
    }
}

// The k-only parts (and the GEV expected information) come from their series
// below the threshold: they agree
// with the 50-digit evaluation to the long double rounding, so the standard
// errors agree to what the terms of each return period keep of it in long
// double (they cancel to O(k) and O(k^2), both evaluations alike).
TEST(SmallShape, SeriesAgreeWithTheFiftyDigitEvaluation) {
  const Vec f{0.001, 0.1, 0.3, 0.5, 0.5704, 0.7, 0.9, 0.99, 0.995, 0.9999};
  const Vec mom{300, 6400, 0, 0};
  struct Case {
    double k, tol;
  };
  for (const Case c : {Case{-0.0699, 1e-15}, Case{-0.03, 1e-15}, Case{-1e-3, 1e-15}, Case{-1e-5, 1e-14},
                       Case{-1e-7, 1e-8}, Case{0, 1e-8}, Case{1e-6, 1e-13}, Case{1e-4, 1e-15}, Case{0.01, 1e-15},
                       Case{0.0699, 1e-15}}) {
    const Vec para{250, 80, c.k};
    const CVec sg = gevstdm(f, para, mom, {}, 40), pg = gevstdmprecise(f, para, mom, 40);
    const CVec sl = glgstdm(f, para, mom, {}, 40), pl = glgstdmprecise(f, para, mom, 40);
    // The ML standard errors from the expected information: no per-f cancellation.
    const CVec si = gevstdl(f, para, 40, Matrix::Zero(1, 1)), pi = gevstdlprecise(f, para, 40);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_NEAR(sg[i].real(), pg[i].real(), c.tol * pg[i].real()) << c.k << " " << f[i];
      EXPECT_NEAR(sl[i].real(), pl[i].real(), c.tol * pl[i].real()) << c.k << " " << f[i];
      EXPECT_NEAR(si[i].real(), pi[i].real(), 1e-15 * pi[i].real()) << c.k << " " << f[i];
    }
  }
}

}  // namespace
}  // namespace zorv
