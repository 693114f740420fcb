// The main window's proportional layout: previews and lists share the client
// area in thirds and halves, the buttons ride with their lists.
#include <QFrame>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/ui/wMain.h"
#include "core/ui/Slider.h"
#include "effects/ui/CtlListBox.h"

namespace ts {

namespace {

constexpr int32_t kLeft = 0, kTop = 1, kWidth = 2, kHeight = 3;
constexpr double kThird = 1.0 / 3, kHalf = 0.5;

struct Flex {
  int32_t edge;
  double factor;
};

// One control whose edges follow the client width (left, width) or height
// (top, height), or the same edge of ref.
void Add(QGummy& layout, QWidget* control, std::initializer_list<Flex> edges, QWidget* ref = nullptr) {
  if (!control) return;
  Gummy_AddControl(layout, control);
  for (const Flex& f : edges) {
    const int32_t clientSide = f.edge == kLeft || f.edge == kWidth ? 4 : 5;
    Gummy_SetFlex(layout, f.edge, ref ? f.edge : clientSide, ref, f.factor);
  }
}

}  // namespace

void TfrmTessaloom::MainLayoutInit() {
  Gummy_Init(layout_, client, 793, 506);
  Add(layout_, panInput, {{kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, panOutput, {{kLeft, kThird}, {kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, lstOutInfo, {{kLeft, 2 * kThird}, {kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, lstVideo, {{kTop, kHalf}, {kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, lstAudio, {{kLeft, kThird}, {kTop, kHalf}, {kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, lstOptic, {{kLeft, 2 * kThird}, {kTop, kHalf}, {kWidth, kThird}, {kHeight, kHalf}});
  Add(layout_, gTrackBar, {{kTop, kHalf}, {kWidth, 1}});
  Add(layout_, statusBar, {{kTop, kHalf}, {kWidth, 1}});
  for (const char* name : {"btnFileAdd", "btnFileInsert", "btnFileRange", "btnFileInfo", "btnFileDelete", "btnToStart",
                           "btnFramePrev", "btnFrameNext", "btnToEnd"})
    Add(layout_, Button(name), {{kTop, kHalf}});
  for (const char* name : {"btnDefineOutput", "btnStart"}) Add(layout_, Button(name), {{kLeft, kThird}, {kTop, kHalf}});
  // the effect buttons ride on the effect list, registered before them
  for (const char* name : {"btnFuncAdd", "btnFuncInsert", "btnFuncSettings", "btnFuncRange", "btnFuncDelete"})
    Add(layout_, Button(name), {{kLeft, 1}, {kTop, 1}}, lstOptic);
}

}  // namespace ts
