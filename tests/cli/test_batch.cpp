// The batch in parallel: the same bytes as one thread, in station order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "run.hpp"

TEST(CliBatch, ThreadsGiveTheOutputOfOneThread) {
  // A real region, and the same with a dry year at one station: its zero stops
  // the gamma ML fit of the pooled sample, so every station's command ends with
  // an error (status 3, one line each on stderr).
  const std::string real = std::string(ZORV_TEST_DATA) + "/brazil_parnaiba_qx1d.dat";
  std::string text = slurp(real);
  const size_t at = text.find("34020000 51 390.82 ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 18, "34020000 51 0");
  const fs::path dry = fs::temp_directory_path() / ("zorv_batch_" + std::to_string(::getpid()) + ".dat");
  std::ofstream(dry, std::ios::binary) << text;
  for (const std::string& file : {real, dry.string()})
  for (const char* form : {"--json", ""}) {
    // The zero fitted as a value stops the at-site gamma ML fit.
    const std::string args = "report " + file + " --station all --dist all --method all " + form +
                             (file == real ? "" : " --zeros include");
    const Result one = zorv(args + " --threads 1");
    ASSERT_FALSE(one.out.empty());
    for (const char* t : {"--threads 2", "--threads 7", ""}) {
      const Result many = zorv(args + " " + t);
      EXPECT_EQ(many.out, one.out) << t;
      EXPECT_EQ(many.err, one.err) << t;
      EXPECT_EQ(many.status, one.status) << t;
    }
    if (file != real) {
      EXPECT_EQ(one.status, 3);
      EXPECT_NE(one.err.find("gam, ml"), std::string::npos);
    }
  }
  fs::remove(dry);
}

TEST(CliBatch, ThreadCountMustBeAWholeNumberUpTo1024) {
  for (const char* bad : {"-2", "1.5", "many", "100000", ""}) {
    const Result r = zorv("report " + example("us_mi_southwest.dat") + " --threads " + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--threads"), std::string::npos) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
  }
}
