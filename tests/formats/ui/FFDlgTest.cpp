// The format option entries and their dialogs under QTest: captions and
// items, the value written back only on OK, the clamps of the HAV, MPEG
// and bit-rate dialogs, the preset popups and an error inside.
#include "formats/ui/FFDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <string>
#include <vector>

#include "core/ErrText.h"
#include "core/ui/VCLUtils.h"
#include "core/ui/wDlgOne.h"
#include "formats/ui/wDlgBit.h"
#include "formats/ui/wDlgChoose.h"
#include "formats/ui/wDlgHAV.h"
#include "formats/ui/wDlgMPG.h"
#include "tests/common/CleanState.h"
#include "tests/formats/ui/DlgTestUtil.h"

namespace ts {
namespace {

using ts::testing::OnModal;

// Routes message boxes and popups to a scripted host, which gives prepared answers and records the
// calls. The host is detached before the base class tears down.
class FFDlgTest : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host);
  }
  void TearDown() override {
    SetUiHost(nullptr);
    CleanState::TearDown();
  }
  ScriptedUiHost host;
};

std::vector<std::string> Texts(TfrmDlgSelect& f) {
  std::vector<std::string> t;
  for (QRadioButton* r : f.items) t.push_back(r->text().toStdString());
  return t;
}

TEST_F(FFDlgTest, ChoiceEntriesTable) {
  using Entry = bool (*)(int32_t&);
  const std::vector<std::string> rle = {"RLE Compressed", "Uncompressed"};
  const std::vector<std::string> tif = {"PackBits (Macintosh RLE)",
                                        "JPEG DCT",
                                        "Deflate (ZIP)",
                                        "CCITT modified Huffman RLE",
                                        "CCITT Group 3 fax encoding",
                                        "CCITT Group 4 fax encoding",
                                        "Uncompressed"};
  // in is the value handed to the entry, checked the button that must be set when the dialog
  // opens, and pick the button to click, where -1 clicks none. out is the value expected after the
  // dialog has closed.
  struct Case {
    Entry entry;
    const char* caption;
    std::vector<std::string> texts;
    int32_t in, checked, pick;
    const char* button;
    bool result;
    int32_t out;
  };
  // The button index is not the stored value: for RLE, button 0 stands for 1 and button 1 for 0.
  // TIFF 5 matches no button, so the first is checked and a plain OK changes the value to 32773.
  // TIFF 32946 opens on button 2, and picking button 6 stores 1.
  const Case cases[] = {
      {FFDlgTGA, "TGA Compression", rle, 1, 0, 1, "btnOK", true, 0},
      {FFDlgSGI, "SGI Compression", rle, 0, 1, 0, "btnOK", true, 1},
      {FFDlgRAS, "RAS Compression", rle, 0, 1, 0, "btnCancel", false, 0},
      {FFDlgPNM, "PNM Format", {"Binary Encoded", "ASCII Encoded"}, 0, 0, 1, "btnOK", true, 1},
      {FFDlgTIF, "TIFF Compression", tif, 5, 0, -1, "btnOK", true, 32773},  // LZW is not offered
      {FFDlgTIF, "TIFF Compression", tif, 32946, 2, 6, "btnOK", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + std::string(" ") + c.button);
    int32_t value = c.in;
    OnModal<TfrmDlgSelect>(
        [&](TfrmDlgSelect& f) {
          EXPECT_EQ(f.windowTitle().toStdString(), c.caption);
          EXPECT_EQ(Texts(f), c.texts);
          EXPECT_EQ(f.ItemIndex(), c.checked);
          if (c.pick >= 0) f.items[size_t(c.pick)]->click();
        },
        c.button);
    EXPECT_EQ(c.entry(value), c.result);
    EXPECT_EQ(value, c.out);
  }
}

TEST_F(FFDlgTest, OneValueEntries) {
  struct Case {
    const char* caption;
    const char* label;
    double min, max, shown, set;
    int32_t out;
  };
  // JPEG and PNG round to nearest (ties to even), Ogg adds a half and cuts
  const Case cases[] = {
      {"JPEG Quality", "", 0, 100, 85, 85, 85},
      {"PNG Compression Level", "", 0, 9, 7, 3, 3},
      {"Ogg Vorbis Audio", "Quality", 0, 10, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    int32_t value = int32_t(c.shown);
    // Set inside the dialog, so a call that returned without ever showing one cannot pass
    // unnoticed.
    bool seen = false;
    OnModal<TfrmDlgOne>([&](TfrmDlgOne& f) {
      seen = true;
      EXPECT_EQ(f.windowTitle().toStdString(), c.caption);
      EXPECT_EQ(f.gbValue->title().toStdString(), c.label);
      EXPECT_EQ(f.sbValue->minimum(), int(c.min));
      EXPECT_EQ(f.sbValue->maximum(), int(c.max));
      EXPECT_EQ(f.sbValue->value(), int(c.shown));
      f.sbValue->setValue(int(c.set));
    });
    bool ok = false;
    // The entries differ in their parameters, since only Ogg takes its range from the caller, so
    // they are chosen by caption and not through one function pointer.
    if (std::string(c.caption) == "JPEG Quality")
      ok = FFDlgJPG(value);
    else if (std::string(c.caption) == "PNG Compression Level")
      ok = FFDlgPNG(value);
    else
      ok = FFDlgOGG(value, 0, 10);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, c.out);
  }
  // The spin box is moved to 10 before Cancel, so keeping 50 shows that the edit was dropped and
  // not merely missing.
  int32_t q = 50;
  OnModal<TfrmDlgOne>([](TfrmDlgOne& f) { f.sbValue->setValue(10); }, "btnCancel");
  EXPECT_FALSE(FFDlgJPG(q));
  EXPECT_EQ(q, 50);
}

TEST_F(FFDlgTest, HavTable) {
  struct Case {
    int32_t codec, keyFrames;
    int32_t checked, pick;
    const char* typed;
    const char* button;
    bool result;
    int32_t codecOut, keyFramesOut;
  };
  // Codec 1 is the first button and 0 the second, so the stored value runs opposite to the index.
  // The last two rows make the same edits and differ only in the button, which shows that both
  // values are written together on OK or not at all.
  const Case cases[] = {
      {2, 25, 0, -1, nullptr, "btnOK", true, 1, 25},  // no match: FAST
      {0, 25, 1, -1, "-5", "btnOK", true, 0, 0},      // negative: 0
      {1, 25, 0, -1, "abc", "btnOK", true, 1, 25},    // no number: the old value
      {1, 25, 0, 1, "40", "btnOK", true, 0, 40},     {1, 25, 0, 1, "40", "btnCancel", false, 1, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codec << " " << (c.typed ? c.typed : "-") << " " << c.button);
    int32_t codec = c.codec, kf = c.keyFrames;
    OnModal<TfrmDlgHAV>(
        [&](TfrmDlgHAV& f) {
          EXPECT_EQ(f.windowTitle(), "HAV Settings");
          EXPECT_EQ(f.radCompr->title(), "Compression Method");
          EXPECT_EQ(f.items[0]->text(), "FAST Codec");
          EXPECT_EQ(f.items[1]->text(), "BEST Codec");
          EXPECT_EQ(f.items[size_t(c.checked)]->isChecked(), true);
          EXPECT_EQ(f.edKFM->text().toStdString(), std::to_string(c.keyFrames));
          if (c.pick >= 0) f.items[size_t(c.pick)]->click();
          if (c.typed) f.edKFM->setText(c.typed);
        },
        c.button);
    EXPECT_EQ(FFDlgHAV(codec, kf), c.result);
    EXPECT_EQ(codec, c.codecOut);
    EXPECT_EQ(kf, c.keyFramesOut);
  }
}

// Types a text into a field and leaves it (Tab), as the user does.
void TypeAndLeave(QLineEdit* edit, const char* text) {
  // Key events depend on the focus, which needs an active window. Selecting the old text makes the
  // typing replace it, and the Tab moves the focus away so that the dialog handles the field as
  // finished.
  QApplication::setActiveWindow(edit->window());
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Tab);
}

TEST_F(FFDlgTest, MpegTable) {
  // act runs after the shown values have been checked, so shownType, shownBits and shownBytes
  // describe the dialog as it opened, while typeOut and rateOut describe the result.
  struct Case {
    int32_t type, rate;
    std::function<void(TfrmDlgMPG&)> act;
    const char* button;
    const char* shownType;  // "" for no row
    int32_t shownBits, shownBytes;
    bool result;
    int32_t typeOut, rateOut;
  };
  // Types 0 and 2 appear as MPEG-1 and are stored as 0; type 4 appears as VCD and is stored as 1;
  // type 7 matches no row and is kept. The byte rate is the bit rate divided by 8 and cut, 1758 /
  // 8 = 219, yet an untouched dialog returns 1758 and not 219 * 8 = 1752.
  const Case cases[] = {
      {4, 1758, nullptr, "btnOK", "VCD", 1758, 219, true, 1, 1758},
      {4, 1758, nullptr, "btnCancel", "VCD", 1758, 219, false, 4, 1758},
      {2, 1758, nullptr, "btnOK", "MPEG-1", 1758, 219, true, 0, 1758},
      {0, 0, nullptr, "btnOK", "MPEG-1", 1, 0, true, 0, 1},  // rate 0 clamps to 1
      {7, 1758, nullptr, "btnOK", "", 1758, 219, true, 7, 1758},
      {0, 1758,
       [](TfrmDlgMPG& f) {
         TypeAndLeave(f.edBytes, "100");
         EXPECT_EQ(f.edBits->text(), "800");
         EXPECT_EQ(f.edBytes->text(), "100");
       },
       "btnOK", "MPEG-1", 1758, 219, true, 0, 800},
      {0, 1758, [](TfrmDlgMPG& f) { TypeAndLeave(f.edBits, "999999"); }, "btnOK", "MPEG-1", 1758, 219, true, 0, 102400},
      {0, 1758, [](TfrmDlgMPG& f) { f.lstFormat->setCurrentIndex(1); }, "btnOK", "MPEG-1", 1758, 219, true, 1, 1123},
      {0, 1758, [](TfrmDlgMPG& f) { f.lstFormat->setCurrentIndex(1); }, "btnCancel", "MPEG-1", 1758, 219, false, 0,
       1758},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.rate << " " << c.button);
    int32_t type = c.type, rate = c.rate;
    OnModal<TfrmDlgMPG>(
        [&](TfrmDlgMPG& f) {
          EXPECT_EQ(f.windowTitle(), "MPEG Compression");
          // A failing ASSERT leaves only this lambda. OnModal still clicks the button afterwards,
          // so the dialog closes and the test goes on.
          ASSERT_EQ(f.lstFormat->count(), 2);
          EXPECT_EQ(f.lstFormat->itemText(0), "MPEG-1");
          EXPECT_EQ(f.lstFormat->itemText(1), "VCD");
          EXPECT_EQ(f.lstFormat->currentText().toStdString(), c.shownType);
          EXPECT_EQ(f.edBits->text().toStdString(), std::to_string(c.shownBits));
          EXPECT_EQ(f.edBytes->text().toStdString(), std::to_string(c.shownBytes));
          if (c.act) c.act(f);
        },
        c.button);
    EXPECT_EQ(FFDlgMPG(type, rate), c.result);
    EXPECT_EQ(type, c.typeOut);
    EXPECT_EQ(rate, c.rateOut);
  }
}

TEST_F(FFDlgTest, MpegKilobytesConfirmedWithEnterAreKept) {
  int32_t type = 0, rate = 1758;
  // No button is named, because the Return key itself has to accept the dialog. The field has not
  // lost the focus by then, so its 50 kilobytes must still be turned into 50 * 8 = 400 before the
  // value is taken.
  OnModal<TfrmDlgMPG>(
      [](TfrmDlgMPG& f) {
        QApplication::setActiveWindow(&f);
        f.edBytes->setFocus();
        f.edBytes->selectAll();
        QTest::keyClicks(f.edBytes, "50");
        QTest::keyClick(f.edBytes, Qt::Key_Return);
      },
      nullptr);
  EXPECT_TRUE(FFDlgMPG(type, rate));
  EXPECT_EQ(rate, 400);
  // the same when OK is clicked while the field still has the focus
  OnModal<TfrmDlgMPG>([](TfrmDlgMPG& f) {
    f.edBytes->setText("60");
    // setText alone does not emit textEdited, which Qt sends only for edits by the user, so the
    // signal is raised by hand. The result must be 60 * 8 = 480.
    emit f.edBytes->textEdited("60");
  });
  EXPECT_TRUE(FFDlgMPG(type, rate));
  EXPECT_EQ(rate, 480);
}

TEST_F(FFDlgTest, MpegRatePresetsPopup) {
  int32_t type = 0, rate = 1758;
  // The popup answers with the row number plus 100, and 0 means it was closed without a choice.
  // Row 9 sets 768 kbit/s, and the byte field must follow with 768 / 8 = 96.
  host.popupAnswers = {9 + 100, 0};  // "DSL ...", then closed
  OnModal<TfrmDlgMPG>([](TfrmDlgMPG& f) {
    f.btnDataRates->click();
    EXPECT_EQ(f.edBits->text(), "768");
    EXPECT_EQ(f.edBytes->text(), "96");
    f.btnDataRates->click();  // nothing chosen changes nothing
    EXPECT_EQ(f.edBits->text(), "768");
  });
  EXPECT_TRUE(FFDlgMPG(type, rate));
  EXPECT_EQ(rate, 768);
  // Both clicks opened a popup, the second one without effect on the fields.
  ASSERT_EQ(host.calls.size(), 2u);
  ASSERT_EQ(host.calls[0].items.size(), 15u);
  EXPECT_EQ(host.calls[0].items[0].text, "MPEG-1 standard");
  EXPECT_EQ(host.calls[0].items[14].text, "CDROM-16x (2400 kbytes/s)");
}

TEST_F(FFDlgTest, BitRatePresetsByRange) {
  struct Case {
    int32_t min, max;
    size_t offered;
    const char* last;
  };
  for (Case c :
       {Case{32, 384, 8, "384 kbps"}, Case{32, 192, 4, "192 kbps"}, Case{200, 250, 1, "224 kbps (VCD/SVCD/DVD)"}}) {
    // The host keeps its calls between the rows, so they are cleared for the counts below to
    // concern this range only.
    host.calls.clear();
    // The answer is built from the preset's own row number and not from its place in the shortened
    // popup. For 200 to 250 a single entry is offered, but its id still comes from its row in the
    // full table.
    host.popupAnswers = {int32_t(BitRatePresetRows(c.min, c.max).back()) + 100};
    int32_t rate = c.min;
    OnModal<TfrmDlgBit>([&](TfrmDlgBit& f) {
      EXPECT_EQ(f.windowTitle(), "MPEG Audio Bit Rate");
      EXPECT_EQ(f.focusWidget(), f.edBits);
      f.btnDataRates->click();
    });
    EXPECT_TRUE(FFDlgMPA(rate, c.min, c.max));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].items.size(), c.offered);
    EXPECT_EQ(host.calls[0].items.back().text, c.last);
    // stoi stops at the first character that is no digit, so "224 kbps (VCD/SVCD/DVD)" gives the
    // 224 to compare with.
    EXPECT_EQ(rate, std::stoi(c.last));
  }
}

TEST_F(FFDlgTest, BitRateTypedClampsAndCancelKeeps) {
  struct Case {
    int32_t in;
    const char* typed;
    const char* button;
    const char* shown;
    bool result;
    int32_t out;
  };
  // The limits work at both ends: a rate of 10 is already shown as 32 when the dialog opens, and a
  // typed 500 is cut to 384 on OK. Text that is no number falls back to the old rate.
  const Case cases[] = {
      {224, "500", "btnOK", "224", true, 384},
      {224, "abc", "btnOK", "224", true, 224},
      {10, "100", "btnOK", "32", true, 100},
      {224, "100", "btnCancel", "224", false, 224},
  };
  for (const Case& c : cases) {
    int32_t rate = c.in;
    OnModal<TfrmDlgBit>(
        [&](TfrmDlgBit& f) {
          EXPECT_EQ(f.edBits->text(), c.shown);
          f.edBits->setText(c.typed);
        },
        c.button);
    EXPECT_EQ(FFDlgMPA(rate, 32, 384), c.result) << c.typed;
    EXPECT_EQ(rate, c.out) << c.typed;
  }
}

TEST_F(FFDlgTest, ErrorInsideShowsItsBoxAndAnswersFalse) {
  int32_t value = 1;
  OnModal<TfrmDlgSelect>([](TfrmDlgSelect& f) {
    f.items[1]->click();
    // ErrSet throws, and the exception must not travel through Qt's event loop, so it is caught
    // here. The error state it set remains, and the entry finds it after the dialog has been
    // closed with OK.
    try {
      ErrSet(kErrGeneral, kGenNotSupported, __LINE__);
    } catch (...) {
    }
  });
  EXPECT_FALSE(FFDlgTGA(value));
  // The second button was chosen and OK clicked, which would normally store 0; with an error
  // pending the choice is not written back.
  EXPECT_EQ(value, 1);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].kind, MsgKind::Error);
  EXPECT_EQ(host.calls[0].text, "Not supported.");
  // The entry has shown the error and cleared it, so the caller gets only the false answer and no
  // leftover error.
  EXPECT_TRUE(ErrNone());
}

}  // namespace
}  // namespace ts
