#include "gui/cidialog.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QThread>

#include "uncertainty/intervals.hpp"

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
  B_->setRange(1, maxresamples);
  B_->setSingleStep(100);
  B_->setValue(current.B);
  form->addRow(QStringLiteral("Resamples (bootstrap)"), B_);

  seed_ = new QLineEdit(QString::number(current.seed), this);
  form->addRow(QStringLiteral("Seed (bootstrap)"), seed_);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  form->addRow(note_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);

  auto enable = [this] {
    const bool boot = method_->currentIndex() == 1;
    B_->setEnabled(boot);
    seed_->setEnabled(boot);
    level_->setEnabled(method_->currentIndex() != 0);
    // The resamples the level needs: below them OK is refused, below the
    // advised count a warning stands.
    const std::string no = boot ? resamplesrefusal(B_->value(), level_->value() / 100) : std::string();
    const std::string warn = boot && no.empty() ? resampleswarning(B_->value()) : std::string();
    note_->setText(QString::fromStdString(!no.empty() ? no : warn));
    note_->setVisible(!no.empty() || !warn.empty());
    ok_->setEnabled(no.empty());
  };
  connect(method_, &QComboBox::currentIndexChanged, this, enable);
  connect(level_, &QDoubleSpinBox::valueChanged, this, enable);
  connect(B_, &QSpinBox::valueChanged, this, enable);
  enable();
}

void CiDialog::accept() {
  if (ok_->isEnabled()) QDialog::accept();  // Return on a refused count does nothing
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

struct CiProgress::State {
  QPointer<QWidget> parent;
  std::atomic<bool> cancel{false};
  std::unique_ptr<QProgressDialog> dialog;  // GUI thread only, as the fields below

  // The latest progress posted and whether the run is over. setValue of a
  // modal progress window runs the event loop, where the next posts arrive:
  // they only record themselves, and the update that runs takes them in
  // when it is back (so the window is never deleted inside its own setValue).
  int done = 0, total = 0;
  bool over = false, inside = false;

  void post(int d, int t) {
    done = d;
    total = t;
    update();
  }
  void finish() {
    over = true;
    update();
  }

 private:
  void update() {
    if (inside) return;
    inside = true;
    int d = 0, t = 0;
    bool o = false;
    do {
      d = done;
      t = total;
      o = over;
      apply(d, t, o);
    } while (d != done || t != total || o != over);
    inside = false;
  }

  // The window at d of t, gone when all is done or the run is over.
  void apply(int d, int t, bool o) {
    if (o) {
      dialog.reset();
      return;
    }
    if (!dialog && d < t && !cancel) {
      dialog = std::make_unique<QProgressDialog>(QStringLiteral("Computing confidence intervals..."),
                                                 QStringLiteral("Cancel"), 0, t, parent);
      dialog->setWindowModality(Qt::WindowModal);
      dialog->setMinimumDuration(500);
      QObject::connect(dialog.get(), &QProgressDialog::canceled, [this] { cancel = true; });
    }
    if (!dialog) return;
    if (dialog->wasCanceled()) cancel = true;  // the button, Escape, or cancel()
    dialog->setMaximum(t);
    dialog->setValue(d);
    if (d >= t || cancel) dialog.reset();
  }
};

namespace {
bool onguithread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
}  // namespace

CiProgress::CiProgress(QWidget* parent)
    : state_(std::make_shared<State>()), scope_([this](int done, int total) { return poll(done, total); }) {
  state_->parent = parent;
}

CiProgress::~CiProgress() {
  if (onguithread()) state_->finish();
  else QMetaObject::invokeMethod(qApp, [st = state_] { st->finish(); }, Qt::QueuedConnection);
}

bool CiProgress::poll(int done, int total) {
  if (onguithread()) {
    state_->post(done, total);
    QCoreApplication::processEvents();
  } else {
    QMetaObject::invokeMethod(qApp, [st = state_, done, total] { st->post(done, total); }, Qt::QueuedConnection);
  }
  return !state_->cancel;
}

}  // namespace zorv::gui
