// The window side of the platform helpers.
#pragma once

#include <QRect>
#include <string>

class QWidget;

namespace ts {

// The desktop work area (the primary screen without panels).
void GetWorkArea(QRect& rect);
// The active window, or none (owner of boxes shown for fatal errors).
QWidget* GetWindowHandle();
// A box with the caption "Error" for fatal internal errors; in a batch run
// without a display the text goes to standard error.
void DvlShowError(const std::string& text);

}  // namespace ts
