// Scroll and track bars that report the release of the mouse, and the
// slider: a floating value with range, step and decimals on a scroll bar
// beside a read-only number field.
#pragma once

#include <QScrollBar>
#include <QSlider>
#include <cstdint>
#include <functional>

class QLineEdit;

namespace ts {

// held flag: 0 while a mouse button is held on the bar, -1 otherwise. The
// change handler runs for every change and once more when the mouse is let
// go, so a handler sees 0 during a drag and -1 for the final change.
class QScrollbar2 : public QScrollBar {
  Q_OBJECT
 public:
  explicit QScrollbar2(QWidget* parent = nullptr);
  explicit QScrollbar2(Qt::Orientation orientation, QWidget* parent = nullptr);
  int32_t heldFlag = -1;
  std::function<void()> onChange;
  std::function<void(int action)> onScroll;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Wire();
};

class QTrackBar2 : public ::QSlider {
  Q_OBJECT
 public:
  explicit QTrackBar2(QWidget* parent = nullptr);
  int32_t heldFlag = -1;
  std::function<void()> onChange;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A bar in place of the designed one: same parent, place in its layout,
// bounds, orientation and handlers (when the designed one is ours). The
// designed bar is deleted when asked. nullptr on failure.
QScrollbar2* CloneScrollBar2(QScrollBar* designed, bool freeDesigned);
QTrackBar2* CloneTrackBar2(::QSlider* designed, bool freeDesigned);

struct QSlider {
  QScrollbar2* scrollBar = nullptr;  // owned (freed by Slider_Done)
  QLineEdit* edit = nullptr;
  double value = 0;
  double minimum = 0;
  double maximum = 100;
  double smallStep = 1;
  double largeStep = 1;
  int32_t decimals = 0;
  int32_t positions = 100;
  int32_t released = 0;  // held flag at the last user change (-1 final, 0 dragging)
  int32_t updating = 0;  // set while the program moves the bar
};

void Slider_Init(QSlider& slider, QScrollBar* designed, QLineEdit* edit);
void Slider_Prepare(QSlider& slider, int32_t decimals, double minimum, double maximum, double smallStep,
                    double largeStep);
void Slider_SetValue(QSlider& slider, double value);
double Slider_GetFloat(QSlider& slider);
void Slider_OnChange(QSlider& slider);
void Slider_Done(QSlider& slider);
void _EdShowValue(QSlider& slider);

}  // namespace ts
