// The Qt text rasteriser: the font's pixel size is the largest whose ascent + descent fits the cell
// height, glyphs are drawn without antialiasing into a grey picture and thresholded at 128.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include "effects/textgen.h"

namespace ts {

namespace {

class QtRasterizer final : public TextRasterizer {
 public:
  void Measure(const QTextFont& font, std::string_view line, int32_t& cx, int32_t& cy) override {
    cx = cy = 0;
    if (!qGuiApp) return;  // no font database without the application object
    const QFont f = Select(font);
    const QFontMetrics fm(f);
    cx = fm.horizontalAdvance(Text(line));
    cy = fm.ascent() + fm.descent();
  }

  int32_t Draw(const QTextFont& font, std::string_view line, int32_t width, int32_t height, int32_t stride,
               uint8_t* bits) override {
    if (!qGuiApp) return 0;
    const QFont f = Select(font);
    QImage img(width, height, QImage::Format_Grayscale8);
    if (img.isNull()) return 0;
    img.fill(0);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setRenderHint(QPainter::TextAntialiasing, false);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(0, QFontMetrics(f).ascent(), Text(line));
    }
    for (int32_t y = 0; y < height; ++y) {
      const uchar* row = img.constScanLine(y);
      uint8_t* out = bits + int64_t(y) * stride;
      for (int32_t x = 0; x < width; ++x)
        if (row[x] >= 128) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    return 1;
  }

 private:
  static QString Text(std::string_view line) { return QString::fromUtf8(line.data(), qsizetype(line.size())); }

  QFont Select(const QTextFont& font) {
    const Key key{font.faceName, font.height, font.weight, font.italic, font.underline, font.strikeOut};
    QFont f(QString::fromStdString(font.faceName));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferOutline));
    f.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    if (!(key == last_)) {
      // the height is the character cell: the largest pixel size whose cell fits
      int32_t size = std::max(1, font.height);
      for (; size > 1; --size) {
        f.setPixelSize(size);
        const QFontMetrics fm(f);
        if (fm.ascent() + fm.descent() <= font.height) break;
      }
      last_ = key;
      lastSize_ = size;
    }
    f.setPixelSize(lastSize_);
    return f;
  }

  struct Key {
    std::string face;
    int32_t height = -1, weight = 0;
    bool italic = false, underline = false, strikeOut = false;
    bool operator==(const Key&) const = default;
  };
  Key last_;
  int32_t lastSize_ = 1;
};

}  // namespace

TextRasterizer& TextQtRasterizer() {
  static QtRasterizer r;
  return r;
}

}  // namespace ts
