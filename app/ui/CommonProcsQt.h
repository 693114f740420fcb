// The shared application routines that need a window: the boxes behind the
// headless routines, the colour dialog, combo boxes, popup menus and
// position fields.
#pragma once

#include <cstdint>

#include "app/CommonProcs.h"

class QComboBox;
class QLineEdit;

namespace ts {

// Routes the headless routines' errors and questions through the message
// helpers (and so through the current UiHost).
void InstallAppUi();

// The colour dialog with the custom colours of the option file read.
uint32_t ColorPick(uint32_t colour);
// The combo's items := the rows' text fields, in order.
void VlistToCombo(QComboBox* combo, const QVList& list);
// A popup menu of the rows' texts at the mouse: the chosen row, or NOT_FOUND.
int32_t VListMenu(const QVList& list);
// Positions in the display unit; other units leave the field as it is.
void PosToEdit(QLineEdit* edit, int32_t unit, bool oneBased, double value);
double PosFromEdit(QLineEdit* edit, int32_t unit, bool oneBased, double def);

}  // namespace ts
