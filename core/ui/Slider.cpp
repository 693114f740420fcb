/*
 * Ties a floating value to a scroll bar that knows whole positions only, and shows it in a number
 * field. Slider_Init swaps the designed bar for a QScrollbar2, Slider_Prepare sets range and
 * steps, and Slider_SetValue moves the bar and fills the field, in that order. Slider_OnChange
 * goes the other way, from bar position to value. The updating flag separates the two directions:
 * while it is set, Slider_OnChange leaves the value alone.
 */
#include "core/ui/Slider.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <cmath>

#include "core/Helpers.h"
#include "core/SliderMath.h"

namespace ts {

QScrollbar2::QScrollbar2(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) { Wire(); }

QScrollbar2::QScrollbar2(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) { Wire(); }

// The handlers are looked up at the time of the signal, so they may be set or replaced after
// construction.
void QScrollbar2::Wire() {
  connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
    if (onChange) onChange();
  });
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (onScroll) onScroll(action);
  });
}

void QScrollbar2::mousePressEvent(QMouseEvent* event) {
  // Set before Qt handles the press, because a click on the groove can change the value at once
  // and the handler must already see 0.
  heldFlag = 0;
  QScrollBar::mousePressEvent(event);
}

void QScrollbar2::mouseReleaseEvent(QMouseEvent* event) {
  QScrollBar::mouseReleaseEvent(event);
  // Changes made by Qt's release handling still count as dragging. The flag flips after them, so
  // the extra onChange below reports the final value with -1, even if the value did not move.
  heldFlag = -1;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  if (onChange) onChange();
}

// Inside this namespace QSlider is the slider record, so Qt's widget needs the leading "::".
QTrackBar2::QTrackBar2(QWidget* parent) : ::QSlider(Qt::Horizontal, parent) {
  connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
    if (onChange) onChange();
  });
}

void QTrackBar2::mousePressEvent(QMouseEvent* event) {
  heldFlag = 0;
  ::QSlider::mousePressEvent(event);
}

void QTrackBar2::mouseReleaseEvent(QMouseEvent* event) {
  ::QSlider::mouseReleaseEvent(event);
  heldFlag = -1;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  if (onChange) onChange();
}

namespace {

// Puts `fresh` where `designed` stands: same parent, bounds and layout slot.
void TakePlace(QWidget* designed, QWidget* fresh) {
  fresh->setObjectName(designed->objectName());
  fresh->setGeometry(designed->geometry());
  fresh->setSizePolicy(designed->sizePolicy());
  fresh->setMinimumSize(designed->minimumSize());
  fresh->setMaximumSize(designed->maximumSize());
  if (QWidget* p = designed->parentWidget())
    if (QLayout* l = p->layout()) {
      // the bar may sit in a nested layout: replaceWidget searches them
      delete l->replaceWidget(designed, fresh, Qt::FindChildrenRecursively);
    }
  // isHidden() is asked because isVisible() is also false while the parent window has not been
  // shown yet, and the new bar would then stay hidden for good.
  fresh->setVisible(!designed->isHidden());
}

}  // namespace

QScrollbar2* CloneScrollBar2(QScrollBar* designed, bool freeDesigned) {
  if (!designed) return nullptr;
  auto* bar = new QScrollbar2(designed->orientation(), designed->parentWidget());
  // Range, steps and value are not taken over; the caller sets them on the new bar.
  TakePlace(designed, bar);
  if (auto* ours = qobject_cast<QScrollbar2*>(designed)) {
    bar->onChange = ours->onChange;
    bar->onScroll = ours->onScroll;
  }
  // Deleted last, since its handlers and properties are read above. Pointers to the designed bar
  // are invalid afterwards.
  if (freeDesigned) delete designed;
  return bar;
}

QTrackBar2* CloneTrackBar2(::QSlider* designed, bool freeDesigned) {
  if (!designed) return nullptr;
  auto* bar = new QTrackBar2(designed->parentWidget());
  bar->setOrientation(designed->orientation());
  bar->setTickPosition(designed->tickPosition());
  bar->setTickInterval(designed->tickInterval());
  TakePlace(designed, bar);
  if (auto* ours = qobject_cast<QTrackBar2*>(designed)) bar->onChange = ours->onChange;
  if (freeDesigned) delete designed;
  return bar;
}

void Slider_Init(QSlider& s, QScrollBar* designed, QLineEdit* edit) {
  // Clears the record without freeing a bar it may hold, so a slider in use has to go through
  // Slider_Done first.
  s = QSlider{};
  s.scrollBar = CloneScrollBar2(designed, true);
  s.edit = edit;
  if (edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    edit->setPalette(pal);
  }
}

void Slider_Prepare(QSlider& s, int32_t decimals, double minimum, double maximum, double smallStep, double largeStep) {
  // setRange can pull the bar's position into the new range and so fire its change handler; the
  // flag keeps that from overwriting the value.
  s.updating = -1;
  s.released = 0;
  s.minimum = minimum;
  s.maximum = maximum < minimum ? minimum : maximum;
  s.value = s.minimum;
  s.smallStep = smallStep;
  s.largeStep = largeStep;
  s.decimals = decimals;
  s.positions = SliderPositions(s.minimum, s.maximum, smallStep);
  if (QScrollbar2* bar = s.scrollBar) {
    bar->setRange(0, s.positions);
    // An empty range would leave nothing to scroll, so the bar is disabled, and Slider_SetValue
    // then does not move it.
    if (!FloatEqual(s.maximum, s.minimum)) {
      bar->setEnabled(true);
      bar->setSingleStep(1);
      bar->setPageStep(SliderPageStep(s.positions, s.minimum, s.maximum, largeStep));
    } else {
      bar->setEnabled(false);
      bar->setSingleStep(1);
      bar->setPageStep(1);
    }
  }
  s.updating = 0;
}

void Slider_SetValue(QSlider& s, double value) {
  s.updating = -1;
  // NaN compares false with both limits and would slip through the clamping below.
  if (std::isnan(value)) value = s.minimum;
  if (value < s.minimum) value = s.minimum;
  if (value > s.maximum) value = s.maximum;
  // The value is kept as given, not rounded to the bar's position; Slider_OnChange later replaces
  // it with one computed from the position.
  s.value = value;
  if (s.scrollBar && s.scrollBar->isEnabled())
    s.scrollBar->setValue(SliderPositionOf(value, s.positions, s.minimum, s.maximum));
  _EdShowValue(s);
  s.updating = 0;
}

double Slider_GetFloat(QSlider& s) { return s.value; }

void Slider_OnChange(QSlider& s) {
  s.released = 0;
  if (s.updating) return;
  int32_t pos = s.scrollBar ? s.scrollBar->value() : 0;
  s.value = SliderValueAt(pos, s.positions, s.minimum, s.maximum, s.decimals);
  // Copies whether the mouse is still held, so the caller can put off costly work until -1.
  // Without a bar the change counts as final.
  s.released = s.scrollBar ? s.scrollBar->heldFlag : -1;
  _EdShowValue(s);
  if (s.scrollBar) s.scrollBar->update();
}

// The bar is also a child of the designed bar's parent, which deletes its children; call this
// before that parent is destroyed. The number field is not owned and stays.
void Slider_Done(QSlider& s) {
  delete s.scrollBar;
  s.scrollBar = nullptr;
}

void _EdShowValue(QSlider& s) {
  if (s.edit) s.edit->setText(QString::fromStdString(SliderText(s.value, s.decimals)));
}

}  // namespace ts
