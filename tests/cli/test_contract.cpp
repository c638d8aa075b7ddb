// The rules every command shares: help, station selection, return periods,
// family codes, seeds, threads, checked output, progress, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/framework.hpp"
#include "run.hpp"

using nlohmann::json;
using zorv::cli::UsageError;

namespace {

// The framework header brings in a namespace called zorv, so the function of the same name is
// reached through clirun here.
Result z(const std::string& args) { return clirun::zorv(args); }

std::string td(const char* name) { return std::string(ZORV_TEST_DATA) + "/" + name; }

// Runs zorv through sh with a prefix (a ulimit) and stdout to a target.
Result shell(const std::string& prefix, const std::string& args, const std::string& target) {
  // Standard error goes to a file of its own, because standard output is sent to the target under
  // test. The out field of the result therefore stays empty.
  const fs::path e = fs::temp_directory_path() / ("zorv_contract_err_" + std::to_string(::getpid()));
  // exec replaces the shell with the program, so a limit set in the prefix applies to it and the
  // status is its own. The whole command sits in single quotes, so neither prefix nor args may
  // contain one.
  const std::string cmd =
      "sh -c '" + prefix + " exec " + std::string(ZORV_BIN) + " " + args + " >" + target + " 2>" + e.string() + "'";
  Result r;
  const int w = std::system(cmd.c_str());
  // WEXITSTATUS has a meaning only after a normal exit. Any other ending becomes -1, which matches
  // no status the tests expect.
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.err = slurp(e);
  return r;
}

// The most threads the process had at once, polled from /proc while it runs.
int peakthreads(const std::vector<std::string>& args) {
  // The program is started directly and not through a shell, so pid is the program itself and its
  // /proc entry lists its own threads.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // execv wants a null-terminated array of char pointers. They point into args, which stays
    // alive in the child until the exec.
    std::vector<char*> argv{const_cast<char*>(ZORV_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZORV_BIN, argv.data());
    ::_exit(127);
  }
  // The peak is sampled about every 2 ms, so callers give the program enough work to be seen at
  // it.
  int peak = 0, status = 0;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // With WNOHANG, waitpid returns 0 while the child still runs. The call that ends the loop on its
  // exit also reaps it and fills in status.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::error_code ec;
    int n = 0;
    // Each entry under task is one thread. The error_code forms are used because the directory can
    // vanish when the child exits between the wait and the listing, and that must not throw.
    for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    peak = std::max(peak, n);
    ::usleep(2000);
  }
  // EXPECT is needed here, since the ASSERT macros return without a value and do not compile in a
  // function that returns an int.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return peak;
}

}  // namespace

TEST(CliContract, EveryCommandAnswersHelpWithItsOptionsAndTheExitStatuses) {
  const Result all = z("--help");
  ASSERT_EQ(all.status, 0);
  for (const char* want : {"zorv FILE", "exit status", "--json", "--csv", "--threads", "id:"})
    EXPECT_NE(all.out.find(want), std::string::npos) << want;
  // The third form puts help after a file name and an option that compare-dists does not take.
  // Help must win over any complaint about the rest of the line.
  for (const char* c : {"load", "report", "compare-dists", "compare-sites", "fit-test", "region"})
    for (const char* h : {" --help", " -h", " x.dat --dist gev --help"}) {
      const Result r = z(std::string(c) + h);
      EXPECT_EQ(r.status, 0) << c << h << r.err;
      // rfind with position 0 is a prefix test: the usage line has to open the output and name the
      // command that was asked.
      EXPECT_EQ(r.out.rfind(std::string("usage: zorv ") + c + " ", 0), 0u) << c << h;
      EXPECT_NE(r.out.find("exit status"), std::string::npos) << c;
      EXPECT_TRUE(r.err.empty()) << c;
    }
}

TEST(CliContract, StationSelection) {
  // The first two identifiers differ only by a leading zero, so a purely numeric comparison could
  // not tell them apart.
  const std::vector<std::string> ids{"01134500", "1134500", "39001", "7"};
  struct Case {
    const char* text;
    std::vector<int> want;
  };
  // In id:7,2,id:39001 the identifier 7 is the fourth entry, the bare 2 is a position and 39001 is
  // the third entry, which gives 4, 2, 3.
  const Case cases[] = {
      {"3", {3}},
      {"id:01134500", {1}},          // the text as written, leading zeros kept
      {"id:1134500", {2}},
      {"id:039001", {3}},            // a number where no text matches
      {"id:7,2,id:39001", {4, 2, 3}},
      {"2 4", {2, 4}},               // blanks as commas
      {"3,all", {3, 1, 2, 4}},       // repeats once, in the order given
  };
  for (const Case& c : cases) EXPECT_EQ(zorv::cli::selectstations(c.text, ids), c.want) << c.text;
  // With four stations, positions 0 and 5 fall just outside the range. Text that selects nothing,
  // such as an empty string or a lone comma, is an error and not an empty selection.
  for (const char* bad : {"0", "5", "1.5", "x", "id:", "id:8", "", ",", "-1", "99999999999"})
    EXPECT_THROW(zorv::cli::selectstations(bad, ids), UsageError) << bad;

  // End to end: an identifier and a position name the same station.
  const std::string f = example("us_mi_southwest.dat");
  // Identifier 4096515 is at position 3 in this file. Equal output shows that the way a station
  // was named leaves no trace in the report, and that the order asked for is kept.
  const Result byid = z("report " + f + " --station id:4096515,1 --json");
  const Result bypos = z("report " + f + " --station 3,1 --json");
  ASSERT_EQ(byid.status, 0) << byid.err;
  EXPECT_EQ(byid.out, bypos.out);
  ASSERT_EQ(byid.lines().size(), 2u);
  EXPECT_EQ(json::parse(byid.lines()[0])["station"], 4096515);
  const Result sites = z("fit-test " + f + " --station id:4096515,2 --json");
  ASSERT_EQ(sites.lines().size(), 2u) << sites.err;
  EXPECT_EQ(json::parse(sites.lines()[0])["position"], 2);  // the chooser's ascending order
}

TEST(CliContract, OneReturnPeriodRuleForEveryCommand) {
  std::ostringstream notice;
  // Commas and blanks both separate periods. The limit itself is dropped too: 1.1 goes along with
  // 1.05, which leaves 10 and 200.
  EXPECT_EQ(zorv::cli::returnperiods("1.05, 10 1.1 200", notice), (std::vector<double>{10, 200}));
  EXPECT_NE(notice.str().find("dropped: 1.05, 1.1\n"), std::string::npos) << notice.str();
  // A lone 1.05 is refused, although beside a usable period it is merely dropped with a notice.
  for (const char* bad : {"", "ten", "1.05", "10 2e9", "10 nan", "10 inf"}) {
    std::ostringstream err;
    EXPECT_THROW(zorv::cli::returnperiods(bad, err), UsageError) << bad;
  }
  const std::string f = example("us_mi_southwest.dat");
  for (const std::string& cmd : {"report " + f, "region " + f + " --nsim 20"}) {
    const Result r = z(cmd + " --T \"1.05 10\" --json");
    ASSERT_EQ(r.status, 0) << cmd << r.err;
    EXPECT_NE(r.err.find("return periods of 1.1 or less get no row, dropped: 1.05"), std::string::npos) << cmd;
    const json j = json::parse(r.out);
    // The region command nests its quantiles under growth, while the report has them at the top
    // level.
    const json& rows = j.contains("growth") ? j["growth"]["quantiles"] : j["quantiles"];
    ASSERT_EQ(rows.size(), 1u) << cmd;
    EXPECT_EQ(rows[0]["T"], 10);
    EXPECT_EQ(rows[0]["P"], 10);
    // An option given with an empty value is refused. It does not count as absent, so no default
    // steps in.
    for (const char* empty : {" --T \"\"", " --dist \"\""}) {
      const Result e = z(cmd + empty);
      EXPECT_EQ(e.status, 2) << cmd << empty;
      EXPECT_TRUE(e.out.empty()) << cmd << empty;
    }
  }
}

TEST(CliContract, FamilyCodesInBothSpellings) {
  // Each row gives the text as typed, its catalogue code and its regional code. An empty code
  // means there is none in that spelling: ev1 has no regional one, and xyz has neither.
  for (const auto& [text, catalogue, regional] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"glo", "glg", "glo"},
                                                                        {"GLG", "glg", "glo"},
                                                                        {"gpa", "par", "gpa"},
                                                                        {"par", "par", "gpa"},
                                                                        {"gno", "ln3", "gno"},
                                                                        {"Ln3", "ln3", "gno"},
                                                                        {"pe3", "pe3", "pe3"},
                                                                        {"ev1", "ev1", ""},
                                                                        {"xyz", "", ""}}) {
    EXPECT_EQ(zorv::cli::cataloguecode(text), catalogue) << text;
    EXPECT_EQ(zorv::cli::regionalcode(text), regional) << text;
  }
  const std::string f = example("us_mi_southwest.dat");
  // The two runs differ only in spelling and must print the same text, so the report shows a
  // family under one code however it was typed.
  EXPECT_EQ(z("report " + f + " --dist glo,gpa --method pwm").out, z("report " + f + " --dist glg,par --method pwm").out);
  const Result r = z("region " + f + " --nsim 20 --dist glg --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // The region command answers in the regional spelling, so glg comes back as glo.
  EXPECT_EQ(json::parse(r.out)["growth"]["dist"], "glo");
}

TEST(CliContract, SeedsAreWholeNumbersFrom0To2To64Minus1Everywhere) {
  const std::string f = example("us_mi_southwest.dat");
  for (const std::string& cmd : {"report " + f + " --ci bootstrap --B 100", "region " + f + " --nsim 20"}) {
    // The first value is 2^64, one more than the largest seed. Exponents, signs, hexadecimal,
    // fractions and an empty value are refused too, with a message that states the limit.
    for (const char* bad : {"18446744073709551616", "1e23", "-5", "\"\"", "0x10", "7.5"}) {
      const Result r = z(cmd + " --seed " + bad);
      EXPECT_EQ(r.status, 2) << cmd << " --seed " << bad;
      EXPECT_NE(r.err.find("2^64 - 1"), std::string::npos) << r.err;
    }
    // The largest seed must come back digit for digit. A detour through a double would show here,
    // because 2^64 - 1 rounds to 2^64 there.
    const Result top = z(cmd + " --seed 18446744073709551615 --json");
    ASSERT_EQ(top.status, 0) << cmd << top.err;
    const json j = json::parse(top.lines().at(0));
    // The report keeps its seed with the interval under ci, and the region keeps it at the top
    // level.
    EXPECT_EQ((j.contains("ci") ? j["ci"]["seed"] : j["seed"]).get<std::uint64_t>(), 18446744073709551615u);
  }
}

TEST(CliContract, OneThreadIsOneThreadForIntervalsAndSimulations) {
  const std::string f = example("us_mi_southwest.dat");
  // A peak of 1 counts the main thread, so the work has to be done there without even one helper
  // thread.
  EXPECT_EQ(peakthreads({"report", f, "--station", "all", "--ci", "bootstrap", "--B", "400", "--threads", "1"}), 1);
  EXPECT_EQ(peakthreads({"region", f, "--nsim", "2000", "--threads", "1"}), 1);
  // 0, as absent, is every core; the output is the same.
  const Result zero = z("report " + f + " --station all --ci bootstrap --B 200 --threads 0 --json");
  ASSERT_EQ(zero.status, 0) << zero.err;
  // Equal output means the bootstrap results do not depend on how many threads shared the work.
  EXPECT_EQ(zero.out, z("report " + f + " --station all --ci bootstrap --B 200 --threads 1 --json").out);
}

// A failed write to standard output is an error, whatever the command and however it fails.
TEST(CliContract, FailedWritesToStandardOutputExitWithStatus1) {
  const std::string f = example("us_mi_southwest.dat");
  const fs::path big = fs::temp_directory_path() / ("zorv_contract_out_" + std::to_string(::getpid()));
  const std::string commands[] = {"report " + f + " --station all --dist gev,pe3 --json",
                                  "report " + f + " --station all --dist gev,pe3 --csv",
                                  "report " + f + " --station all",
                                  "region " + f + " --nsim 20 --json",
                                  "compare-dists " + f + " --dists all --json",
                                  "fit-test " + f + " --station all",
                                  "load " + f,
                                  "--help"};
  // Every write to /dev/full fails for lack of space. A short output such as the help may sit in a
  // buffer until the end, so the final flush has to be checked as well.
  for (const std::string& c : commands) {
    const Result full = shell("", c, "/dev/full");
    EXPECT_EQ(full.status, 1) << c;
    EXPECT_EQ(full.err, "zorv: cannot write the output: No space left on device\n") << c;
  }
  // 1 KiB allowed; the report of every station is larger.
  const Result limited = shell("ulimit -f 1;", commands[0], big.string());
  // Writing past a file size limit raises SIGXFSZ, which by default kills the process. Status 1
  // with the message below requires that the program outlives the signal and sees the write fail.
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "zorv: cannot write the output: File too large\n");
  fs::remove(big);
}

TEST(CliContract, ProgressOnATerminalOnly) {
  // A region whose simulations run long enough for the bar to be drawn.
  const std::string args = "region " + td("uk_severn.dat") + " --nsim 60000 --T 10";
  int master = -1;
  // forkpty gives the child a new terminal as its standard streams and leaves the parent the
  // master end, where whatever the child shows can be read.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);  // stdout is not the terminal; stderr is
    ::setenv("ZORV_PROGRESS_DELAY_MS", "0", 1);  // the bar at once, however fast the machine
    ::execl("/bin/sh", "sh", "-c", (std::string("exec ") + ZORV_BIN + " " + args).c_str(), nullptr);
    ::_exit(127);
  }
  std::string seen;
  char buf[4096];
  // The terminal is drained before the wait, because a child that fills its buffer would block and
  // not exit. The loop ends when the child's side is closed, which Linux reports as a read error.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_NE(seen.find("zorv: simulations ["), std::string::npos) << seen;
  EXPECT_NE(seen.find("%"), std::string::npos);
  // Not a terminal: nothing on stderr, even at no delay.
  ::setenv("ZORV_PROGRESS_DELAY_MS", "0", 1);
  // The program inherits the zero delay, so a silent standard error here is due to the missing
  // terminal and not to a run too short for the bar.
  const Result quiet = z(args);
  ::unsetenv("ZORV_PROGRESS_DELAY_MS");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(CliContract, ARegionWithoutItsAccuracySaysSoAndExits3) {
  // 5 sites x 100 return periods x 80001 simulations: more than the accuracy simulation stores.
  std::string T;
  // This builds the periods 2 to 101, one hundred in all. With five sites and 80001 simulations
  // that makes 40,000,500 values.
  for (int k = 2; k <= 101; ++k) T += std::to_string(k) + " ";
  const std::string f = example("us_mi_southwest.dat");
  const fs::path small = fs::temp_directory_path() / ("zorv_partial_" + std::to_string(::getpid()) + ".dat");
  // Each station is an identifier, the count 8 and eight flows. The stream closes at the end of
  // the statement, so the file is complete before the program opens it.
  std::ofstream(small) << "Five\n5\n1 8 10 12 15 9 20 31 14 17\n2 8 5 7 9 11 14 30 8 6\n3 8 3 4 6 5 9 7 12 4\n"
                          "4 8 40 42 55 38 61 47 50 44\n5 8 21 19 25 33 28 22 30 26\n";
  const std::string cmd = "region " + small.string() + " --nsim 80001 --T \"" + T + "\" --json";
  const Result r = z(cmd);
  // Status 3 marks a partial result: the JSON is still written and parses, and accuracy_error in
  // it is set.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("the accuracy section is left out"), std::string::npos) << r.err;
  EXPECT_FALSE(json::parse(r.out)["accuracy_error"].is_null());
  // Accepting a partial result changes the exit status alone. The equal output also shows that a
  // run without a given seed can be repeated.
  const Result allowed = z(cmd + " --allow-partial");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, r.out);
  fs::remove(small);
}

TEST(CliContract, CompareSitesWithoutFiguresSaysWhatItDid) {
  const Result r = z("compare-sites " + example("us_mi_southwest.dat") + " --station 1,2");
  EXPECT_EQ(r.status, 0);
  // Without a figures directory the command draws nothing, so the notice counts the fitted
  // stations and names the option that draws the curves.
  EXPECT_NE(r.err.find("2 of 2 stations fitted; the growth curves are drawn with --figures DIR"), std::string::npos)
      << r.err;
  // With --json the result itself is on standard output, so the notice must not appear.
  const Result j = z("compare-sites " + example("us_mi_southwest.dat") + " --station 1,2 --json");
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_TRUE(j.err.empty());
  const json o = json::parse(j.out);
  ASSERT_EQ(o["sites"].size(), 2u);
  // The probabilities are listed once for all sites, so a site's growth values are matched to them
  // by index and the lengths must agree.
  EXPECT_EQ(o["sites"][0]["growth"].size(), o["probabilities"].size());
}

TEST(CliContract, OptionsThatGoTogether) {
  const std::string f = example("us_mi_southwest.dat");
  // --with-report is refused both alone and beside --csv. --nonfinite null is refused without
  // --json, and the value zero is refused even with it.
  for (const char* bad : {"--json --csv", "--with-report", "--csv --with-report", "--nonfinite null",
                          "--json --nonfinite zero", "--table growth"}) {
    const Result r = z("report " + f + " " + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
  }
  // Here --csv is present, so it is the unknown table name that gets the request refused.
  EXPECT_EQ(z("region " + f + " --nsim 20 --csv --table nope").status, 2);
}

TEST(CliContract, ThreadsOnHugeRecordsAreLimitedByMemory) {
  struct Case {
    int threads;
    double values, available;
    int want;
    bool notice;
  };
  // Half of the free memory is the budget. In the third case that is 2 GB, and 2000 / 672 is 2.98,
  // so two threads fit. In the fourth not even one fits, and one is still given.
  const Case cases[] = {
      {8, 1e3, 16e9, 8, false},   // small records: as asked
      {8, 1e7, 16e9, 8, false},   // 8 x 672 MB fit in 8 GB
      {8, 1e7, 4e9, 2, true},     // 2 GB: room for 2
      {4, 1e8, 1e9, 1, true},     // never fewer than one
      {3, 1e8, 0, 3, false},      // free memory unknown: as asked
  };
  for (const Case& c : cases) {
    // A fresh stream for each case keeps a notice from an earlier one out of the check.
    std::ostringstream err;
    EXPECT_EQ(zorv::cli::memorythreads(c.threads, c.values, c.available, err), c.want) << c.values << " " << c.available;
    // Comparing the two truth values tests both directions: the notice must appear when the thread
    // count was cut and must be missing when it was not.
    EXPECT_EQ(err.str().find("to stay within half of the free memory") != std::string::npos, c.notice) << err.str();
  }
}
