// Pieces every dialog form of the program builds the same way.
#pragma once

#include <QString>
#include <string>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace ts {

// Names a control (tests and translations find it by its name).
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// OK (the default button), Cancel and, for a topic, Help ("btnOK",
// "btnCancel", "btnHelp"). Cancel rejects and Help opens the topic's page;
// OK accepts unless the form connects it itself.
struct QDialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* help = nullptr;  // none without a topic
};
QDialogButtons MakeDialogButtons(QDialog* form, const std::string& helpTopic, const QString& okCaption = "OK",
                                 bool okAccepts = true);
// The buttons in a row, pushed to the right.
QHBoxLayout* DialogButtonRow(const QDialogButtons& buttons);

}  // namespace ts
