// The about box: the about picture in a black frame with the version line
// and a notice line; a click anywhere closes it.
#pragma once

#include "core/ui/BaseForms.h"

class QLabel;

namespace ts {

extern const char* const kAboutVersionLine;
extern const char* const kAboutNoticeLine;

class TfrmAbout : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QLabel* imgBack;  // fills the window
  QLabel *labVersion, *labNotice;

  // The framed picture as the background; the window takes its size.
  void GetBackImage();
};

void DlgAbout();

}  // namespace ts
