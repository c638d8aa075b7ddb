// Plot windows: one renderer for every figure model, and the numbered windows
// that hold the figures.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "gui/dialogs.hpp"
#include "plots/figure.hpp"

class QCustomPlot;
class QDockWidget;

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

// Writes the plot at width x height pixels (the PDF page of that size in
// points at dpi) to path, whole or not at all; PNG and JPEG carry dpi. False
// with a reason when it cannot.
bool exportsized(QCustomPlot& plot, const QString& path, int width, int height, double dpi, QString* reason);

// "region7_1001_probability-plot.png": the stem, the figure's name as a word.
QString proposedname(const QString& stem, const Figure& fig);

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
  // Marks station id among the figure's station points (NaN: none).
  void highlight(double id);

  // Set by the windows' owner.
  std::function<void(double id)> onstation;
  std::function<QString()> stem;

 public slots:
  // The "Export" item: asks for a file and writes the figure there.
  void exportFigure();

 private:
  Dialogs& dialogs_;
  Figure fig_;
  QCustomPlot* plot_ = nullptr;
  QString notice_;
  double marked_ = NaN;
};

// The figures by number: docks of the host window (tabbed, titled with the
// figure's number and name, each detachable) or, in separate mode or without
// a host, numbered top-level windows placed clear of the host's controls.
// Figures that ask to be cleared reuse their window; the others close it and
// open a new one in its place.
class PlotWindows {
 public:
  explicit PlotWindows(Dialogs& dialogs, QMainWindow* host = nullptr);
  ~PlotWindows();
  PlotWindows(const PlotWindows&) = delete;
  PlotWindows& operator=(const PlotWindows&) = delete;

  PlotWindow* draw(const Figure& fig);
  // The open window of that number, or null (closed by the user or never drawn).
  PlotWindow* window(int number) const;
  // Its dock, or null (separate windows, or not open).
  QDockWidget* dock(int number) const;
  void closeAll();
  void close(int number);
  // Window `number`, when open, shows text in place of its plot.
  void notice(int number, const QString& text);
  // The numbers of the open windows, ascending.
  std::vector<int> numbers() const;

  bool separate() const { return separate_; }
  // Moves the open figures into docks or into windows of their own.
  void setSeparate(bool on);

  // Marks the points of station id in every figure that carries station
  // identifiers (NaN: none marked); kept for figures drawn later.
  void highlight(double id);
  double highlighted() const { return highlight_; }
  // A station's point was clicked in a figure.
  std::function<void(double id)> onstation;
  // The stem of a proposed export name ("region7_1001").
  std::function<QString()> stem;

 private:
  void adopt(PlotWindow* w, int number, const QRect& where);
  void placeseparate(PlotWindow* w, int number);
  Dialogs& dialogs_;
  QMainWindow* host_;
  bool separate_;
  double highlight_ = NaN;
  std::map<int, QPointer<PlotWindow>> windows_;
  std::map<int, QPointer<QDockWidget>> docks_;
};

// Station identifier of the point of a figure's station series nearest to
// pixel pos of plot (within radius pixels); NaN when none.
double stationat(QCustomPlot& plot, const QPointF& pos, double radius = 8);

}  // namespace zorv::gui
