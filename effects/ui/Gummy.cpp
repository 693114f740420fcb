/*
 * Moves controls in proportion to changes in other controls. Gummy_Init empties the list, so it
 * comes first; each control is then added, and its edges are made flexible while it is still the
 * last item. At that point the edge stores its own value and the reference's value, and
 * Gummy_Resize later works from those two numbers and not from the current geometry, so rounding
 * does not add up over many resizes.
 */
#include "effects/ui/Gummy.h"

#include <algorithm>
#include <cmath>

#include "core/ErrMon.h"

namespace ts {
namespace {

// Stores what the edge follows and the reference's value as zero point. For the form's client size
// that is the design size, so a form already larger at setup still counts as grown.
void GetParent(QGummy& layout, size_t itemIndex, int32_t edge, QWidget* refControl, int32_t refProperty) {
  QGummyEdge& e = layout.items[itemIndex]->edges[edge];
  e.refControl = refControl;
  e.refProperty = refProperty;
  e.refBase = Gummy_GetInitialPoint(layout, refControl, refProperty);
}

void ResizeControl(const QGummyItem& item) {
  if (!item.control) return;
  // All four values are read before the control moves, because an edge may refer to the control
  // itself.
  int32_t v[4];
  for (int32_t edge = 0; edge < 4; ++edge) v[edge] = Gummy_GetPointSize(item, edge);
  item.control->setGeometry(v[0], v[1], std::max(v[2], 0), std::max(v[3], 0));
}

}  // namespace

void Gummy_Init(QGummy& layout, QWidget* form, int32_t initClientWidth, int32_t initClientHeight) {
  layout.items.clear();
  layout.form = form;
  layout.initClientWidth = initClientWidth;
  layout.initClientHeight = initClientHeight;
}

void Gummy_Done(QGummy& layout) { layout.items.clear(); }

void Gummy_AddControl(QGummy& layout, QWidget* control) {
  auto item = std::make_unique<QGummyItem>();
  item->control = control;
  layout.items.push_back(std::move(item));
}

void Gummy_SetFlex(QGummy& layout, int32_t edge, int32_t refProperty, QWidget* refControl, double factor) {
  if (layout.items.empty() || edge < 0 || edge > 3) return;
  const size_t last = layout.items.size() - 1;
  QGummyItem& item = *layout.items[last];
  if (!refControl && item.control) refControl = item.control->parentWidget();
  GetParent(layout, last, edge, refControl, refProperty);
  QGummyEdge& e = item.edges[edge];
  e.base = Gummy_GetCtlPoint(item.control, edge);
  e.flexible = 1;
  e.factor = factor;
}

void Gummy_CloneControl(QGummy& layout, QWidget* control, QWidget* model) {
  Gummy_AddControl(layout, control);
  // The bound leaves out the last item, the clone just added, so a clone can never be matched as
  // its own model.
  for (size_t i = 0; i + 1 < layout.items.size(); ++i) {
    if (layout.items[i]->control != model) continue;
    // the model's edges, copied before the list may grow
    const QGummyItem from = *layout.items[i];
    for (int32_t edge = 0; edge < 4; ++edge) {
      const QGummyEdge& e = from.edges[edge];
      // Gummy_SetFlex works on the last item, here the clone. A model reference that has been
      // destroyed reads as null, so the clone follows its own parent instead.
      if (e.flexible) Gummy_SetFlex(layout, edge, e.refProperty, e.refControl, e.factor);
    }
    break;
  }
}

void Gummy_Resize(QGummy& layout) {
  for (const auto& item : layout.items) ResizeControl(*item);
}

int32_t Gummy_GetCtlPoint(const QWidget* control, int32_t property) {
  if (!control) return NOT_FOUND;
  switch (property) {
    case 0: return control->x();
    case 1: return control->y();
    case 2: return control->width();
    case 3: return control->height();
    case 4: return control->contentsRect().width();
    case 5: return control->contentsRect().height();
  }
  return NOT_FOUND;
}

int32_t Gummy_GetInitialPoint(const QGummy& layout, const QWidget* control, int32_t property) {
  if (control && control == layout.form) {
    if (property == 4) return layout.initClientWidth;
    if (property == 5) return layout.initClientHeight;
  }
  return Gummy_GetCtlPoint(control, property);
}

int32_t Gummy_GetPointSize(const QGummyItem& item, int32_t edge) {
  const int32_t current = Gummy_GetCtlPoint(item.control, edge);
  const QGummyEdge& e = item.edges[edge];
  // a reference that is gone leaves the edge where it is
  if (!e.flexible || !e.refControl) return current;
  // With base 100, refBase 400, factor 0.5 and the reference now at 501, the delta is 101, 50.5 is
  // cut to 50 and the edge goes to 150. The 64-bit subtraction cannot overflow, even when
  // NOT_FOUND comes back.
  const int64_t delta = int64_t(Gummy_GetCtlPoint(e.refControl, e.refProperty)) - e.refBase;
  const double moved = std::trunc(double(delta) * e.factor);
  const double value = double(e.base) + (std::isfinite(moved) ? moved : 0.0);
  // The clamp keeps the value inside int32_t, where the conversion is defined.
  return int32_t(std::clamp(value, -1e9, 1e9));
}

}  // namespace ts
