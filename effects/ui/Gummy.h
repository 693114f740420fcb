// Proportional layout: each registered control may have its left, top,
// width and height follow a property of a reference control by a factor;
// one call re-places them all after the window changed size. Placed
// controls sit outside Qt layouts (for a QMainWindow the form is its
// central widget).
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace ts {

// Properties: 0 left, 1 top, 2 width, 3 height, 4 client width, 5 client
// height (the contentsRect() size).
struct QGummyEdge {
  int32_t base = 0;  // the control's value when the edge was made flexible
  int32_t flexible = 0;
  QPointer<QWidget> refControl;
  int32_t refProperty = 0;
  int32_t refBase = 0;  // the reference's value at that moment
  double factor = 0;
};

struct QGummyItem {
  QPointer<QWidget> control;
  QGummyEdge edges[4];  // left, top, width, height
};

struct QGummy {
  std::vector<std::unique_ptr<QGummyItem>> items;
  QWidget* form = nullptr;
  int32_t initClientWidth = 0, initClientHeight = 0;  // the design size
};

void Gummy_Init(QGummy& layout, QWidget* form, int32_t initClientWidth, int32_t initClientHeight);
void Gummy_Done(QGummy& layout);
void Gummy_AddControl(QGummy& layout, QWidget* control);
// Makes one edge of the last item flexible; refControl nullptr means the
// control's parent. Nothing without an item.
void Gummy_SetFlex(QGummy& layout, int32_t edge, int32_t refProperty, QWidget* refControl, double factor);
// Adds the control with the flexible edges of the first item of model
// (bases taken now); fixed on every edge when the model is not registered.
void Gummy_CloneControl(QGummy& layout, QWidget* control, QWidget* model);
// Re-places every item in list order: register reference controls first.
void Gummy_Resize(QGummy& layout);

// The unit's own steps, declared for their tests.
// 0xAF100D7C for a property outside 0..5 or no control.
int32_t Gummy_GetCtlPoint(const QWidget* control, int32_t property);
// The form answers its client size with the design size.
int32_t Gummy_GetInitialPoint(const QGummy& layout, const QWidget* control, int32_t property);
int32_t Gummy_GetPointSize(const QGummyItem& item, int32_t edge);

}  // namespace ts
