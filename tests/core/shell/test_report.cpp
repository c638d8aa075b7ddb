// The report writer (kformat, klines, kprint) and the report file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/report.hpp"

namespace zorv {
namespace {

namespace fs = std::filesystem;

// One row of the tables below. `args` is a list of KArg, each of which may hold a number, a text,
// a vector or a matrix, so a single row can mix them.
struct FormatCase {
  const char* name;
  std::string format;
  std::vector<KArg> args;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failing row
// is reported by its name. It has to stay in the namespace of FormatCase to be found.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The four suites instantiated below all feed this one fixture, and so run the same single check.
class KformatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KformatTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(kformat(c.format, c.args), c.expected);
}

// The comma initializer fills row by row, giving rows 1 2 3 and 4 5 6. Reading the matrix by
// columns yields 1 4 2 5 3 6, so the layout case that uses it can tell column order from row
// order.
Matrix twobythree() {
  Matrix m(2, 3);
  m << 1, 2, 3,
       4, 5, 6;
  return m;
}

// Formats are written as the callers write them: "\\n" is the two characters
// backslash and n, which the writer turns into a line feed.
INSTANTIATE_TEST_SUITE_P(
    Numbers, KformatTest,
    ::testing::Values(
        FormatCase{"fixed_width", "%6.2f", {2.5}, "  2.50"},
        FormatCase{"integer", "%d", {1001.0}, "1001"},
        FormatCase{"integer_i", "%i", {-7.0}, "-7"},
        FormatCase{"integer_precision", "%.3d", {5.0}, "005"},
        FormatCase{"six_decimals", "%12.6f", {1.0}, "    1.000000"},
        FormatCase{"short_fixed", "%.2f", {-0.125}, "-0.12"},
        FormatCase{"three_decimals", "%5.3f|%4.3f", {0.5, 0.0421}, "0.500|0.042"},
        FormatCase{"exponent", "%.3e %E", {12346.0, 0.5}, "1.235e+04 5.000000E-01"},
        FormatCase{"general", "%g %G %g", {0.0001, 1e-5, 123456789.0}, "0.0001 1E-05 1.23457e+08"},
        FormatCase{"flags", "[%+d][% d][%-5d][%05.1f][%#.0f]", {5.0, 5.0, 42.0, 2.5, 3.0},
                   "[+5][ 5][42   ][002.5][3.]"},
        FormatCase{"hex_octal", "%x %#X %o", {255.0, 255.0, 8.0}, "ff 0XFF 10"},
        FormatCase{"unsigned", "%u", {12.0}, "12"},
        FormatCase{"character", "%c%c", {72.0, 105.0}, "Hi"},
        FormatCase{"integer_of_fraction_is_exponential", "%d|%.2d", {1.5, 2.5},
                   "1.500000e+00|2.50e+00"},
        FormatCase{"integer_beyond_64_bits", "%d", {1e20}, "100000000000000000000"},
        FormatCase{"quantile_row", " %6.2f %8.2f %13.2f %13.2f %13.2f %13.2f \\n",
                   {100.0, 1.0, 512.345, 498.0, NaN, 33.333},
                   " 100.00     1.00        512.35        498.00           NaN         33.33 \n"},
        // A value too wide for its column widens the field as printf does:
        // a report number never loses digits to its column.
        FormatCase{"wide_parameter_keeps_its_digits", "[%12.6f]", {-22008.503187}, "[-22008.503187]"},
        FormatCase{"absurd_quantile_keeps_its_digits", "[%13.2f]", {-3.5e40},
                   "[-34999999999999999249862370072569072058368.00]"},
        FormatCase{"small_overflow_stays_fixed", "[%6.2f]", {1234.567}, "[1234.57]"},
        FormatCase{"wide_integer_in_a_field", "[%8d]", {1e25}, "[10000000000000000905969664]"}));

// Non-finite values are spelled NaN, Inf and -Inf whatever the conversion, unlike printf's lower
// case. Width and the minus flag still apply, while precision has no effect and the zero flag pads
// with blanks: "%05d" of NaN gives two blanks and then NaN. The row with eleven conversions of
// width 4 covers the numeric ones as well as %c and %s.
INSTANTIATE_TEST_SUITE_P(
    NonFinite, KformatTest,
    ::testing::Values(
        FormatCase{"nan_right_aligned", "%13.2f", {NaN}, "          NaN"},
        FormatCase{"minus_inf", "%13.2f", {-Inf}, "         -Inf"},
        FormatCase{"inf_no_width", "%f", {Inf}, "Inf"},
        FormatCase{"left_aligned", "[%-6.1f]", {Inf}, "[Inf   ]"},
        FormatCase{"zero_flag_pads_blanks", "[%05d]", {NaN}, "[  NaN]"},
        FormatCase{"every_conversion", "%4d%4i%4u%4e%4E%4g%4G%4x%4c%4s%4F",
                   {NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN},
                   " NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN NaN"},
        FormatCase{"minus_inf_as_integer", "%6d", {-Inf}, "  -Inf"}));

// Escapes and percent signs are interpreted in the format only; a text argument passes through
// untouched, even when it contains "%d" or a backslash and n. Width counts characters, not bytes:
// the accented word is 5 bytes but 3 characters in UTF-8, so "%5s" puts two blanks before it. A
// number under %s comes out in the general form of %g, and a text under %d or %f is written as
// text.
INSTANTIATE_TEST_SUITE_P(
    Texts, KformatTest,
    ::testing::Values(
        FormatCase{"text_whole", "Region Name: %s\\n", {std::string("North Coast")},
                   "Region Name: North Coast\n"},
        FormatCase{"percent_in_text_is_verbatim", "%s", {std::string("100%% wet %d \\n %s")},
                   "100%% wet %d \\n %s"},
        FormatCase{"verdict", "Chi-Square %6.2f %4.3f  %s\\n",
                   {3.25, 0.5, std::string("Accepted at 95% level")},
                   "Chi-Square   3.25 0.500  Accepted at 95% level\n"},
        FormatCase{"text_width", "[%8s][%-8s][%.3s]",
                   {std::string("abc"), std::string("abc"), std::string("abcdef")},
                   "[     abc][abc     ][abc]"},
        FormatCase{"width_counts_characters", "[%5s]", {std::string("\xC3\xA9t\xC3\xA9")},
                   "[  \xC3\xA9t\xC3\xA9]"},
        FormatCase{"number_as_text_is_general", "%s %s %s", {2.5, 1001.0, 1e-7}, "2.5 1001 1e-07"},
        FormatCase{"text_under_numeric_conversion", "[%5d][%f]", {std::string("ab"), std::string("x")},
                   "[   ab][x]"},
        FormatCase{"site_line", "\\n  site: %d %s distribution %s\\n",
                   {1001.0, std::string("GEV   "), std::string("Rejected at 95% level")},
                   "\n  site: 1001 GEV    distribution Rejected at 95% level\n"}));

// Vectors and matrices are flattened into one stream of values, and the format is reused until
// that stream is empty. With 1, 2, 3 under "%d and %d\n", the first pass writes "1 and 2", the
// second writes "3 and " and stops at the conversion that has no value left. A format without
// conversions takes no values, so it is written once; repeating it while values remain would never
// end.
INSTANTIATE_TEST_SUITE_P(
    Layout, KformatTest,
    ::testing::Values(
        FormatCase{"escapes", "a\\tb\\\\c\\n", {}, "a\tb\\c\n"},
        FormatCase{"real_line_feed_passes", "a\nb\tc", {}, "a\nb\tc"},
        FormatCase{"unknown_escape_kept", "\\q\\", {}, "\\q\\"},
        FormatCase{"escaped_backslash_before_n", "\\\\n", {}, "\\n"},
        FormatCase{"double_percent", "100%% of %d%%", {3.0}, "100% of 3%"},
        FormatCase{"lone_percent_is_text", "Accepted at 95% level; 50%", {}, "Accepted at 95% level; 50%"},
        FormatCase{"format_repeats", "%d,", {Vec{1, 2, 3}}, "1,2,3,"},
        FormatCase{"repeat_joins_without_separator", "<%d %d>", {1.0, 2.0, 3.0, 4.0}, "<1 2><3 4>"},
        FormatCase{"runs_out_mid_format", "%d and %d\\n", {1.0, 2.0, 3.0}, "1 and 2\n3 and "},
        FormatCase{"no_values_ends_before_first_conversion", "\\nStation: %d\\n", {}, "\nStation: "},
        FormatCase{"no_conversion_output_once", "abc\\n", {1.0, 2.0}, "abc\n"},
        FormatCase{"matrix_column_by_column", "%g ", {twobythree()}, "1 4 2 5 3 6 "},
        FormatCase{"arguments_in_order", "%g %g %s %g|",
                   {1.0, Vec{2, 3}, std::string("t"), Matrix(Matrix::Constant(1, 1, 4.0))}, "1 2 3 t|4 "},
        FormatCase{"empty_vector_contributes_nothing", "%d %d", {Vec{}, 7.0, Vec{}, 8.0}, "7 8"},
        FormatCase{"empty_format", "", {1.0}, ""}));

// These formats have no agreed output, so only survival and a bounded size are checked. The
// arguments supply a number, a text, a NaN and an infinity, so that different kinds of value meet
// the broken conversions.
TEST(Kformat, MalformedFormatsDoNotCrash) {
  for (const char* f : {"%", "%-", "%.", "%5", "%#", "%.f", "%999999999999d", "%.999999999999f", "\\", "%%%"}) {
    std::string out = kformat(f, {1.0, std::string("x"), Vec{NaN, -Inf}});
    // Two of the formats ask for a width or precision of 999999999999. The bound shows that such a
    // request is cut down and not turned into a string of that length.
    EXPECT_LT(out.size(), 100000u) << f;
  }
  // A huge width still writes the value at the end of its field.
  std::string wide = kformat("%999999999999d", {1.0});
  // This must be fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.back(), '1');
  // The first character that is not a blank is also the last one, so the field holds padding
  // followed by the single digit 1.
  EXPECT_EQ(wide.find_first_not_of(' '), wide.size() - 1);
}

// Numbers are written as the C library's printf writes them, whatever path a
// conversion takes: every width, precision and flag over values from the
// subnormals to the largest double, both zeros and halfway cases.
TEST(Kformat, NumbersMatchPrintf) {
  // The values 0.5, 2.5 and 0.125 are exact in binary, so they are true ties when cut to fewer
  // digits. 4.9e-324 is the smallest subnormal. Negative zero keeps its sign under %f, but not
  // under %d, where the expected text is made from an integer.
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 0.125, 1.0 / 3, -2.0 / 3, 123456.789, 9.9999995,
                           0.00001234, 1e-300, 4.9e-324, 1e15, 1.2345e16, 1e22, 1.7976931348623157e308,
                           -8.25e-5, 999999.5, 0.0009765625, 42.0};
  // Several left-aligned formats end in a bar so that trailing blanks can be seen when a
  // comparison fails. The loop below recognises the kind of conversion by looking for the letters
  // d and s anywhere in the string, so a format added here must not contain them as plain text.
  const char* formats[] = {"%f",   "%.0f",  "%.1f",  "%8.3f", "%-10.2f|", "%12.0f", "%.17f", "%.60f", "%e",
                           "%.0e", "%.3e",  "%14.6e", "%-12.2e|", "%g",   "%.1g",  "%.0g",  "%.15g", "%10g",
                           "%-9g|", "%.17g", "%+.2f", "% e",  "%08.2f", "%#g",  "%E",   "%G",   "%s",   "%8s|",
                           "%d",   "%5d",   "%-6d|",  "%+d",  "%03d",  "%.3d"};
  for (const char* f : formats)
    for (double v : values) {
      // printf reads an integer for %d while kformat is given a double, so these formats need
      // their own route to the expected text.
      const bool integer = std::strchr(f, 'd') != nullptr;
      if (integer && v != std::floor(v)) continue;  // a fraction under %d is written as %e
      // The cast to long long below is undefined for values outside its range. The limit lies just
      // under 2^63, about 9.223e18, so 1.2345e16 is still compared while 1e22 is skipped.
      if (integer && std::abs(v) >= 9.2e18) continue;
      // The longest result is the largest double under "%.60f": 309 digits, a point and 60
      // decimals, 370 characters in all, so nothing is truncated.
      char want[800];
      std::string cf = f;
      // printf cannot take a double under %s, so the expected text comes from %g, the form kformat
      // uses for a number written as text. The letter is last in "%s" but next to last in "%8s|",
      // hence the two positions.
      if (std::strchr(f, 's')) cf.back() == '|' ? cf.replace(cf.size() - 2, 1, "g") : cf.replace(cf.size() - 1, 1, "g");
      if (integer) {
        // Turns "%-6d|" into "%-6lld|", to match the long long passed on the next line.
        cf.insert(cf.find('d'), "ll");
        std::snprintf(want, sizeof want, cf.c_str(), static_cast<long long>(v));
      } else {
        std::snprintf(want, sizeof want, cf.c_str(), v);
      }
      EXPECT_EQ(kformat(f, {v}), want) << f << " of " << v;
    }
}

// Only a line feed completes a line. "abc\ndef" yields just "abc", two line feeds yield two empty
// lines, and a carriage return stays as part of its line.
TEST(Klines, SplitsAtLineFeedsAndDropsTheRest) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"\n\n", {"", ""}},
      {"abc", {}},
      {"abc\ndef", {"abc"}},
      {"a\nb\n", {"a", "b"}},
      {"\nStation: 1001\n", {"", "Station: 1001"}},
      {"a\r\nb", {"a\r"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(klines(c.text), c.lines) << c.text;
}

TEST(Kprint, AppendsCompleteLines) {
  ReportList list;
  kprint(list, "\\nStation: %d\\n", {1001.0});
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"", "Station: 1001"}));

  // Four values meet a format with two conversions, so the format runs twice and one call appends
  // two lines after those already in the list.
  kprint(list, " At-Site    %12.6f    %12.6f \\n", {Vec{1, 2, 3, 4}});
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"", "Station: 1001",
                                                     " At-Site        1.000000        2.000000 ",
                                                     " At-Site        3.000000        4.000000 "}));
}

// Each call stands alone: "def" from the second call is lost and does not become the start of
// "ghi". A caller must therefore end its text with a line feed for the last line to be kept.
TEST(Kprint, TextWithoutLineFeedIsNotCarriedOver) {
  ReportList list;
  kprint(list, "abc");
  EXPECT_EQ(list.size(), 0u);
  kprint(list, "abc\\ndef");
  kprint(list, "ghi\\n");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"abc", "ghi"}));
  kprint(list, "\\n\\n");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"abc", "ghi", "", ""}));
}

TEST(Kprint, ReachesAnySink) {
  // Stores the argument of each append separately, so the test can tell one call with two lines
  // from two calls with one line each.
  struct Recorder : ReportSink {
    std::vector<std::vector<std::string>> calls;
    void append(const std::vector<std::string>& lines) override { calls.push_back(lines); }
  } rec;
  kprint(rec, "%d\\n", {Vec{1, 2}});
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0], (std::vector<std::string>{"1", "2"}));
}

// Only the last path component counts, so the dot in "flood.d" does not stop the extension from
// being added. A leading dot marks a hidden name and is no extension, while a trailing dot, as in
// "report.", counts as one and leaves the name unchanged.
TEST(Reportname, AddsExtensionOnlyWhenTheFileNameHasNone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report", "report.zrv"},
      {"report.txt", "report.txt"},
      {"report.zrv", "report.zrv"},
      {"/home/u/flood.d/report", "/home/u/flood.d/report.zrv"},
      {"/tmp/a.b.c", "/tmp/a.b.c"},
      {".hidden", ".hidden.zrv"},
      {"dir/.hidden", "dir/.hidden.zrv"},
      {"report.", "report."},
  };
  for (const auto& [chosen, expected] : cases) EXPECT_EQ(reportname(chosen), expected) << chosen;
}

// A file that cannot be opened gives an empty string, the same as an empty file. A test that
// expects empty content has to check separately that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates what was there. The stream is flushed and closed on return, so the bytes can be read
// back right away.
void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Gives each test a new folder of its own, so entries() can prove that a save left nothing behind
// except the report.
class SavereportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zorv-report-XXXXXX").string();
    // mkdtemp overwrites the X characters in the string itself, so `dir_` may only be set after
    // the call. A fatal failure here keeps the test body from running.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full access again in case a test took it away, as the removal needs it. The
    // error_code overloads report trouble without throwing out of the teardown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Sorted because directory iteration has no defined order. Names that start with a dot are
  // listed too, so a hidden temporary file would show up.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(SavereportTest, WritesEveryLineWithOneLineFeed) {
  ReportList list;
  kprint(list, "Klomogorov-Smirnov   %6.2f                 %4.3f            %s\\n",
         {0.5, 0.25, std::string("Accepted at 95% level")});
  kprint(list, "\\n\\tend\\n");
  SaveResult r = savereport((dir_ / "report").string(), list.lines());
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.path, (dir_ / "report.zrv").string());
  EXPECT_EQ(slurp(r.path),
            "Klomogorov-Smirnov     0.50                 0.250            Accepted at 95% level\n"
            "\n\tend\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.zrv"});
}

TEST_F(SavereportTest, KeepsAGivenExtensionAndWritesEmptyLists) {
  SaveResult r = savereport((dir_ / "out.txt").string(), {});
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.path, (dir_ / "out.txt").string());
  // Needed beside the content check, which a missing file would pass as well.
  EXPECT_TRUE(fs::exists(dir_ / "out.txt"));
  EXPECT_EQ(slurp(dir_ / "out.txt"), "");
}

TEST_F(SavereportTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const fs::path target = dir_ / "report.zrv";
  // The old file is 5001 bytes and the new text only 7, so leftovers of the old content would be
  // noticed.
  spit(target, std::string(5000, 'x') + "\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  SaveResult r = savereport(target.string(), {"short", ""});
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(slurp(target), "short\n\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), std::vector<std::string>{"report.zrv"});
}

// The text comes to 208890 bytes, enough to need more than one pass through a buffer of ordinary
// size, so lost or repeated pieces would show.
TEST_F(SavereportTest, ManyLinesArriveWhole) {
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("line " + std::to_string(i));
    expected += lines.back() + "\n";
  }
  SaveResult r = savereport((dir_ / "big.zrv").string(), lines);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(slurp(dir_ / "big.zrv"), expected);
}

// The folder is not created on the way. The result still carries the full name with its extension,
// so a caller can tell the user which file was meant.
TEST_F(SavereportTest, MissingFolderFailsWithTheReason) {
  SaveResult r = savereport((dir_ / "nowhere" / "report").string(), {"a"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.path, (dir_ / "nowhere" / "report.zrv").string());
  EXPECT_EQ(r.reason, std::strerror(ENOENT));
  EXPECT_TRUE(entries().empty());
}

TEST_F(SavereportTest, TargetThatIsAFolderIsLeftAlone) {
  const fs::path target = dir_ / "report.zrv";
  fs::create_directory(target);
  spit(target / "inside", "keep\n");
  SaveResult r = savereport(target.string(), {"a"});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(slurp(target / "inside"), "keep\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.zrv"});
}

// A write that fails part way (here: the file size limit) must not touch the
// file being replaced nor leave the partial copy behind.
TEST_F(SavereportTest, FailedWriteLeavesExistingFileByteIdentical) {
  const fs::path target = dir_ / "report.zrv";
  const std::string before = "old report\nsecond line\n";
  spit(target, before);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
  // with EFBIG, the reason checked below.
  auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process can raise it again up to the
  // hard limit. The report is 100 lines of 51 bytes, 5100 in all, so the write breaks off after it
  // has begun.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveResult r = savereport(target.string(), std::vector<std::string>(100, std::string(50, 'y')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the handler are both put back before the first check, because the limit holds
  // for the whole process and would also hit files written by the test runner.
  std::signal(SIGXFSZ, oldhandler);

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, std::strerror(EFBIG));
  EXPECT_EQ(slurp(target), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"report.zrv"});
}

}  // namespace
}  // namespace zorv
