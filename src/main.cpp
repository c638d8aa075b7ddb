// Without arguments the desktop program; with arguments the batch tool.
#include <iostream>

#include "cli/cli.hpp"
#ifdef ZORV_WITH_GUI
#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "gui/app.hpp"
#include "gui/plotwindow.hpp"
#endif

int main(int argc, char** argv) {
#ifdef ZORV_WITH_GUI
  if (argc < 2) return guimain(argc, argv);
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
    return zorv::cli::run(argc, argv, std::cout, std::cerr, &writer);
  }
#endif
  return zorv::cli::run(argc, argv, std::cout, std::cerr);
}
