// The zoom window: one picture at its actual size, scrolled when it is
// larger than the window; a click on it closes the window.
#pragma once

#include <string>

#include "app/wZoomRules.h"
#include "core/ImgBasic.h"
#include "core/ui/BaseForms.h"
#include "effects/ui/ctlPreview.h"

class QFrame;
class QScrollArea;

namespace ts {

class TfrmZoom : public TFormNormal {
  Q_OBJECT
 public:
  explicit TfrmZoom(QWidget* parent = nullptr);
  ~TfrmZoom() override;

  QScrollArea* scroller;
  QFrame* boxImage;
  const Qimg* picture = nullptr;  // the caller's
  bool actualSize = true;
  bool firstLayout = true;
  QZoomBounds normalBounds;  // where the window goes when it is restored
  QPreview preview;

  void Layout();
};

// Shows the picture until the window is closed; the picture stays the
// caller's. An error becomes the pending error.
void DlgZoom(const Qimg& picture, const std::string& caption);

}  // namespace ts
