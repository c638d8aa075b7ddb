// The current settings, read from the controls at the start of every action.
#pragma once

#include <cstdint>
#include <string>

#include "types.hpp"

namespace zorv {

// Confidence intervals of the at-site quantiles in the station report.
struct CiSettings {
  int method = 0;                   // 0 none, 1 parametric bootstrap, 2 profile likelihood (ML fits)
  double level = 0.9;               // two-sided
  int B = 1000;                     // bootstrap resamples
  std::uint64_t seed = 20030305;    // bootstrap seed (uncertainty/intervals.hpp: defaultseed)
};

// Zero flows: fit the non-zero flows and scale their exceedance by the share
// of non-zero years (conditional probability adjustment), or fit every flow.
enum class ZeroRule { Adjust, Include };

struct Settings {
  int method = 1;   // 1 ML, 2 MOM, 3 PWM
  int distno = 1;   // 1..15, catalogue order
  double a = 0;     // plotting position (i + a)/(n + b)
  double b = 1;
  int bias = 1;     // 1 biased ("bb" / "pp"), 2 unbiased ("ub")
  int sn = 1;       // position of the current station (1-based)
  Vec retprd{10, 20, 50, 100, 200};
  bool robustml = true;  // ML: the profile-likelihood search where the Newton iteration fails
  ZeroRule zeros = ZeroRule::Adjust;
  bool history = true;   // ML: the record's historical and censored values in the likelihood
  std::string filename;
  CiSettings ci;    // off by default
};

// The texts of the edit boxes: a list of numbers, square brackets optional,
// separated by blanks or commas. Unreadable text gives an empty list.
Vec parselist(const std::string& text);

}  // namespace zorv
