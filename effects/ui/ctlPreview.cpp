/*
 * Shows a picture inside a parent widget by sizing a display control to the fitted box and handing
 * it the picture or a scaled copy. Preview_Init creates that control and has to run before the
 * other calls on a preview; Preview_Done gives it back. The choice between the two scaling methods
 * is one flag shared by all previews.
 */
#include "effects/ui/ctlPreview.h"

#include "core/ErrMon.h"
#include "core/FitFill.h"

namespace ts {
namespace {

bool gSmooth = false;

}  // namespace

void Preview_Init(QPreview& preview, QWidget* parent, int32_t margin) {
  preview.fitFlag = 0;
  preview.scale = 1.0;
  preview.parent = parent;
  preview.margin = margin;
  // The 4 by 4 size is only a start: Preview_Show sets the real bounds.
  preview.display = Display_Create_VCL(parent, margin, margin, 4, 4);
  Preview_SetColor(preview, 0);
  gSmooth = false;
}

void Preview_SetColor(QPreview& preview, uint32_t colour) { Display_SetColor(preview.display, colour); }

void Preview_Clear(QPreview& preview) { Display_Clear(preview.display); }

void Preview_Show(QPreview& preview, const Qimg& picture) {
  Frame("ctlPreview.Preview_Show", [&] {
    if (picture.width <= 0 || picture.height <= 0) return;
    int32_t areaW = 0, areaH = 0;
    Preview_GetAreaSize(preview, areaW, areaH);
    int32_t x = 0, y = 0, w = 0, h = 0;
    CalcBoxResize(picture.width, picture.height, areaW, areaH, false, x, y, w, h);
    // an area without room leaves nothing to show
    if (w <= 0 || h <= 0) return;
    // A picture 800 wide shown 400 wide gives 0.5. The early returns above leave the scale of the
    // last show in place.
    preview.scale = double(w) / double(picture.width);
    const Qimg* shown = &picture;
    Qimg scaled;
    if (w != picture.width || h != picture.height) {
      if (gSmooth)
        ImgResample(picture, scaled, w, h);
      else
        ImgResize(picture, scaled, w, h);
      shown = &scaled;
    }
    // The box offsets count from the area inside the margin, so the margin is added back for
    // parent coordinates.
    Display_SetBounds(preview.display, preview.margin + x, preview.margin + y, w, h);
    Display_ShowImg(preview.display, *shown, -1);
    ImgFree(scaled);
  });
}

// Both sizes are 0 without a parent and can be negative: a parent 3 wide with margin 2 gives -1.
// Callers have to test for that.
void Preview_GetAreaSize(const QPreview& preview, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!preview.parent) return;
  width = preview.parent->width() - 2 * preview.margin;
  height = preview.parent->height() - 2 * preview.margin;
}

void Preview_SetSmooth(bool flag) { gSmooth = flag; }
bool Preview_GetSmooth() { return gSmooth; }

void Preview_SetMouseClickCBF(QPreview& preview, DisplayClickCBF cbf, void* data) {
  Display_SetMouseClickCBF(preview.display, std::move(cbf), data);
}

void Preview_Done(QPreview& preview) { Display_Free(preview.display); }

}  // namespace ts
