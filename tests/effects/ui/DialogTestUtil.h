// Drives a modal dialog once it is shown: the act runs inside its event
// loop and must close it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/SliderMath.h"
#include "core/ui/Slider.h"

namespace ts::test {

template <class D>
void WithDialog(std::function<void(D*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* d = qobject_cast<D*>(modal);
    if (!d) {
      ADD_FAILURE() << "the expected dialog is not open";
      if (modal) modal->close();
      return;
    }
    act(d);
  });
}

// Moves the slider's bar to the position of a value, as the user would.
inline void MoveTo(QSlider& s, double value) {
  s.scrollBar->setValue(SliderPositionOf(value, s.positions, s.minimum, s.maximum));
}

}  // namespace ts::test
