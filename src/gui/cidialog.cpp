#include "gui/cidialog.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSpinBox>
#include <QThread>

namespace zorv::gui {

CiDialog::CiDialog(const CiSettings& current, QWidget* parent) : QDialog(parent), start_(current) {
  setWindowTitle(QStringLiteral("Confidence Intervals"));
  auto* form = new QFormLayout(this);

  method_ = new QComboBox(this);
  method_->addItems({QStringLiteral("None"), QStringLiteral("Parametric bootstrap"),
                     QStringLiteral("Profile likelihood (ML fits)")});
  method_->setCurrentIndex(std::clamp(current.method, 0, 2));
  form->addRow(QStringLiteral("Method"), method_);

  level_ = new QDoubleSpinBox(this);
  level_->setRange(50, 99.9);
  level_->setDecimals(1);
  level_->setSingleStep(5);
  level_->setSuffix(QStringLiteral(" %"));
  level_->setValue(100 * current.level);
  form->addRow(QStringLiteral("Level"), level_);

  B_ = new QSpinBox(this);
  B_->setRange(10, 100000);
  B_->setSingleStep(100);
  B_->setValue(current.B);
  form->addRow(QStringLiteral("Resamples (bootstrap)"), B_);

  seed_ = new QLineEdit(QString::number(current.seed), this);
  form->addRow(QStringLiteral("Seed (bootstrap)"), seed_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);

  auto enable = [this] {
    const bool boot = method_->currentIndex() == 1;
    B_->setEnabled(boot);
    seed_->setEnabled(boot);
    level_->setEnabled(method_->currentIndex() != 0);
  };
  connect(method_, &QComboBox::currentIndexChanged, this, enable);
  enable();
}

CiSettings CiDialog::settings() const {
  CiSettings s = start_;
  s.method = method_->currentIndex();
  s.level = level_->value() / 100;
  s.B = B_->value();
  bool ok = false;
  const qulonglong seed = seed_->text().trimmed().toULongLong(&ok);
  if (ok) s.seed = seed;
  return s;
}

bool editci(QWidget* parent, CiSettings& ci) {
  CiDialog d(ci, parent);
  if (d.exec() != QDialog::Accepted) return false;
  ci = d.settings();
  return true;
}

CiProgress::CiProgress(QWidget* parent)
    : parent_(parent), scope_([this](int done, int total) { return poll(done, total); }) {}

CiProgress::~CiProgress() = default;

bool CiProgress::poll(int done, int total) {
  // Widgets only on their own thread; elsewhere the run goes on uncancelled.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return true;
  if (!dialog_) {
    dialog_ = std::make_unique<QProgressDialog>(QStringLiteral("Computing confidence intervals..."),
                                                QStringLiteral("Cancel"), 0, total, parent_);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(500);
  }
  dialog_->setMaximum(total);
  dialog_->setValue(done);
  QCoreApplication::processEvents();
  const bool go = !dialog_->wasCanceled();
  if (done >= total || !go) dialog_.reset();
  return go;
}

}  // namespace zorv::gui
