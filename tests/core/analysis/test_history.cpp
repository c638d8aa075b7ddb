// The station report on a record with historical floods and perception
// thresholds: maximum likelihood uses them unless asked not to, and a record
// without them is analysed exactly as its station file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "analysis/session.hpp"
#include "records/table.hpp"
#include "uncertainty/censored.hpp"

using namespace zorv;

namespace {

class Recorder : public Frontend {
 public:
  void append(const std::vector<std::string>& l) override { lines.insert(lines.end(), l.begin(), l.end()); }
  void draw(const Figure&) override {}
  std::vector<std::string> lines;
};

std::string data(const char* f) { return std::string(ZORV_TEST_DATA) + "/records/" + f; }

Settings ml(const char* code) {
  Settings s;
  s.method = 1;
  s.distno = static_cast<int>(family(code) - catalogue().data()) + 1;
  return s;
}

}  // namespace

TEST(HistoryInTheReport, MaximumLikelihoodUsesTheWholeRecord) {
  const StationTable t = records::load_table(data("b17c_ex3_back_creek.csv"));
  Settings s = ml("gev");
  Recorder used, ignored;
  std::string error;
  const auto a = runstation(t, s, 0, used, error);
  s.history = false;
  const auto b = runstation(t, s, 0, ignored, error);
  ASSERT_TRUE(a && b && a->valid && b->valid) << error;
  EXPECT_EQ(a->history, "56 exact values, 28 years known below a value");
  EXPECT_TRUE(b->history.empty());
  // The fit is the maximum of the censored likelihood of the record.
  const CensoredSample cs = censoredsample(*records::record_of(t, 0));
  const CensoredFit direct = censoredfit("gev", cs, b->spara);
  ASSERT_TRUE(direct.ok()) << direct.why;
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(a->spara[k], direct.para[k], 1e-9 * std::abs(direct.para[k]));
  EXPECT_GT(censoredloglik("gev", a->spara, cs), censoredloglik("gev", b->spara, cs));
  EXPECT_NE(std::find(used.lines.begin(), used.lines.end(),
                      " ***Historical and censored values used: 56 exact values, 28 years known below a value*** "),
            used.lines.end());
}

TEST(HistoryInTheReport, ARecordWithoutHistoryIsItsStationFile) {
  // Moose River: 68 exact systematic values and nothing else.
  const StationTable rec = records::load_table(data("b17c_ex1_moose.csv"));
  StationTable plain = rec;
  plain.source.reset();
  plain.ids.clear();
  for (const char* code : {"gev", "lp3", "nrm"}) {
    Recorder a, b;
    std::string error;
    const auto x = runstation(rec, ml(code), 0, a, error), y = runstation(plain, ml(code), 0, b, error);
    ASSERT_TRUE(x && y) << error;
    EXPECT_TRUE(x->history.empty());
    EXPECT_EQ(x->spara, y->spara) << code;
  }
}
