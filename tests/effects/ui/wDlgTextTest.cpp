// The text dialog: record to controls and back, the preview, the shadow
// choices, the scripted colour and font dialogs and the busy-cursor rule.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ui/VCLUtils.h"
#include "effects/Impress.h"
#include "effects/textgen.h"
#include "effects/ui/EffectDialogs.h"
#include "effects/ui/wDlgText.h"
#include "tests/common/CleanState.h"
#include "tests/effects/ui/DialogTestUtil.h"

namespace ts::test {
namespace {

// Opens the text dialog on a prepared record, works its controls from a script and checks what the
// record holds afterwards. WithDialog takes the script and the next DlgText or FnDialog call runs
// it. The fixture's host supplies queued answers for the colour and font dialogs and logs each
// request. The preview is drawn at opening and again when controls change, which lets two
// replacement rasterisers watch the cursor and raise an error in the middle of an edit.
class DlgTextTest : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host);
  }
  void TearDown() override {
    // The host is known by its address and dies with the fixture, so it is withdrawn here; a later
    // dialog would otherwise call into a destroyed object.
    SetUiHost(nullptr);
    CleanState::TearDown();
  }
  static QDlgData Data(const std::string& text) {
    QDlgData d;
    d.caption = "Add Text";
    d.textSettings.text = text;
    return d;
  }
  ScriptedUiHost host;
};

TEST_F(DlgTextTest, RecordToControlsAndBack) {
  QDlgData d = Data("one\r\ntwo");
  // The style is a set of bits: 1 and 4 together show as Bold and Underline, and 2 is what an
  // italic choice stores in a later test.
  d.textSettings.style = 1 | 4;
  d.textSettings.fontHeight = 900;  // shown clamped
  d.textSettings.effect = 2;
  d.textSettings.shadowX = 50;
  d.textSettings.shadowY = -3;
  d.textSettings.charset = 204;
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Add Text");
    // The record separates lines with CR LF and the control with LF alone. Both directions are
    // converted: the "a\nb\n" typed below comes back as "a\r\nb\r\n".
    EXPECT_EQ(dlg->memoText->toPlainText(), "one\ntwo");
    EXPECT_EQ(dlg->edFont->text(), "Arial, Bold, Underline, Cyrillic");
    EXPECT_TRUE(dlg->edFont->isReadOnly());
    EXPECT_EQ(dlg->edFontHeight->text(), "512");
    EXPECT_EQ(dlg->edTextX->text(), "8");
    EXPECT_EQ(dlg->edShadowX->text(), "8") << "a border keeps within 8";
    EXPECT_EQ(dlg->edShadowY->text(), "-3");
    EXPECT_TRUE(dlg->radBorder->isChecked());
    EXPECT_EQ(dlg->panBackColor->color, 0xC0C0C0u);
    // letters keep the old position, numbers replace it
    dlg->edTextX->setText("abc");
    // A leading blank does no harm: this is stored as 15, while the letters above leave the 8 that
    // the field opened with.
    dlg->edTextY->setText(" 15");
    // Below the lower end of the range, so 5 is stored, just as the 900 was held to the upper end
    // of 512.
    dlg->edFontHeight->setText("2");
    dlg->memoText->setPlainText("a\nb\n");
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgText(d));
  const QTextSettings& s = d.textSettings;
  EXPECT_EQ(s.text, "a\r\nb\r\n");
  EXPECT_EQ(s.textX, 8);
  EXPECT_EQ(s.textY, 15);
  EXPECT_EQ(s.fontHeight, 5);
  EXPECT_EQ(s.effect, 2);
  // The field was never edited, yet the 50 comes back as 8: OK stores what the control shows after
  // clamping.
  EXPECT_EQ(s.shadowX, 8);
  EXPECT_EQ(s.charset, 204);
  EXPECT_EQ(s.style, 5);
  // a shadow may reach further
  d.textSettings.effect = 1;
  d.textSettings.shadowX = 5000;
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    EXPECT_EQ(dlg->edShadowX->text(), "1024");
    dlg->edShadowY->setText("x");
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgText(d));
  EXPECT_EQ(d.textSettings.shadowX, 1024);
  EXPECT_EQ(d.textSettings.shadowY, -3);
}

TEST_F(DlgTextTest, TextIsCutAtACharacterBoundary) {
  QDlgData d = Data("");
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    // Each of these characters takes two bytes in UTF-8, 600 in all. The result keeps 127 whole
    // ones, 254 bytes; half a character at the end would be invalid UTF-8.
    dlg->memoText->setPlainText(QString(300, QChar(0xE9)));
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgText(d));
  std::string want;
  for (int i = 0; i < 127; ++i) want += "\xC3\xA9";
  EXPECT_EQ(d.textSettings.text, want);
}

TEST_F(DlgTextTest, EmptyTextPreviewsOnlyTheBackground) {
  QDlgData d = Data("");
  d.textSettings.backColor = 0x336699;
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    // The frame is painted in its own colours, so its width is left out on all four sides before
    // pixels are counted.
    const int m = dlg->panPreview->frameWidth();
    EXPECT_GT(m, 0);
    auto inside = [&](const QImage& img, QRgb colour) {
      int other = 0, same = 0;
      for (int y = m; y < img.height() - m; ++y)
        for (int x = m; x < img.width() - m; ++x) (img.pixel(x, y) == colour ? same : other)++;
      return std::make_pair(same, other);
    };
    QImage img = dlg->panPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The record keeps red in the lowest byte, so 0x336699 means red 0x99, green 0x66 and blue
    // 0x33, the reverse of the order in a QRgb.
    auto [same, other] = inside(img, qRgb(0x99, 0x66, 0x33));
    EXPECT_EQ(other, 0);
    EXPECT_EQ(same, (img.width() - 2 * m) * (img.height() - 2 * m));
    dlg->memoText->setPlainText("Hi");
    img = dlg->panPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // How many pixels the letters cover depends on the font in use, so only a low bound is asked
    // for.
    EXPECT_GT(inside(img, qRgb(255, 255, 255)).first, 20) << "the text in its colour";
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgText(d));
  EXPECT_EQ(d.textSettings.text, "Hi") << "previews read the controls, also before a Cancel";
  EXPECT_EQ(MemHandleCount(), 0);
}

TEST_F(DlgTextTest, ShadowChoicesHideShowAndRelabel) {
  QDlgData d = Data("x");
  d.textSettings.effect = 0;
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    const QWidget* shadowControls[] = {dlg->edShadowX,  dlg->labShadowX,     dlg->edShadowY,
                                       dlg->labShadowY, dlg->panShadowColor, dlg->labShadowColor};
    // isHidden tells whether the widget itself was hidden, whatever the state of its parents,
    // which isVisible would mix in.
    auto shown = [&](bool want) {
      for (const QWidget* w : shadowControls) EXPECT_EQ(w->isHidden(), !want) << w->objectName().toStdString();
    };
    shown(false);
    // The click is aimed at the indicator near the left edge. By default mouseClick aims at the
    // middle of the widget, which may lie outside the part of a radio button that answers clicks.
    QTest::mouseClick(dlg->radShadow, Qt::LeftButton, {}, QPoint(8, dlg->radShadow->height() / 2));
    shown(true);
    EXPECT_EQ(dlg->labShadowX->text(), "X offset");
    EXPECT_EQ(dlg->labShadowY->text(), "Y offset");
    // A border uses the same two fields for its width and height, so the controls stay and only
    // the labels change.
    QTest::mouseClick(dlg->radBorder, Qt::LeftButton, {}, QPoint(8, dlg->radBorder->height() / 2));
    shown(true);
    EXPECT_EQ(dlg->labShadowX->text(), "width");
    EXPECT_EQ(dlg->labShadowY->text(), "height");
    QTest::mouseClick(dlg->radNoShadow, Qt::LeftButton, {}, QPoint(8, dlg->radNoShadow->height() / 2));
    shown(false);
    // Ends on the shadow so that OK has a 1 to store in place of the 0 the record came with.
    QTest::mouseClick(dlg->radShadow, Qt::LeftButton, {}, QPoint(8, dlg->radShadow->height() / 2));
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgText(d));
  EXPECT_EQ(d.textSettings.effect, 1);
}

TEST_F(DlgTextTest, ScriptedColourAndFont) {
  QDlgData d = Data("x");
  // Used up in the order of the clicks below: text, shadow, background. The flag tells whether the
  // colour was accepted, so the second answer is a Cancel.
  host.colorAnswers = {{true, 0x0000FF}, {false, 0}, {true, 0x123456}};
  FontChoice serif;
  serif.face = "Liberation Serif";
  serif.height = 30;
  serif.bold = false;
  serif.italic = true;
  host.fontAnswers = {{true, serif}};
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    QTest::mouseClick(dlg->panTextColor, Qt::LeftButton);
    EXPECT_EQ(dlg->panTextColor->color, 0x0000FFu);
    QTest::mouseClick(dlg->panShadowColor, Qt::LeftButton);  // cancelled
    EXPECT_EQ(dlg->panShadowColor->color, 0u);
    QTest::mouseClick(dlg->panBackColor, Qt::LeftButton);
    EXPECT_EQ(dlg->panBackColor->color, 0x123456u);
    QTest::mouseClick(dlg->btnChangeFont, Qt::LeftButton);
    EXPECT_EQ(dlg->edFont->text(), "Liberation Serif, Italic, Western");
    EXPECT_EQ(dlg->edFontHeight->text(), "30");
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgText(d));
  // Three colour requests, the cancelled one included, and then the font, which is why the font
  // call has index 3.
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_EQ(host.calls[3].what, "font");
  EXPECT_EQ(host.calls[3].font.face, "Arial") << "preset with the record's font";
  EXPECT_EQ(host.calls[3].font.height, 24);
  EXPECT_TRUE(host.calls[3].font.bold);
  const QTextSettings& s = d.textSettings;
  EXPECT_EQ(s.textColor, 0x0000FF);
  EXPECT_EQ(s.shadowColor, 0);
  EXPECT_EQ(s.backColor, 0x123456);
  EXPECT_EQ(s.fontName, "Liberation Serif");
  EXPECT_EQ(s.fontHeight, 30);
  // Italic alone: the preset's bold bit is gone, so a chosen font replaces the style and does not
  // add to it.
  EXPECT_EQ(s.style, 2);
  EXPECT_EQ(s.charset, 0);
}

TEST_F(DlgTextTest, CancelLeavesTheEffectsBlock) {
  // The table of dialogs is shared, so a copy is taken before the install and put back at the end
  // for the tests that follow.
  const QEffectDialogs saved = FnDialogs();
  EffectDialogs_Install();
  // The first FnDialog call leaves a parameter block here, the second one edits that same block,
  // and FnFree gives it back.
  QFunParams* p = nullptr;
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    dlg->memoText->setPlainText("Hello");
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(FnDialog(34, p));
  const QTextSettings before = p->textSettings;
  const std::string description = p->description;
  EXPECT_EQ(description, ": \"Hello\"");
  WithDialog<TfrmDlgText>([](TfrmDlgText* dlg) {
    EXPECT_EQ(dlg->memoText->toPlainText(), "Hello");
    dlg->memoText->setPlainText("Bye");
    dlg->edTextX->setText("99");
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  // DlgText can leave typed text in its record even when cancelled, as the preview test above
  // shows, so this holds only while FnDialog keeps such changes out of the block.
  EXPECT_FALSE(FnDialog(34, p));
  EXPECT_EQ(p->textSettings, before);
  EXPECT_EQ(p->description, description);
  FnFree(p);
  FnDialogs() = saved;
}

// A rasteriser that notes whether the busy cursor was up while it drew.
class CursorSpy final : public TextRasterizer {
 public:
  // Invented sizes, four per byte of text, keep the result independent of the installed fonts:
  // "abcd" is 16 wide.
  void Measure(const QTextFont& font, std::string_view line, int32_t& cx, int32_t& cy) override {
    cx = int32_t(line.size()) * 4;
    cy = font.height;
  }
  int32_t Draw(const QTextFont&, std::string_view, int32_t, int32_t, int32_t, uint8_t*) override {
    (QApplication::overrideCursor() ? busy : normal)++;
    return 1;
  }
  int busy = 0, normal = 0;
};

TEST_F(DlgTextTest, BusyCursorForLongPreviews) {
  struct B {
    int32_t height;
    const char* text;
    int32_t effect, sx, sy;
    bool slow;
  };
  // The cases fit a cost of height squared times characters, doubled for effect 1 and multiplied
  // by shadowX * shadowY for effect 2, with slow meaning above 900000. At height 300 the five
  // letters cost exactly 900000 and are not slow; at 301 they cost 906010. The accented text
  // counts as 3 characters, 480000; counted as 6 bytes it would be 960000 and slow.
  for (B b : {B{512, "abcd", 0, 0, 0, true}, B{512, "abc", 0, 0, 0, false}, B{100, "0123456789", 2, 3, 3, false},
              B{100, "0123456789", 2, 3, 4, true}, B{301, "abcde", 1, 0, 0, true}, B{300, "abcde", 1, 0, 0, false},
              B{400, "\xC3\xA9\xC3\xA9\xC3\xA9", 0, 0, 0, false}, B{20, "", 2, 8, 8, false}}) {
    QTextSettings s;
    s.fontHeight = b.height, s.text = b.text, s.effect = b.effect, s.shadowX = b.sx, s.shadowY = b.sy;
    EXPECT_EQ(DlgTextPreviewIsSlow(s), b.slow) << b.height << " " << b.text << " " << b.effect;
  }
  CursorSpy spy;
  // Set before the dialog opens, so that the opening preview is seen too, and withdrawn at the end
  // because the spy lives only in this test.
  TextSetRasterizer(&spy);
  QDlgData d = Data("abcd");
  d.textSettings.fontHeight = 512;
  d.textSettings.effect = 0;
  WithDialog<TfrmDlgText>([&spy](TfrmDlgText* dlg) {
    EXPECT_GT(spy.busy, 0);
    EXPECT_EQ(spy.normal, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "put back after the preview";
    // Text this small costs far too little for the busy cursor, and the edit redraws the preview
    // at once, so the normal count rises.
    dlg->edFontHeight->setText("20");
    EXPECT_GT(spy.normal, 0);
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgText(d));
  TextSetRasterizer(nullptr);
}

// A rasteriser that fails once armed, as a full memory would.
class FailingRaster final : public TextRasterizer {
 public:
  void Measure(const QTextFont& font, std::string_view line, int32_t& cx, int32_t& cy) override {
    if (armed) ErrSet(kErrMemory, kMemAlloc, __LINE__);
    cx = int32_t(line.size()) * 4;
    cy = font.height;
  }
  int32_t Draw(const QTextFont&, std::string_view, int32_t, int32_t, int32_t, uint8_t*) override { return 1; }
  bool armed = false;
};

TEST_F(DlgTextTest, AFailingPreviewClosesTheDialogWithItsError) {
  FailingRaster raster;
  TextSetRasterizer(&raster);
  QDlgData d = Data("abc");
  WithDialog<TfrmDlgText>([&raster](TfrmDlgText* dlg) {
    // Armed for this one edit, after the opening preview has passed. The script clicks neither OK
    // nor Cancel, because the failing preview closes the dialog.
    raster.armed = true;
    dlg->memoText->setPlainText("boom");
    raster.armed = false;
  });
  EXPECT_FALSE(DlgText(d));
  // DlgText returns false here just as for a Cancel, so a caller can tell the two apart only by
  // the error that is left set.
  EXPECT_EQ(ErrCategory(), kErrMemory);
  EXPECT_EQ(ErrCode(), kMemAlloc);
  ErrClear();
  TextSetRasterizer(nullptr);
}

}  // namespace
}  // namespace ts::test
