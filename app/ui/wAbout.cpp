/*
 * Shows a frameless, topmost window made of one picture label and two text labels, each of which
 * closes the window on a mouse press. DlgAbout builds the form, has GetBackImage load and size it,
 * centres it on the primary screen and runs it. The centring uses the form's size, so the picture
 * must come first. An exception on the way is shown and cleared here.
 */
#include "app/ui/wAbout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <cstring>
#include <functional>

#include "core/BuiltinPictures.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/ui/ImgDraw.h"
#include "core/ui/VCLUtils.h"

namespace ts {

const char* const kAboutVersionLine = "Tessaloom 2.7.2 (2026-12-22)";
const char* const kAboutNoticeLine = "Video and audio batch converter";

namespace {

// A label that closes its window when clicked.
class TClickLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The press is taken here, and window() is the dialog around the label, so exec() ends.
    event->accept();
    window()->close();
  }
};

QLabel* TextLine(QWidget* parent, const char* name, const char* text) {
  auto* l = new TClickLabel(text, parent);
  l->setObjectName(name);
  QFont f("Arial");
  f.setPixelSize(16);
  f.setBold(true);
  l->setFont(f);
  l->setAttribute(Qt::WA_TranslucentBackground);
  l->setAutoFillBackground(false);
  l->setStyleSheet("color: rgb(255, 255, 216); background: transparent;");
  // No layout sizes these labels, and GetBackImage centres them by this width.
  l->adjustSize();
  return l;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  imgBack = new TClickLabel(this);
  imgBack->setObjectName("imgBack");
  labVersion = TextLine(this, "labVersion", kAboutVersionLine);
  labNotice = TextLine(this, "labNotice", kAboutNoticeLine);
}

void TfrmAbout::GetBackImage() {
  Frame("wAbout.GetBackImage", [&] {
    Qimg about, converted, img;
    struct Release {
      // Frees the three pictures on every way out of the lambda, the early return included.
      Qimg* pictures[3];
      ~Release() {
        for (Qimg* p : pictures) ImgFree(*p);
      }
    } release{{&about, &converted, &img}};
    const auto blob = BuiltinAbout();
    ImgFromFn(blob.data(), blob.size(), about);
    ImgConvBpp(about, converted, 24);
    // Two pixels are added on each side: 320 x 240 becomes 324 x 244. The buffer is zeroed to
    // black before the picture goes in at (2, 2), which leaves the border.
    if (_imgalloc_(img, converted.width + 4, converted.height + 4, 24, __LINE__, "wabout.GetBackImage.img") != 0)
      return;
    std::memset(img.data, 0, size_t(img.size));
    ImgInsert(converted, img, 2, 2);
    setFixedSize(img.width, img.height);
    imgBack->setGeometry(0, 0, img.width, img.height);
    imgBack->setPixmap(QPixmap::fromImage(QimgToQImage(img)));
  });
  // Needs the window width set above: a 200 pixel label in a 324 pixel window starts at 62.
  labVersion->move((width() - labVersion->width()) / 2, 72);
  labNotice->move((width() - labNotice->width()) / 2, 90);
  labVersion->raise();
  labNotice->raise();
}

void DlgAbout() {
  try {
    TfrmAbout form;
    form.GetBackImage();
    if (const QScreen* s = QGuiApplication::primaryScreen())
      form.move(s->geometry().center() - QPoint(form.width() / 2, form.height() / 2));
    form.exec();
  } catch (...) {
    ShowException("");
    ErrClear();  // shown here; nothing left for the caller
  }
}

}  // namespace ts
