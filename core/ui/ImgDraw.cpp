/*
 * Turns a Qimg into a QImage and paints a part of it, stretched or at its own size. ImgPut calls
 * ImgPutEx with an empty source rectangle, which stands for the whole picture, and ImgPutEx
 * converts the picture anew on each call, so a caller that draws the same one often pays for the
 * copy each time.
 */
#include "core/ui/ImgDraw.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "core/ErrMon.h"

namespace ts {

QImage QimgToQImage(const Qimg& img) {
  // The byte count is computed in 64 bits, so large dimensions cannot wrap around and pass the
  // size test.
  if (!ImgIsAlloc(img) || img.width < 1 || img.height < 1 || int64_t(img.width) * img.height * img.bytesPP > img.size)
    return QImage();
  QImage::Format format;
  switch (img.bitsPP) {
    case 8: format = QImage::Format_Indexed8; break;
    case 15: format = QImage::Format_RGB555; break;
    case 16: format = QImage::Format_RGB16; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return QImage();
  }
  // Rounds bits up to whole bytes: 15 bits give (15 + 7) / 8 = 2. A record with another pixel size
  // would make the row copy below use the wrong length.
  if (img.bytesPP != (img.bitsPP + 7) / 8) return QImage();
  QImage out(img.width, img.height, format);
  if (out.isNull()) return out;
  const size_t rowBytes = size_t(img.width) * size_t(img.bytesPP);
  for (int32_t y = 0; y < img.height; ++y) {
    // Rows are copied one by one because QImage pads each to a multiple of 4 bytes while the
    // source rows are packed: at 24 bits and width 5, 15 bytes go into a row of 16.
    uchar* line = out.scanLine(y);
    std::memcpy(line, img.data + size_t(y) * rowBytes, rowBytes);
    // the fourth byte is unused in our pictures; Qt expects it opaque
    if (img.bitsPP == 32)
      for (int32_t x = 0; x < img.width; ++x) line[4 * x + 3] = 0xFF;
  }
  if (img.bitsPP == 8) {
    QList<QRgb> table(256);
    // Palette entries are three bytes in the order blue, green, red.
    for (int i = 0; i < 256; ++i) table[i] = qRgb(img.palette[3 * i + 2], img.palette[3 * i + 1], img.palette[3 * i]);
    out.setColorTable(table);
  }
  return out;
}

bool IsPaletteDevice(const QPainter&) { return false; }

void PalPut(const uint8_t*, QPainter& dc) {
  // only palette devices realise a palette, and there are none
  if (!IsPaletteDevice(dc)) return;
}

void ImgPutEx(const Qimg& img, QImgRect& src, QPainter& dc, int32_t x, int32_t y, int32_t destWidth, int32_t destHeight,
              int32_t mode) {
  MonScope mon("ImgBasic.ImgPutEx");
  (void)mode;
  QImage picture = QimgToQImage(img);
  if (!picture.isNull()) {
    // a corner left of or above the picture keeps only the part inside it
    if (src.x < 0) {
      // With x = -10 and w = 50, the width becomes 40 and x becomes 0. A width below 1 is left
      // alone, since it still means the full width further down.
      if (src.w >= 1) src.w = std::max(1, src.w + src.x);
      src.x = 0;
    }
    if (src.y < 0) {
      if (src.h >= 1) src.h = std::max(1, src.h + src.y);
      src.y = 0;
    }
    if (src.x >= img.width) src.x = 0;
    if (src.y >= img.height) src.y = 0;
    if (src.w < 1) src.w = img.width;
    if (src.h < 1) src.h = img.height;
    // With a picture 100 wide, x = 80 and w = 50 leave a width of 20.
    if (int64_t(src.x) + src.w > img.width) src.w = img.width - src.x;
    if (int64_t(src.y) + src.h > img.height) src.h = img.height - src.y;
    const QRect from(src.x, src.y, src.w, src.h);
    if (destWidth == 0 || destHeight == 0)
      dc.drawImage(QPoint(x, y), picture, from);
    else
      dc.drawImage(QRect(x, y, destWidth, destHeight), picture, from);
  }
}

void ImgPut(const Qimg& img, QPainter& dc, int32_t x, int32_t y) {
  QImgRect all;
  ImgPutEx(img, all, dc, x, y, 0, 0, 0);
}

}  // namespace ts
