// Without arguments the desktop program; with arguments the batch tool.
#include <csignal>
#include <iostream>

#include "cli/cli.hpp"
#include "cli/output.hpp"
#ifdef ZORV_WITH_GUI
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app.hpp"
#include "gui/plotwindow.hpp"
#endif

#ifdef ZORV_WITH_GUI
namespace {
// One argument that names a file, not a command, opens the window with it
// loaded (a file manager's "Open With").
bool opensfile(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') return false;
  const std::string a = argv[1];
  if (a.find_first_of("./") != std::string::npos) return true;
  if (zorv::cli::iscommand(a)) return false;
  return std::filesystem::is_regular_file(a);
}
}  // namespace
#endif

int main(int argc, char** argv) {
  // A write beyond the file size limit fails with EFBIG and is reported, rather
  // than ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Standard output through a stream whose every write, flush and close is checked.
  zorv::cli::FdStream out(1);
#ifdef ZORV_WITH_GUI
  if (argc < 2) return guimain(argc, argv);
  if (opensfile(argc, argv)) return guimain(1, argv, argv[1]);
  if (zorv::cli::wantsfigures(argc, argv)) {
    // Figures are rendered without a window; no display is needed.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only real trouble reaches stderr; the report stays clean.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
      if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "zorv: " << msg.toStdString() << "\n";
    });
    int qargc = 1;
    QApplication app(qargc, argv);
    // The toolkit took the C library's locale from the environment; numbers keep a point.
    std::setlocale(LC_NUMERIC, "C");
    const zorv::cli::FigureWriter writer = [](const zorv::Figure& f, const std::string& path, std::string& reason) {
      QString why;
      const bool ok = zorv::gui::writefigure(f, QString::fromStdString(path), &why);
      reason = why.toStdString();
      return ok;
    };
    return zorv::cli::run(argc, argv, out, std::cerr, &writer);
  }
#endif
  return zorv::cli::run(argc, argv, out, std::cerr);
}
