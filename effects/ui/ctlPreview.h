// A picture fitted into a panel less a margin: scaled down when needed,
// centred, with the scale kept for mapping picture points to the screen.
#pragma once

#include <cstdint>

#include "effects/ui/CtlDisplay.h"

namespace ts {

struct QPreview {
  int32_t fitFlag = 0;  // 0: fit into the area (the only kind)
  double scale = 1.0;   // shown width / picture width at the last show
  QWidget* parent = nullptr;
  int32_t margin = 0;
  TDisplayControl* display = nullptr;
};

// Also switches the smooth flag off for every preview.
void Preview_Init(QPreview& preview, QWidget* parent, int32_t margin);
void Preview_SetColor(QPreview& preview, uint32_t colour);
void Preview_Clear(QPreview& preview);
// A picture of width or height 0 changes nothing.
void Preview_Show(QPreview& preview, const Qimg& picture);
void Preview_GetAreaSize(const QPreview& preview, int32_t& width, int32_t& height);
// Smooth: scaled copies by resampling instead of picking pixels.
void Preview_SetSmooth(bool flag);
bool Preview_GetSmooth();
void Preview_SetMouseClickCBF(QPreview& preview, DisplayClickCBF cbf, void* data);
void Preview_Done(QPreview& preview);

}  // namespace ts
