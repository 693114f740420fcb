/*
 * Shows one picture in a modal window that opens maximized. DlgZoom sets the picture and the
 * flags, then calls Layout, which places the window, sizes the box to the picture and attaches the
 * preview that paints it. The preview draws into boxImage and is released before that widget goes
 * away.
 */
#include "app/ui/wZoom.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/ErrMon.h"
#include "core/ui/WinUtilsQt.h"

namespace ts {

TfrmZoom::TfrmZoom(QWidget* parent) : TFormNormal(parent) {
  setObjectName("frmZoom");
  setWindowFlags(Qt::Window | Qt::Tool);
  scroller = new QScrollArea(this);
  scroller->setObjectName("scroller");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(false);
  // Has no parent here because setWidget hands it to the scroll area, which then owns it.
  boxImage = new QFrame;
  boxImage->setObjectName("boxImage");
  scroller->setWidget(boxImage);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(scroller);
}

// Runs while boxImage still exists; child widgets are deleted later, by the base class destructor.
TfrmZoom::~TfrmZoom() { Preview_Done(preview); }

void TfrmZoom::Layout() {
  if (!picture) return;
  if (firstLayout) {
    QRect work;
    GetWorkArea(work);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Adding 0.5 rounds to the nearest integer, so 95.6 gives 96.
    const int32_t ppi = screen ? int32_t(screen->logicalDotsPerInch() + 0.5) : 96;
    winId();  // the platform window knows its frame
    const int32_t frameW = frameGeometry().width() - width(), frameH = frameGeometry().height() - height();
    normalBounds = ZoomNormalBounds(picture->width, picture->height, work.left(), work.top(), work.width(),
                                    work.height(), ppi, frameW, frameH);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setGeometry(normalBounds.left, normalBounds.top, normalBounds.clientWidth, normalBounds.clientHeight);
  }
  if (actualSize) {
    boxImage->setFixedSize(picture->width, picture->height);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  // The frame's border on one side: a box 104 wide with contents 100 wide gives 2.
  const int32_t margin = (boxImage->width() - boxImage->contentsRect().width()) / 2;
  // Releases the preview of an earlier Layout before a new one is set up.
  Preview_Done(preview);
  Preview_Init(preview, boxImage, margin);
  Preview_Show(preview, *picture);
  // The callback is a plain function without captures, so the form travels as its data pointer.
  Preview_SetMouseClickCBF(
      preview, [](void* form) { static_cast<TfrmZoom*>(form)->close(); }, this);
}

void DlgZoom(const Qimg& picture, const std::string& caption) {
  FrameCatch("wZoom.DlgZoom", [&] {
    TfrmZoom form;
    form.setWindowTitle(QString::fromStdString(caption));
    QRect screen(0, 0, 800, 600);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
    FormSetTrackSize(&form, 128, 32, screen.width(), screen.height());
    form.picture = &picture;
    form.actualSize = true;
    form.firstLayout = true;
    form.Layout();
    form.firstLayout = false;
    // Comes after Layout has set the normal geometry, so that restoring the window returns it
    // there.
    form.setWindowState(Qt::WindowMaximized);
    form.exec();
  });
}

}  // namespace ts
