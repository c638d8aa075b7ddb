#include "gui/dialogs.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace zorv::gui {

QString QtDialogs::openFile(const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
}

QString QtDialogs::saveFile(const QString& filter, const QString& title) {
  QString chosen;
  QString name = QFileDialog::getSaveFileName(parent_, title, QString(), filter, &chosen);
  if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
  // First "*.ext" of the chosen filter (or of the whole filter list).
  static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
  auto m = pattern.match(chosen.isEmpty() ? filter : chosen);
  if (m.hasMatch()) name += QLatin1Char('.') + m.captured(1);
  return name;
}

void QtDialogs::message(const QString& title, const QString& text) {
  QMessageBox::warning(parent_, title, text);
}

}  // namespace zorv::gui
