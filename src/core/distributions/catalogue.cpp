// Fit report texts, the print flag, the validity rule and the method table.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "distributions/family.hpp"
#include "shell/cnumber.hpp"

namespace zorv {

namespace {

// Title lines of the three methods.
struct FitRow {
  // The family's three-letter code followed by fit, fitm or fitl; printfit relies on the code
  // being the first three characters.
  const char* name;
  // Filled in the order title, parameter names, at-site row, regional row.
  FitTexts texts;
};

// Row formats by number of parameters, 2 or 3, shared by most entries. They are undefined after
// the table to keep the short names out of the rest of the file.
#define AT2 " At-Site    %12.6f    %12.6f \n"
#define RG2 " Regional   %12.6f    %12.6f \n"
#define AT3 " At-Site    %12.6f    %12.6f    %12.6f \n"
#define RG3 " Regional   %12.6f    %12.6f    %12.6f \n"

// The number of fields in a row must match the parameters printfit hands over, after it has
// dropped a leading 0: the wk4 rows have four fields for a vector of five. The order of the names
// matters as well: ln2fitm lists sigma before mu, which printfit matches by a swap.
const FitRow fitrows[] = {
    {"gevfit", {"\n                  GEV Distribution, PWM Method \n\n",
                " Parameter        u             alpha           k \n\n", AT3, RG3}},
    {"gevfitm", {"\n                  GEV Distribution, MOM Method \n\n",
                 " Parameter        u             alpha           k \n\n", AT3, RG3}},
    {"gevfitl", {"\n               GEV Distribution, ML Method \n\n",
                 " Parameter        u             alpha           k \n\n", AT3, RG3}},
    {"pe3fit", {"\n                Pearson III Distribution, PWM Method \n\n",
                " Parameter        gamma             alpha         beta \n\n", AT3, RG3}},
    {"pe3fitm", {"\n                Pearson III Distribution, MOM Method \n\n",
                 " Parameter       gamma             alpha          beta \n\n", AT3, RG3}},
    {"pe3fitl", {"\n                Pearson III Distribution, ML Method \n\n",
                 " Parameter        gamma             alpha         beta \n\n", AT3, RG3}},
    {"ln3fit", {"\n                  LogNormal (3) Distribution, PWM Method \n\n",
                " Parameter        a             mu       sigma \n\n", AT3, RG3}},
    {"ln3fitm", {"\n                  LogNormal (3) Distribution, MOM Method \n\n",
                 " Parameter         a             mu          sigma \n\n", AT3, RG3}},
    {"ln3fitl", {"\n            Log-Normal (3) Distribution, ML Method \n\n",
                 " Parameter        a             mu       sigma \n\n", AT3, RG3}},
    {"glgfit", {"\n                  Gen. Logistic Distribution, PWM Method \n\n",
                " Parameter        eta             alpha           k \n\n", AT3, RG3}},
    {"glgfitm", {"\n                  Gen. Logistic Distribution, MOM Method \n\n",
                 " Parameter        eta             alpha           k \n\n", AT3, RG3}},
    {"glgfitl", {"\n         Gen. Logistic Distribution ML Method \n\n",
                 " Parameter        m               a                 k\n\n",
                 " At-Site    %12.6f    %12.6f     %12.6f\n", " Regional   %12.6f    %12.6f     %12.6f\n"}},
    {"ev1fit", {"\n                EV1 Distribution, PWM Method \n\n",
                " Parameter        u             alpha \n\n", AT2, RG2}},
    {"ev1fitm", {"\n                  EV1 Distribution, MOM Method \n\n",
                 " Parameter        u             alpha \n\n", AT2, RG2}},
    {"ev1fitl", {"\n               EV1 Distribution, ML Method \n\n",
                 " Parameter        u             alpha  \n\n", " At-Site    %12.6f    %12.6f  \n",
                 " Regional   %12.6f    %12.6f   \n"}},
    {"parfit", {"\n                  Gen. Pareto Distribution, PWM Method \n\n",
                " Parameter        e             alpha           k \n\n", AT3, RG3}},
    {"parfitm", {"\n                  Gen. Pareto Distribution, MOM Method \n\n",
                 " Parameter       zeta             alpha          k \n\n", AT3, RG3}},
    {"parfitl", {"\n               Gen. Pareto Distribution, ML Method \n\n",
                 " Parameter        e             alpha           k \n\n", AT3, RG3}},
    {"weifit", {"\n                  Weibul Distribution, PWM Method \n\n",
                " Parameter        m             a             b \n\n", AT3, RG3}},
    {"weifitm", {"\n                  Weibul Distribution, MOM Method \n\n",
                 " Parameter         m             a           b \n\n", AT3, RG3}},
    {"weifitl", {"\n               Weibul Distribution, ML Method \n\n",
                 " Parameter        m             a             b \n\n", AT3, RG3}},
    {"nrmfit", {"\n                  Normal Distribution, PWM Method \n\n",
                " Parameter        mu             sigma \n\n", AT2, RG2}},
    {"nrmfitm", {"\n                  Normal Distribution, MOM Method \n\n",
                 " Parameter        mu             sigma \n\n", AT2, RG2}},
    {"nrmfitl", {"\n                  Normal Distribution, ML Method \n\n",
                 " Parameter        mu             sigma \n\n", AT2, RG2}},
    {"expfit", {"\n                  Exponential Distribution, PWM Method \n\n",
                " Parameter        eta             alpha \n\n", AT2, RG2}},
    {"expfitm", {"\n                  Exponential Distribution, MOM Method \n\n",
                 " Parameter        eta             alpha \n\n", AT2, RG2}},
    {"expfitl", {"\n             Exponential Distribution, MVUB Method \n\n",
                 " Parameter        eta            alpha \n\n", AT2, RG2}},
    {"logfit", {"\n                  Logistic Distribution, PWM Method \n\n",
                " Parameter        m           a \n\n", AT2, RG2}},
    {"logfitm", {"\n                  Logistic Distribution, MOM Method \n\n",
                 " Parameter         m             a \n\n", AT2, RG2}},
    {"logfitl", {"\n             Logistic Distribution ML Method \n\n",
                 " Parameter        m           a \n\n", AT2, RG2}},
    {"ln2fit", {"\n                  LogNormal (2) Distribution, PWM Method \n\n",
                " Parameter        mu             sigma \n\n", AT2, RG2}},
    {"ln2fitm", {"\n                  LogNormal (2) Distribution,MOM Method \n\n",
                 " Parameter        sigma             mu \n\n", AT2, RG2}},
    {"ln2fitl", {"\n             Log-Normal (2) Distribution, ML Method \n\n",
                 " Parameter        mu            sigma \n\n", AT2, RG2}},
    {"gamfit", {"\n                Gamma Distribution, PWM Method \n\n",
                " Parameter        alpha            beta \n\n", AT2, RG2}},
    {"gamfitm", {"\n                Gamma Distribution, MOM Method \n\n",
                 " Parameter      alpha          beta \n\n", AT2, RG2}},
    {"gamfitl", {"\n             Gamma Distribution ML Method \n\n",
                 " Parameter        alpha            beta \n\n", AT2, RG2}},
    {"lp3fit", {"\n                Log-Pearson III Distribution, PWM Method \n\n",
                " Parameter        gamma             alpha         beta \n\n", AT3, RG3}},
    {"lp3fitm", {"\n             Log-Pearson III Distribution, MOM Method \n\n",
                 " Parameter       gamma             alpha          beta \n\n", AT3, RG3}},
    {"lp3fitl", {"\n            Log-Pearson III Distribution, ML Method \n\n",
                 " Parameter       gamma             alpha          beta \n\n", AT3, RG3}},
    {"wk4fit", {"\n                  Wakeby (4) Distribution, PWM Method \n\n",
                " Parameter      a           b           c           d \n\n",
                " At-Site  %12.6f %12.6f %12.6f %12.6f\n", " Regional %12.6f %12.6f %12.6f %12.6f\n"}},
    {"wk5fit", {"\n                  Wakeby (5) Distribution, PWM Method \n\n",
                " Parameter        m         a           b           c         d \n\n",
                " At-Site    %12.6f %12.6f %12.6f %12.6f %12.6f\n",
                " Regional   %12.6f %12.6f %12.6f %12.6f %12.6f\n"}},
};

#undef AT2
#undef RG2
#undef AT3
#undef RG3

// The order is fixed by method(), which takes 1 for ML, 2 for MOM and 3 for PWM.
const Method methods[3] = {
    {"fitl", "stdl", "ML", " Maximum Likelihood         "},
    {"fitm", "stdm", "MOM", "Method of Moments           "},
    {"fit", "std", "PWM", "Probability Weighted Moments"},
};

}  // namespace

// Compares the whole name and returns nullptr for an unknown one. The pointer leads into the
// constant table above, so it stays valid and the caller must not free it.
const FitTexts* fittexts(std::string_view fitname) {
  for (const auto& r : fitrows)
    if (fitname == r.name) return &r.texts;
  return nullptr;
}

// kk = 1 prints title, names and the at-site row, kk = 2 the regional row alone, so the call with
// 1 has to come first for the two rows to stand under one heading. Any other kk, or an unknown
// name, prints nothing.
void printfit(ReportSink& out, std::string_view fitname, const Vec& para, int kk) {
  if (kk != 1 && kk != 2) return;
  const FitTexts* t = fittexts(fitname);
  if (!t) return;
  // The fixed leading 0 of ln2, gam and wk4 is not printed; ln2fitm prints sigma first.
  std::string_view code = fitname.substr(0, 3);
  // Works on a copy, so the caller's vector keeps the leading 0 and the order that the quantile
  // functions are given.
  Vec shown = para;
  if ((code == "ln2" || code == "gam" || code == "wk4") && !shown.empty()) shown.erase(shown.begin());
  // Comes after the removal, since the size test counts what is left: (0, mu, sigma) becomes (mu,
  // sigma) and is printed as (sigma, mu).
  if (fitname == "ln2fitm" && shown.size() == 2) std::swap(shown[0], shown[1]);
  if (kk == 1) {
    kprint(out, t->title);
    kprint(out, t->names);
    kprint(out, t->atsite, {shown});
  } else {
    kprint(out, t->regional, {shown});
  }
}

// Makes a real number of a complex standard error: a real value or one with an imaginary part
// below 0.0001 gives its real part, anything else NaN. The root of a variance of -4 is 2i and so
// becomes NaN.
double validity(std::complex<double> v) {
  if (v.imag() == 0) return v.real();
  if (v.imag() < 0.0001) return v.real();
  return NaN;
}

// Finds the bounds in two steps: the family's formula gives the possible end points, then the sign
// of the scale or the median tells whether each is a lower or an upper bound.
Support support(std::string_view code, QFn q, const Vec& p) {
  // A parameter missing from a short vector reads as NaN; an end computed from it is then not
  // finite and sets no bound.
  auto at = [&](size_t k) { return k < p.size() ? p[k] : NaN; };
  // The finite ends of the support by the family's formulas, whatever the
  // signs of the scale and shape: the median says which side each bounds.
  Vec ends;
  // For gev with (100, 20, 0.2) the end is 100 + 20 / 0.2 = 200. A shape of 0 makes the quotient
  // infinite, and the loop below drops it, leaving that side unbounded.
  if (code == "gev" || code == "glg") ends = {at(0) + at(1) / at(2)};
  else if (code == "par") ends = at(2) > 0 ? Vec{at(0), at(0) + at(1) / at(2)} : Vec{at(0)};
  else if (code == "pe3" || code == "ln3" || code == "wei" || code == "exp") ends = {at(0)};
  else if (code == "gam" || code == "ln2") ends = {0.0};
  else if (code == "lp3") ends = {std::exp(at(0))};
  else if (code == "wk4" || code == "wk5")
    ends = at(4) < 0 ? Vec{at(0), at(0) + at(1) - at(3)} : at(4) == 0 && at(2) > 0 ? Vec{at(0), at(0) + at(1)}
                                                                                    : Vec{at(0)};
  Support s;
  // Families with no end listed above, such as nrm or ev1, keep the Support as it is constructed.
  if (ends.empty()) return s;
  // The Pearson III families: the sign of the scale (their frequency-factor
  // quantiles can cross the bound far out in the skewness).
  if (code == "pe3" || code == "gam" || code == "lp3") {
    // A positive scale puts the bound below the flows, a negative one above; a scale of 0 or NaN
    // sets neither.
    if (at(1) > 0) s.lower = ends[0];
    else if (at(1) < 0) s.upper = ends[0];
    return s;
  }
  // Without a finite median the side of an end cannot be told, so no bound is set.
  const Vec med = q(Vec{0.5}, p, p).qs;
  if (med.empty() || !std::isfinite(med[0])) return s;
  // For par with (10, 20, 0.5) the ends are 10 and 50 and the median is about 21.7, so 10 becomes
  // the lower and 50 the upper bound. Where several ends fall on one side, the one nearest the
  // median is kept.
  for (double e : ends) {
    if (!std::isfinite(e)) continue;
    if (e <= med[0]) s.lower = std::max(s.lower, e);
    else s.upper = std::min(s.upper, e);
  }
  return s;
}

namespace {

// A bound or quantile in a message: two decimals where they mean something.
std::string shown(double v) {
  char buf[64];
  const double a = std::abs(v);
  // 1234.567 gives 1234.57, while 0.00123 would show as 0.00 and so takes four significant digits;
  // zero takes that form too and prints as 0.
  csnprintf(buf, sizeof buf, a >= 0.01 && a < 1e9 ? "%.2f" : "%.4g", v);
  return buf;
}

struct Outside {
  int below = 0, above = 0;  // flows below the lower, above the upper bound
};

// The comparisons are strict: a flow equal to a bound counts as inside.
Outside outside(const Support& s, const Vec& x) {
  Outside o;
  for (double v : x) {
    if (v < s.lower) ++o.below;
    if (v > s.upper) ++o.above;
  }
  return o;
}

}  // namespace

// Returns an empty string when no flow lies outside, which fitfault takes as no fault. If flows
// lie beyond both bounds, the two parts are joined by a semicolon.
std::string supportnote(std::string_view code, QFn q, const Vec& para, const Vec& x) {
  const Support s = support(code, q, para);
  const Outside o = outside(s, x);
  const std::string n = std::to_string(x.size());
  std::string note;
  if (o.above > 0) note = "the fitted upper bound " + shown(s.upper) + " lies below " + std::to_string(o.above) + " of the " + n + " flows";
  if (o.below > 0)
    note += (note.empty() ? "" : "; ") + std::string("the fitted lower bound ") + shown(s.lower) + " lies above " +
            std::to_string(o.below) + " of the " + n + " flows";
  return note;
}

// Returns the first fault met, or an empty string. Parameters are checked first, so that q is not
// called with missing or non-finite ones, then the quantiles in order of return period, and the
// flows last.
std::string fitfault(std::string_view code, QFn q, const Vec& para, const Vec& T, const Vec& x, bool outsidecheck,
                     double p0) {
  if (para.empty()) return "the fit gave no parameters";
  for (double v : para)
    if (!std::isfinite(v)) return "a fitted parameter is not finite";
  Vec periods;
  for (double t : T)
    if (t > 1.1 && !zeroflowat(1 - 1 / t, p0)) periods.push_back(t);  // a zero flow's row is exact
  // The check for increase below needs ascending periods without repeats: a T given twice would
  // yield two equal quantiles and be reported as a fault.
  std::sort(periods.begin(), periods.end());
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  Vec f;
  // With a share p0 of zero flows the fit describes the non-zero ones, so the probability is
  // converted to theirs: T = 10 and p0 = 0.2 give 1 - 0.1 / 0.8 = 0.875.
  for (double t : periods) f.push_back(p0 == 0 ? 1 - 1 / t : 1 - (1 - (1 - 1 / t)) / (1 - p0));  // as the table reads them
  const Vec qs = f.empty() ? Vec{} : q(f, para, para).qs;
  const Support s = support(code, q, para);
  for (size_t i = 0; i < f.size(); ++i) {
    // A quantile missing from a short result counts as NaN and is reported as not finite.
    const double v = i < qs.size() ? qs[i] : NaN;
    if (!std::isfinite(v)) return "the fitted quantile for T = " + cnum(periods[i]) + " is not finite";
    // Equal neighbours fail too, since the quantiles must rise strictly. Both values are known to
    // be finite at this point.
    if (i > 0 && !(v > qs[i - 1]))
      return "the fitted quantiles do not increase with the return period (" + shown(qs[i - 1]) + " for T = " +
             cnum(periods[i - 1]) + ", " + shown(v) + " for T = " + cnum(periods[i]) + ")";
    if (v < s.lower || v > s.upper)
      return "the fitted quantile for T = " + cnum(periods[i]) + ", " + shown(v) + ", lies outside the fitted support (" +
             (v < s.lower ? "lower bound " + shown(s.lower) : "upper bound " + shown(s.upper)) + ")";
    // Applies only when zero flows were split off: the fit then stands for positive flows, and a
    // quantile of 0 or less contradicts that.
    if (p0 > 0 && !(v > 0))
      return "the fitted quantile for T = " + cnum(periods[i]) + ", " + shown(v) +
             ", is not above the zero flows (the fit of the non-zero flows reaches below zero)";
  }
  // Flows beyond the bounds are a fault only if the caller asks for it; supportnote gives the same
  // text for use as a mere note.
  if (outsidecheck) {
    const std::string note = supportnote(code, q, para, x);
    if (!note.empty()) return note;
  }
  return "";
}

// Takes the root in complex numbers, so a negative variance gives an imaginary error instead of
// NaN: 9 becomes 3 and -4 becomes 2i. validity() decides later what can be shown.
CVec sqrtse(const Vec& st2) {
  CVec st(st2.size());
  for (size_t i = 0; i < st2.size(); ++i) st[i] = std::sqrt(std::complex<double>(st2[i], 0.0));
  return st;
}

// Numbers start at 1; anything outside 1 to 3 throws std::out_of_range instead of reading past the
// table.
const Method& method(int m) {
  if (m < 1 || m > 3) throw std::out_of_range("method " + std::to_string(m));
  return methods[m - 1];
}

LookupError::LookupError(const std::string& n)
    : CommandError("The distribution library has no member " + n), name(n) {}

}  // namespace zorv

namespace zorv {

// Stores the covariance in the top three rows and marks it by a fourth row of ones, by which
// observedcov recognises it.
Matrix observedstp(const Eigen::Matrix3d& cov) {
  Matrix m(4, 3);
  m.topRows(3) = cov;
  m.row(3).setOnes();
  return m;
}

// The inverse of observedstp: a matrix of another shape, or without the row of ones, gives
// nullopt. Exact comparison is sound because setOnes writes exactly 1.
std::optional<Eigen::Matrix3d> observedcov(const Matrix& stp) {
  if (stp.rows() != 4 || stp.cols() != 3 || !(stp.row(3).array() == 1).all()) return std::nullopt;
  return Eigen::Matrix3d(stp.topRows(3));
}

// Standard errors by the delta method: the gradient g of each quantile with respect to the
// parameters comes from central differences, the variance is g' cov g, and sqrtse takes the root.
CVec deltase(const Vec& f, const Vec& spara, const Eigen::Matrix3d& cov, QFn q) {
  const double scale = std::abs(spara.size() > 1 ? spara[1] : 1.0);
  // With fewer than three parameters the missing gradients stay empty, so cov must hold zeros in
  // their rows and columns; the sum below then never touches them.
  std::vector<Vec> grad(3);  // d x(f)/d para_j at each f
  for (size_t j = 0; j < 3 && j < spara.size(); ++j) {
    // The step follows the larger of the parameter and the scale, so a location near 0 still gets
    // a usable one. For (100, 20, 0.1) the steps are 0.001, 0.0002 and 0.00001, the shape being
    // measured against 1.
    const double h = 1e-5 * std::max(std::abs(spara[j]), j == 2 ? 1.0 : scale);
    Vec up = spara, dn = spara;
    up[j] += h;
    dn[j] -= h;
    const Vec qu = q(f, up, up).qs, qd = q(f, dn, dn).qs;
    grad[j].resize(f.size());
    // A parameter with variance 0 is held fixed: its gradient is set to 0, so a quantile that is
    // not finite at the shifted value does no harm.
    for (size_t i = 0; i < f.size(); ++i) grad[j][i] = cov(j, j) == 0 ? 0 : (qu[i] - qd[i]) / (2 * h);
  }
  // Each pair of different parameters is met twice: gradients 1 and 2 with variances 4 and 1 and
  // covariance 0.5 give 4 + 4 + 2 * 1 = 10, an error of 3.16.
  Vec st2(f.size(), 0.0);
  for (size_t i = 0; i < f.size(); ++i)
    for (size_t j = 0; j < 3; ++j)
      for (size_t l = 0; l < 3; ++l)
        if (cov(j, l) != 0) st2[i] += grad[j][i] * cov(j, l) * grad[l][i];
  return sqrtse(st2);
}

// tau[1] is the L-skewness. A vector too short to hold it, or a NaN there, does not count as
// impossible.
bool impossiblet3(const Vec& tau) { return tau.size() > 1 && std::abs(tau[1]) >= 1; }

// Prints and returns a vector of NaN in place of a fit. npara has to include the leading 0 of ln2,
// gam and wk4, because printfit removes the first element for these. The explanation is printed
// only with the at-site row.
Vec printimpossible(ReportSink& out, std::string_view fitname, int npara, int kk) {
  const Vec para(static_cast<size_t>(npara), NaN);
  printfit(out, fitname, para, kk);
  if (kk == 1) kprint(out, "%s\n", {std::string("\n ***no fit: the sample L-skewness lies outside (-1, 1), where no "
                                              "distribution has its L-skewness*** ")});
  return para;
}

// An ordinary fit goes on to printfit. Only the at-site print of a fit found by the search, or of
// one with a message in why, is written here.
void printmlfit(ReportSink& out, std::string_view fitname, const MlFit& r, int kk) {
  if (kk == 1 && (r.stage == 2 || !r.why.empty())) {
    const FitTexts* t = fittexts(fitname);
    if (!t) return;
    kprint(out, t->title);
    if (r.stage == 2) kprint(out, "   (maximum found by the profile-likelihood search: the Newton iteration failed)\n\n");
    kprint(out, t->names);
    // The parameters go out as they stand, without printfit's removal of a leading 0, so their
    // number must match the row format.
    kprint(out, t->atsite, {r.para});
    // After a successful search the line under the title has already said what happened, so why is
    // not printed.
    if (r.stage != 2) kprint(out, "%s\n", {"\n ***" + r.why + "*** "});
    return;
  }
  printfit(out, fitname, r.para, kk);
}

}  // namespace zorv
