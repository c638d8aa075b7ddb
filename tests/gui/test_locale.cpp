// The window's report list under a decimal-comma locale: the same lines as the
// command line, with a point. The locale is built for the test (localedef into
// a folder of its own) and set before the toolkit starts, as a French desktop would.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "distributions/family.hpp"
#include "gui/mainwindow.hpp"
#include "support.hpp"

using namespace zorv::gui;

namespace {

using Answers = OpenAnswers;

QStringList lines(const MainWindow& w, int from = 0) {
  QStringList out;
  for (int i = from; i < w.reportList()->count(); ++i) out << w.reportList()->item(i)->text();
  return out;
}

// The command line's report, run in this process (same locale).
QStringList cli(std::vector<std::string> args) {
  args.insert(args.begin(), "zorv");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  const int status = zorv::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  if (status != 0) qWarning("zorv exited %d: %s", status, err.str().c_str());
  QStringList l;
  std::istringstream s(out.str());
  for (std::string line; std::getline(s, line);) l << QString::fromStdString(line);
  return l;
}

bool localeisinforce() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 2.5);
  return std::string(buf) == "2,5";
}

}  // namespace

class TestLocale : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    testlog = qInstallMessageHandler(quietplatform);
    if (!localeisinforce()) QSKIP("no decimal-comma locale could be built (localedef and the locales package)");
  }

  void reportListMatchesTheCommandLine() {
    const std::string file = std::string(ZORV_TEST_DATA) + "/uk_thames.dat";
    auto a = std::make_unique<Answers>();
    a->opens << QString::fromStdString(file);
    MainWindow w(std::move(a));
    w.show();
    w.fileButton()->click();
    QVERIFY(settle(w));
    QVERIFY(lines(w).contains("Station: 39001"));
    QVERIFY(lines(w).contains("Number of sites: 42"));

    struct Step { int station, method, dist; const char* m; };
    for (const Step& s : {Step{2, 2, 0, "pwm"}, Step{2, 1, 4, "mom"}, Step{5, 1, 2, "mom"}, Step{0, 0, 0, "ml"}}) {
      const int before = w.reportList()->count();
      w.stationBox()->setCurrentIndex(s.station);
      w.methodBox()->setCurrentIndex(s.method);
      w.distBox()->setCurrentIndex(s.dist);
      emit w.distBox()->activated(s.dist);
      QVERIFY(settle(w));
      QStringList window = lines(w, before);
      // The window adds its warning on a heterogeneous region to what the command line prints.
      window.removeIf([](const QString& l) { return l.startsWith(" ***Warning: the region looks heterogeneous"); });
      const QStringList want = cli({"report", file, "--station", std::to_string(s.station + 1), "--dist", zorv::family(s.dist + 1).code,
                                    "--method", s.m});
      QCOMPARE(window, want);
      for (const QString& l : window) QVERIFY2(!l.contains(QRegularExpression("\\d,\\d")), qPrintable(l));
    }
    // The station and values the issue of the decimal comma showed.
    const QStringList pwm = cli({"report", file, "--station", "3", "--dist", "gev", "--method", "pwm"});
    QVERIFY(pwm.contains(" At-Site       12.538208        3.721114       -0.131946 "));
  }

  void droppedReturnPeriodsGetANotice() {
    auto a = std::make_unique<Answers>();
    a->opens << QString::fromStdString(std::string(ZORV_TEST_DATA) + "/uk_thames.dat");
    MainWindow w(std::move(a));
    w.show();
    w.fileButton()->click();
    QVERIFY(settle(w));
    const int before = w.reportList()->count();
    w.retprdEdit()->setText("[0.5 1 10 1.1 100]");
    w.retprdEdit()->setModified(true);
    emit w.retprdEdit()->editingFinished();
    QVERIFY(settle(w));
    const QStringList added = lines(w, before);
    QVERIFY(added.size() > 2);
    QCOMPARE(added.last(), QStringLiteral(" ****Return periods of 1.1 or less get no row; dropped: 0.5, 1, 1.1**** "));
  }
};

int main(int argc, char** argv) {
  const QByteArray dir = QDir::temp().filePath(QStringLiteral("zorv_gui_locale_%1").arg(QCoreApplication::applicationPid())).toLocal8Bit();
  QDir().mkpath(QString::fromLocal8Bit(dir));
  const std::string cmd = "localedef -i fr_FR -f UTF-8 " + dir.toStdString() + "/fr_FR.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) {
    qputenv("LOCPATH", dir);
    qputenv("LC_ALL", "fr_FR.UTF-8");
    qputenv("LANG", "fr_FR.UTF-8");
  }
  int status;
  {
    QApplication app(argc, argv);  // sets the C library's locale from the environment
    TestLocale t;
    status = QTest::qExec(&t, argc, argv);
  }
  QDir(QString::fromLocal8Bit(dir)).removeRecursively();
  return status;
}

#include "test_locale.moc"
