// Log-densities of the families fitted to a station record, for the
// likelihood of a fit (fit table, profile likelihood). Parameter vectors are
// the catalogue's (see each family's header); x outside the support gives
// -Inf, a parameter vector outside its domain (scale <= 0, NaN) gives NaN.
#pragma once

#include <string_view>

#include "types.hpp"

namespace zorv {

// True for the codes with a density here: the first 13 of the catalogue
// (the Wakeby distributions have no distribution function).
bool hasdensity(std::string_view code);

// ln f(x) under para.
double logdensity(std::string_view code, const Vec& para, double x);

// Sum of ln f over the record: -Inf when an observation lies outside the
// support, NaN for an unknown code or a parameter vector outside its domain.
double loglik(std::string_view code, const Vec& para, const Vec& obs);

// Number of fitted parameters: the length of para, less the fixed leading 0
// of ln2 and gam; 0 for an unknown code.
int nfitted(std::string_view code);

}  // namespace zorv
