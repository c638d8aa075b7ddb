/*
 * Pins down the tables that turn a distribution number, code or member name into a catalogue entry
 * or a typed function, along with two numeric helpers and the report lines of a fit. The tests
 * share no state, and report text is compared character by character, so column widths and
 * trailing blanks count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "distributions/family.hpp"

using namespace zorv;

TEST(Catalogue, OrderCodesAndLayouts) {
  const char* codes[] = {"gev", "pe3", "ln3", "glg", "ev1", "par", "wei", "nrm",
                         "exp", "log", "ln2", "gam", "lp3", "wk4", "wk5"};
  const int npara[] = {3, 3, 3, 3, 2, 3, 3, 2, 2, 2, 3, 3, 3, 5, 5};
  // Distribution numbers start at 1 and the arrays at 0, hence d - 1; 0 and 16 are the first
  // numbers outside the range and must throw.
  for (int d = 1; d <= ndist; ++d) {
    EXPECT_STREQ(family(d).code, codes[d - 1]);
    EXPECT_EQ(family(d).npara, npara[d - 1]);
    EXPECT_EQ(std::string(family(d).shortname).size(), 6u);
    // Compares addresses: lookup by code has to reach the same entry as lookup by number, not an
    // equal copy.
    EXPECT_EQ(family(codes[d - 1]), &family(d));
  }
  EXPECT_STREQ(family(7).label, "Weibul");
  EXPECT_STREQ(family(1).label, "Generalized Extreme Value (GEV)");
  EXPECT_EQ(family("xyz"), nullptr);
  EXPECT_THROW(family(0), std::out_of_range);
  EXPECT_THROW(family(16), std::out_of_range);
}

TEST(Registry, MissingMembersFailAsLookups) {
  // Covers a known family with an unknown suffix, an unknown family with a known suffix, and names
  // too short to hold a three-letter code.
  for (const char* name : {"wk4pp", "wk5pp", "wk4fitm", "wk5fitl", "wk4stdm", "wk5stdl", "gevxyz", "zzzfit", "", "ge"})
    EXPECT_FALSE(lookup(name).has_value()) << name;
  EXPECT_THROW(member<PpFn>("wk4pp"), LookupError);
  // Caught by hand because the exception's contents are checked too; FAIL covers the case where
  // nothing is thrown.
  try {
    member<PpFn>("wk5pp");
    FAIL();
  } catch (const LookupError& e) {
    EXPECT_EQ(e.name, "wk5pp");
    EXPECT_NE(std::string(e.what()).find("wk5pp"), std::string::npos);
  }
}

TEST(Registry, MemberOfTheWrongKindIsALookupFailure) {
  if (!lookup("ev1fit")) GTEST_SKIP() << "ev1 not registered";
  EXPECT_NO_THROW(member<FitFn>("ev1fit"));
  // The name exists but holds a fit function, so asking for a quantile function must fail just as
  // a missing name does.
  EXPECT_THROW(member<QFn>("ev1fit"), LookupError);
}

TEST(Validity, RealPartWhenImaginaryPartIsSmall) {
  struct Case { std::complex<double> v; double want; };
  // The limit on the imaginary part is strict and signed: 0.00005 passes, 0.0001 gives NaN, yet -5
  // passes.
  const Case cases[] = {
      {{2.5, 0}, 2.5},         {{-1, 0.00005}, -1},    {{3, 0.0001}, NaN},
      {{3, -5.0}, 3},          {{NaN, 0}, NaN},        {{Inf, 0}, Inf},
      {{1, NaN}, NaN},         {std::sqrt(std::complex<double>(-1e-10, 0)), 0},
      {std::log(std::complex<double>(-2, 0)), NaN},
  };
  for (const auto& c : cases) {
    const double got = validity(c.v);
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(got)) << c.v;
    else EXPECT_EQ(got, c.want) << c.v;
  }
}

TEST(Sqrtse, NegativeVarianceIsImaginary) {
  const CVec st = sqrtse({4, -9, 0, NaN});
  EXPECT_EQ(st[0], std::complex<double>(2, 0));
  EXPECT_EQ(st[1].real(), 0);
  EXPECT_EQ(st[1].imag(), 3);
  EXPECT_EQ(st[2], std::complex<double>(0, 0));
  EXPECT_TRUE(std::isnan(st[3].real()));
}

TEST(PrintFlag, LinesPerFlag) {
  ReportList r0, r1, r2;
  const Vec para{82.75222, 27.595931, -0.046259};
  printfit(r0, "gevfit", para, 0);
  printfit(r1, "gevfit", para, 1);
  printfit(r2, "gevfit", para, 2);
  EXPECT_EQ(r0.size(), 0u);
  const std::vector<std::string> want1 = {
      "", "                  GEV Distribution, PWM Method ", "",
      " Parameter        u             alpha           k ", "",
      " At-Site       82.752220       27.595931       -0.046259 "};
  EXPECT_EQ(r1.lines(), want1);
  EXPECT_EQ(r2.lines(), std::vector<std::string>{" Regional      82.752220       27.595931       -0.046259 "});
}

TEST(PrintFlag, LeadingZeroDroppedAndLn2MomOrder) {
  ReportList a, b, c;
  printfit(a, "gamfit", {0, 2, 3}, 2);
  // The two parameters after the zero print in reverse order for this fit: 4.5, 0.25 comes out as
  // 0.25, 4.5.
  printfit(b, "ln2fitm", {0, 4.5, 0.25}, 2);
  printfit(c, "wk4fit", {0, 1, 2, 3, 4}, 2);
  EXPECT_EQ(a.lines(), std::vector<std::string>{" Regional       2.000000        3.000000 "});
  EXPECT_EQ(b.lines(), std::vector<std::string>{" Regional       0.250000        4.500000 "});
  EXPECT_EQ(c.lines(), std::vector<std::string>{" Regional     1.000000     2.000000     3.000000     4.000000"});
}

TEST(PrintFlag, NaNParametersPrintRightAligned) {
  ReportList r;
  printfit(r, "ev1fitl", {NaN, 1.5}, 2);
  EXPECT_EQ(r.lines(), std::vector<std::string>{" Regional            NaN        1.500000   "});
}

TEST(Methods, SuffixesAndLabels) {
  EXPECT_STREQ(method(1).fitsuffix, "fitl");
  EXPECT_STREQ(method(2).stdsuffix, "stdm");
  EXPECT_STREQ(method(3).plotlabel, "PWM");
  EXPECT_EQ(std::string(method(3).popup), "Probability Weighted Moments");
  EXPECT_THROW(method(4), std::out_of_range);
}
