/*
 * Creates the buttons shared by the dialogs and lays them out. MakeDialogButtons makes them
 * children of the form, and DialogButtonRow collects them in a layout that the caller still has to
 * add to the form's own.
 */
#include "app/ui/DialogParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/Help.h"

namespace ts {

QDialogButtons MakeDialogButtons(QDialog* form, const std::string& helpTopic, const QString& okCaption,
                                 bool okAccepts) {
  QDialogButtons b;
  b.ok = Named(new QPushButton(okCaption, form), "btnOK");
  b.ok->setDefault(true);
  b.cancel = Named(new QPushButton("Cancel", form), "btnCancel");
  if (okAccepts) QObject::connect(b.ok, &QPushButton::clicked, form, &QDialog::accept);
  QObject::connect(b.cancel, &QPushButton::clicked, form, &QDialog::reject);
  if (!helpTopic.empty()) {
    b.help = Named(new QPushButton("&Help", form), "btnHelp");
    // The topic is captured by value because the click comes long after this call has returned.
    QObject::connect(b.help, &QPushButton::clicked, form, [helpTopic] { HelpShow(helpTopic); });
  }
  return b;
}

QHBoxLayout* DialogButtonRow(const QDialogButtons& buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The help button is null when no topic was given and is then left out of the row.
  for (QPushButton* b : {buttons.ok, buttons.cancel, buttons.help})
    if (b) row->addWidget(b);
  return row;
}

}  // namespace ts
