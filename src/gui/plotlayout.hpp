// Placement of a figure's texts and legend in a rendered plot: the table of
// labels under the axis, the legend's corner (or its place beside the axes),
// a long title's lines.
#pragma once

#include <QPointer>
#include <QString>
#include <utility>
#include <vector>

class QCPItemText;
class QCPLayoutGrid;
class QCPTextElement;
class QCustomPlot;
class QFont;

namespace zorv::gui {

struct LegendBox {
  std::vector<std::pair<double, double>> points;  // all data points, as fractions of the ranges
};

// The texts under the axis: rows (nearest the axis first) and their captions.
struct Below {
  struct Cell {
    QCPItemText* item;
    double x;  // abscissa, plot coordinates
    int row;
    double w;  // text width, pixels
    Qt::Alignment h;
  };
  std::vector<Cell> cells, captions;
  int rows = 0;
  double rowh = 0, captionw = 0;
};

// The title's text broken into lines and its size chosen to fit room pixels.
void fittitle(QCPTextElement& title, const QString& text, const QFont& base, int room);

// The legend's place for the axis rectangle now laid out (see the .cpp).
void placelegend(QCustomPlot& plot, const LegendBox& data, bool anycorner, int axisrow, QPointer<QCPLayoutGrid>& side);

// Lays out the texts under the axis for the axis rectangle just placed.
void layouttable(QCustomPlot& plot, const Below& t);

}  // namespace zorv::gui
