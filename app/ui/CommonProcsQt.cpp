/*
 * Ties the headless application routines to widgets. InstallAppUi hands them callbacks that show
 * boxes, and the other functions carry list rows and positions between the program's own types and
 * Qt controls.
 */
#include "app/ui/CommonProcsQt.h"

#include <QComboBox>
#include <QLineEdit>

#include "core/ui/CtlPopup.h"
#include "core/ui/VCLUtils.h"

namespace ts {

void InstallAppUi() {
  SetAppUi(QAppUi{[](const std::string& text) { ShowError(text); },
                  [](const std::string& text, int32_t defaultButton) { return YesNo(text, defaultButton); },
                  {}});
}

uint32_t ColorPick(uint32_t colour) { return ColorPickDlg(colour, gIniFile, "CustomColors"); }

void VlistToCombo(QComboBox* combo, const QVList& list) {
  if (!combo) return;
  combo->clear();
  for (int32_t i = 0; i < VList_GetCount(list); ++i)
    combo->addItem(QString::fromStdString(VList_GetStr(list, i, vlText, "")));
}

int32_t VListMenu(const QVList& list) {
  std::string menu;
  // The row number serves as the item's id, so the menu's answer is directly an index into the
  // list.
  for (int32_t i = 0; i < VList_GetCount(list); ++i) PopupAddItem(menu, VList_GetStr(list, i, vlText, ""), i);
  const int32_t chosen = PopupDisplay(-1, -1, menu);
  // Any answer outside the rows becomes NOT_FOUND, so callers need only one test.
  return chosen >= 0 && chosen < VList_GetCount(list) ? chosen : NOT_FOUND;
}

void PosToEdit(QLineEdit* edit, int32_t unit, bool oneBased, double value) {
  bool handled = false;
  const std::string text = PosToText(unit, oneBased, value, handled);
  if (edit && handled) edit->setText(QString::fromStdString(text));
}

double PosFromEdit(QLineEdit* edit, int32_t unit, bool oneBased, double def) {
  // A null edit is read like an empty field.
  return PosFromText(edit ? edit->text().toStdString() : std::string(), unit, oneBased, def);
}

}  // namespace ts
