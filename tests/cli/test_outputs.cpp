// Outputs that are whole or absent, and the same in every locale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "cli/json.hpp"
#include "run.hpp"

namespace {

fs::path freshdir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("zorv_out_" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs a shell command line, keeping its status and output.
Result sh(const std::string& cmd) {
  static int k = 0;
  const fs::path dir = fs::temp_directory_path() / ("zorv_out_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path o = dir / ("out" + std::to_string(k)), e = dir / ("err" + std::to_string(k++));
  const int w = std::system(("(" + cmd + ") >" + o.string() + " 2>" + e.string() + " </dev/null").c_str());
  Result r;
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.out = slurp(o);
  r.err = slurp(e);
  return r;
}

std::string td(const char* name) { return std::string(ZORV_TEST_DATA) + "/" + name; }

bool guibuild() {
  const Result r = clirun::zorv("report " + example("us_tx_hill_country.dat") + " --figures /");
  return !(r.status == 2 && r.err.find("desktop build") != std::string::npos);
}

// A PNG ends with its IEND chunk, an SVG with its closing tag: nothing torn, nothing after.
bool wholepng(const std::string& b) {
  static const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  return b.size() > 20 && b.compare(1, 3, "PNG") == 0 && b.size() >= iend.size() &&
         b.compare(b.size() - iend.size(), iend.size(), iend) == 0;
}
bool wholesvg(const std::string& b) {
  const auto end = b.rfind("</svg>");
  return b.find("<svg") != std::string::npos && end != std::string::npos &&
         b.find_first_not_of("\r\n ", end + 6) == std::string::npos;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = slurp(e.path());
  return m;
}

}  // namespace

TEST(CliJson, InfinitiesKeepTheirSignAndNanIsNull) {
  using zorv::cli::jdump;
  using zorv::cli::jnum;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(jdump(jnum(inf)), "\"inf\"");
  EXPECT_EQ(jdump(jnum(-inf)), "\"-inf\"");
  EXPECT_EQ(jdump(jnum(std::nan(""))), "null");
  // Shortest round-trip decimals; whole numbers without a fraction.
  EXPECT_EQ(jdump(jnum(0.1)), "0.1");
  EXPECT_EQ(jdump(jnum(10)), "10");
  EXPECT_EQ(jdump(jnum(-0.0)), "-0.0");
  EXPECT_EQ(jdump(jnum(1e300)), "1e+300");
  EXPECT_EQ(std::stod(jdump(jnum(12.538207704178827))), 12.538207704178827);
  // Bytes that are not UTF-8 are read as Latin-1; control characters escaped.
  EXPECT_EQ(jdump(zorv::cli::jstr("Ard\xe8" "che\t\"x\"")), "\"Ard\xc3\xa8" "che\\t\\\"x\\\"\"");
}

// The streaming writer gives the bytes jdump gives for the same tree: numbers
// of every form, text with escapes, control characters and Latin-1 bytes,
// nesting, empty containers and both settings of the infinities.
TEST(CliJson, StreamingWriterMatchesTheTreeByteForByte) {
  using namespace zorv::cli;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> nums{0.1, 10, -0.0, 0.0, 1e300, -1e-300, 12.538207704178827, 1e15, 1e16 + 2, 123456.5,
                                 9007199254740992.0, -4.9e-324, 5e-324, 1.7976931348623157e308, 0.0001, 1e-05,
                                 std::nan(""), inf, -inf, -3};
  const std::vector<std::string> texts{"", "plain", "Ard\xe8" "che\t\"x\"", "back\\slash\n\r\b\f",
                                       std::string("nul\0\x01\x1f\x7f", 7), "\xe2\x82\xac euro \xf0\x9f\x8c\x8a",
                                       "\xed\xa0\x80 surrogate", "\xc0\xaf overlong"};
  for (const bool null : {false, true}) {
    setnonfinitenull(null);
    Json tree = Json::object();
    std::string out;
    JsonOut j(out);
    j.object();
    Json list = Json::array();
    j.key("numbers").array();
    for (double v : nums) list.push_back(jnum(v)), j.num(v);
    j.end();
    tree["numbers"] = list;
    Json words = Json::object();
    j.key("texts").object();
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string name = "k" + std::to_string(k) + texts[k];
      words[jstr(name).get<std::string>()] = jstr(texts[k]);
      j.key(name).str(texts[k]);
    }
    j.end();
    tree["texts"] = words;
    j.key("empty").array().end().key("none").object().end().key("flags").array().boolean(true).boolean(false).null();
    j.integer(-9223372036854775807LL).tree(Json{{"id", 18446744073709551615ULL}}).end();
    tree["empty"] = Json::array();
    tree["none"] = Json::object();
    tree["flags"] = {true, false, nullptr, -9223372036854775807LL, {{"id", 18446744073709551615ULL}}};
    j.end();
    EXPECT_EQ(out, jdump(tree)) << "infinities as null: " << null;
  }
  setnonfinitenull(false);
}

// The figure names carry the data file's stem; a write that fails part way (the
// file size limit stands in for a full disk) leaves the figures of the earlier
// run as they were, no temporary file, a message and a non-zero status.
TEST(CliFigures, FullDiskLeavesTheOldFiguresAndSaysSo) {
  if (!guibuild()) GTEST_SKIP() << "built without the window";
  const fs::path dir = freshdir("full");
  const std::string args = "report " + example("us_tx_hill_country.dat") + " --station 2 --dist ev1 --method mom --figures " + dir.string();
  const Result first = clirun::zorv(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const auto before = contents(dir);
  for (const char* name : {"us_tx_hill_country_s2_ev1_mom_plot.png", "us_tx_hill_country_s2_ev1_mom_plot.svg",
                           "us_tx_hill_country_mom_diagram2.png", "us_tx_hill_country_mom_diagram3.svg"})
    ASSERT_EQ(before.count(name), 1u) << name;
  ASSERT_EQ(before.size(), 6u);

  // 8 KiB: smaller than every figure. SIGXFSZ ignored, so the write fails with EFBIG.
  const Result full = sh("trap '' XFSZ; ulimit -f 8; " + std::string(ZORV_BIN) + " " + args);
  EXPECT_NE(full.status, 0);
  EXPECT_NE(full.err.find("cannot write " + dir.string() + "/us_tx_hill_country_"), std::string::npos) << full.err;
  EXPECT_EQ(contents(dir), before);  // byte for byte, and nothing added
}

// Two runs on two files into one folder at the same time: each name is one
// run's, and every file is whole.
TEST(CliFigures, ConcurrentRunsOnTwoFilesLeaveOnlyWholeFiles) {
  if (!guibuild()) GTEST_SKIP() << "built without the window";
  const fs::path dir = freshdir("race");
  const std::string opts = " --station 1 --dist gev,pe3 --method mom,pwm --figures " + dir.string();
  const std::string bin = ZORV_BIN;
  const Result r = sh(bin + " report " + td("uk_thames.dat") + opts + " >/dev/null & p=$!; " + bin + " report " +
                      td("uk_severn.dat") + opts + " >/dev/null; s=$?; wait $p && exit $s");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto files = contents(dir);
  size_t thames = 0, severn = 0;
  for (const auto& [name, bytes] : files) {
    thames += name.rfind("uk_thames_", 0) == 0;
    severn += name.rfind("uk_severn_", 0) == 0;
    if (name.ends_with(".png")) EXPECT_TRUE(wholepng(bytes)) << name;
    else if (name.ends_with(".svg")) EXPECT_TRUE(wholesvg(bytes)) << name;
    else ADD_FAILURE() << "stray file " << name;
  }
  EXPECT_EQ(thames, 16u);  // 4 plots and 2 diagrams per method, each PNG and SVG
  EXPECT_EQ(severn, 16u);
}

// Notices on stderr for what the command line ignores.
TEST(CliNotices, DroppedReturnPeriodsAndPositionsOutsideTheUnitInterval) {
  const std::string f = example("us_tx_hill_country.dat");
  const Result some = clirun::zorv("report " + f + " --T '0.5 1 10 1.1'");
  ASSERT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.err, "zorv: warning: --T: return periods of 1.1 or less get no row, dropped: 0.5, 1, 1.1\n");
  EXPECT_EQ(clirun::zorv("report " + f + " --T 10").out, some.out);
  for (const char* t : {"0.5", "1", "-5"}) {
    const Result none = clirun::zorv("report " + f + " --T " + t);
    EXPECT_EQ(none.status, 2) << t;
    EXPECT_EQ(none.out, "") << t;
    EXPECT_NE(none.err.find("no return period above 1.1"), std::string::npos) << none.err;
  }
  struct Case { const char* opts; bool warns; };
  const Case cases[] = {{"--a 5 --b 1 --method pwm", true}, {"--a -1", true}, {"--b -70", true},
                        {"--a -0.44 --b 0.12", false}, {"--a -0.99 --b 0", false}};
  for (const auto& c : cases) {
    const Result r = clirun::zorv("report " + f + " --station all " + c.opts);
    EXPECT_EQ(r.status, 0) << c.opts << r.err;
    EXPECT_EQ(r.err.find("outside (0, 1)") != std::string::npos, c.warns) << c.opts << ": " << r.err;
  }
  const Result sites = clirun::zorv("compare-sites " + f + " --stations 1,2 --a 5");
  EXPECT_NE(sites.err.find("zorv: warning: --a 5 --b 1 put plotting positions"), std::string::npos) << sites.err;
}

// Decimal-comma locales built for the test with localedef into a folder of its
// own (LOCPATH), so the machine's locale set does not matter.
class CliLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new fs::path(fs::temp_directory_path() / ("zorv_locales_" + std::to_string(::getpid())));
    fs::create_directories(*locales_);
    for (const char* l : {"fr_FR", "de_DE"}) {
      const std::string cmd = "localedef -i " + std::string(l) + " -f UTF-8 " + (*locales_ / l).string() +
                              ".UTF-8 >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) made_.push_back(std::string(l) + ".UTF-8");
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*locales_);
    delete locales_;
  }
  static std::string env(const std::string& locale) {
    return "env LOCPATH=" + locales_->string() + " LC_ALL=" + locale + " LANG=" + locale + " ";
  }
  static inline fs::path* locales_ = nullptr;
  static inline std::vector<std::string> made_;
};

TEST_F(CliLocale, ReportJsonAndFiguresAreTheSameBytesAsInTheCLocale) {
  if (made_.empty()) GTEST_SKIP() << "no decimal-comma locale could be built (localedef and the locales package)";
  const std::string bin = ZORV_BIN;
  const std::string f = td("uk_thames.dat");
  const std::vector<std::string> runs = {
      "report " + f + " --station 3 --dist gev,pe3,ln3 --method pwm,mom --a -0.44 --b 0.12 --T '1 2.5 10 100'",
      "report " + f + " --station 3 --dist gev,glg --method all --json",
      "compare-sites " + f + " --stations 1,2,3 --dist gev --method pwm --a 7"};
  for (const std::string& run : runs) {
    const fs::path cdir = freshdir("c");
    const Result c = sh(env("C") + bin + " " + run + " --figures " + cdir.string());
    ASSERT_TRUE(c.status == 0 || c.status == 2) << run << c.err;
    if (c.status == 2) GTEST_SKIP() << "built without the window";
    for (const std::string& l : made_) {
      SCOPED_TRACE(l + ": " + run);
      const fs::path dir = freshdir(l);
      // The locale is really in force: the C library writes a decimal comma.
      EXPECT_EQ(sh(env(l) + "printf '%.1f' 2.5").out, "2,5");
      const Result r = sh(env(l) + bin + " " + run + " --figures " + dir.string());
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      const auto want = contents(cdir), got = contents(dir);
      EXPECT_EQ(got.size(), want.size());
      for (const auto& [name, bytes] : want) EXPECT_TRUE(got.count(name) && got.at(name) == bytes) << name;
    }
    if (run.find("--json") != std::string::npos) {
      for (const auto& line : c.lines()) EXPECT_TRUE(zorv::cli::Json::accept(line)) << line;
    }
  }
}
