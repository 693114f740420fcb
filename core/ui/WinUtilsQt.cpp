/*
 * Reports the desktop area and active window, coping with a missing application object, and sends
 * fatal errors to the UiHost or standard error.
 */
#include "core/ui/WinUtilsQt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>

#include "core/ui/VCLUtils.h"

namespace ts {

void GetWorkArea(QRect& rect) {
  QScreen* s = qApp ? QGuiApplication::primaryScreen() : nullptr;
  // Without a screen the caller still gets a non-empty 800 by 600 area.
  rect = s ? s->availableGeometry() : QRect(0, 0, 800, 600);
}

QWidget* GetWindowHandle() { return qApp ? QApplication::activeWindow() : nullptr; }

void DvlShowError(const std::string& text) {
  if (!HasDisplay()) {  // a box nobody could close would hang
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    std::fflush(stderr);
    return;
  }
  GetUiHost().Message(MsgKind::Error, "Error", text, MsgOk, MsgOk);
}

}  // namespace ts
