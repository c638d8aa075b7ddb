#include "gui/app.hpp"

#include <QApplication>
#include <memory>

#include "gui/dialogs.hpp"
#include "gui/mainwindow.hpp"

int guimain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZORV"));
  // Plot windows are top-level windows of their own: closing the main window
  // leaves them open, and the program ends with the last of them.
  QApplication::setQuitOnLastWindowClosed(true);
  zorv::gui::MainWindow main(std::make_unique<zorv::gui::QtDialogs>());
  main.show();
  return QApplication::exec();
}
