/*
 * Shows processing progress in a window with a video and an audio half, and asks how to end a run
 * that is interrupted. QtProgressUi owns at most one current window: Open replaces the previous
 * one, the setters update it or do nothing when there is none, and Close drops it. Pause, Escape
 * and the title bar's close button all lead to closeEvent, which calls DlgAbort while
 * ProgressState is running and then reads that shared state again to decide whether the window may
 * go.
 */
#include "app/ui/wProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/CommonProcs.h"

namespace ts {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmProgress");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* v = new QVBoxLayout(this);
  auto mk = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    return l;
  };
  labVideoInfo1 = mk("labVideoInfo1");
  Bar1 = new QProgressBar(this);
  Bar1->setObjectName("Bar1");
  labVideoInfo2 = mk("labVideoInfo2");
  labAudioInfo1 = mk("labAudioInfo1");
  Bar2 = new QProgressBar(this);
  Bar2->setObjectName("Bar2");
  labAudioInfo2 = mk("labAudioInfo2");
  for (QProgressBar* b : {Bar1, Bar2}) {
    // Positions are ten-thousandths of the whole: 2500 fills a quarter of the bar.
    b->setRange(0, 10000);
    b->setTextVisible(false);
    b->setMinimumWidth(360);
  }
  for (QWidget* w :
       {static_cast<QWidget*>(labVideoInfo1), static_cast<QWidget*>(Bar1), static_cast<QWidget*>(labVideoInfo2),
        static_cast<QWidget*>(labAudioInfo1), static_cast<QWidget*>(Bar2), static_cast<QWidget*>(labAudioInfo2)})
    v->addWidget(w);
  auto* times = new QGridLayout;
  times->addWidget(new QLabel("Elapsed Time:", this), 0, 0);
  labElapsed = mk("labElapsed");
  times->addWidget(labElapsed, 0, 1);
  times->addWidget(new QLabel("Estimated Time Left:", this), 1, 0);
  labRemaining = mk("labRemaining");
  times->addWidget(labRemaining, 1, 1);
  v->addLayout(times);
  chkProcessingPreview = new QCheckBox("Display preview", this);
  chkProcessingPreview->setObjectName("chkProcessingPreview");
  v->addWidget(chkProcessingPreview);
  auto* buttons = new QHBoxLayout;
  btnMinimize = new QPushButton("Minimize", this);
  btnMinimize->setObjectName("btnMinimize");
  btnMinimize->setToolTip("Minimize application to task-bar");
  btnPause = new QPushButton("Pause", this);
  btnPause->setObjectName("btnPause");
  btnPause->setToolTip("Pause or cancel processing");
  buttons->addStretch();
  buttons->addWidget(btnMinimize);
  buttons->addWidget(btnPause);
  v->addLayout(buttons);
  connect(btnMinimize, &QPushButton::clicked, this, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->showMinimized();
  });
  // Pausing is a close request, so the question comes from closeEvent and the window stays if the
  // run continues.
  connect(btnPause, &QPushButton::clicked, this, [this] { close(); });
  connect(chkProcessingPreview, &QCheckBox::toggled, this, [](bool on) { ProcessingPreview = on; });
  Loaded();
}

// Call this once the window is shown, as the label is placed by hand from the bar's laid-out
// geometry. The pointer is passed by reference so that the caller's field is null again whenever
// the side has data.
void TfrmProgress::PrepareBar(QProgressBar* bar, QLabel*& noData, bool hasData) {
  delete noData;
  noData = nullptr;
  if (hasData) return;
  // the label lies over the bar, centred on it
  noData = new QLabel("No data", this);
  noData->adjustSize();
  // For a bar at x 10, 360 wide, and a label 40 wide, x becomes 10 + 320 / 2 = 170.
  noData->move(bar->x() + (bar->width() - noData->width()) / 2, bar->y() + (bar->height() - noData->height()) / 2 - 1);
  noData->show();
  noData->raise();
}

// The state is tested twice because DlgAbort can change it in between.
void TfrmProgress::closeEvent(QCloseEvent* event) {
  if (ProgressState == kProgressRunning) DlgAbort();
  // Continue keeps the window
  if (ProgressState == kProgressRunning)
    event->ignore();
  else
    event->accept();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  TFormDialog::keyPressEvent(event);
}

// QDialog's own reject would hide the window without a close event and so skip the question.
void TfrmProgress::reject() { close(); }

TfrmAbort::TfrmAbort(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmAbort");
  setWindowTitle("Abort Processing");
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel("What should Tessaloom do?", this));
  auto* h = new QHBoxLayout;
  btnAbort = new QPushButton("Abort (delete output file)", this);
  btnAbort->setObjectName("btnAbort");
  btnContinue = new QPushButton("Continue Processing", this);
  btnContinue->setObjectName("btnContinue");
  // Enter picks the choice that loses nothing.
  btnContinue->setDefault(true);
  btnStop = new QPushButton("Stop", this);
  btnStop->setObjectName("btnStop");
  h->addWidget(btnAbort);
  h->addWidget(btnContinue);
  h->addWidget(btnStop);
  v->addLayout(h);
  // Answer codes: 0 continues, 1 aborts, 2 stops.
  connect(btnAbort, &QPushButton::clicked, this, [this] {
    answer = 1;
    accept();
  });
  connect(btnContinue, &QPushButton::clicked, this, [this] {
    answer = 0;
    accept();
  });
  connect(btnStop, &QPushButton::clicked, this, [this] {
    answer = 2;
    accept();
  });
  Loaded();
}

bool QtProgressUi::Open(const std::string& caption, bool video, bool audio) {
  Close();
  form_ = new TfrmProgress(QApplication::activeWindow());
  // A window closed by the user must survive, since form_ still points to it until Close.
  form_->setAttribute(Qt::WA_DeleteOnClose, false);
  form_->setWindowTitle(Q(caption));
  form_->chkProcessingPreview->setChecked(ProcessingPreview);
  // Shown before PrepareBar, which needs the bars' final positions.
  form_->show();
  form_->PrepareBar(form_->Bar1, form_->noData1, video);
  form_->PrepareBar(form_->Bar2, form_->noData2, audio);
  return true;
}

void QtProgressUi::SetInfo(int32_t side, const std::string& text) {
  if (!form_) return;
  QLabel* l = side == 0 ? form_->labVideoInfo1 : form_->labAudioInfo1;
  l->setText(Q(text));
  // Paints at once, without waiting for the event loop to get its turn.
  l->repaint();
}

void QtProgressUi::SetInfo2(int32_t side, const std::string& text, bool warning) {
  if (!form_) return;
  QLabel* l = side == 0 ? form_->labVideoInfo2 : form_->labAudioInfo2;
  QFont f = l->font();
  f.setBold(warning);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, warning ? QColor(128, 0, 0) : QColor(0, 0, 0));
  l->setPalette(p);
  l->setText(Q(text));
}

// QProgressBar ignores a value outside its range, so 10001 leaves the bar where it was.
void QtProgressUi::SetBar(int32_t side, int32_t position) {
  if (form_) (side == 0 ? form_->Bar1 : form_->Bar2)->setValue(position);
}

void QtProgressUi::SetTimes(const std::string& elapsed, const std::string& remaining) {
  if (!form_) return;
  form_->labElapsed->setText(Q(elapsed));
  form_->labRemaining->setText(Q(remaining));
}

// The pointer is cleared first, so later setter calls find no window. hide() sends no close event
// and thus asks nothing, and deleteLater keeps the object alive for any of its handlers still
// running.
void QtProgressUi::Close() {
  if (!form_) return;
  TfrmProgress* f = form_;
  form_ = nullptr;
  f->hide();
  f->deleteLater();
}

// Dismissing the question without a button counts as 0, continue.
int32_t QtProgressUi::AskAbort() {
  TfrmAbort dlg(form_);
  dlg.answer = 0;
  if (dlg.exec() != QDialog::Accepted) return 0;
  return dlg.answer;
}

QtProgressUi& QtProgress() {
  static QtProgressUi ui;
  return ui;
}

}  // namespace ts
