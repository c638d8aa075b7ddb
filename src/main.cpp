// Without arguments the desktop program; with arguments the batch tool.
#include <iostream>

#include "cli/cli.hpp"
#ifdef ZORV_WITH_GUI
#include "gui/app.hpp"
#endif

int main(int argc, char** argv) {
#ifdef ZORV_WITH_GUI
  if (argc < 2) return guimain(argc, argv);
#endif
  return zorv::cli::run(argc, argv, std::cout, std::cerr);
}
