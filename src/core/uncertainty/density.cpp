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

// gev: f = (1/a) exp(-(1 - k) y - e^-y)
double gev(const Vec& p, double x) {
  const double u = at(p, 0), a = at(p, 1), k = at(p, 2);
  if (bad(u) || bad(k) || !(a > 0)) return NaN;
  const double z = (x - u) / a;
  if (!(1 - k * z > 0)) return -Inf;
  const double y = reduced(z, k);
  return -log(a) - (1 - k) * y - exp(-y);
}

// glg: f = (1/a) e^(-(1 - k) y) / (1 + e^-y)^2
double glg(const Vec& p, double x) {
  const double e = at(p, 0), a = at(p, 1), k = at(p, 2);
  if (bad(e) || bad(k) || !(a > 0)) return NaN;
  const double z = (x - e) / a;
  if (!(1 - k * z > 0)) return -Inf;
  const double y = reduced(z, k);
  return -log(a) - (1 - k) * y - 2 * softplus(-y);
}

// par: f = (1/a) (1 - k z)^(1/k - 1) = (1/a) e^(-(1 - k) y), z = (x - e)/a >= 0
double par(const Vec& p, double x) {
  const double e = at(p, 0), a = at(p, 1), k = at(p, 2);
  if (bad(e) || bad(k) || !(a > 0)) return NaN;
  const double z = (x - e) / a;
  if (z < 0 || !(1 - k * z > 0)) return -Inf;
  return -log(a) - (1 - k) * reduced(z, k);
}

// Pearson type III: f = |a|^-1 y^(b - 1) e^-y / Γ(b), y = (x - g)/a > 0.
// For very large b the two large terms cancel: about 1e-16 b of absolute error.
double pe3at(double g, double a, double b, double x) {
  if (bad(g) || !(b > 0) || !(a != 0) || bad(a)) return NaN;
  const double y = (x - g) / a;
  if (y < 0) return -Inf;
  if (y == 0) return b < 1 ? Inf : b == 1 ? -log(std::abs(a)) : -Inf;
  return (b - 1) * log(y) - y - boost::math::lgamma(b, Fast()) - log(std::abs(a));
}

// Lognormal above a: f = φ((ln(x - a) - mu)/s) / (s (x - a))
double ln3at(double lo, double mu, double s, double x) {
  if (bad(lo) || bad(mu) || !(s > 0)) return NaN;
  if (!(x > lo)) return -Inf;
  const double t = log(x - lo), w = (t - mu) / s;
  return -t - log(s) - 0.5 * ln2pi - 0.5 * w * w;
}

double nrm(const Vec& p, double x) {
  const double mu = at(p, 0), s = at(p, 1);
  if (bad(mu) || !(s > 0)) return NaN;
  const double w = (x - mu) / s;
  return -log(s) - 0.5 * ln2pi - 0.5 * w * w;
}

// ev1: f = (1/a) exp(-z - e^-z)
double ev1(const Vec& p, double x) {
  const double u = at(p, 0), a = at(p, 1);
  if (bad(u) || !(a > 0)) return NaN;
  const double z = (x - u) / a;
  return -log(a) - z - exp(-z);
}

// exp: f = (1/a) e^-(x - eta)/a for x >= eta
double expo(const Vec& p, double x) {
  const double eta = at(p, 0), a = at(p, 1);
  if (bad(eta) || !(a > 0)) return NaN;
  if (x < eta) return -Inf;
  return -log(a) - (x - eta) / a;
}

// logistic: f = (1/a) e^-z / (1 + e^-z)^2
double logi(const Vec& p, double x) {
  const double m = at(p, 0), a = at(p, 1);
  if (bad(m) || !(a > 0)) return NaN;
  const double z = (x - m) / a;
  return -log(a) - z - 2 * softplus(-z);
}

// Weibull: f = (b/a) z^(b - 1) exp(-z^b), z = (x - m)/a > 0
double wei(const Vec& p, double x) {
  const double m = at(p, 0), a = at(p, 1), b = at(p, 2);
  if (bad(m) || !(a > 0) || !(b > 0)) return NaN;
  const double z = (x - m) / a;
  if (z < 0) return -Inf;
  if (z == 0) return b < 1 ? Inf : b == 1 ? log(b / a) : -Inf;
  return log(b / a) + (b - 1) * log(z) - std::pow(z, b);
}

// log-Pearson III: ln X is Pearson type III, f_X(x) = f(ln x)/x.
double lp3(const Vec& p, double x) {
  const double lp = pe3at(at(p, 0), at(p, 1), at(p, 2), x > 0 ? log(x) : -Inf);
  if (std::isnan(lp)) return lp;
  return x > 0 ? lp - log(x) : -Inf;
}

using Density = double (*)(const Vec&, double);

struct Row {
  const char* code;
  Density f;
  int nfitted;
};

const Row rows[] = {
    {"gev", gev, 3},
    {"pe3", [](const Vec& p, double x) { return pe3at(at(p, 0), at(p, 1), at(p, 2), x); }, 3},
    {"ln3", [](const Vec& p, double x) { return ln3at(at(p, 0), at(p, 1), at(p, 2), x); }, 3},
    {"glg", glg, 3},
    {"ev1", ev1, 2},
    {"par", par, 3},
    {"wei", wei, 3},
    {"nrm", nrm, 2},
    {"exp", expo, 2},
    {"log", logi, 2},
    {"ln2", [](const Vec& p, double x) { return ln3at(0, at(p, 1), at(p, 2), x); }, 2},
    {"gam", [](const Vec& p, double x) { return at(p, 1) > 0 ? pe3at(0, at(p, 1), at(p, 2), x) : NaN; }, 2},
    {"lp3", lp3, 3},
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
  if (!r) return NaN;
  double s = 0;
  for (double x : obs) {
    const double l = r->f(para, x);
    if (std::isnan(l)) return NaN;
    s += l;
  }
  return s;
}

int nfitted(std::string_view code) {
  const Row* r = find(code);
  return r ? r->nfitted : 0;
}

}  // namespace zorv
