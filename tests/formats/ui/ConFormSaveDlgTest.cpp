// FFSaveDlg's routing: which dialog each format and side opens, which
// field it edits, and the AVI steps with the author texts.
#include "formats/ui/ConFormSaveDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/FFBasic.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/FF_AVI.h"
#include "formats/ui/wDlgAVI.h"
#include "formats/ui/wDlgChoose.h"
#include "tests/common/CleanState.h"

namespace ts {
namespace {

// Keeps the AVI codec that was current before the test and puts it back afterwards, since it is
// state shared beyond one dialog. TearDown also removes the AVI hooks and detaches the scripted
// host, which is a member and would otherwise be pointed to after its end.
class FFSaveDlgTest : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host);
    AviGetVC(saved);
    DlgAVIInstall();
  }
  void TearDown() override {
    AviSetSelectHook({});
    AviSetAboutHook({});
    AviSetCurrentVC(saved);
    SetUiHost(nullptr);
    CleanState::TearDown();
  }
  ScriptedUiHost host;
  QAviCodec saved;
};

// The class of the dialog that came up (empty when none), after `act` ran on it.
std::string OpenedBy(std::function<bool()> call, std::function<void(QDialog&)> act, const char* button, bool& result) {
  std::string seen;
  // The call blocks in the dialog's own event loop, so the work on the dialog has to be queued
  // beforehand. The timer fires inside that loop, runs act and clicks the button, which ends the
  // dialog and lets the call return.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = d->metaObject()->className();
    if (act) act(*d);
    d->findChild<QPushButton*>(button)->click();
  });
  // If no dialog came up the timer is still pending here. It refers to locals of this function, so
  // it has to run before the return; it then finds no modal widget and leaves seen empty.
  result = call();
  QApplication::processEvents();  // the timer of a call that showed nothing
  return seen;
}

TEST_F(FFSaveDlgTest, RoutingTable) {
  // One format and side, the dialog expected for it, what to do in that dialog, and the field of
  // the save record that should go from before to after on OK.
  struct Case {
    int32_t formatId, mask;
    const char* dialog;  // "" for none
    std::function<void(QDialog&)> act;
    std::function<int32_t(const QffSaveInfo&)> field;
    int32_t before, after;
  };
  auto pickSecond = [](QDialog& d) { d.findChildren<QRadioButton*>()[1]->click(); };
  auto typeBits = [](const char* text) {
    return [text](QDialog& d) { d.findChild<QLineEdit*>("edBits")->setText(text); };
  };
  // Mask 8 asks for the picture side and 16 for the sound side, so ffMPEG opens a different dialog
  // for each. The typed 500 comes back as 384, the upper limit of the bit rate. Rows without an
  // action only confirm the dialog and expect the value unchanged.
  const Case cases[] = {
      {ffTGA, 8, "ts::TfrmDlgSelect", pickSecond, [](const QffSaveInfo& s) { return s.tgaRle; }, 1, 0},
      {ffSGI, 8, "ts::TfrmDlgSelect", pickSecond, [](const QffSaveInfo& s) { return s.sgiRle; }, 1, 0},
      {ffRAS, 8, "ts::TfrmDlgSelect", pickSecond, [](const QffSaveInfo& s) { return s.rasRle; }, 1, 0},
      {ffPNM, 8, "ts::TfrmDlgSelect", pickSecond, [](const QffSaveInfo& s) { return s.pnmAscii; }, 0, 1},
      {ffTIFF, 8, "ts::TfrmDlgSelect", pickSecond, [](const QffSaveInfo& s) { return s.tifCompression; }, 1, 7},
      {ffHAV, 8, "ts::TfrmDlgHAV", pickSecond, [](const QffSaveInfo& s) { return s.havCodec; }, 1, 0},
      {ffJPEG, 8, "ts::TfrmDlgOne", nullptr, [](const QffSaveInfo& s) { return s.jpgQuality; }, 85, 85},
      {ffPNG, 8, "ts::TfrmDlgOne", nullptr, [](const QffSaveInfo& s) { return s.pngLevel; }, 7, 7},
      {ffMPEG, 8, "ts::TfrmDlgMPG", typeBits("1150"), [](const QffSaveInfo& s) { return s.mpgVideoRate; }, 1758, 1150},
      {ffMPEG, 16, "ts::TfrmDlgBit", typeBits("192"), [](const QffSaveInfo& s) { return s.mpgAudioRate; }, 224, 192},
      {ffMPA, 16, "ts::TfrmDlgBit", typeBits("500"), [](const QffSaveInfo& s) { return s.mpgAudioRate; }, 224, 384},
      {ffOGG, 16, "ts::TfrmDlgOne", nullptr, [](const QffSaveInfo& s) { return s.oggQuality; }, 4, 4},
      {ffWAV, 16, "", nullptr, [](const QffSaveInfo& s) { return s.formatId; }, ffWAV, ffWAV},
      {ffBMP, 8, "", nullptr, [](const QffSaveInfo& s) { return s.formatId; }, ffBMP, ffBMP},
      {ffHAV, 16, "", nullptr, [](const QffSaveInfo& s) { return s.havCodec; }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.formatId << " mask " << c.mask);
    QffSaveInfo si;
    FFSaveInit(si, c.mask);
    FFSaveSetFormat(si, c.formatId);
    EXPECT_EQ(c.field(si), c.before);
    bool result = false;
    const std::string seen = OpenedBy([&] { return FFSaveDlg(si, 320, 240, 24); }, c.act, "btnOK", result);
    EXPECT_EQ(seen, c.dialog);
    // A format that has nothing to ask counts as accepted, so the answer is true for the rows
    // without a dialog too.
    EXPECT_TRUE(result);
    EXPECT_EQ(c.field(si), c.after);
    // Cancel leaves the field
    QffSaveInfo again;
    FFSaveInit(again, c.mask);
    FFSaveSetFormat(again, c.formatId);
    OpenedBy([&] { return FFSaveDlg(again, 320, 240, 24); }, c.act, "btnCancel", result);
    // Cancel gives false only where a dialog was there to be cancelled; with an empty dialog name
    // the answer stays true.
    EXPECT_EQ(result, std::string(c.dialog).empty());
    EXPECT_EQ(c.field(again), c.before);
  }
  // No message box or popup may have gone through the host during the whole table.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(FFSaveDlgTest, AviTakesTheChosenCodecAndTheAuthorTexts) {
  QffSaveInfo si;
  FFSaveInit(si, 8);
  FFSaveSetFormat(si, ffAVI);
  FFSaveAddInfo(si, "INAM", "first");
  FFSaveAddInfo(si, "ICMT", "comment");
  // INAM is added twice on purpose. The dialog shows the later text, and the edit must go back to
  // that entry while the earlier one stays as it is.
  FFSaveAddInfo(si, "INAM", "second");
  bool result = false;
  const std::string seen =
      OpenedBy([&] { return FFSaveDlg(si, 320, 240, 24); },
               [](QDialog& d) {
                 auto& f = static_cast<TfrmDlgAVI&>(d);
                 EXPECT_EQ(f.edAuthor[4]->text(), "second");
                 EXPECT_EQ(f.edAuthor[1]->text(), "comment");
                 f.edAuthor[4]->setText("renamed");
                 f.edAuthor[6]->setText("subject");
                 f.lstWhat->setCurrentIndex(2);
                 // The rows of the list box are not positions in the codec list; rowMap translates
                 // them, so the codec is searched by its fourCC and selected by its row.
                 for (int32_t r = 0; r < f.lstCodecs->count(); ++r)
                   if ((*f.work->list)[size_t(f.work->rowMap[size_t(r)])].fourCC == MakeFourCC('M', 'J', 'P', 'G'))
                     f.lstCodecs->setCurrentRow(r);
               },
               "btnOK", result);
  EXPECT_EQ(seen, "ts::TfrmDlgAVI");
  EXPECT_TRUE(result);
  EXPECT_EQ(si.avi.fourCC, MakeFourCC('M', 'J', 'P', 'G'));
  // Three texts went in. The renamed title replaces the third in place, and the newly filled
  // subject field adds a fourth, which makes 4.
  ASSERT_EQ(si.textCount, 4);
  EXPECT_EQ(si.texts[0].text, "first");
  EXPECT_EQ(si.texts[2].text, "renamed");
  EXPECT_EQ(si.texts[3].id, "ISBJ");
  EXPECT_EQ(si.texts[3].text, "subject");
  // Cancel: the record keeps its codec
  OpenedBy([&] { return FFSaveDlg(si, 320, 240, 24); }, nullptr, "btnCancel", result);
  EXPECT_FALSE(result);
  EXPECT_EQ(si.avi.fourCC, MakeFourCC('M', 'J', 'P', 'G'));
}

}  // namespace
}  // namespace ts
