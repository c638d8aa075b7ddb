// Plot windows: one renderer for every figure model, and the numbered windows
// that hold the figures.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <map>
#include <vector>

#include "gui/dialogs.hpp"
#include "plots/figure.hpp"

class QCustomPlot;

namespace zorv::gui {

// Draws fig into a fresh plot: one plottable per series, in series order.
void render(QCustomPlot& plot, const Figure& fig);

// The picture formats of "Export", as a file dialog filter.
QString exportfilter();

// Writes the plot to path in the format of its suffix (png, pdf, svg, jpg,
// jpeg); landscape turns the PDF page. False with a reason when it cannot.
bool exportplot(QCustomPlot& plot, const QString& path, bool landscape, QString* reason);

// Renders fig at the plot window's size and writes it to path (batch use;
// needs a QApplication). False with a reason when it cannot.
bool writefigure(const Figure& fig, const QString& path, QString* reason);

class PlotWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit PlotWindow(Dialogs& dialogs, QWidget* parent = nullptr);

  // Replaces whatever the window shows by fig.
  void setFigure(const Figure& fig);
  const Figure& figure() const { return fig_; }
  // The plot, or null while the window shows a notice in its place.
  QCustomPlot* plot() const { return plot_; }
  // Replaces the plot by a line of text (a fit that failed); the figure is
  // then empty but for its number and name.
  void showNotice(const QString& text);
  QString notice() const { return notice_; }

 public slots:
  // The "Export" item: asks for a file and writes the figure there.
  void exportFigure();

 private:
  Dialogs& dialogs_;
  Figure fig_;
  QCustomPlot* plot_ = nullptr;
  QString notice_;
};

// The windows by number. Figures that ask to be cleared reuse their window;
// the others close it and open a new one.
class PlotWindows {
 public:
  explicit PlotWindows(Dialogs& dialogs) : dialogs_(dialogs) {}
  ~PlotWindows();
  PlotWindows(const PlotWindows&) = delete;
  PlotWindows& operator=(const PlotWindows&) = delete;

  PlotWindow* draw(const Figure& fig);
  // The open window of that number, or null (closed by the user or never drawn).
  PlotWindow* window(int number) const;
  void closeAll();
  void close(int number);
  // Window `number`, when open, shows text in place of its plot.
  void notice(int number, const QString& text);
  // The numbers of the open windows, ascending.
  std::vector<int> numbers() const;

 private:
  Dialogs& dialogs_;
  std::map<int, QPointer<PlotWindow>> windows_;
};

}  // namespace zorv::gui
