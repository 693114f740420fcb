// Add Text: the effect's text split into lines, each placed one cell height below the last.
#include <algorithm>
#include <cstring>

#include "base/ByteIO.h"
#include "core/CmdLine.h"
#include "core/ErrMon.h"
#include "effects/Impress.h"
#include "effects/textgen.h"

namespace ts {

void ImgText(const Qimg& source, Qimg& target, const QTextSettings& settings) {
  Frame("Impress.ImgText", [&] {
    QImgFunc ctx;
    ImgInitId(34, ctx, &source, &target);
    if (ctx.srcData != ctx.destData && ctx.srcDataBytes > 0)
      std::memmove(ctx.destData, ctx.srcData, size_t(ctx.srcDataBytes));
    QTextRender r;
    r.fontName = settings.fontName.substr(0, Utf8CutLength(settings.fontName, 64));
    // stored blocks may hold any height; the dialog's range is what can be drawn
    r.height = std::clamp(settings.fontHeight, 5, 512);
    r.style = settings.style;
    r.charset = settings.charset;
    r.shadowX = settings.shadowX;
    r.shadowY = settings.shadowY;
    r.effect = settings.effect;
    r.backIndex = 2, r.textIndex = 0, r.shadowIndex = 1;
    r.backColor = 0;
    r.textColor = settings.textColor;
    r.shadowColor = settings.shadowColor;
    r.transparent = -1;
    int64_t y = settings.textY;
    std::string line;
    int32_t position = 1;
    while (y <= INT32_MAX && GetNextLine(settings.text, line, position)) {
      if (!line.empty()) Text_Write(*ctx.dest, line, settings.textX, int32_t(y), r);
      y += r.height;
    }
    ImgDone(ctx);
  });
}

}  // namespace ts
