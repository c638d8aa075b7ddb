// Runs the command-line program and keeps its exit status and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace clirun {

struct Result {
  int status = -1;
  std::string out, err;
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream s(out);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }
};

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Runs zorv with the given arguments (already shell-quoted where needed).
inline Result zorv(const std::string& args) {
  static int k = 0;
  const fs::path dir = fs::temp_directory_path() / ("zorv_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path o = dir / ("out" + std::to_string(k)), e = dir / ("err" + std::to_string(k++));
  const std::string cmd = std::string(ZORV_BIN) + " " + args + " >" + o.string() + " 2>" + e.string() + " </dev/null";
  Result r;
  const int w = std::system(cmd.c_str());
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  r.out = slurp(o);
  r.err = slurp(e);
  return r;
}

// A file of the examples folder.
inline std::string example(const char* name) { return std::string(ZORV_DATA_DIR) + "/" + name; }

}  // namespace clirun

using namespace clirun;
