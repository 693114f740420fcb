// Text sprites: the one-bit line from the rasteriser becomes an 8-bit picture, gets its shadow or
// border, and is placed into a picture.
#include "effects/textgen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Trace.h"

namespace ts {

namespace {

// Turns a line of text into an 8-bit sprite and places it into a picture. Text_MakeSprite has the
// rasteriser measure and draw the line, CreateTextImg expands the bits to palette indexes, and
// Text_MakeImage adds a shadow or border before Text_Write places the result. Until then letters,
// shadow and background are told apart by index alone. The QTextRender is also an output: it
// receives the extents, the sprite size and, for transparent text, a new background index. The
// rasteriser pointer is shared by all calls, and null selects the Qt one.
TextRasterizer* gRasterizer = nullptr;

bool HasPixels(const Qimg& img) { return img.width > 0 && img.height > 0 && img.data != nullptr; }

// A 24-bit pixel of the colour (red in the colour's low byte) as ImgSprite compares it.
uint32_t PixelValue(int32_t colour) {
  // Red and blue change places: 0x102030 becomes 0x302010.
  const uint32_t c = uint32_t(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void Fill(Qimg& img, uint8_t index) {
  if (img.data) std::memset(img.data, index, size_t(int64_t(img.width) * img.height * img.bytesPP));
}

// Widened before the sign is dropped, since the absolute value of -2^31 does not fit in 32 bits.
int32_t ClampAbs(int32_t v, int32_t hi) { return int32_t(std::min<int64_t>(std::llabs(int64_t(v)), hi)); }

}  // namespace

// Only the pointer is kept, so the rasteriser has to live for as long as it is set.
void TextSetRasterizer(TextRasterizer* rasterizer) { gRasterizer = rasterizer; }
TextRasterizer& TextGetRasterizer() { return gRasterizer ? *gRasterizer : TextQtRasterizer(); }

// When indexes coincide the last one set wins, so the shadow colour replaces the text colour and
// that the background's.
void TextSetPalette(Qimg& sprite, const QTextRender& r) {
  auto set = [&](int32_t index, int32_t colour) {
    // An index outside the 256 entries would write beyond the palette.
    if (index < 0 || index > 255) return;
    uint8_t* e = sprite.palette + 3 * index;
    e[0] = uint8_t(colour >> 16), e[1] = uint8_t(colour >> 8), e[2] = uint8_t(colour);
  };
  set(r.backIndex, r.backColor);
  set(r.textIndex, r.textColor);
  set(r.shadowIndex, r.shadowColor);
}

void CreateTextImg(Qimg& sprite, int32_t width, int32_t height, QTextRender& render, const uint8_t* bits,
                   int32_t bitsPerPixel) {
  Frame("textgen.CreateTextImg", [&] {
    if (bitsPerPixel != 1 || width < 1 || height < 1) return;
    _imgalloc_(sprite, width, height, 8, __LINE__, "textgen.CreateTextImg.img");
    // One-bit rows are padded to whole 4-byte groups: 33 pixels need 5 bytes and take 8. The 8-bit
    // rows written below have no padding.
    const int64_t stride = ((int64_t(width) + 7) / 8 + 3) / 4 * 4;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = bits + y * stride;
      uint8_t* out = sprite.data + int64_t(y) * width;
      // The leftmost pixel is the highest bit of its byte: x = 10 tests bit 0x20 of byte 1.
      for (int32_t x = 0; x < width; ++x)
        out[x] = uint8_t((row[x >> 3] & (0x80 >> (x & 7))) ? render.textIndex : render.backIndex);
    }
  });
}

void Text_MakeSprite(Qimg& sprite, const std::string& line, QTextRender& render) {
  Frame("textgen.Text_MakeSprite", [&] {
    if (line.empty()) return;
    QTextFont font;
    font.faceName = render.fontName;
    font.height = render.height;
    font.weight = (render.style & 1) ? 700 : 400;
    font.italic = (render.style & 2) != 0;
    font.underline = (render.style & 4) != 0;
    font.strikeOut = (render.style & 8) != 0;
    font.charset = render.charset;
    TextRasterizer& raster = TextGetRasterizer();
    int32_t cx = 0, cy = 0;
    raster.Measure(font, line, cx, cy);
    // The measured size is kept separately because the sprite below is usually wider than the
    // text.
    render.extentX = cx;
    render.extentY = cy;
    if (cx < 1 || cy < 1) return;
    // whole 32-pixel words per row, as the one-bit bitmap rows are
    const int64_t w = ((int64_t(cx) + 7) / 8 + 3) / 4 * 4 * 8;
    // Text 70 pixels wide gets w = 96 and rows of 12 bytes. As w is a multiple of 32,
    // CreateTextImg arrives at the same row length from it.
    const int64_t stride = w / 8;
    if (ImgBytes(w, cy, 8) < 0) ErrSet(kErrMemory, kMemInvalidRequest, __LINE__);
    std::vector<uint8_t> bits(size_t(stride * cy), 0);
    const int32_t bpp = raster.Draw(font, line, int32_t(w), cy, int32_t(stride), bits.data());
    // Other depths are only traced. Text_MakeImage frees its sprite beforehand, so its caller then
    // finds no pixels.
    if (bpp != 1) {
      TraceWrite(std::to_string(bpp) + "-bit DC");
      return;
    }
    CreateTextImg(sprite, int32_t(w), cy, render, bits.data(), 1);
    TextSetPalette(sprite, render);
  });
}

namespace {

void Text_AddShadow(Qimg& dest, const Qimg& sprite, QTextRender& r) {
  Frame("textgen._Text_AddShadow", [&] {
    // The limits keep an extreme offset from enlarging the picture by more than 1024 pixels each
    // way.
    const int32_t dx = std::clamp(r.shadowX, -1024, 1024), dy = std::clamp(r.shadowY, -1024, 1024);
    const int32_t w = sprite.width, h = sprite.height;
    _imgalloc_(dest, w + std::abs(dx), h + std::abs(dy), 8, __LINE__, "textgen._Text_AddShadow.imgDest");
    Fill(dest, uint8_t(r.backIndex));
    // Only a positive offset moves the shadow; a negative one moves the letters instead. With
    // shadowX 3 the shadow starts at column 3 and the letters at 0, with -3 it is the other way
    // round.
    const int32_t sx = std::max(dx, 0), sy = std::max(dy, 0);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = sprite.data + int64_t(y) * w;
      uint8_t* out = dest.data + int64_t(y + sy) * dest.width + sx;
      for (int32_t x = 0; x < w; ++x)
        if (in[x] == r.textIndex) out[x] = uint8_t(r.shadowIndex);
    }
    // The letters go on last so that they cover the shadow where the two overlap.
    ImgSprite(sprite, dest, std::max(-dx, 0), std::max(-dy, 0), uint32_t(r.backIndex));
  });
}

void Text_AddBorder(Qimg& dest, const Qimg& sprite, QTextRender& r) {
  Frame("textgen._Text_AddBorder", [&] {
    // The offsets serve as border widths here, so their sign does not matter: a 10 by 6 sprite
    // with shadowX 2 and shadowY -1 becomes 14 by 8.
    const int32_t bx = ClampAbs(r.shadowX, 8), by = ClampAbs(r.shadowY, 8);
    const int32_t w = sprite.width, h = sprite.height;
    const int32_t dw = w + 2 * bx, dh = h + 2 * by;
    _imgalloc_(dest, dw, dh, 8, __LINE__, "textgen._Text_AddBorder.imgDest");
    Fill(dest, uint8_t(r.backIndex));
    // stamping the letters at every offset of the rectangle is growing them by it: rows, then columns
    std::vector<uint8_t> grown(size_t(dw) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = sprite.data + int64_t(y) * w;
      uint8_t* g = grown.data() + int64_t(y) * dw;
      // A letter pixel at x marks x to x + 2 * bx. The letter itself is later placed at x + bx,
      // which leaves bx marked pixels on either side.
      for (int32_t x = 0; x < w; ++x)
        if (in[x] == r.textIndex)
          for (int32_t o = 0; o <= 2 * bx; ++o) g[x + o] = 1;
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* g = grown.data() + int64_t(y) * dw;
      // Row y of the grown letters lands on rows y to y + 2 * by, centred on y + by, where the
      // letters go.
      for (int32_t o = 0; o <= 2 * by; ++o) {
        uint8_t* out = dest.data + int64_t(y + o) * dw;
        for (int32_t x = 0; x < dw; ++x)
          if (g[x]) out[x] = uint8_t(r.shadowIndex);
      }
    }
    ImgSprite(sprite, dest, bx, by, uint32_t(r.backIndex));
  });
}

}  // namespace

void Text_MakeImage(Qimg& sprite, const std::string& line, QTextRender& render) {
  Frame("textgen.Text_MakeImage", [&] {
    // Cleared first, so that every early exit reports an empty sprite.
    render.spriteWidth = render.spriteHeight = 0;
    ImgFree(sprite);
    if (line.empty()) return;
    if (render.transparent != 0) {
      // The background needs an index of its own, or dropping it would take the letters or the
      // shadow along. Text 0 and shadow 1 give 2, the highest value this can reach.
      int32_t i = 0;
      while (i == render.textIndex || i == render.shadowIndex) ++i;
      render.backIndex = i;
    }
    if (render.effect == 1 || render.effect == 2) {
      // The effects read the letters while filling a larger picture, so they need a separate
      // source.
      Qimg plain;
      Text_MakeSprite(plain, line, render);
      if (HasPixels(plain)) {
        if (render.effect == 1)
          Text_AddShadow(sprite, plain, render);
        else
          Text_AddBorder(sprite, plain, render);
      }
      ImgFree(plain);
    } else {
      Text_MakeSprite(sprite, line, render);
    }
    if (!HasPixels(sprite)) return;
    render.spriteWidth = sprite.width;
    render.spriteHeight = sprite.height;
    TextSetPalette(sprite, render);
  });
}

void Text_Write(Qimg& picture, const std::string& line, int32_t x, int32_t y, QTextRender& render) {
  Frame("textgen.Text_Write", [&] {
    Qimg sprite;
    Text_MakeImage(sprite, line, render);
    if (!HasPixels(sprite)) {
      ImgFree(sprite);
      return;
    }
    // Transparent text goes by index into an 8-bit picture and by colour into others, while opaque
    // text is inserted with its background. An empty picture is created in the size of the sprite.
    if (render.transparent != 0) {
      if (picture.bitsPP == 8 && HasPixels(picture)) {
        // by index: the picture keeps its own palette (the sprite placer would bring the sprite's)
        uint8_t palette[768];
        std::memcpy(palette, picture.palette, sizeof palette);
        // Only indexes are written, so the text appears in the colours the picture has at those
        // entries and not in those of render.
        ImgSprite(sprite, picture, x, y, uint32_t(render.backIndex));
        std::memcpy(picture.palette, palette, sizeof palette);
      } else {
        // a background colour that neither the letters nor the shadow use
        int32_t back = 0;
        // Tries 0, 64 and 128 at most: two colours can rule out only two of them.
        while ((back & 0xFFFFFF) == (render.textColor & 0xFFFFFF) ||
               (back & 0xFFFFFF) == (render.shadowColor & 0xFFFFFF))
          back += 64;
        render.backColor = back;
        // Must precede the conversion, because in 24 bits the background can be recognised only by
        // its colour.
        TextSetPalette(sprite, render);
        ImgConvBpp(sprite, sprite, 24);
        if (!HasPixels(picture)) {
          _imgalloc_(picture, sprite.width, sprite.height, 24, __LINE__, "textgen.Text_Write.img");
          Fill(picture, 0);
        }
        ImgSprite(sprite, picture, x, y, PixelValue(back));
      }
    } else {
      if (!HasPixels(picture)) {
        _imgalloc_(picture, sprite.width, sprite.height, 8, __LINE__, "textgen.Text_Write.img");
        ImgCopyPalette(sprite, picture);
      }
      ImgInsert(sprite, picture, x, y);
    }
    ImgFree(sprite);
  });
}

// A code that is not listed, such as 129, gives "Unknown", so name is set in every case.
void CharsetName(int32_t charset, std::string& name) {
  switch (charset) {
    case 0: name = "Western"; break;
    case 1: name = "Default"; break;
    case 2: name = "Symbol"; break;
    case 77: name = "Mac"; break;
    case 128: name = "SHIFTJIS"; break;
    case 134: name = "GB"; break;
    case 136: name = "Chinese"; break;
    case 161: name = "Greek"; break;
    case 162: name = "Turkish"; break;
    case 177: name = "Hebrew"; break;
    case 178: name = "Arabic"; break;
    case 186: name = "Baltic"; break;
    case 204: name = "Cyrillic"; break;
    case 222: name = "Thai"; break;
    case 238: name = "Central European"; break;
    case 255: name = "OEM"; break;
    default: name = "Unknown"; break;
  }
}

}  // namespace ts
