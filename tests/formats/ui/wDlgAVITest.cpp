// The AVI codec dialog under QTest over the real codec catalogue: the
// edited codec when the current one is not installed, the settings it
// gives back, the resolution labels, the filters, the author texts and
// the codec dialog behind AviSelectVC.
#include "formats/ui/wDlgAVI.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include "core/FFBasic.h"
#include "core/ui/VCLUtils.h"
#include "formats/FF_AVI.h"
#include "tests/common/CleanState.h"
#include "tests/formats/ui/DlgTestUtil.h"

namespace ts {
namespace {

using ts::testing::OnModal;

// MakeFourCC puts the first character in the lowest byte: 'c' is 63h and 'd' is 64h, so cvid is
// the number 64697663h. Case counts, so cvid and CVID would be two different codes.
const uint32_t kCvid = MakeFourCC('c', 'v', 'i', 'd');
const uint32_t kMsvc = MakeFourCC('M', 'S', 'V', 'C');

// The codec catalogue, the current codec, the two hooks and the UI host are state shared by the
// whole process. The fixture therefore saves the current codec, starts each test from a freshly
// initialised catalogue, and puts everything back afterwards. Message boxes go to the scripted
// host, so a test can answer them in advance and read them later.
class DlgAVITest : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host);
    // The current codec is saved before the catalogue is initialised, so that TearDown can restore
    // what the test found.
    AviGetVC(saved);
    AviCodecsInit();
  }
  void TearDown() override {
    // Empty hooks undo DlgAVIInstall; otherwise a later test could still reach the dialog through
    // them.
    AviSetSelectHook({});
    AviSetAboutHook({});
    AviCodecsInit();
    // This has to follow AviCodecsInit, because setting the current codec draws on the listed
    // record. The host pointer is cleared next, before the host member is destroyed with the
    // fixture.
    AviSetCurrentVC(saved);
    SetUiHost(nullptr);
    CleanState::TearDown();
  }
  void MakeCurrent(uint32_t fourCC, int32_t keyFrames, int32_t quality, int32_t dataRate) {
    QAviCodec c;
    AviCodecGet(c, fourCC);
    c.keyFrames = keyFrames;
    c.quality = quality;
    c.dataRate = dataRate;
    AviSetCurrentVC(c);
    // AviSetCurrentVC takes the listed record; set the values on it too
    AviGetVC(c);
    AviCodecSetKeyFrames(c, keyFrames);
    AviCodecSetQuality(c, quality);
    AviCodecSetDataRate(c, dataRate);
    AviSetCurrentVC(c);
  }
  // A list row is not a catalogue index, because the filter leaves codecs out; rowMap translates
  // one into the other. The result is -1 when the current filter hides the codec, and passing that
  // to setCurrentRow would select no row at all.
  int32_t RowOf(TfrmDlgAVI& f, uint32_t fourCC) {
    for (int32_t r = 0; r < f.lstCodecs->count(); ++r)
      if ((*f.work->list)[size_t(f.work->rowMap[size_t(r)])].fourCC == fourCC) return r;
    return -1;
  }
  ScriptedUiHost host;
  QAviCodec saved;
  AviAuthorTexts authors;
};

TEST_F(DlgAVITest, TextRules) {
  EXPECT_EQ(AviResolutionText(640, 480, 24), "640x480, 24-bit");
  EXPECT_EQ(AviResolutionText(0, 480, 24), "not supported");
  EXPECT_EQ(AviResolutionText(320, 240, 0), "not supported");
  EXPECT_EQ(AviFourCCText(kCvid), "cvid,  64697663h");
  struct Case {
    int32_t usable, encoder, filter;
    bool shown;
  };
  // The value -1 stands for true in these fields. Filter 0 goes by usable, filter 1 by encoder,
  // and filter 2 shows a codec that has neither. Out-of-range filters are covered too: 7 shows a
  // codec without an encoder, so it is not taken for filter 1, and -1 hides one that has only an
  // encoder.
  for (Case c : {Case{-1, 0, 0, true}, Case{0, -1, 0, false}, Case{0, -1, 1, true}, Case{-1, 0, 1, false},
                 Case{0, 0, 2, true}, Case{-1, 0, 7, true}, Case{0, -1, -1, false}}) {
    QAviCodec codec;
    codec.usable = c.usable;
    codec.encoder = c.encoder;
    EXPECT_EQ(AviCodecShown(codec, c.filter), c.shown) << c.usable << c.encoder << c.filter;
  }
}

TEST_F(DlgAVITest, UninstalledCodecGivesTheFirstListedWithItsSettings) {
  QAviCodec gone;
  gone.fourCC = MakeFourCC('Z', 'Z', 'Z', 'Z');
  gone.keyFrames = 7;
  gone.quality = 55;
  gone.dataRate = 300;
  AviSetCurrentVC(gone);
  uint32_t firstListed = 0;
  // The callback is registered before DlgAVI is called, because DlgAVI blocks until the dialog
  // closes. It runs while the dialog is open, which is why firstListed already has its value when
  // the checks after the call use it.
  OnModal<TfrmDlgAVI>([&](TfrmDlgAVI& f) {
    EXPECT_EQ(f.windowTitle(), "Select AVI Video Format");
    EXPECT_EQ(f.pages->currentIndex(), 0);
    EXPECT_EQ(f.pages->tabText(0), "Codec Settings");
    EXPECT_EQ(f.pages->tabText(1), "Author Info");
    ASSERT_EQ(f.lstWhat->count(), 3);
    EXPECT_EQ(f.lstWhat->currentText(), "Codecs compatible with current settings");
    firstListed = (*f.work->list)[0].fourCC;
    EXPECT_EQ(f.work->current.fourCC, firstListed);
    // Only the codec is replaced: the values 7, 55 and 300 of the missing ZZZZ are carried over to
    // the first listed one.
    EXPECT_EQ(f.work->current.keyFrames, 7);
    EXPECT_EQ(f.work->current.quality, 55);
    EXPECT_EQ(f.work->current.dataRate, 300);
    EXPECT_EQ(f.edKFM->text(), "7");
    EXPECT_TRUE(f.chkKFM->isChecked());
  });
  ASSERT_TRUE(DlgAVI(320, 240, 24, authors));
  QAviCodec now;
  AviGetVC(now);
  EXPECT_EQ(now.fourCC, firstListed);
  EXPECT_EQ(now.keyFrames, 7);
}

// Each case starts from key frame interval 10 and quality 60, makes at most a few edits and closes
// the dialog with the named button. Clearing the key frame box gives back 0 and leaves the quality
// at 60. With Cancel both edits are dropped and 10 and 60 remain.
TEST_F(DlgAVITest, SettingsGivenBackOnOk) {
  struct Case {
    uint32_t fourCC;
    std::function<void(TfrmDlgAVI&)> act;
    const char* button;
    int32_t keyFrames, quality, dataRate;
  };
  const Case cases[] = {
      // Cinepak has no quality setting: its quality comes back 0
      {kCvid, nullptr, "btnOK", 10, 0, 0},
      {kMsvc, nullptr, "btnOK", 10, 60, 0},
      {kMsvc, [](TfrmDlgAVI& f) { f.barQuality->setValue(35); }, "btnOK", 10, 35, 0},
      {kMsvc, [](TfrmDlgAVI& f) { f.chkKFM->setChecked(false); }, "btnOK", 0, 60, 0},
      {kMsvc,
       [](TfrmDlgAVI& f) {
         f.barQuality->setValue(35);
         f.chkKFM->setChecked(false);
       },
       "btnCancel", 10, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FourCCToStr(c.fourCC) + " " + c.button);
    // Needed in every round, since the case before has left its own result as the current codec.
    MakeCurrent(c.fourCC, 10, 60, 0);
    OnModal<TfrmDlgAVI>(
        [&](TfrmDlgAVI& f) {
          EXPECT_EQ(f.work->current.fourCC, c.fourCC);
          EXPECT_EQ(f.lstCodecs->currentRow(), RowOf(f, c.fourCC));
          if (c.act) c.act(f);
        },
        c.button);
    DlgAVI(320, 240, 24, authors);
    QAviCodec now;
    AviGetVC(now);
    EXPECT_EQ(now.fourCC, c.fourCC);
    EXPECT_EQ(now.keyFrames, c.keyFrames);
    EXPECT_EQ(now.quality, c.quality);
    EXPECT_EQ(now.dataRate, c.dataRate);
  }
}

TEST_F(DlgAVITest, ControlsFollowTheChosenCodec) {
  MakeCurrent(kCvid, 15, 100, 0);
  OnModal<TfrmDlgAVI>([&](TfrmDlgAVI& f) {
    // Cinepak keeps the picture's size and depth
    EXPECT_EQ(f.labBefore->text(), "320x240, 24-bit");
    EXPECT_EQ(f.labAfter->text(), "320x240, 24-bit");
    EXPECT_FALSE(f.labAfter->font().bold());
    EXPECT_EQ(f.labFourCC->text(), "cvid,  64697663h");
    EXPECT_EQ(f.labEncoder->text(), "Yes");
    EXPECT_FALSE(f.barQuality->isEnabled());
    EXPECT_EQ(f.barQuality->maximum(), 0);
    EXPECT_TRUE(f.chkKFM->isEnabled());
    EXPECT_TRUE(f.edKFM->isEnabled());
    // Microsoft Video 1 writes 15-bit pictures: the after label turns bold
    f.lstCodecs->setCurrentRow(RowOf(f, kMsvc));
    EXPECT_EQ(f.work->current.fourCC, kMsvc);
    EXPECT_EQ(f.labAfter->text(), "320x240, 15-bit");
    EXPECT_TRUE(f.labAfter->font().bold());
    EXPECT_TRUE(f.barQuality->isEnabled());
    EXPECT_EQ(f.barQuality->maximum(), 100);
    EXPECT_EQ(f.labQuality->text(), QString::number(f.barQuality->value()) + "%");
    f.barQuality->setValue(41);
    EXPECT_EQ(f.labQuality->text(), "41%");
    f.chkKFM->setChecked(false);
    EXPECT_FALSE(f.edKFM->isEnabled());
    f.chkKFM->setChecked(true);
    EXPECT_TRUE(f.edKFM->isEnabled());
    // every installed codec; the list entry is copied again (75, the default)
    f.lstWhat->setCurrentIndex(2);
    EXPECT_EQ(f.barQuality->value(), 75);
    EXPECT_EQ(f.lstCodecs->count(), f.work->count);
    // no row: the error box, the edited codec stays
    f.lstCodecs->setCurrentRow(-1);
    // Without a selected row the controls still write to the edited codec, so the 42 set here must
    // come back after OK.
    f.barQuality->setValue(42);
    EXPECT_EQ(f.work->current.fourCC, kMsvc);
  });
  ASSERT_TRUE(DlgAVI(320, 240, 24, authors));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].text, "No compatible codec can be found.");
  QAviCodec now;
  AviGetVC(now);
  EXPECT_EQ(now.fourCC, kMsvc);
  EXPECT_EQ(now.quality, 42);
}

TEST_F(DlgAVITest, SystemDefaultsAskFirst) {
  MakeCurrent(kMsvc, 3, 20, 0);
  QAviCodec defaults;
  // Initialising the catalogue is how the test learns the default values to compare with. It also
  // wipes the settings made above, so they have to be made again before the dialog opens.
  AviCodecsInit();
  AviCodecGet(defaults, kMsvc);
  MakeCurrent(kMsvc, 3, 20, 0);
  // The answers are used in order: the first click gets No and must leave the quality at 20, the
  // second gets Yes and loads the defaults.
  host.messageAnswers = {MsgNo, MsgYes};
  OnModal<TfrmDlgAVI>([&](TfrmDlgAVI& f) {
    f.btnDefaults->click();
    EXPECT_EQ(f.work->current.quality, 20);
    f.btnDefaults->click();
    EXPECT_EQ(f.work->current.quality, defaults.quality);
    EXPECT_EQ(f.work->current.keyFrames, defaults.keyFrames);
  });
  ASSERT_TRUE(DlgAVI(320, 240, 24, authors));
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].text, "Do you want to reload system default settings? This will affect all AVI codecs.");
  // With No as the default button, a hasty Enter keeps the settings of all codecs.
  EXPECT_EQ(host.calls[0].defaultButton, MsgNo);
}

TEST_F(DlgAVITest, AuthorTextsBackOnOkOnlyAndCut) {
  for (size_t i = 0; i < authors.size(); ++i) authors[i] = "text " + std::to_string(i);
  std::string longText(254, 'a');
  longText += "\xC3\xA9\xC3\xA9";  // the 255th byte would split the first é
  OnModal<TfrmDlgAVI>(
      [](TfrmDlgAVI& f) {
        EXPECT_EQ(f.edAuthor[3]->objectName(), "edEngineer");
        EXPECT_EQ(f.edAuthor[3]->text(), "text 3");
        f.edAuthor[0]->setText("changed");
      },
      "btnCancel");
  EXPECT_FALSE(DlgAVI(320, 240, 24, authors));
  EXPECT_EQ(authors[0], "text 0");
  OnModal<TfrmDlgAVI>([&](TfrmDlgAVI& f) {
    f.edAuthor[0]->setText("changed");
    f.edAuthor[6]->setText(QString::fromStdString(longText));
  });
  EXPECT_TRUE(DlgAVI(320, 240, 24, authors));
  EXPECT_EQ(authors[0], "changed");
  EXPECT_EQ(authors[5], "text 5");
  // The text entered is 254 + 2 * 2 = 258 bytes of UTF-8. A cut at 255 bytes would keep half a
  // character, so the whole é is dropped and 254 bytes remain.
  EXPECT_EQ(authors[6], std::string(254, 'a'));
}

// Covers the whole path from AviSelectVC through the installed hook to the dialog and back. Entry
// 4 of the caller's block must appear in author field 4, and its edited text must return to the
// same entry.
TEST_F(DlgAVITest, InstalledAsTheCodecDialogAndAbout) {
  DlgAVIInstall();
  MakeCurrent(kCvid, 15, 100, 0);
  std::string block[kSaveAviIds];
  block[4] = "name";
  OnModal<TfrmDlgAVI>([](TfrmDlgAVI& f) {
    EXPECT_EQ(f.edAuthor[4]->text(), "name");
    f.edAuthor[4]->setText("new name");
    // Filter 2 lists every codec, so the search below finds its row whether or not the codec suits
    // a 24-bit picture.
    f.lstWhat->setCurrentIndex(2);
    for (int32_t r = 0; r < f.lstCodecs->count(); ++r)
      if ((*f.work->list)[size_t(f.work->rowMap[size_t(r)])].fourCC == kMsvc) f.lstCodecs->setCurrentRow(r);
    // Clicked after the row has changed, so the box must describe the newly chosen codec and not
    // the one the dialog opened with.
    f.btnAbout->click();
  });
  EXPECT_TRUE(AviSelectVC(320, 240, 24, block));
  EXPECT_EQ(block[4], "new name");
  QAviCodec now;
  AviGetVC(now);
  EXPECT_EQ(now.fourCC, kMsvc);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].kind, MsgKind::Info);
  EXPECT_NE(host.calls[0].text.find("Microsoft Video 1"), std::string::npos);
}

}  // namespace
}  // namespace ts
