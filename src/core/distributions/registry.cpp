// The catalogue: one row per family, in catalogue order, with its members.
// Looking up a composed name (code + suffix) finds the member or nothing.
#include <stdexcept>
#include <string>

#include "distributions/ev1exp.hpp"
#include "distributions/family.hpp"
#include "distributions/gev.hpp"
#include "distributions/logistic.hpp"
#include "distributions/lp3.hpp"
#include "distributions/normal.hpp"
#include "distributions/par.hpp"
#include "distributions/pe3.hpp"
#include "distributions/wei.hpp"
#include "distributions/glg.hpp"
#include "distributions/wakeby.hpp"

namespace zorv {

namespace {

// Rows: code, short name, list label, check-box label, number of parameters,
// then fit, fitm, fitl, q, std, stdm, stdl, pp (nullptr: no such member).
const std::array<Family, ndist> table = {{
    {"gev", "GEV   ", "Generalized Extreme Value (GEV)", "Generalized Extreme Value", 3,
     gevfit, gevfitm, gevfitl, gevq, gevstd, gevstdm, gevstdl, gevpp},
    {"pe3", "P-III ", "Pearson Type III (P-III)", "Pearson Type III", 3,
     pe3fit, pe3fitm, pe3fitl, pe3q, pe3std, pe3stdm, pe3stdl, pe3pp},
    {"ln3", "LN3   ", "Three-parameter Lognormal (LN3)", "3-Parameter Log-Normal", 3,
     ln3fit, ln3fitm, ln3fitl, ln3q, ln3std, ln3stdm, ln3stdl, ln3pp},
    {"glg", "GLOG  ", "Generalized Logistic (GLOG)", "Generalized Logistic", 3,
     glgfit, glgfitm, glgfitl, glgq, glgstd, glgstdm, glgstdl, glgpp},
    {"ev1", "EV1   ", "Extreme Value Type I (EV1)", "Extreme Value Type-I", 2,
     ev1fit, ev1fitm, ev1fitl, ev1q, ev1std, ev1stdm, ev1stdl, ev1pp},
    {"par", "GPAR  ", "Generalized Pareto (GPAR)", "Generalized Pareto", 3,
     parfit, parfitm, parfitl, parq, parstd, parstdm, parstdl, parpp},
    {"wei", "WEIBUL", "Weibul", "Weibul", 3,
     weifit, weifitm, weifitl, weiq, weistd, weistdm, weistdl, weipp},
    {"nrm", "NORMAL", "Normal (N)", "Normal", 2,
     nrmfit, nrmfitm, nrmfitl, nrmq, nrmstd, nrmstdm, nrmstdl, nrmpp},
    {"exp", "EXPN  ", "Exponential (EXP)", "Exponential", 2,
     expfit, expfitm, expfitl, expq, expstd, expstdm, expstdl, exppp},
    {"log", "LOGIST", "Logistic (LOG)", "Logistic", 2,
     logfit, logfitm, logfitl, logq, logstd, logstdm, logstdl, logpp},
    {"ln2", "LN2   ", "Two-Parameter Lognormal (LN2)", "2-Parameter Log-Normal", 3,
     ln2fit, ln2fitm, ln2fitl, ln2q, ln2std, ln2stdm, ln2stdl, ln2pp},
    {"gam", "GAMMA ", "Gamma (GAM)", "Gamma", 3,
     gamfit, gamfitm, gamfitl, gamq, gamstd, gamstdm, gamstdl, gampp},
    {"lp3", "LP-III", "Log Pearson Type III (LP-III)", "Log-Pearson Type-III", 3,
     lp3fit, lp3fitm, lp3fitl, lp3q, lp3std, lp3stdm, lp3stdl, lp3pp},
    {"wk4", "WAK4  ", "Four Parameter Wakeby (WK4)", "", 5,
     wk4fit, nullptr, nullptr, wk4q, wk4std, nullptr, nullptr, nullptr},
    {"wk5", "WAK5  ", "Five Parameter Wakeby (WK5)", "", 5,
     wk5fit, nullptr, nullptr, wk5q, wk5std, nullptr, nullptr, nullptr},
}};

// Fn is deduced at each call because the slots hold function pointers of different types. A
// nullptr slot, such as fitm of wk4, becomes an empty optional, so no Member is built from a null
// pointer.
template <class Fn>
std::optional<Member> held(Fn f) {
  if (!f) return std::nullopt;
  return Member(f);
}

}  // namespace

const std::array<Family, ndist>& catalogue() { return table; }

// Distribution numbers are 1-based row positions: 1 is the gev row and 4 is table[3], the glg row.
// Reordering or inserting rows therefore changes what a number selects. A number below 1 or above
// ndist throws instead of indexing outside the array.
const Family& family(int distno) {
  if (distno < 1 || distno > ndist) throw std::out_of_range("distribution number " + std::to_string(distno));
  return table[static_cast<size_t>(distno - 1)];
}

// Linear search with an exact, case-sensitive comparison, so "GEV" finds nothing. The pointer
// refers to the static table: callers do not own it, and an unknown code gives nullptr where the
// numbered overload throws.
const Family* family(std::string_view code) {
  for (const auto& f : table)
    if (code == f.code) return &f;
  return nullptr;
}

// Splits the name after its third character, so each code in the table has to be three characters
// long. "gevfitm" becomes gev and fitm; "wk4pp" finds its row but an empty slot, hence no member.
std::optional<Member> lookup(std::string_view name) {
  // The shortest name that can match has four characters, such as "gevq". The check also keeps
  // substr(3) below from throwing on names shorter than three.
  if (name.size() < 4) return std::nullopt;
  const Family* f = family(name.substr(0, 3));
  if (!f) return std::nullopt;
  std::string_view s = name.substr(3);
  // The whole suffix is compared, so the order of these tests does not matter even though fit is a
  // prefix of fitm and fitl.
  if (s == "fit") return held(f->fit);
  if (s == "fitm") return held(f->fitm);
  if (s == "fitl") return held(f->fitl);
  if (s == "q") return held(f->q);
  if (s == "std") return held(f->std);
  if (s == "stdm") return held(f->stdm);
  if (s == "stdl") return held(f->stdl);
  if (s == "pp") return held(f->pp);
  // An unknown suffix gives the same empty result as an unknown code or a nullptr slot; callers
  // cannot tell the three apart.
  return std::nullopt;
}

}  // namespace zorv
