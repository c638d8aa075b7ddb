// The manual page keeps up with the help text: every command and option that
// 'zorv --help' (or 'zorv COMMAND --help', where a command has its own) names
// is described in packaging/zorv.1.in. The page may say more than the help.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "run.hpp"

namespace {

// The page as text: font changes dropped, escaped hyphens and quotes plain.
std::string pagetext() {
  std::string t = slurp(ZORV_MANPAGE);
  t = std::regex_replace(t, std::regex(R"(\\f[BIRP])"), "");
  t = std::regex_replace(t, std::regex(R"(\\-)"), "-");
  t = std::regex_replace(t, std::regex(R"(\\\(dq)"), "\"");
  return t;
}

// The part of the page under a .SH heading.
std::string section(const std::string& page, const std::string& name) {
  const size_t start = page.find(".SH " + name);
  if (start == std::string::npos) return {};
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// Options named in a help text: -x or --name after a space, comma, bracket or bar.
std::set<std::string> options(const std::string& help) {
  std::set<std::string> o;
  const std::regex re(R"((?:^|[\s,\[(|])(--?[A-Za-z][A-Za-z0-9-]*))");
  for (std::sregex_iterator k(help.begin(), help.end(), re), end; k != end; ++k) o.insert((*k)[1]);
  return o;
}

// Commands named in the help text, in either layout: usage lines "zorv NAME ...",
// or an indented list under a "Subcommands:" or "Commands:" heading.
std::set<std::string> commands(const std::string& help) {
  std::set<std::string> c;
  std::istringstream in(help);
  bool list = false;
  // A list item is indented a little; a wrapped description much more.
  const std::regex usage(R"(^\s*(?:[Uu]sage:)?\s*zorv ([a-z][a-z0-9-]*)\b)"), item(R"(^ {1,4}([a-z][a-z0-9-]*)(\s|$))"),
      heading(R"(^(Sub)?[Cc]ommands:)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, usage)) c.insert(m[1]);
    if (list && std::regex_search(l, m, item)) c.insert(m[1]);
    if (l.empty() || l[0] != ' ') list = std::regex_search(l, heading);
  }
  return c;
}

bool hasword(const std::string& text, const std::string& word) {
  const std::string w = std::regex_replace(word, std::regex(R"([-\[\]\\^$.|?*+(){}])"), R"(\$&)");
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + w + "($|[^A-Za-z0-9-])"));
}

TEST(ManualPage, DescribesEveryCommandAndOptionOfTheHelp) {
  const Result help = zorv("--help");
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string page = pagetext(), described = section(page, "COMMANDS");
  ASSERT_FALSE(described.empty()) << "no COMMANDS section in " << ZORV_MANPAGE;

  const std::set<std::string> cmds = commands(help.out);
  ASSERT_FALSE(cmds.empty()) << "no command found in the help text:\n" << help.out;
  std::set<std::string> opts = options(help.out);
  for (const auto& c : cmds) {
    EXPECT_TRUE(hasword(described, c)) << "command '" << c << "' is not described in the manual page";
    // A command with a help text of its own lists its options there.
    const Result own = zorv(c + " --help");
    if (own.status == 0) opts.merge(options(own.out));
  }
  ASSERT_FALSE(opts.empty()) << "no option found in the help text:\n" << help.out;
  for (const auto& o : opts) EXPECT_TRUE(hasword(page, o)) << "option '" << o << "' is not in the manual page";
}

TEST(ManualPage, ParsersFindWhatTheyShould) {
  // Both help layouts the command line has had or may have.
  const std::string plain =
      "usage: zorv                    open the main window\n"
      "       zorv load FILE          the lines\n"
      "  --station N|all            station position\n"
      "  --a A  --b B               plotting position\n";
  EXPECT_EQ(commands(plain), (std::set<std::string>{"load"}));
  EXPECT_EQ(options(plain), (std::set<std::string>{"--station", "--a", "--b"}));
  const std::string sub =
      "Usage: zorv [OPTIONS] [SUBCOMMAND]\n\nOptions:\n  -h,--help   Print this help message\n"
      "  --version   Display program version\n\nSubcommands:\n  report      station reports\n"
      "  fit-test    both tests, non-zero\n"
      "              and a description wrapped\n";
  EXPECT_EQ(commands(sub), (std::set<std::string>{"report", "fit-test"}));
  EXPECT_EQ(options(sub), (std::set<std::string>{"-h", "--help", "--version"}));
  EXPECT_TRUE(hasword("a --dist b", "--dist"));
  EXPECT_FALSE(hasword("a --dists b", "--dist"));
}

TEST(ManualPage, VersionIsTheProjectVersion) {
  const Result v = zorv("--version");
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, std::string("zorv ") + ZORV_VERSION + "\n");
  EXPECT_NE(slurp(ZORV_MANPAGE).find("\"zorv @PROJECT_VERSION@\""), std::string::npos);
}

}  // namespace
