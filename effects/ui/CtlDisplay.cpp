/*
 * Paints a private copy of a picture at the control's top-left corner, fills the uncovered area
 * with a plain colour and can invert nested dotted rectangles on top. The free functions change
 * the control's fields and ask for a repaint; paintEvent reads those fields and does all the
 * drawing. A left press and release inside the control ends in the click handler.
 */
#include "effects/ui/CtlDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "core/ErrMon.h"
#include "core/ui/ImgDraw.h"
#include "core/ui/VCLUtils.h"

namespace ts {
namespace {

// One dotted rectangle, every other pixel of its outline (by the pixel's
// own position, so nested rectangles interleave), each pixel once.
void DrawFocusRect(QPainter& p, const QRect& r) {
  if (r.width() < 1 || r.height() < 1) return;
  QPolygon dots;
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) dots << QPoint(x, y);
  };
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  for (int x = l; x <= rt; ++x) {
    // In a rectangle one pixel high both edges are the same row. A point added twice would be
    // inverted twice and vanish.
    dot(x, t);
    if (b != t) dot(x, b);
  }
  // The corners belong to the horizontal edges, so the sides start one row below and stop one
  // above.
  for (int y = t + 1; y < b; ++y) {
    dot(l, y);
    if (rt != l) dot(rt, y);
  }
  p.drawPoints(dots);
}

}  // namespace

TDisplayControl::TDisplayControl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

TDisplayControl::~TDisplayControl() { ImgFree(img); }

void TDisplayControl::ClearNow() {
  if (!isVisible()) return;
  // repaint() runs paintEvent before it returns, so the flag is still set there; with update() it
  // would be reset before the painting came.
  clearing_ = true;
  repaint();
  clearing_ = false;
}

void TDisplayControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int32_t w = width(), h = height();
  if (clearing_ || !IsImgValid(img)) {
    ClearDC(p, 0, 0, w, h, color);
    if (clearing_) return;
  } else {
    if (img.bitsPP == 8) PalPut(img.palette, p);
    ImgPut(img, p, 0, 0);
    // a control larger than its picture shows its colour around it
    if (img.width < w) ClearDC(p, img.width, 0, w - img.width, h, color);
    // The strip on the right already has the full height, so this one stops at the picture's
    // width. A 60x50 picture in a 100x80 control leaves 40x80 on the right and 60x30 below.
    if (img.height < h) ClearDC(p, 0, img.height, std::min(img.width, w), h - img.height, color);
  }
  if (focusOn) {
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 0));
    QRect r = focusRect;
    for (int32_t i = 0; i < focusCount; ++i) {
      DrawFocusRect(p, r);
      // rectangles wholly outside the control draw nothing
      if (r.left() < -1 && r.top() < -1 && r.right() > w && r.bottom() > h) break;
      // Each pass grows the outline by one pixel on every side, so focusCount is the thickness of
      // the frame, built outwards from focusRect.
      r.adjust(-1, -1, 1, 1);
    }
  }
}

void TDisplayControl::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void TDisplayControl::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging out of the control before letting go cancels the click.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click && mouseClickCBF) mouseClickCBF(mouseClickData);
}

TDisplayControl* Display_Create_VCL(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* d = new TDisplayControl(parent);
  d->color = 0;
  d->setGeometry(x, y, width, height);
  d->show();
  d->update();
  return d;
}

void Display_SetBounds(TDisplayControl* display, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (display) display->setGeometry(x, y, width, height);
}

void Display_SetColor(TDisplayControl* display, uint32_t colour) {
  if (!display) return;
  display->color = colour;
  display->update();
}

void Display_Clear(TDisplayControl* display) {
  if (display) display->ClearNow();
}

void Display_ShowImg(TDisplayControl* display, const Qimg& picture, int32_t) {
  if (!display) return;
  Frame("CtlDisplay.Display_ShowImg", [&] { ImgCopy(picture, display->img); });
  display->show();
  display->update();
}

void Display_DrawFocusRect(TDisplayControl* display, const QRect& rect, bool on, int32_t count) {
  if (!display) return;
  // paintEvent only tests for nonzero, so -1 means on.
  display->focusOn = on ? -1 : 0;
  if (on) {
    display->focusRect = rect;
    display->focusCount = count;
  }
  display->update();
}

void Display_SetMouseClickCBF(TDisplayControl* display, DisplayClickCBF cbf, void* data) {
  if (!display) return;
  display->mouseClickCBF = std::move(cbf);
  display->mouseClickData = data;
}

void Display_Free(TDisplayControl*& display) {
  if (!display) return;
  ImgFree(display->img);
  delete display;
  display = nullptr;
}

// An allocated picture with a zero side also counts as invalid; paintEvent then shows the plain
// colour.
bool IsImgValid(const Qimg& picture) { return ImgIsAlloc(picture) && picture.width > 0 && picture.height > 0; }

}  // namespace ts
