// ln f(x) of each family, in the catalogue's parameters. The reduced variate
// y = -ln(1 - k z)/k of gev, glg and par is taken by log1p, so it stays
// accurate through k = 0, where it is z itself.
#include "uncertainty/density.hpp"

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <string>

namespace zorv {

namespace {

using std::exp;
using std::log;

constexpr double ln2pi = 1.8378770664093453;

// In double: the default policy would carry lgamma out in long double.
using Fast = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

double at(const Vec& v, size_t i) { return i < v.size() ? v[i] : NaN; }

bool bad(double v) { return std::isnan(v); }

// ln(1 + e^t) without overflow.
double softplus(double t) { return t > 0 ? t + std::log1p(exp(-t)) : std::log1p(exp(t)); }

// y = -ln(1 - k z)/k; -Inf outside the support 1 - k z > 0 is left to the caller.
double reduced(double z, double k) { return k == 0 ? z : -std::log1p(-k * z) / k; }

// Each density is an object made once per parameter vector, what depends on
// the parameters alone (their check, ln a, ln Γ(b)) taken there, and called
// once per value with the same operations in the same order as a single
// evaluation: a sum over a record costs one transcendental less per value
// and gives the same bits.

// gev: f = (1/a) exp(-(1 - k) y - e^-y)
struct Gev {
  double u, a, k, la;
  bool ok;
  explicit Gev(const Vec& p) : u(at(p, 0)), a(at(p, 1)), k(at(p, 2)), la(0), ok(!bad(u) && !bad(k) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - u) / a;
    if (!(1 - k * z > 0)) return -Inf;
    const double y = reduced(z, k);
    return la - (1 - k) * y - exp(-y);
  }
};

// glg: f = (1/a) e^(-(1 - k) y) / (1 + e^-y)^2
struct Glg {
  double e, a, k, la;
  bool ok;
  explicit Glg(const Vec& p) : e(at(p, 0)), a(at(p, 1)), k(at(p, 2)), la(0), ok(!bad(e) && !bad(k) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - e) / a;
    if (!(1 - k * z > 0)) return -Inf;
    const double y = reduced(z, k);
    return la - (1 - k) * y - 2 * softplus(-y);
  }
};

// par: f = (1/a) (1 - k z)^(1/k - 1) = (1/a) e^(-(1 - k) y), z = (x - e)/a >= 0
struct Par {
  double e, a, k, la;
  bool ok;
  explicit Par(const Vec& p) : e(at(p, 0)), a(at(p, 1)), k(at(p, 2)), la(0), ok(!bad(e) && !bad(k) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - e) / a;
    if (z < 0 || !(1 - k * z > 0)) return -Inf;
    return la - (1 - k) * reduced(z, k);
  }
};

// Pearson type III: f = |a|^-1 y^(b - 1) e^-y / Γ(b), y = (x - g)/a > 0.
// For very large b the two large terms cancel: about 1e-16 b of absolute error.
// ln Γ(b) is taken at the first value inside the support (it may overflow).
struct Pe3 {
  double g, a, b, la;
  bool ok;
  mutable double lg = NaN;
  Pe3(double g_, double a_, double b_) : g(g_), a(a_), b(b_), la(0), ok(!bad(g) && b > 0 && a != 0 && !bad(a)) {
    if (ok) la = log(std::abs(a));
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double y = (x - g) / a;
    if (y < 0) return -Inf;
    if (y == 0) return b < 1 ? Inf : b == 1 ? -la : -Inf;
    if (std::isnan(lg)) lg = boost::math::lgamma(b, Fast());
    return (b - 1) * log(y) - y - lg - la;
  }
};

// Lognormal above lo: f = φ((ln(x - lo) - mu)/s) / (s (x - lo))
struct Ln3 {
  double lo, mu, s, ls;
  bool ok;
  Ln3(double lo_, double mu_, double s_) : lo(lo_), mu(mu_), s(s_), ls(0), ok(!bad(lo) && !bad(mu) && s > 0) {
    if (ok) ls = log(s);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    if (!(x > lo)) return -Inf;
    const double t = log(x - lo), w = (t - mu) / s;
    return -t - ls - 0.5 * ln2pi - 0.5 * w * w;
  }
};

struct Nrm {
  double mu, s, c;
  bool ok;
  explicit Nrm(const Vec& p) : mu(at(p, 0)), s(at(p, 1)), c(0), ok(!bad(mu) && s > 0) {
    if (ok) c = -log(s) - 0.5 * ln2pi;
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double w = (x - mu) / s;
    return c - 0.5 * w * w;
  }
};

// ev1: f = (1/a) exp(-z - e^-z)
struct Ev1 {
  double u, a, la;
  bool ok;
  explicit Ev1(const Vec& p) : u(at(p, 0)), a(at(p, 1)), la(0), ok(!bad(u) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - u) / a;
    return la - z - exp(-z);
  }
};

// exp: f = (1/a) e^-(x - eta)/a for x >= eta
struct Expo {
  double eta, a, la;
  bool ok;
  explicit Expo(const Vec& p) : eta(at(p, 0)), a(at(p, 1)), la(0), ok(!bad(eta) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    if (x < eta) return -Inf;
    return la - (x - eta) / a;
  }
};

// logistic: f = (1/a) e^-z / (1 + e^-z)^2
struct Logi {
  double m, a, la;
  bool ok;
  explicit Logi(const Vec& p) : m(at(p, 0)), a(at(p, 1)), la(0), ok(!bad(m) && a > 0) {
    if (ok) la = -log(a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - m) / a;
    return la - z - 2 * softplus(-z);
  }
};

// Weibull: f = (b/a) z^(b - 1) exp(-z^b), z = (x - m)/a > 0
struct Wei {
  double m, a, b, lba;
  bool ok;
  explicit Wei(const Vec& p) : m(at(p, 0)), a(at(p, 1)), b(at(p, 2)), lba(0), ok(!bad(m) && a > 0 && b > 0) {
    if (ok) lba = log(b / a);
  }
  double operator()(double x) const {
    if (!ok) return NaN;
    const double z = (x - m) / a;
    if (z < 0) return -Inf;
    if (z == 0) return b < 1 ? Inf : b == 1 ? lba : -Inf;
    return lba + (b - 1) * log(z) - std::pow(z, b);
  }
};

// The Pearson III forms: pe3 itself, gam (location 0, a positive scale) and
// log-Pearson III, ln X Pearson type III with f_X(x) = f(ln x)/x.
struct Pe3p : Pe3 {
  explicit Pe3p(const Vec& p) : Pe3(at(p, 0), at(p, 1), at(p, 2)) {}
};
struct Gam : Pe3 {
  bool pos;
  explicit Gam(const Vec& p) : Pe3(0, at(p, 1), at(p, 2)), pos(at(p, 1) > 0) {}
  double operator()(double x) const { return pos ? Pe3::operator()(x) : NaN; }
};
struct Lp3 : Pe3 {
  explicit Lp3(const Vec& p) : Pe3(at(p, 0), at(p, 1), at(p, 2)) {}
  double operator()(double x) const {
    const double lp = Pe3::operator()(x > 0 ? log(x) : -Inf);
    if (std::isnan(lp)) return lp;
    return x > 0 ? lp - log(x) : -Inf;
  }
};
struct Ln3p : Ln3 {
  explicit Ln3p(const Vec& p) : Ln3(at(p, 0), at(p, 1), at(p, 2)) {}
};
struct Ln2 : Ln3 {
  explicit Ln2(const Vec& p) : Ln3(0, at(p, 1), at(p, 2)) {}
};

template <class D>
double one(const Vec& p, double x) {
  return D(p)(x);
}

template <class D>
double sum(const Vec& p, const Vec& obs) {
  const D d(p);
  double s = 0;
  for (double x : obs) {
    const double l = d(x);
    if (std::isnan(l)) return NaN;
    s += l;
  }
  return s;
}

struct Row {
  const char* code;
  double (*f)(const Vec&, double);
  double (*total)(const Vec&, const Vec&);
  int nfitted;
};

template <class D>
constexpr Row row(const char* code, int nfitted) {
  return {code, one<D>, sum<D>, nfitted};
}

const Row rows[] = {
    row<Gev>("gev", 3), row<Pe3p>("pe3", 3), row<Ln3p>("ln3", 3), row<Glg>("glg", 3), row<Ev1>("ev1", 2),
    row<Par>("par", 3), row<Wei>("wei", 3),  row<Nrm>("nrm", 2),  row<Expo>("exp", 2), row<Logi>("log", 2),
    row<Ln2>("ln2", 2), row<Gam>("gam", 2),  row<Lp3>("lp3", 3),
};

const Row* find(std::string_view code) {
  for (const Row& r : rows)
    if (code == r.code) return &r;
  return nullptr;
}

}  // namespace

bool hasdensity(std::string_view code) { return find(code) != nullptr; }

double logdensity(std::string_view code, const Vec& para, double x) {
  const Row* r = find(code);
  return r ? r->f(para, x) : NaN;
}

double loglik(std::string_view code, const Vec& para, const Vec& obs) {
  const Row* r = find(code);
  return r ? r->total(para, obs) : NaN;
}

int nfitted(std::string_view code) {
  const Row* r = find(code);
  return r ? r->nfitted : 0;
}

}  // namespace zorv
