#include "gui/app.hpp"

#include <QApplication>
#include <QProxyStyle>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "gui/dialogs.hpp"
#include "gui/mainwindow.hpp"

namespace {

constexpr const char* nodisplay = "zorv: no display to open the window on; see zorv --help for the command line";

// A platform plugin that cannot start is fatal inside the toolkit (an abort);
// say so in one line and leave with a status instead.
void fatalstart(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtFatalMsg) {
    std::cerr << nodisplay << "\n";
    std::_Exit(2);
  }
  if (type == QtCriticalMsg) std::cerr << "zorv: " << msg.toStdString() << "\n";
}

bool displayknown() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

class UnderlinedStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_UnderlineShortcut) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

int guimain(int argc, char** argv, const char* file) {
  if (!displayknown()) {
    std::cerr << nodisplay << "\n";
    return 2;
  }
  QtMessageHandler previous = qInstallMessageHandler(fatalstart);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  QApplication::setApplicationName(QStringLiteral("ZORV"));
  // Menus show their mnemonics' underlined letters without Alt held.
  app.setStyle(new UnderlinedStyle);
  QApplication::setQuitOnLastWindowClosed(true);
  zorv::gui::MainWindow main(std::make_unique<zorv::gui::QtDialogs>());
  // Closing the main window (after its question) ends the program, figures
  // in windows of their own included.
  QObject::connect(&main, &zorv::gui::MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  main.show();
  if (file) main.openFile(QString::fromLocal8Bit(file));
  return QApplication::exec();
}
