// Drives a modal dialog of type T once it is up: runs `act` on it, then
// clicks the button of that object name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace ts::testing {

template <class T>
void OnModal(std::function<void(T&)> act, const char* button = "btnOK") {
  QTimer::singleShot(0, [act, button] {
    auto* f = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!f) {
      ADD_FAILURE() << "the expected dialog is not up";
      if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
      return;
    }
    act(*f);
    if (button) f->template findChild<QPushButton*>(button)->click();
  });
}

}  // namespace ts::testing
