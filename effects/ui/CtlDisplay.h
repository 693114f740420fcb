// A control that keeps its own copy of one picture and paints it unscaled
// at its top-left corner, optionally with nested dotted focus rectangles.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "core/ImgBasic.h"

namespace ts {

using DisplayClickCBF = std::function<void(void* data)>;

class TDisplayControl : public QWidget {
  Q_OBJECT
 public:
  explicit TDisplayControl(QWidget* parent);
  ~TDisplayControl() override;

  Qimg img;  // the control's own copy; empty until the first picture
  DisplayClickCBF mouseClickCBF;
  void* mouseClickData = nullptr;
  int32_t focusOn = 0;
  QRect focusRect;  // the outline runs on the rectangle's own pixels
  int32_t focusCount = 0;
  uint32_t color = 0;  // red in the low byte

  // Paints the colour over everything now; the kept picture returns at
  // the next paint.
  void ClearNow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool clearing_ = false;
  bool pressed_ = false;
};

// Every routine but Display_Create_VCL does nothing for nullptr.
TDisplayControl* Display_Create_VCL(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height);
void Display_SetBounds(TDisplayControl* display, int32_t x, int32_t y, int32_t width, int32_t height);
void Display_SetColor(TDisplayControl* display, uint32_t colour);
void Display_Clear(TDisplayControl* display);
void Display_ShowImg(TDisplayControl* display, const Qimg& picture, int32_t unused);
// Off keeps the stored rectangle and count.
void Display_DrawFocusRect(TDisplayControl* display, const QRect& rect, bool on, int32_t count);
void Display_SetMouseClickCBF(TDisplayControl* display, DisplayClickCBF cbf, void* data);
// Frees the picture and the control; the pointer is cleared.
void Display_Free(TDisplayControl*& display);
bool IsImgValid(const Qimg& picture);

}  // namespace ts
