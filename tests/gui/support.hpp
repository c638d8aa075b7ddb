// Helpers shared by the Qt Test programs.
#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <QtGlobal>
#include <cmath>
#include <fstream>
#include <string>

#include "gui/dialogs.hpp"

// Three stations 1001, 1005, 1010 with Gumbel-like records of unequal
// length (24, 30, 18) under the region name given; a record line breaks after
// every perline values (0: one line per record). Returns the path.
inline std::string writeregion(const QString& path, const char* name, int perline = 0) {
  std::ofstream f(path.toStdString());
  f << name << "\n3\n";
  const int ids[] = {1001, 1005, 1010};
  const int n[] = {24, 30, 18};
  for (int s = 0; s < 3; ++s) {
    f << ids[s] << ' ' << n[s] << '\n';
    for (int i = 1; i <= n[s]; ++i) {
      double u = std::fmod(i * 0.6180339887 + s * 0.31, 1.0) * 0.96 + 0.02;
      f << std::round(10 * (150 + 40 * s - (45 + 10 * s) * std::log(-std::log(u)))) / 10
        << (perline > 0 && i % perline == 0 ? '\n' : ' ');
    }
    f << '\n';
  }
  return path.toStdString();
}

// The offscreen platform cannot raise windows or size them from hints; it
// says so at every action. quietplatform drops those messages and passes the
// rest to the handler it replaced (testlog).
inline QtMessageHandler testlog = nullptr;
inline void quietplatform(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
  if (testlog) testlog(type, ctx, msg);
}

// Waits until the window has handled every gesture (its analyses run off the
// GUI thread); false when that takes longer than ms.
template <class Window>
bool settle(const Window& w, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (w.busy() && !deadline.hasExpired()) QTest::qWait(2);
  return !w.busy();
}

// Dialogs answered by the test: the files to open in turn, no save target, the
// messages kept.
struct OpenAnswers : zorv::gui::Dialogs {
  QStringList opens, messages;
  QString openFile(const QString&) override { return opens.isEmpty() ? QString() : opens.takeFirst(); }
  QString saveFile(const QString&, const QString&) override { return {}; }
  void message(const QString&, const QString& text) override { messages << text; }
};
